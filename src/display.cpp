// display.cpp - the picture of one frame of a round. Frames are drawn from
// the pictures made at the round's start where they exist (round_pictures),
// and stretched from the datafiles' own pictures where they do not; both
// ways give the same pixels.
#include "display.h"

#include "art.h"
#include "datafile.h"
#include "explosion.h"
#include "power.h"
#include "round_pictures.h"
#include "sprite.h"
#include "timers.h"

#include <cstdio>

namespace {

// The health bars, one in each top corner: INSET from the screen's side and
// top, LENGTH long and HEIGHT high (their last pixels included), filled from
// the outer end inwards by PIXELS_PER_POINT for each point of health, so
// that full health (100) fills the whole bar.
constexpr int HEALTH_BAR_INSET = 20;
constexpr int HEALTH_BAR_LENGTH = 250;
constexpr int HEALTH_BAR_HEIGHT = 20;
constexpr double HEALTH_BAR_PIXELS_PER_POINT = 2.5;

void draw_health_bars(BITMAP *bmp, const FIGHTER *first, const FIGHTER *second)
{
    const int w = SCREEN_W;
    const int top = HEALTH_BAR_INSET;
    const int bottom = HEALTH_BAR_INSET + HEALTH_BAR_HEIGHT;
    const int outer1 = HEALTH_BAR_INSET;
    const int inner1 = HEALTH_BAR_INSET + HEALTH_BAR_LENGTH;
    const int outer2 = w - HEALTH_BAR_INSET;
    const int inner2 = w - (HEALTH_BAR_INSET + HEALTH_BAR_LENGTH);
    const int fill1 = (int)(outer1 + HEALTH_BAR_PIXELS_PER_POINT * first->health);
    const int fill2 = (int)(outer2 - HEALTH_BAR_PIXELS_PER_POINT * second->health);
    rectfill(bmp, outer1, top, inner1, bottom, COLOUR_HUD_RED);
    rectfill(bmp, outer1, top, fill1, bottom, COLOUR_HEALTH);
    rect(bmp, outer1, top, inner1, bottom, COLOUR_BLACK);
    rectfill(bmp, inner2, top, outer2, bottom, COLOUR_HUD_RED);
    rectfill(bmp, outer2, top, fill2, bottom, COLOUR_HEALTH);
    rect(bmp, inner2, top, outer2, bottom, COLOUR_BLACK);
}

void stretch_background(BITMAP *bmp)
{
    BITMAP *background = static_cast<BITMAP *>(data[DATA_BACKGROUND].dat);
    stretch_blit(background, bmp, 0, 0, background->w, background->h, 0, 0, SCREEN_W, SCREEN_H);
}

// One order of drawing for both ways: `quick` takes the round's pictures
// wherever they hold what is needed.
void draw_frame(BITMAP *bmp, FIGHTER *first, FIGHTER *second, bool quick)
{
    if (!quick || !draw_prepared_background(bmp))
        stretch_background(bmp);
    draw_ui(bmp, first, second);
    for (FIGHTER *f : {second, first})
        if (!quick || !draw_prepared_fighter(bmp, f))
            draw_fighter(bmp, f);
    draw_explosion(bmp);
}

} // namespace

void place_hud_text(const HUD_TEXT_PLACE &place, int w, int h, int *x, int *y)
{
    if (place.align == HUD_CENTRE)
        *x = w / 2 + place.x;
    else if (place.align == HUD_RIGHT)
        *x = w - place.x;
    else
        *x = place.x;
    *y = place.from_bottom ? h - place.y : place.y;
}

void draw_ui(BITMAP *bmp, FIGHTER *first, FIGHTER *second)
{
    FONT *font_ = static_cast<FONT *>(data[DATA_FONT].dat);
    draw_health_bars(bmp, first, second);
    // The clock is formatted here, on the stack: the library's own formatted
    // text calls allocate, and nothing may allocate per frame.
    char clock[16];
    std::snprintf(clock, sizeof clock, "%d", seconds_timer.load());
    const std::array<const char *, NUM_HUD_TEXTS> texts = {clock, first->name, second->name,
                                                           first->text, second->text};
    for (int i = 0; i < NUM_HUD_TEXTS; i++) {
        const HUD_TEXT_PLACE &place = hud_texts[i];
        int x, y;
        place_hud_text(place, SCREEN_W, SCREEN_H, &x, &y);
        if (place.align == HUD_LEFT)
            textout_ex(bmp, font_, texts[i], x, y, place.colour, -1);
        else if (place.align == HUD_CENTRE)
            textout_centre_ex(bmp, font_, texts[i], x, y, place.colour, -1);
        else
            textout_right_ex(bmp, font_, texts[i], x, y, place.colour, -1);
    }
}

void draw_fighter(BITMAP *bmp, FIGHTER *fighter)
{
    SPRITE *s = fighter->sprite;
    if (!s->bmp || !fighter_buf)
        return;
    stretch_blit(s->bmp, fighter_buf, FRAME_SIZE * visible_frame(s), 0, FRAME_SIZE, FRAME_SIZE, 0,
                 0, s->w, s->h);
    draw_power(fighter_buf, fighter);
    if (fighter->facing)
        draw_sprite_h_flip(bmp, fighter_buf, s->x, s->y);
    else
        draw_sprite(bmp, fighter_buf, s->x, s->y);
}

void update_graphics(BITMAP *bmp, FIGHTER *first, FIGHTER *second)
{
    draw_frame(bmp, first, second, can_draw_prepared(bmp));
}

void update_graphics_literal(BITMAP *bmp, FIGHTER *first, FIGHTER *second)
{
    draw_frame(bmp, first, second, false);
}
