// key_table.cpp - see key_table.h.
#include "key_table.h"

#include "zorvants.h"

#include <array>
#include <cstdio>

namespace {

// One line of a table: what the player does and the key set fields that do
// it (a second one for a line that names a pair, such as walk left / right).
struct KEY_LINE {
    const char *action;
    int KEYMAP::*first;
    int KEYMAP::*second;
};

// The hard moves are the first of each pair in a key set.
constexpr KEY_LINE jump = {"jump", &KEYMAP::up, nullptr};
constexpr KEY_LINE crouch = {"crouch", &KEYMAP::down, nullptr};
constexpr KEY_LINE hard_punch = {"hard punch", &KEYMAP::punch1, nullptr};
constexpr KEY_LINE punch = {"punch", &KEYMAP::punch2, nullptr};
constexpr KEY_LINE hard_kick = {"hard kick", &KEYMAP::kick1, nullptr};
constexpr KEY_LINE kick = {"kick", &KEYMAP::kick2, nullptr};
constexpr KEY_LINE block = {"block", &KEYMAP::block, nullptr};

constexpr std::array<KEY_LINE, 8> markdown_lines = {
    jump, crouch, KEY_LINE{"walk left / right", &KEYMAP::left, &KEYMAP::right},
    hard_punch, punch, hard_kick, kick, block};
constexpr std::array<KEY_LINE, 9> man_lines = {
    jump, crouch, KEY_LINE{"walk left", &KEYMAP::left, nullptr},
    KEY_LINE{"walk right", &KEYMAP::right, nullptr}, hard_punch, punch, hard_kick, kick, block};
constexpr std::array<KEY_LINE, 8> text_lines = {
    KEY_LINE{"walk", &KEYMAP::left, &KEYMAP::right}, jump, crouch, hard_punch, punch, hard_kick,
    kick, block};

// The keys of one line in one set, a pair joined by `joint`.
std::string name_keys(const KEY_LINE &line, const KEYMAP &keymap, const char *joint)
{
    std::string names = name_key(keymap.*line.first);
    if (line.second)
        names += joint + name_key(keymap.*line.second);
    return names;
}

std::string format_line(int format, const KEY_LINE &line)
{
    const char *joint = format == KEY_TABLE_MARKDOWN ? " / " : ", ";
    const std::string first = name_keys(line, default_keymap_1, joint);
    const std::string second = name_keys(line, default_keymap_2, joint);
    if (format == KEY_TABLE_MARKDOWN)
        return std::string("| ") + line.action + " | " + first + " | " + second + " |\n";
    if (format == KEY_TABLE_MAN)
        return std::string(line.action) + "\t" + first + "\t" + second + "\n";
    char text[96];
    std::snprintf(text, sizeof text, "  %-14s%-26s%s\n", line.action, first.c_str(), second.c_str());
    return text;
}

template <std::size_t N>
std::string format_lines(int format, const std::array<KEY_LINE, N> &lines)
{
    std::string table;
    for (const KEY_LINE &line : lines)
        table += format_line(format, line);
    return table;
}

} // namespace

std::string name_key(int scancode)
{
    if (scancode >= KEY_A && scancode <= KEY_Z)
        return std::string(1, static_cast<char>('A' + scancode - KEY_A));
    if (scancode >= KEY_0_PAD && scancode <= KEY_9_PAD)
        return "keypad " + std::to_string(scancode - KEY_0_PAD);
    switch (scancode) {
    case KEY_UP:
        return "Up";
    case KEY_DOWN:
        return "Down";
    case KEY_LEFT:
        return "Left";
    case KEY_RIGHT:
        return "Right";
    default:
        return "";
    }
}

std::string write_key_table(int format)
{
    switch (format) {
    case KEY_TABLE_MARKDOWN:
        return std::string("| | ") + vexia.name + " (left, first player) | " + quillane.name +
               " (right, second player) |\n|---|---|---|\n" + format_lines(format, markdown_lines);
    case KEY_TABLE_MAN:
        return std::string("\\fIaction\\fP\t\\fI") + vexia.name + "\\fP\t\\fI" + quillane.name +
               "\\fP\n" + format_lines(format, man_lines);
    case KEY_TABLE_TEXT:
    {
        char header[96];
        std::snprintf(header, sizeof header, "%-16s%-26s%s\n", "Keys",
                      (std::string("first player (") + vexia.name + ")").c_str(),
                      (std::string("second player (") + quillane.name + ")").c_str());
        return header + format_lines(format, text_lines);
    }
    default:
        return "";
    }
}
