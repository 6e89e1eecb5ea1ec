// match.h - a match: one round between Vexia and Quillane, set up from one
// of the four fight modes (who drives which side) and ended when the round
// is over. The table needs no library, so a tool that only starts the game
// can read it too.
#ifndef MATCH_H
#define MATCH_H

#include <array>
#include <cstring>

// The fight modes, numbered as the menu lists its fight entries.
enum {
    MODE_TWO_PLAYERS,
    MODE_PLAYER_VS_VEXIA,
    MODE_PLAYER_VS_QUILLANE,
    MODE_VEXIA_VS_QUILLANE,
    NUM_FIGHT_MODES
};

// The sides of a match: Vexia is the round's first fighter (the left-hand
// bar, the first key set), Quillane its second.
enum { SIDE_VEXIA, SIDE_QUILLANE, NUM_SIDES };

struct FIGHT_MODE {
    const char *entry; // the menu entry that starts it
    const char *name;  // the mode's name for tools: who drives Vexia, then Quillane
    std::array<int, NUM_SIDES> computer; // 1 where the computer drives that side
};

constexpr std::array<FIGHT_MODE, NUM_FIGHT_MODES> fight_modes = {{
    {"[ 2 Players ]", "keys-keys", {0, 0}},
    {"[ Player vs Vexia ]", "cpu-keys", {1, 0}},
    {"[ Player vs Quillane ]", "keys-cpu", {0, 1}},
    {"[ Vexia vs Quillane ]", "cpu-cpu", {1, 1}},
}};

// The mode of a name from the table, or of its number ("0" to "3"); -1 for
// any other text.
inline int find_fight_mode(const char *name)
{
    for (int mode = 0; mode < NUM_FIGHT_MODES; mode++) {
        const char number[2] = {static_cast<char>('0' + mode), '\0'};
        if (std::strcmp(name, fight_modes[mode].name) == 0 || std::strcmp(name, number) == 0)
            return mode;
    }
    return -1;
}

// Both fighters readied for a round in `mode`: full health and idle, each
// character's datafile loaded, each the other's opponent, the computer on
// the sides the mode gives it, both sprites still. Returns 1 when the round
// can be played; 0, after saying which datafile is wrong, when it cannot.
[[nodiscard]] int set_up_match(int mode);

// A "2 Players" match against another machine: set up as set_up_match sets
// it up, with what earlier rounds left behind forgotten (on the fighters,
// a burst still running, the aura), so that both machines start it alike,
// whatever each played before.
[[nodiscard]] int set_up_online_match();

// Frees what set_up_match loaded, whatever it returned.
void end_match();

// A whole match in the window: set up, the round, the end.
void fight(int mode);

#endif
