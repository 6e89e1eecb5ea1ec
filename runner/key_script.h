// key_script.h - scripted keys for the headless runner: which keys each side
// holds from which logic tick of a round on.
#ifndef KEY_SCRIPT_H
#define KEY_SCRIPT_H

#include "input_record.h"
#include "zorvants.h"

#include <cstdio>
#include <string>
#include <vector>

// Who a line of the script is about: the round's first fighter (its key
// set), the second, or the Escape key.
enum {
    SCRIPT_FIRST = 0,
    SCRIPT_SECOND = 1,
    SCRIPT_ESCAPE = 2,
    NUM_SCRIPT_SIDES
};

// From logic tick `tick` of a round on, `side` holds exactly `held`.
struct KEY_CHANGE {
    int tick;
    int side;
    int held;
};

struct KEY_SCRIPT {
    std::vector<KEY_CHANGE> changes; // in order of tick
};

// Where a round is in its script, and what each side holds now.
struct KEY_SCRIPT_PLAYER {
    const KEY_SCRIPT *script;
    std::size_t next;
    int held[NUM_SCRIPT_SIDES];
};

// Reads a script: one change per line, "<tick> <side> <key>...". Returns 1,
// or 0 with a message in *error naming the line.
[[nodiscard]] int parse_key_script(std::FILE *in, KEY_SCRIPT *script, std::string *error);

// Writes a script as parse_key_script reads it.
void write_key_script(std::FILE *out, const KEY_SCRIPT &script);

// The script that holds, from each tick on, the keys of that tick's record
// (records[t] for tick t), and nothing after the last.
KEY_SCRIPT script_from_records(const std::vector<INPUT_RECORD> &records);

// Starts a round's script from its first line with no key held. A null
// script holds nothing for the whole round.
void start_key_script(KEY_SCRIPT_PLAYER *player, const KEY_SCRIPT *script);

// Applies the lines of tick `tick` and sets the library's key array for the
// two key sets and Escape from what is held.
void press_scripted_keys(KEY_SCRIPT_PLAYER *player, int tick, const KEYMAP *first,
                         const KEYMAP *second);

// Releases every key of the key array.
void release_every_key();

#endif
