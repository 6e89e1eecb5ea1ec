// The key table the documents carry: the README and the man page hold it
// as the game writes it, and every key it names, pressed, does what its line
// says (the Windows zip's README.txt once listed the punches swapped).
#include "fight_fixture.h"
#include "key_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Checks the key table from two ends. The text from write_key_table must stand unchanged inside
// the documents, and the rows of four formats are taken apart again, their keys pressed, and the
// resulting actions compared with the row's first column. The helpers hold their own lists of key
// and action names, so a wrong name in the game's table cannot confirm itself. They report an
// unknown name as 0 or an empty list, and the caller must check that before using the result.
std::string read_source_file(const char *relative)
{
    // Binary mode keeps line ends as they are in the file, since the table is searched for byte by
    // byte. A file that cannot be opened gives an empty string, which the test catches before
    // searching.
    std::ifstream in(std::string(ZORVANTS_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(KeyTable, DocumentsHoldTheGameTable)
{
    struct Case {
        const char *document;
        int format;
    };
    const Case cases[] = {
        {"README.md", KEY_TABLE_MARKDOWN},
        {"packaging/zorvants.6", KEY_TABLE_MAN},
        {"README.md", KEY_TABLE_PADS_MARKDOWN},
    };
    for (const Case &c : cases) {
        const std::string document = read_source_file(c.document);
        ASSERT_FALSE(document.empty()) << c.document;
        const std::string table = write_key_table(c.format);
        EXPECT_NE(document.find(table), std::string::npos)
            << c.document << " must carry the key table exactly as the game writes it:\n"
            << table;
    }
}

// A key as the documents name it, read without the game's help.
int scancode_named(const std::string &name)
{
    // Counts on the library numbering its letter keys in a row: "C" gives KEY_A + 2.
    if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z')
        return KEY_A + (name[0] - 'A');
    // The first seven characters include the space, so the digit is at index 7: "keypad 5" gives
    // KEY_0_PAD + 5.
    if (name.size() == 8 && name.compare(0, 7, "keypad ") == 0 && name[7] >= '0' && name[7] <= '9')
        return KEY_0_PAD + (name[7] - '0');
    const std::pair<const char *, int> arrows[] = {
        {"Up", KEY_UP}, {"Down", KEY_DOWN}, {"Left", KEY_LEFT}, {"Right", KEY_RIGHT}};
    for (const auto &[arrow, scancode] : arrows)
        if (name == arrow)
            return scancode;
    // No key of the library has scancode 0, so it can stand for an unknown name.
    return 0;
}

// What a line's keys do for a fighter facing right: one action, or a walk
// pair (the left key walks back, the right one forward).
std::vector<int> actions_of_line(const std::string &action)
{
    // The order matters: it is matched by position with the keys of the cell, left key first.
    if (action == "walk" || action == "walk left / right")
        return {ACTION_WALK_BACK, ACTION_WALK_FORWARD};
    const std::pair<const char *, int> single[] = {
        {"jump", ACTION_JUMP},           {"crouch", ACTION_CROUCH},
        {"walk left", ACTION_WALK_BACK}, {"walk right", ACTION_WALK_FORWARD},
        {"hard punch", ACTION_HARD_PUNCH}, {"punch", ACTION_PUNCH},
        {"hard kick", ACTION_HARD_KICK}, {"kick", ACTION_KICK},
        {"block", ACTION_BLOCK}};
    for (const auto &[name, code] : single)
        if (action == name)
            return {code};
    return {};
}

// Index -1 makes the iterator yield the text between separators. Empty parts are dropped because a
// row may start with a separator or have two side by side: "| punch | S | K |" gives three parts,
// not five.
std::vector<std::string> split(const std::string &text, const std::regex &separator)
{
    std::vector<std::string> parts;
    for (std::sregex_token_iterator part(text.begin(), text.end(), separator, -1), end; part != end;
         ++part)
        if (part->length() > 0)
            parts.push_back(*part);
    return parts;
}

class KeyTablePresses : public ::testing::Test {
protected:
    static void SetUpTestSuite() { start_headless_allegro(); }
    void TearDown() override { release_all_keys(); }
};

TEST_F(KeyTablePresses, EveryNamedKeyDoesWhatItsLineSays)
{
    struct Format {
        int format;
        int header_lines;
        std::regex column_separator;
        std::regex pair_separator;
        const char *end_line; // the line after the key rows; null: the end
    };
    // Each pattern must leave names with a space whole. The text format therefore splits at two or
    // more spaces, or at the indent, so "keypad 5" stays one column. The HTML pattern matches
    // opening and closing th, td and tr tags, and its rows end at the closing tbody line.
    const Format formats[] = {
        {KEY_TABLE_MARKDOWN, 2, std::regex(" *\\| *"), std::regex(" / "), nullptr},
        {KEY_TABLE_MAN, 1, std::regex("\t"), std::regex(", "), nullptr},
        {KEY_TABLE_TEXT, 1, std::regex("^ +| {2,}"), std::regex(", "), nullptr},
        {KEY_TABLE_HTML, 3, std::regex("</?t[hdr]>"), std::regex(" / "), "</tbody>"},
    };
    for (const Format &f : formats) {
        std::istringstream table(write_key_table(f.format));
        std::string line;
        for (int i = 0; i < f.header_lines; i++)
            std::getline(table, line);
        // Started afresh for each format, so every format has to name the full sets by itself.
        std::set<int> named[2];
        while (std::getline(table, line) && !(f.end_line && line == f.end_line)) {
            const std::vector<std::string> columns = split(line, f.column_separator);
            ASSERT_EQ(columns.size(), 3u) << "format " << f.format << ": " << line;
            const std::vector<int> actions = actions_of_line(columns[0]);
            ASSERT_FALSE(actions.empty()) << "format " << f.format << ": no such action in " << line;
            const KEYMAP *sets[2] = {&default_keymap_1, &default_keymap_2};
            for (int side = 0; side < 2; side++) {
                // A row with one action takes its cell as one key name. A walk row has two
                // actions, so its cell is split into the left and the right key.
                const std::vector<std::string> keys =
                    actions.size() == 1 ? std::vector<std::string>{columns[1 + side]}
                                        : split(columns[1 + side], f.pair_separator);
                // Must stop the test here, because actions is indexed with the key's position
                // below.
                ASSERT_EQ(keys.size(), actions.size()) << "format " << f.format << ": " << line;
                for (std::size_t k = 0; k < keys.size(); k++) {
                    const int scancode = scancode_named(keys[k]);
                    ASSERT_NE(scancode, 0) << "format " << f.format << ": no key " << keys[k];
                    hold_keys({scancode});
                    // The zeroed fighter has facing 0 and so looks right, as actions_of_line
                    // assumes: the left key walks back.
                    FIGHTER fighter{};
                    fighter.keymap = sets[side];
                    EXPECT_EQ(event_to_action(read_user_input(&fighter)), actions[k])
                        << "format " << f.format << ", side " << side + 1 << ": " << line;
                    named[side].insert(scancode);
                }
            }
        }
        // Every key of both sets is in the table.
        for (int side = 0; side < 2; side++) {
            const KEYMAP &km = side == 0 ? default_keymap_1 : default_keymap_2;
            const std::set<int> all = {km.up,     km.down,   km.left,  km.right, km.punch1,
                                       km.punch2, km.kick1,  km.kick2, km.block};
            // Comparing whole sets catches a key the table leaves out as well as one that does not
            // belong to the keymap.
            EXPECT_EQ(named[side], all) << "format " << f.format << ", side " << side + 1;
        }
    }
}

} // namespace
