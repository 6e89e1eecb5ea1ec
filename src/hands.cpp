// hands.cpp - see hands.h. Keys pressed here are written as 2, apart from
// the keyboard's own as the library writes them (-1) and the 1 that a key
// script, a record or a test presses, so the next reading lets go of
// exactly what hands pressed and never of a key a person or a script holds.
#include "hands.h"

#include "match.h"
#include "platform/platform.h"
#include "zorvants.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr char HAND_PRESSED = 2;

std::array<int, 2> side_of_set = {-1, -1};
HANDS_READING last_reading = {};
// The special move's roll: the key set it drives and the tick of it to come.
int roll_set = -1;
int roll_step = 0;

const FIGHTER *fighter_of_side(int side)
{
    return side == SIDE_VEXIA ? &vexia : &quillane;
}

const KEYMAP *keymap_of_set(int set)
{
    return set == 0 ? &default_keymap_1 : &default_keymap_2;
}

void press_key(int scancode)
{
    if (scancode > 0 && scancode < KEY_MAX && !key[scancode])
        key[scancode] = HAND_PRESSED;
}

// The bits of a key set pressed as that set's keys.
void press_set_keys(int set, int hands)
{
    const KEYMAP *k = keymap_of_set(set);
    const std::array<int, 9> keys = {k->up,     k->down,   k->left,  k->right, k->punch1,
                                     k->punch2, k->kick1,  k->kick2, k->block};
    for (std::size_t i = 0; i < keys.size(); i++)
        if (hands & (1 << i))
            press_key(keys[i]);
}

// Outside a round the directions are the menu's arrows.
void press_menu_keys(int hands)
{
    if (hands & HAND_UP)
        press_key(KEY_UP);
    if (hands & HAND_DOWN)
        press_key(KEY_DOWN);
    if (hands & HAND_LEFT)
        press_key(KEY_LEFT);
    if (hands & HAND_RIGHT)
        press_key(KEY_RIGHT);
}

// The special move as a keyboard player rolls it: Down, then Forward with
// the hard punch on the next tick. Forward is towards the opponent.
int roll_special(int set)
{
    if (roll_step == 0)
        return 0;
    const int side = side_of_set[set];
    if (set != roll_set || side < 0) {
        roll_step = 0;
        return 0;
    }
    if (roll_step == 1) {
        roll_step = 2;
        return HAND_DOWN;
    }
    roll_step = 0;
    const int forward = fighter_of_side(side)->facing ? HAND_LEFT : HAND_RIGHT;
    return forward | HAND_HARD_PUNCH;
}

int count_pads(const HANDS_READING &reading)
{
    int n = 0;
    for (const PAD_READING &pad : reading.pads)
        n += pad.connected ? 1 : 0;
    return n;
}

void let_go_of_hands()
{
    for (int k = 0; k < KEY_MAX; k++)
        if (key[k] == HAND_PRESSED)
            key[k] = 0;
}

} // namespace

int read_pad_hands(const PAD_READING &pad)
{
    if (!pad.connected)
        return 0;
    if (pad.kind == PAD_TOUCH)
        return static_cast<int>(pad.buttons) & ((HAND_SPECIAL << 1) - 1);
    int hands = 0;
    const auto take = [&](const auto &layout) {
        for (const PAD_BUTTON &b : layout)
            if (pad.buttons & (1u << b.button))
                hands |= b.hand;
    };
    if (pad.kind == PAD_STANDARD)
        take(standard_pad_layout);
    else
        take(other_pad_layout);
    if (pad.y <= -STICK_DEAD)
        hands |= HAND_UP;
    if (pad.y >= STICK_DEAD)
        hands |= HAND_DOWN;
    if (pad.x <= -STICK_DEAD)
        hands |= HAND_LEFT;
    if (pad.x >= STICK_DEAD)
        hands |= HAND_RIGHT;
    return hands;
}

void set_hands_sides(int first_set_side, int second_set_side)
{
    side_of_set = {first_set_side, second_set_side};
    roll_step = 0;
}

HANDS_ASSIGNMENT assign_hands(const HANDS_READING &reading)
{
    HANDS_ASSIGNMENT a;
    a.pad_set.fill(-1);
    a.touch_set = -1;
    const bool first = side_of_set[0] >= 0, second = side_of_set[1] >= 0;
    if (!first && !second)
        return a;
    if (first != second) {
        const int only = first ? 0 : 1;
        for (std::size_t i = 0; i < a.pad_set.size(); i++)
            a.pad_set[i] = reading.pads[i].connected ? only : -1;
        a.touch_set = reading.touch.connected ? only : -1;
        return a;
    }
    // Two people: the keyboard's first set is the one a laptop has, so a
    // single pad takes the second side; a second pad takes the first.
    const int pads = count_pads(reading);
    int seen = 0;
    for (std::size_t i = 0; i < a.pad_set.size(); i++) {
        if (!reading.pads[i].connected)
            continue;
        a.pad_set[i] = (pads >= 2 && seen == 0) ? 0 : 1;
        seen++;
    }
    a.touch_set = reading.touch.connected ? 0 : -1;
    return a;
}

void press_hands(const HANDS_READING &reading)
{
    last_reading = reading;
    const HANDS_ASSIGNMENT a = assign_hands(reading);
    const auto press_device = [&](const PAD_READING &pad, int set) {
        const int hands = read_pad_hands(pad);
        if (hands & HAND_CONFIRM)
            press_key(KEY_ENTER);
        if (hands & HAND_BACK)
            press_key(KEY_ESC);
        if (set < 0) {
            press_menu_keys(hands);
            return;
        }
        if ((hands & HAND_SPECIAL) && roll_step == 0) {
            roll_set = set;
            roll_step = 1;
        }
        press_set_keys(set, hands & HAND_KEY_SET_BITS);
    };
    for (std::size_t i = 0; i < reading.pads.size(); i++)
        press_device(reading.pads[i], a.pad_set[i]);
    press_device(reading.touch, a.touch_set);
    for (int set = 0; set < 2; set++)
        if (side_of_set[set] >= 0)
            press_set_keys(set, roll_special(set));
}

void read_hands()
{
    let_go_of_hands();
    poll_keyboard();
    // A key pressed and let go since the last reading left only its press
    // in the key buffer: it counts as held for this reading.
    while (keypressed())
        press_key(readkey() >> 8);
    HANDS_READING reading = {};
    read_platform_hands(&reading);
    press_hands(reading);
}

void reset_hands()
{
    roll_step = 0;
    let_go_of_hands();
}

const char *describe_hands(char *text, std::size_t size)
{
    if (size == 0)
        return text;
    text[0] = '\0';
    const HANDS_ASSIGNMENT a = assign_hands(last_reading);
    const auto append = [&](const char *part) {
        const std::size_t used = std::strlen(text);
        std::snprintf(text + used, size - used, "%s", part);
    };
    const auto devices_of = [&](int set) {
        append("keyboard");
        if (last_reading.touch.connected && a.touch_set == set)
            append(", touch");
        for (std::size_t i = 0; i < a.pad_set.size(); i++) {
            if (last_reading.pads[i].connected && a.pad_set[i] == set) {
                char pad[24];
                std::snprintf(pad, sizeof pad, ", pad %d", static_cast<int>(i) + 1);
                append(pad);
            }
        }
    };
    if (side_of_set[0] < 0 && side_of_set[1] < 0) {
        append("Menu: ");
        devices_of(-1);
        return text;
    }
    bool any = false;
    // Listed Vexia first, whichever set drives her.
    for (int side : {SIDE_VEXIA, SIDE_QUILLANE}) {
        for (int set = 0; set < 2; set++) {
            if (side_of_set[set] != side)
                continue;
            if (any)
                append(" \xc2\xb7 ");
            append(side == SIDE_VEXIA ? "Vexia: " : "Quillane: ");
            devices_of(set);
            any = true;
        }
    }
    return text;
}
