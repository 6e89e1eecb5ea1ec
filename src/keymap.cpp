// keymap.cpp - the two fixed key sets: arrows and letters for the first
// fighter, the keypad and the right-hand letters for the second.
#include "zorvants.h"

const KEYMAP default_keymap_1 = {
    0,                                          // disabled
    KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT,      // up, down, left, right
    KEY_A, KEY_S, KEY_W, KEY_E, KEY_Z,          // punch1, punch2, kick1, kick2, block
};

const KEYMAP default_keymap_2 = {
    0,
    KEY_5_PAD, KEY_2_PAD, KEY_1_PAD, KEY_3_PAD,
    KEY_J, KEY_K, KEY_I, KEY_O, KEY_L,
};
