// power.cpp - the fractal aura shown over a fighter during its special attack.
// The figure takes some forty thousand lines, so it is drawn once per round
// into a cached picture; each frame only draws that picture rotated.
#include "power.h"

#include "lines.h"
#include "palette.h"

#include <cstdint>

namespace {

constexpr int PICTURE_SIZE = 200;
constexpr int FIGURE_DEPTH = 12;
// The star's branches start one level down, and a branch's depth is its
// colour: the trunks are drawn in the ramp's brightest colour, the tips in 1.
static_assert(FIGURE_DEPTH - 1 == COLOUR_AURA_TRUNK && COLOUR_AURA_TIP == 1,
              "the aura's depths run over the palette's aura ramp");

BITMAP *buffer = nullptr;
std::uint8_t angle = 0;  // wraps after a full turn of 256 steps
int active = 0;

// One line from (x, y), `length` long, towards `direction` (64 is straight
// up: screen y grows downwards). Positions stay in fixed point between lines;
// only the pixels handed to line() are rounded.
void e(BITMAP *bmp, fixed x, fixed y, fixed length, fixed direction, int colour)
{
    fixed end_x = x + fixmul(length, fixcos(direction));
    fixed end_y = y - fixmul(length, fixsin(direction));
    draw_line(bmp, fixtoi(x), fixtoi(y), fixtoi(end_x), fixtoi(end_y), colour);
}

// A branch curling clockwise: both children turn the same way, one sharply
// and one slightly. The depth doubles as the palette index.
void A(BITMAP *bmp, fixed x, fixed y, fixed length, fixed direction, int depth)
{
    if (depth == 0)
        return;
    e(bmp, x, y, length, direction, depth);
    fixed end_x = x + fixmul(length, fixcos(direction));
    fixed end_y = y - fixmul(length, fixsin(direction));
    fixed shorter = fixdiv(length, ftofix(1.7));
    A(bmp, end_x, end_y, shorter, direction - itofix(32), depth - 1);
    A(bmp, end_x, end_y, shorter, direction - itofix(4), depth - 1);
}

// A star of branches, all from the same centre. Later lines win where lines
// cross, so this depth-first order fixes the picture.
void S(BITMAP *bmp, fixed x, fixed y, fixed length, fixed direction, int depth)
{
    if (depth == 0)
        return;
    int m = depth - 1;
    A(bmp, x, y, length, direction + itofix(8), m);
    A(bmp, x, y, length, direction - itofix(4), m);
    fixed shorter = fixdiv(length, ftofix(1.09));
    S(bmp, x, y, shorter, direction - itofix(32), m);
    S(bmp, x, y, shorter, direction - itofix(4), m);
}

}  // namespace

void init_power()
{
    if (!buffer) {
        buffer = create_bitmap(PICTURE_SIZE, PICTURE_SIZE);
        // Without the picture the aura is simply missing for this round.
        if (buffer) {
            clear_bitmap(buffer);
            S(buffer, itofix(PICTURE_SIZE / 2), itofix(PICTURE_SIZE / 2), itofix(40), itofix(64),
              FIGURE_DEPTH);
        }
        angle = 0;
    }
    active = 0;
}

void activate_power()
{
    active = 1;
}

void deactivate_power()
{
    active = 0;
}

int is_power_active()
{
    return active;
}

int turn_power(const FIGHTER *fighter)
{
    if (!active || !buffer || fighter->state != STATE_SPECIAL)
        return -1;
    // The one piece of state a drawing changes: the aura turns per drawn
    // frame, so its speed follows the frame rate.
    return angle++;
}

void draw_power(BITMAP *bmp, FIGHTER *fighter)
{
    const int turn = turn_power(fighter);
    if (turn >= 0)
        rotate_sprite(bmp, buffer, 0, 0, itofix(turn));
}

void end_power()
{
    if (buffer) {
        destroy_bitmap(buffer);
        buffer = nullptr;
    }
}

BITMAP *get_power_picture()
{
    return buffer;
}
