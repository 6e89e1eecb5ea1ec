// print_key_table.cpp - prints the game's key table for a document:
//
//   zorvants-keys markdown|man|text|html|pads-markdown
//
// The Windows zip's README.txt and the web page take their keys from here;
// the tests hold the README's, the man page's and the page's tables to the
// same output.
#include "key_table.h"

#include <array>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    constexpr std::array<const char *, NUM_KEY_TABLE_FORMATS> format_names = {"markdown", "man",
                                                                              "text", "html",
                                                                              "pads-markdown"};
    for (int format = 0; argc == 2 && format < NUM_KEY_TABLE_FORMATS; format++)
        if (std::strcmp(argv[1], format_names[format]) == 0) {
            std::fputs(write_key_table(format).c_str(), stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
    std::fprintf(stderr, "usage: %s markdown|man|text|html|pads-markdown\n", argv[0]);
    return 2;
}
