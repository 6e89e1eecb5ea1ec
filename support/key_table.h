// key_table.h - the two key sets of keymap.cpp written out for people: the
// README's table, the man page's and the Windows zip's README.txt all come
// from here, so a key changed in keymap.cpp changes every document with it.
#ifndef KEY_TABLE_H
#define KEY_TABLE_H

#include <string>

enum {
    KEY_TABLE_MARKDOWN = 0, // README.md
    KEY_TABLE_MAN = 1,      // packaging/zorvants.6, between .nf and .fi
    KEY_TABLE_TEXT = 2,     // the Windows zip's README.txt
    KEY_TABLE_HTML = 3,     // the web page's table beside the game
    KEY_TABLE_PADS_MARKDOWN = 4, // README.md: the pads' layout
    NUM_KEY_TABLE_FORMATS
};

// How a player names a key ("A", "Up", "keypad 5"); empty for a key no set
// uses.
std::string name_key(int scancode);

// The table of both key sets in one format, header first, one line per
// action, each line ended by a newline.
std::string write_key_table(int format);

#endif
