// display.h - the picture of one frame of a round: the stage, the heads-up
// display, both fighters (with the aura over a fighter in its special) and
// the hit burst.
#ifndef DISPLAY_H
#define DISPLAY_H

#include "palette.h"
#include "zorvants.h"

#include <array>

// The texts of the display and where each stands.
enum {
    HUD_CLOCK,
    HUD_FIRST_NAME,
    HUD_SECOND_NAME,
    HUD_FIRST_SHOUT,
    HUD_SECOND_SHOUT,
    NUM_HUD_TEXTS
};

enum HUD_ALIGN { HUD_LEFT, HUD_CENTRE, HUD_RIGHT };

// `x` counts from the screen's left edge, its middle or its right edge by
// `align` (inwards from the right); `y` from the top, or from the bottom
// when `from_bottom`.
struct HUD_TEXT_PLACE {
    HUD_ALIGN align;
    int x;
    int y;
    int from_bottom;
    int colour;
};

constexpr std::array<HUD_TEXT_PLACE, NUM_HUD_TEXTS> hud_texts = {{
    {HUD_CENTRE, 0, 20, 0, COLOUR_HUD_RED},
    {HUD_LEFT, 20, 45, 0, COLOUR_BRIGHT},
    {HUD_RIGHT, 20, 45, 0, COLOUR_BRIGHT},
    {HUD_LEFT, 20, 35, 1, COLOUR_BRIGHT},
    {HUD_RIGHT, 20, 35, 1, COLOUR_BRIGHT},
}};

// Where a text's anchor lies on a w x h screen (textout's x for a left-,
// centre- or right-aligned text, and its top).
void place_hud_text(const HUD_TEXT_PLACE &place, int w, int h, int *x, int *y);

void update_graphics(BITMAP *bmp, FIGHTER *first, FIGHTER *second);
void draw_ui(BITMAP *bmp, FIGHTER *first, FIGHTER *second);
void draw_fighter(BITMAP *bmp, FIGHTER *fighter);

// The frame drawn call by call from the source pictures, every stretch and
// composition redone: the reference that the quick way must match pixel
// for pixel.
void update_graphics_literal(BITMAP *bmp, FIGHTER *first, FIGHTER *second);

#endif
