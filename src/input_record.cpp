// input_record.cpp - see input_record.h.
#include "input_record.h"

namespace {

// The nine keys of a key set, in the order of their bits.
constexpr std::array<int KEYMAP::*, 9> keymap_keys = {
    &KEYMAP::up,     &KEYMAP::down,   &KEYMAP::left,  &KEYMAP::right, &KEYMAP::punch1,
    &KEYMAP::punch2, &KEYMAP::kick1,  &KEYMAP::kick2, &KEYMAP::block,
};
static_assert(HELD_EVERY_KEY == (1 << keymap_keys.size()) - 1, "one bit per key of a key set");

} // namespace

int read_held_keys(const KEYMAP *keymap)
{
    int held = 0;
    // Whatever non-zero value a key holds counts as down, so presses from the keyboard, a script
    // or hands record alike: up with punch1 gives 1 + 16 = 17.
    for (std::size_t i = 0; i < keymap_keys.size(); i++)
        if (key[keymap->*keymap_keys[i]])
            held |= 1 << i;
    return held;
}

void press_held_keys(const KEYMAP *keymap, int held)
{
    // Writes 1, not the 2 of hands.cpp, so let_go_of_hands leaves these keys down.
    for (std::size_t i = 0; i < keymap_keys.size(); i++)
        key[keymap->*keymap_keys[i]] = (held >> i) & 1;
}

void press_input_record(INPUT_RECORD record, const KEYMAP *first, const KEYMAP *second)
{
    press_held_keys(first, record.held[0]);
    // Written last, so a key shared by both sets would keep only this bit.
    press_held_keys(second, record.held[1]);
}
