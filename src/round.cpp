// round.cpp - one round: a fixed 60 Hz logic step fed by the timer counter,
// decoupled from drawing, ended by the clock, a knock-out or Escape.
#include "round.h"

#include "audio.h"
#include "explosion.h"
#include "fade.h"
#include "fighter.h"
#include "platform/platform.h"
#include "power.h"
#include "sprite.h"
#include "timers.h"
#include "window.h"

namespace {

// A knock-out ends the round this many clock seconds later.
constexpr int KO_SECONDS = 3;

void run_tick(ROUND *round)
{
    read_keyboard();
    update_logic(round->first, round->second);
    apply_knockout_rule(&round->round_end, round->first, round->second, seconds_timer);
    update_audio();
    round->ticks++;
    if (round->time == ROUND_STEPPED && round->ticks % TICKS_PER_SECOND == 0)
        seconds_timer.fetch_sub(1);
}

bool open_pictures(ROUND *round)
{
    round->back = create_bitmap(SCREEN_W, SCREEN_H);
    if (!round->back)
        return false;
    if (!create_fighter_buf(round->first)) {
        destroy_bitmap(round->back);
        round->back = nullptr;
        return false;
    }
    prepare_round_pictures(round->first, round->second);
    return true;
}

void close_pictures(ROUND *round)
{
    release_round_pictures();
    destroy_bitmap(round->back);
    round->back = nullptr;
    destroy_fighter_buf();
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

int start_round(ROUND *round, FIGHTER *first, FIGHTER *second, ROUND_TIME time, ROUND_VIEW view)
{
    *round = {};
    round->first = first;
    round->second = second;
    round->time = time;
    round->view = view;
    round->round_end = round_end_at_start;
    if (view.drawn && !open_pictures(round))
        return 0;
    if (time == ROUND_TIMED)
        install_interrupts();
    else
        reset_round_counters();
    init_audio();
    // Only drawing needs the aura's picture; its switch works without it.
    if (view.drawn)
        init_power();
    return 1;
}

void run_due_ticks(ROUND *round)
{
    if (round->time == ROUND_STEPPED)
        logic_timer = 1;
    while (logic_timer > 0) {
        run_tick(round);
        logic_timer.fetch_sub(1);
    }
    if (key[KEY_ESC] || quit_requested())
        round->escaped = 1;
}

int round_goes_on(const ROUND *round)
{
    return !round->escaped && seconds_timer > round->round_end.end;
}

BITMAP *draw_round_frame(ROUND *round)
{
    // Escape is tested before the frame: the pass that sees it draws nothing.
    if (!round->back || round->escaped)
        return nullptr;
    if (round->view.literal)
        update_graphics_literal(round->back, round->first, round->second);
    else
        update_graphics(round->back, round->first, round->second);
    if (round->view.show)
        round->view.show(round->back);
    return round->back;
}

void end_round(ROUND *round)
{
    if (round->view.drawn)
        end_power();
    end_audio();
    if (round->time == ROUND_TIMED) {
        fade_to_black(2);
        remove_interrupts();
    }
    if (round->view.drawn)
        close_pictures(round);
}

void play_round(FIGHTER *first, FIGHTER *second)
{
    ROUND round;
    const ROUND_VIEW in_the_window = {1, 0, show_frame};
    if (!start_round(&round, first, second, ROUND_TIMED, in_the_window))
        return;
    while (round_goes_on(&round)) {
        // Sleep until the timer makes a tick due, instead of redrawing the
        // same state as fast as the machine allows.
        wait_for_logic_tick();
        run_due_ticks(&round);
        draw_round_frame(&round);
    }
    end_round(&round);
}
