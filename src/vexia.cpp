// vexia.cpp - Vexia, the first fighter. All behaviour is shared with
// the other character (character.cpp); only the name, file, start and
// shouts differ.
#include "assets.h"
#include "character.h"
#include "zorvants.h"

namespace {

constexpr int vexia_start_x = 50;

constexpr SHOUTS vexia_shouts = {
    "Take this!",                               // punch
    "Vexia punch!",                             // hard punch
    "Have a kick",                              // kick
    "Vexia kick!",                              // hard kick
    "Hah!",                                     // jump
    "Aaarghhh!",                                // hit
    "Super Fractal Attack!",                    // special
};

constexpr std::array<ANIMATION, NUM_ANIMS> vexia_anims = make_character_anims();

SPRITE vexia_sprite = {
    0, nullptr,                                 // done, bmp
    0, 0,                                       // dx, dy
    200, 200,                                   // w, h
    vexia_start_x, character_ground_y,          // x, y
    0, 0, 0, 0,                                 // hit box
    ANIM_IDLE, ANIM_IDLE, 0, 0,                 // default_anim, anim, frame, delay
    vexia_anims.data(), nullptr,                // anims, dat
};

// 1 while a Down from the previous tick waits for Forward + hard punch.
int vexia_state = 0;

int vexia_init(FIGHTER *f)
{
    return init_character(f, vexia_start_x, &vexia_state);
}

int vexia_parse_event(FIGHTER *f, EVENT event)
{
    return parse_character_event(f, event, &vexia_state);
}

void vexia_action_to_sprite(FIGHTER *f, int action)
{
    set_character_action(f, action);
}

void vexia_update_sprite(FIGHTER *f)
{
    update_character_sprite(f, vexia_shouts);
}

void vexia_destroy(FIGHTER *f)
{
    destroy_character(f);
}

}  // namespace

FIGHTER vexia = {
    "Vexia", "", 100, 0,                        // name, text, health, ai
    0, STATE_IDLE, 0,                           // facing, state, damage
    datafile_names[DATAFILE_VEXIA], &vexia_sprite, // datafile_name, sprite
    &default_keymap_1, nullptr,                 // keymap, opponent
    vexia_init, vexia_parse_event,
    vexia_action_to_sprite, vexia_update_sprite,
    vexia_destroy,
};
