// key_script.cpp - see key_script.h.
#include "key_script.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

// Reads key scripts into KEY_CHANGE entries, writes them out, builds them from per-tick records,
// and plays them into the library's key array. Each entry carries a side's whole set of held keys,
// not the difference from before, so only the latest entry for a side matters. One name table
// serves both reading and writing, so the two agree on the words. start_key_script has to come
// before the first press_scripted_keys, which then expects ticks that do not go down, as its place
// in the script only moves forward.
struct KEY_NAME {
    const char *name;
    int bit;
};

constexpr std::array<KEY_NAME, 9> key_names = {{
    {"up", HELD_UP},
    {"down", HELD_DOWN},
    {"left", HELD_LEFT},
    {"right", HELD_RIGHT},
    {"punch1", HELD_PUNCH1},
    {"punch2", HELD_PUNCH2},
    {"kick1", HELD_KICK1},
    {"kick2", HELD_KICK2},
    {"block", HELD_BLOCK},
}};

int parse_side(const std::string &word)
{
    if (word == "1")
        return SCRIPT_FIRST;
    if (word == "2")
        return SCRIPT_SECOND;
    if (word == "esc")
        return SCRIPT_ESCAPE;
    return -1;
}

// Returns 0 for "none", a valid word that adds no bit, so a caller must test for a negative result
// and not for zero.
int parse_key(const std::string &word)
{
    for (const KEY_NAME &k : key_names)
        if (word == k.name)
            return k.bit;
    if (word == "none")
        return 0;
    return -1;
}

bool parse_tick(const std::string &word, int *tick)
{
    // At most nine digits keeps the value at 999999999 or less, which fits an int, so atoi below
    // cannot overflow.
    if (word.empty() || word.size() > 9)
        return false;
    for (char c : word)
        if (c < '0' || c > '9')
            return false;
    *tick = std::atoi(word.c_str());
    return true;
}

} // namespace

int parse_key_script(std::FILE *in, KEY_SCRIPT *script, std::string *error)
{
    script->changes.clear();
    char text[512];
    int line_number = 0;
    while (std::fgets(text, sizeof text, in)) {
        line_number++;
        if (char *comment = std::strchr(text, '#'))
            *comment = '\0';
        std::istringstream line(text);
        std::string word;
        if (!(line >> word))
            continue;
        const std::string where = "line " + std::to_string(line_number) + ": ";
        KEY_CHANGE change = {0, 0, 0};
        if (!parse_tick(word, &change.tick)) {
            *error = where + "a tick (0 or more) comes first, not \"" + word + "\"";
            return 0;
        }
        // Equal ticks are allowed, as both sides may change on one tick. A drop is refused because
        // press_scripted_keys stops at the first entry that lies ahead.
        if (!script->changes.empty() && change.tick < script->changes.back().tick) {
            *error = where + "ticks must not go down";
            return 0;
        }
        if (!(line >> word) || (change.side = parse_side(word)) < 0) {
            *error = where + "the side is 1, 2 or esc";
            return 0;
        }
        // An Escape line holds Escape; "esc none" lets it go.
        if (change.side == SCRIPT_ESCAPE)
            change.held = 1;
        // "30 1 right punch1" starts from 0 and ends as HELD_RIGHT | HELD_PUNCH1. A line with no
        // key words releases everything for its side.
        while (line >> word) {
            const int bit = parse_key(word);
            if (bit < 0 || (change.side == SCRIPT_ESCAPE && bit != 0)) {
                *error = where + "unknown key \"" + word + "\"";
                return 0;
            }
            change.held = change.side == SCRIPT_ESCAPE ? 0 : change.held | bit;
        }
        script->changes.push_back(change);
    }
    return 1;
}

void write_key_script(std::FILE *out, const KEY_SCRIPT &script)
{
    for (const KEY_CHANGE &c : script.changes) {
        if (c.side == SCRIPT_ESCAPE) {
            std::fprintf(out, "%d esc%s\n", c.tick, c.held ? "" : " none");
            continue;
        }
        std::fprintf(out, "%d %d", c.tick, c.side == SCRIPT_FIRST ? 1 : 2);
        if (!c.held)
            std::fputs(" none", out);
        for (const KEY_NAME &k : key_names)
            if (c.held & k.bit)
                std::fprintf(out, " %s", k.name);
        std::fputc('\n', out);
    }
}

KEY_SCRIPT script_from_records(const std::vector<INPUT_RECORD> &records)
{
    KEY_SCRIPT script;
    INPUT_RECORD held = {};
    const int ticks = static_cast<int>(records.size());
    // Runs one step past the last record and compares with an empty one, so keys still held get
    // released. Three records with Right held from tick 1 give two changes: Right at 1 and nothing
    // at 3.
    for (int t = 0; t <= ticks; t++) {
        const INPUT_RECORD now = t < ticks ? records[t] : INPUT_RECORD{};
        for (int side : {SCRIPT_FIRST, SCRIPT_SECOND})
            if (now.held[side] != held.held[side])
                script.changes.push_back({t, side, now.held[side]});
        held = now;
    }
    return script;
}

void start_key_script(KEY_SCRIPT_PLAYER *player, const KEY_SCRIPT *script)
{
    player->script = script;
    player->next = 0;
    for (int &held : player->held)
        held = 0;
}

void press_scripted_keys(KEY_SCRIPT_PLAYER *player, int tick, const KEYMAP *first,
                         const KEYMAP *second)
{
    if (player->script) {
        const std::vector<KEY_CHANGE> &changes = player->script->changes;
        // Takes all entries that are due, so several on one tick apply in script order and the
        // last for a side wins.
        while (player->next < changes.size() && changes[player->next].tick <= tick) {
            const KEY_CHANGE &c = changes[player->next++];
            player->held[c.side] = c.held;
        }
    }
    // Also runs with a null script: held is then all zero, and the record presses nothing.
    const INPUT_RECORD record = {{static_cast<std::uint16_t>(player->held[SCRIPT_FIRST]),
                                  static_cast<std::uint16_t>(player->held[SCRIPT_SECOND])}};
    press_input_record(record, first, second);
    key[KEY_ESC] = player->held[SCRIPT_ESCAPE] ? 1 : 0;
}

void release_every_key()
{
    for (int i = 0; i < KEY_MAX; i++)
        key[i] = 0;
}
