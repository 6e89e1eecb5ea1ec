// quillane.cpp - Quillane, the second fighter. All behaviour is shared with
// the other character (character.cpp); only the name, file, start and
// shouts differ.
#include "assets.h"
#include "character.h"
#include "zorvants.h"

namespace {

constexpr int quillane_start_x = 300;

constexpr SHOUTS quillane_shouts = {
    "Eat that!",                                // punch
    "Quillane punch!",                          // hard punch
    "Loser",                                    // kick
    "Quillane kick!",                           // hard kick
    "Whoop!",                                   // jump
    "Awww!!",                                   // hit
    "Hyper Fractal Attack!",                    // special
};

constexpr std::array<ANIMATION, NUM_ANIMS> quillane_anims = make_character_anims();

SPRITE quillane_sprite = {
    0, nullptr,                                 // done, bmp
    0, 0,                                       // dx, dy
    200, 200,                                   // w, h
    quillane_start_x, character_ground_y,       // x, y
    0, 0, 0, 0,                                 // hit box
    ANIM_IDLE, ANIM_IDLE, 0, 0,                 // default_anim, anim, frame, delay
    quillane_anims.data(), nullptr,             // anims, dat
};

// 1 while a Down from the previous tick waits for Forward + hard punch.
int quillane_state = 0;

int quillane_init(FIGHTER *f)
{
    return init_character(f, quillane_start_x, &quillane_state);
}

int quillane_parse_event(FIGHTER *f, EVENT event)
{
    return parse_character_event(f, event, &quillane_state);
}

void quillane_action_to_sprite(FIGHTER *f, int action)
{
    set_character_action(f, action);
}

void quillane_update_sprite(FIGHTER *f)
{
    update_character_sprite(f, quillane_shouts);
}

void quillane_destroy(FIGHTER *f)
{
    destroy_character(f);
}

}  // namespace

FIGHTER quillane = {
    "Quillane", "", 100, 0,                     // name, text, health, ai
    1, STATE_IDLE, 0,                           // facing, state, damage
    datafile_names[DATAFILE_QUILLANE], &quillane_sprite, // datafile_name, sprite
    &default_keymap_2, nullptr,                 // keymap, opponent
    quillane_init, quillane_parse_event,
    quillane_action_to_sprite, quillane_update_sprite,
    quillane_destroy,
};
