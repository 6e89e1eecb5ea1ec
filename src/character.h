// character.h - the behaviour both built-in characters share. Each character
// file keeps its own records and data and hands them to these functions from
// its slot functions.
#ifndef CHARACTER_H
#define CHARACTER_H

#include "zorvants.h"

#include <array>

// Ground line on which both characters start and land.
constexpr int character_ground_y = 200;

// What a character shouts in the states that have a shout.
struct SHOUTS {
    const char *punch;
    const char *hard_punch;
    const char *kick;
    const char *hard_kick;
    const char *jump;
    const char *hit;
    const char *special;
};

// Both characters animate alike: every strip loops back to its first frame
// and shows each frame for six ticks.
constexpr std::array<ANIMATION, NUM_ANIMS> make_character_anims()
{
    std::array<ANIMATION, NUM_ANIMS> anims = {};
    for (int i = 0; i < NUM_ANIMS; i++)
        anims[i] = ANIMATION{0, anim_frames[i], 5};
    return anims;
}

// Places the sprite at (start_x, ground) and loads the character's datafile
// into it. 1 when loaded; 0 (with `dat` null) when missing or malformed.
// `detector` is the character's memory of a Down (parse_character_event),
// which a round's saved state holds from then on.
int init_character(FIGHTER *f, int start_x, int *detector);

// Frees the character's datafile, if one is loaded.
void destroy_character(FIGHTER *f);

// The keys of one tick, with the special move: Down on one tick, then
// Forward with the hard-punch key on the very next. `detector` is the
// character's one-bit memory of the Down.
int parse_character_event(FIGHTER *f, EVENT event, int *detector);

// The memory of a Down that `f`'s character keeps, once it has been set up
// for a match; null before.
int *find_special_memory(const FIGHTER *f);

// What a round can leave on a set-up fighter for the next, back as at the
// program's start: facing the opponent, no damage, no shout, no hit box, no
// Down waiting for its special move.
void forget_past_rounds(FIGHTER *f);

// Restarts the sprite with the animation and velocity of an accepted action;
// a hit also costs the opponent's damage.
void set_character_action(FIGHTER *f, int action);

// The combat update, then the character's shout for its state.
void update_character_sprite(FIGHTER *f, const SHOUTS &shouts);

#endif
