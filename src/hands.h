// hands.h - every pair of hands on the same keys. Pads, sticks and a page's
// touch controls are read once before each reading of the keys and pressed
// into `key` as the keys they stand for, so the menu, a round, its records
// and an online match see exactly what the same keys would give. The
// keyboard keeps both its key sets whatever else is there; a key pressed and
// let go between two readings counts as held for one reading.
#ifndef HANDS_H
#define HANDS_H

#include <array>
#include <cstddef>

// What a hand can press, as bits: the nine keys of a key set in the order
// of a held-keys record, then the menu's confirm and back, and the special
// move's roll, which only touch controls give.
enum {
    HAND_UP = 1 << 0,
    HAND_DOWN = 1 << 1,
    HAND_LEFT = 1 << 2,
    HAND_RIGHT = 1 << 3,
    HAND_HARD_PUNCH = 1 << 4,
    HAND_PUNCH = 1 << 5,
    HAND_HARD_KICK = 1 << 6,
    HAND_KICK = 1 << 7,
    HAND_BLOCK = 1 << 8,
    HAND_CONFIRM = 1 << 9,
    HAND_BACK = 1 << 10,
    HAND_SPECIAL = 1 << 11,
    HAND_KEY_SET_BITS = (1 << 9) - 1
};

// The kinds of device a platform reads.
enum {
    PAD_STANDARD, // the browser's standard mapping: face buttons 0-3, shoulders 4-7,
                  // back 8, start 9, d-pad 12-15, left stick
    PAD_OTHER,    // any other pad or stick: its first stick or hat and its buttons in order
    PAD_TOUCH,    // a page's touch controls: `buttons` already holds HAND_ bits
    NUM_PAD_KINDS
};

constexpr int MAX_PADS = 4;      // pads and sticks, touch controls apart
constexpr int STICK_DEAD = 64;   // of 127: a stick counts past half its travel

// One device as a platform read it. A press that began and ended since the
// last reading is reported as held; an unplugged pad is not connected.
struct PAD_READING {
    int connected;
    int kind;
    unsigned buttons; // bit i: button i held (PAD_TOUCH: HAND_ bits)
    int x, y;         // first stick or hat, -127 (left, up) to 127 (right, down)
};

// Everything a platform read before one reading of the keys: the pads in
// the order the system numbers them, and the touch controls.
struct HANDS_READING {
    std::array<PAD_READING, MAX_PADS> pads;
    PAD_READING touch;
};

// The pad layout: which HAND_ bit each button of a kind presses. Standard
// pads put the punches on the left and top face buttons and the kicks on
// the bottom and right ones, block on the right shoulder.
struct PAD_BUTTON {
    int button;
    int hand;
    const char *name; // the button as the key table names it
};

constexpr std::array<PAD_BUTTON, 11> standard_pad_layout = {{
    {2, HAND_PUNCH, "left face button (X / Square)"},
    {3, HAND_HARD_PUNCH, "top face button (Y / Triangle)"},
    {0, HAND_KICK, "bottom face button (A / Cross)"},
    {1, HAND_HARD_KICK, "right face button (B / Circle)"},
    {5, HAND_BLOCK, "right shoulder (RB / R1)"},
    {9, HAND_CONFIRM, "Start"},
    {8, HAND_BACK, "Back / Select"},
    {12, HAND_UP, "d-pad up"},
    {13, HAND_DOWN, "d-pad down"},
    {14, HAND_LEFT, "d-pad left"},
    {15, HAND_RIGHT, "d-pad right"},
}};

// Pads with no standard mapping: the first five buttons are the fight keys
// in key-set order, the next three block again, back and confirm (the order
// most pads give Select and Start).
constexpr std::array<PAD_BUTTON, 8> other_pad_layout = {{
    {0, HAND_HARD_PUNCH, "button 1"},
    {1, HAND_PUNCH, "button 2"},
    {2, HAND_HARD_KICK, "button 3"},
    {3, HAND_KICK, "button 4"},
    {4, HAND_BLOCK, "button 5"},
    {5, HAND_BLOCK, "button 6"},
    {6, HAND_BACK, "button 7"},
    {7, HAND_CONFIRM, "button 8"},
}};

// The HAND_ bits one device holds: its buttons through its kind's layout,
// its stick as directions.
int read_pad_hands(const PAD_READING &pad);

// Who plays here: for each key set, the side (SIDE_VEXIA, SIDE_QUILLANE) a
// person drives with it, or -1 where nobody does (the menu, the computer's
// side). A local round plays each set on its own side; an online page plays
// the first set on its own side.
void set_hands_sides(int first_set_side, int second_set_side);

// The key set (0 or 1) each device drives under the current sides, or -1
// for the menu's keys only: `devices` gives the pads, `touch` whether touch
// controls are in use. One person's side takes every device; two people
// share them so that each side has one (one pad: Quillane's; two pads: the
// first Vexia's, the second Quillane's; touch: Vexia's).
struct HANDS_ASSIGNMENT {
    std::array<int, MAX_PADS> pad_set;
    int touch_set;
};
HANDS_ASSIGNMENT assign_hands(const HANDS_READING &reading);

// One reading of the keys: the keyboard polled and its taps kept, the
// devices read from the platform (read_platform_hands) and pressed.
void read_hands();

// The keys hands pressed last time let go, then every device of `reading`
// pressed into `key`, in the key sets the current sides give them.
void press_hands(const HANDS_READING &reading);

// Who drives whom, for people: "Vexia: keyboard · Quillane: pad 1" (the
// menu: "Menu: keyboard · pad 1"). Returns `text`.
const char *describe_hands(char *text, std::size_t size);

// Forgets the special move's roll in progress and every key hands pressed,
// as at the start of a round.
void reset_hands();

#endif
