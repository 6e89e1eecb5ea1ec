// round.cpp - one round: a fixed 60 Hz logic step fed by the timer counter,
// decoupled from drawing, and the picture of each frame with its display.
#include "round.h"

#include "audio.h"
#include "datafile.h"
#include "explosion.h"
#include "fighter.h"
#include "power.h"
#include "sprite.h"
#include "timers.h"

DATAFILE *data = nullptr;
BITMAP *fighter_buf = nullptr;

namespace {

// A knock-out ends the round this many clock seconds later.
constexpr int KO_SECONDS = 3;

enum {
    COLOUR_OUTLINE = 0,
    COLOUR_BAR = 58,
    COLOUR_CLOCK = 58,
    COLOUR_FILL = 78,
    COLOUR_TEXT = 80,
};

// The frame of a strip to show. Before a sprite's first animation step, or
// with a frame left over from another strip, the frame would lie outside the
// strip; the strip's first frame stands in for it then.
int visible_frame(const SPRITE *s)
{
    const int frames = s->bmp->w / FRAME_SIZE;
    return (s->frame >= 0 && s->frame < frames) ? s->frame : 0;
}

} // namespace

void apply_knockout_rule(ROUND_END *round_end, const FIGHTER *first, const FIGHTER *second,
                         int clock)
{
    // A separate flag, not a zero end, marks the rule as spent: a knock-out
    // at clock 3 sets the end to 0 and must not be moved by a later tick.
    if (!round_end->knocked_out && (first->health == 0 || second->health == 0)) {
        round_end->knocked_out = 1;
        round_end->end = clock - KO_SECONDS;
    }
}

void update_logic(FIGHTER *first, FIGHTER *second)
{
    update_fighter(first);
    update_fighter(second);
    play_sprite(first->sprite);
    play_sprite(second->sprite);
    update_explosion();
}

void draw_ui(BITMAP *bmp, FIGHTER *first, FIGHTER *second)
{
    const int w = SCREEN_W;
    const int h = SCREEN_H;
    const int fill1 = (int)(20 + 2.5 * first->health);
    const int fill2 = (int)((w - 20) - 2.5 * second->health);
    FONT *font_ = static_cast<FONT *>(data[DATA_FONT].dat);

    rectfill(bmp, 20, 20, 270, 40, COLOUR_BAR);
    rectfill(bmp, 20, 20, fill1, 40, COLOUR_FILL);
    rect(bmp, 20, 20, 270, 40, COLOUR_OUTLINE);
    rectfill(bmp, w - 270, 20, w - 20, 40, COLOUR_BAR);
    rectfill(bmp, w - 20, 20, fill2, 40, COLOUR_FILL);
    rect(bmp, w - 270, 20, w - 20, 40, COLOUR_OUTLINE);

    textprintf_centre_ex(bmp, font_, w / 2, 20, COLOUR_CLOCK, -1, "%d", seconds_timer.load());
    textprintf_ex(bmp, font_, 20, 45, COLOUR_TEXT, -1, "%s", first->name);
    textprintf_right_ex(bmp, font_, w - 20, 45, COLOUR_TEXT, -1, "%s", second->name);
    textprintf_ex(bmp, font_, 20, h - 35, COLOUR_TEXT, -1, "%s", first->text);
    textprintf_right_ex(bmp, font_, w - 20, h - 35, COLOUR_TEXT, -1, "%s", second->text);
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
    BITMAP *background = static_cast<BITMAP *>(data[DATA_BACKGROUND].dat);
    stretch_blit(background, bmp, 0, 0, background->w, background->h, 0, 0, SCREEN_W, SCREEN_H);
    draw_ui(bmp, first, second);
    draw_fighter(bmp, second);
    draw_fighter(bmp, first);
    draw_explosion(bmp);
}

void play_round(FIGHTER *first, FIGHTER *second)
{
    BITMAP *back = create_bitmap(SCREEN_W, SCREEN_H);
    if (!back)
        return;
    fighter_buf = create_bitmap(first->sprite->w, first->sprite->h);
    if (!fighter_buf) {
        destroy_bitmap(back);
        return;
    }
    install_interrupts();
    init_audio();
    init_power();

    ROUND_END round_end = round_end_at_start;
    while (seconds_timer > round_end.end) {
        while (logic_timer > 0) {
            poll_keyboard();
            update_logic(first, second);
            apply_knockout_rule(&round_end, first, second, seconds_timer);
            update_audio();
            logic_timer.fetch_sub(1);
        }
        if (key[KEY_ESC])
            break;
        update_graphics(back, first, second);
        blit(back, screen, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
    }

    end_power();
    end_audio();
    fade_out(2);
    remove_interrupts();
    destroy_bitmap(back);
    destroy_bitmap(fighter_buf);
    fighter_buf = nullptr;
}
