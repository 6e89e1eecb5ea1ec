// zorvants.h - the records and code tables every module of the fighting game
// shares: fighters, their sprites, animation rows, key sets and key readings.
//
// Plain records with operation slots: each character fills one FIGHTER with
// its own functions and reaches the shared behaviour through free functions.
#ifndef ZORVANTS_H
#define ZORVANTS_H

#include <allegro.h>

#include <array>

// Fighter states.
enum {
    STATE_IDLE = 1,
    STATE_WALK = 2,
    STATE_PUNCH = 3,
    STATE_HARD_PUNCH = 4,
    STATE_KICK = 5,
    STATE_HARD_KICK = 6,
    STATE_CROUCH = 7,
    STATE_JUMP = 8,
    STATE_BLOCK = 9,
    STATE_HIT = 10,
    STATE_SPECIAL = 11,
    STATE_KO = 12,
};

// What a fighter is asked to do in one tick.
enum {
    ACTION_NONE = 0,
    ACTION_WALK_FORWARD = 1,
    ACTION_WALK_BACK = 2,
    ACTION_JUMP = 3,
    ACTION_JUMP_FORWARD = 4,
    ACTION_JUMP_BACK = 5,
    ACTION_HARD_KICK = 6,
    ACTION_KICK = 7,
    ACTION_HARD_PUNCH = 8,
    ACTION_PUNCH = 9,
    ACTION_BLOCK = 10,
    ACTION_CROUCH = 11,
    ACTION_SPECIAL = 12,
    ACTION_HIT = 13,
    ACTION_FALL = 14,
};

// Animation codes: a row of the animation table and, with the same number,
// the object index of its strip in the character's datafile.
enum {
    ANIM_BLOCK = 0,
    ANIM_CROUCH = 1,
    ANIM_HIT = 2,
    ANIM_JUMP = 3,
    ANIM_KICK = 4,
    ANIM_KO = 5,
    ANIM_PUNCH = 6,
    ANIM_IDLE = 7,
    ANIM_WALK = 8,
    NUM_ANIMS
};

// Directions in an EVENT. The two axes never share a value.
enum {
    DIR_UP = 1,
    DIR_DOWN = 2,
    DIR_FORWARD = 3,
    DIR_BACK = 4,
};

// One frame cell of an animation strip, in strip pixels.
constexpr int FRAME_SIZE = 150;

// Per-animation frame counts; both characters share them, and the datafile
// checks and the art generator size their strips from this table.
constexpr std::array<int, NUM_ANIMS> anim_frames = {1, 1, 4, 6, 4, 1, 4, 5, 4};
static_assert(anim_frames.size() == NUM_ANIMS, "one frame count per animation");

struct ANIMATION {
    int loop_frame;
    int frames;
    int delay;
};

struct SPRITE {
    int done;
    BITMAP *bmp;
    int dx, dy;
    int w, h;
    int x, y;
    int x1, y1, x2, y2;
    int default_anim;
    int anim;
    int frame;
    int delay;
    const ANIMATION *anims;
    DATAFILE *dat;
};

struct KEYMAP {
    int disabled;
    int up, down, left, right;
    int punch1, punch2;
    int kick1, kick2;
    int block;
};

struct EVENT {
    int vertical;
    int horizontal;
    int punch1;
    int punch2;
    int kick1;
    int kick2;
    int block;
};

struct FIGHTER {
    const char *name;
    const char *text;
    int health;
    int ai;
    int facing;
    int state;
    int damage;
    const char *datafile_name;
    SPRITE *sprite;
    const KEYMAP *keymap;
    FIGHTER *opponent;
    int (*init)(FIGHTER *);
    int (*parse_event)(FIGHTER *, EVENT);
    void (*action_to_sprite)(FIGHTER *, int);
    void (*update_sprite)(FIGHTER *);
    void (*destroy)(FIGHTER *);
};

// The two built-in characters (vexia.cpp, quillane.cpp).
extern FIGHTER vexia;
extern FIGHTER quillane;

// The two fixed key sets (keymap.cpp).
extern const KEYMAP default_keymap_1;
extern const KEYMAP default_keymap_2;

#endif
