// key_table.cpp - see key_table.h.
#include "key_table.h"

#include "hands.h"
#include "zorvants.h"

#include <array>
#include <cstdio>
#include <vector>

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
    const char *joint = format == KEY_TABLE_MARKDOWN || format == KEY_TABLE_HTML ? " / " : ", ";
    const std::string first = name_keys(line, default_keymap_1, joint);
    const std::string second = name_keys(line, default_keymap_2, joint);
    if (format == KEY_TABLE_MARKDOWN)
        return std::string("| ") + line.action + " | " + first + " | " + second + " |\n";
    if (format == KEY_TABLE_HTML)
        return std::string("<tr><th>") + line.action + "</th><td>" + first + "</td><td>" + second +
               "</td></tr>\n";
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

// The special attack in one set: Down, then forward with the hard punch on
// the very next logic step.
std::string name_special(const KEYMAP &keymap)
{
    return name_key(keymap.down) + ", then forward + " + name_key(keymap.punch1);
}

// The pads' table: a row per fight key and the menu's two, each naming
// the buttons of both layouts that press it.
struct PAD_LINE {
    const char *action;
    int hand;
};
constexpr std::array<PAD_LINE, 7> pad_lines = {{
    {"hard punch", HAND_HARD_PUNCH},
    {"punch", HAND_PUNCH},
    {"hard kick", HAND_HARD_KICK},
    {"kick", HAND_KICK},
    {"block", HAND_BLOCK},
    {"menu: take (Enter)", HAND_CONFIRM},
    {"back, end a round (Escape)", HAND_BACK},
}};
// How each layout moves: read_pad_hands() takes the first stick beside the
// buttons.
constexpr const char *standard_moves = "d-pad or left stick";
constexpr const char *other_moves = "first stick or hat";

template <std::size_t N>
std::string name_pad_buttons(const std::array<PAD_BUTTON, N> &layout, int hand)
{
    std::string names;
    for (const PAD_BUTTON &b : layout)
        if (b.hand == hand)
            names += (names.empty() ? "" : " or ") + std::string(b.name);
    return names;
}

struct PAD_ROW {
    std::string action, standard, other;
};

std::vector<PAD_ROW> list_pad_rows()
{
    std::vector<PAD_ROW> rows = {{"jump, crouch, walk", standard_moves, other_moves}};
    for (const PAD_LINE &line : pad_lines)
        rows.push_back({line.action, name_pad_buttons(standard_pad_layout, line.hand),
                        name_pad_buttons(other_pad_layout, line.hand)});
    rows.push_back({"special attack",
                    "down, then forward + " + name_pad_buttons(standard_pad_layout, HAND_HARD_PUNCH),
                    "down, then forward + " + name_pad_buttons(other_pad_layout, HAND_HARD_PUNCH)});
    return rows;
}

std::string write_pads_markdown()
{
    std::string table = "| | Pad (standard layout) | Other pads and sticks |\n|---|---|---|\n";
    for (const PAD_ROW &row : list_pad_rows())
        table += "| " + row.action + " | " + row.standard + " | " + row.other + " |\n";
    return table;
}

// The fight rows of one key set, for the page's table of an online match.
std::string write_online_table(int side)
{
    std::string table = std::string("<table class=\"key-table\" data-keys=\"online-") +
                        std::to_string(side) + "\" hidden>\n<thead><tr><th></th><th>" +
                        (side == 0 ? vexia.name : quillane.name) +
                        " (you, online)</th></tr></thead>\n<tbody>\n";
    for (const KEY_LINE &line : markdown_lines)
        table += std::string("<tr><th>") + line.action + "</th><td>" +
                 name_keys(line, default_keymap_1, " / ") + "</td></tr>\n";
    table += "</tbody>\n<tfoot><tr><th>special attack</th><td>" + name_special(default_keymap_1) +
             "</td></tr></tfoot>\n</table>\n";
    return table;
}

// The page's table: the fight rows as the README has them, the special
// attack below them, then the menu's keys; the tables an online match
// shows instead (each page plays the first key set, on its own side); the
// pads' layout and the touch controls. Names hold no character HTML would
// read as markup.
std::string write_html_table()
{
    std::string table = std::string("<table class=\"key-table\" data-keys=\"local\">\n<thead><tr><th></th><th>") +
                        vexia.name + " (left)</th><th>" + quillane.name +
                        " (right)</th></tr></thead>\n<tbody>\n" +
                        format_lines(KEY_TABLE_HTML, markdown_lines) + "</tbody>\n";
    table += "<tfoot><tr><th>special attack</th><td>" + name_special(default_keymap_1) +
             "</td><td>" + name_special(default_keymap_2) + "</td></tr></tfoot>\n</table>\n";
    table += write_online_table(0) + write_online_table(1);
    table += "<p class=\"menu-keys\">Menu: " + name_key(KEY_UP) + " and " + name_key(KEY_DOWN) +
             " choose, Enter takes; " + name_key(KEY_LEFT) + " and " + name_key(KEY_RIGHT) +
             " set the sound. Escape ends a round.</p>\n";
    table += "<table class=\"key-table pad-table\">\n<thead><tr><th></th><th>Pad</th><th>Other "
             "pads, sticks</th></tr></thead>\n<tbody>\n";
    for (const PAD_ROW &row : list_pad_rows())
        table += "<tr><th>" + row.action + "</th><td>" + row.standard + "</td><td>" + row.other +
                 "</td></tr>\n";
    table += "</tbody>\n</table>\n";
    table += "<p class=\"touch-keys\">Touch: on a phone or tablet the page shows controls beside "
             "the game: the d-pad, the five fight buttons, Special (the special attack in one "
             "touch), OK (Enter) and Back (Escape).</p>\n";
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
    case KEY_TABLE_HTML:
        return write_html_table();
    case KEY_TABLE_PADS_MARKDOWN:
        return write_pads_markdown();
    default:
        return "";
    }
}
