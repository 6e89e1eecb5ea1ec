// round.cpp - one round: a fixed 60 Hz logic step fed by the timer counter,
// decoupled from drawing, ended by the clock, a knock-out or Escape.
#include "round.h"

#include "audio.h"
#include "character.h"
#include "explosion.h"
#include "fade.h"
#include "fighter.h"
#include "platform/platform.h"
#include "power.h"
#include "sprite.h"
#include "timers.h"
#include "window.h"

#include <array>
#include <cstddef>
#include <cstring>

namespace {

// A knock-out ends the round this many clock seconds later.
constexpr int KO_SECONDS = 3;

// The order of a tick once its keys are in `key`, however they came there.
void advance_tick(ROUND *round, int audible)
{
    update_logic(round->first, round->second);
    apply_knockout_rule(&round->round_end, round->first, round->second, seconds_timer);
    if (round->time == ROUND_ONLINE)
        update_audio_by_tick(round->ticks, audible);
    else
        update_audio();
    round->ticks++;
    if (round->time != ROUND_TIMED && round->ticks % TICKS_PER_SECOND == 0)
        seconds_timer.fetch_sub(1);
}

void run_tick(ROUND *round)
{
    read_keyboard();
    advance_tick(round, 1);
}

// The object of the character's datafile that `bmp` shows, so that a saved
// state names a picture the same way in every run.
int find_strip(const SPRITE *s)
{
    if (!s->dat)
        return -1;
    for (int i = 0; i < NUM_ANIMS && s->dat[i].type != DAT_END; i++)
        if (s->dat[i].dat == s->bmp)
            return i;
    return -1;
}

// What a rollback session keeps by the dozen and copies every tick.
static_assert(sizeof(ROUND_STATE) <= 4096, "a saved round fits in 4 KB");

// The fields of a fighter's record and of its sprite that a tick changes,
// each beside its place in a saved state: saving, loading and the checksum
// all go through these lists.
template <class LIVE> struct SAVED_FIELD {
    int LIVE::*live;
    int FIGHTER_STATE::*saved;
};

constexpr std::array<SAVED_FIELD<FIGHTER>, 4> fighter_fields = {{
    {&FIGHTER::health, &FIGHTER_STATE::health},
    {&FIGHTER::facing, &FIGHTER_STATE::facing},
    {&FIGHTER::state, &FIGHTER_STATE::state},
    {&FIGHTER::damage, &FIGHTER_STATE::damage},
}};

constexpr std::array<SAVED_FIELD<SPRITE>, 12> sprite_fields = {{
    {&SPRITE::done, &FIGHTER_STATE::done},
    {&SPRITE::dx, &FIGHTER_STATE::dx},
    {&SPRITE::dy, &FIGHTER_STATE::dy},
    {&SPRITE::x, &FIGHTER_STATE::x},
    {&SPRITE::y, &FIGHTER_STATE::y},
    {&SPRITE::x1, &FIGHTER_STATE::x1},
    {&SPRITE::y1, &FIGHTER_STATE::y1},
    {&SPRITE::x2, &FIGHTER_STATE::x2},
    {&SPRITE::y2, &FIGHTER_STATE::y2},
    {&SPRITE::anim, &FIGHTER_STATE::anim},
    {&SPRITE::frame, &FIGHTER_STATE::frame},
    {&SPRITE::delay, &FIGHTER_STATE::delay},
}};

// The ints of FIGHTER_STATE, from health to strip, are these lists' and the
// two kept elsewhere (the character's memory, the strip), and no more.
static_assert(offsetof(FIGHTER_STATE, strip) - offsetof(FIGHTER_STATE, health) ==
                  sizeof(int) * (fighter_fields.size() + sprite_fields.size() + 1),
              "a field of FIGHTER_STATE is missing from the lists");

void save_fighter(const FIGHTER *f, FIGHTER_STATE *state)
{
    for (const auto &field : fighter_fields)
        state->*field.saved = f->*field.live;
    for (const auto &field : sprite_fields)
        state->*field.saved = f->sprite->*field.live;
    const int *memory = find_special_memory(f);
    state->special_memory = memory ? *memory : 0;
    state->strip = find_strip(f->sprite);
    state->text = f->text;
}

void load_fighter(FIGHTER *f, const FIGHTER_STATE &state)
{
    SPRITE *s = f->sprite;
    for (const auto &field : fighter_fields)
        f->*field.live = state.*field.saved;
    for (const auto &field : sprite_fields)
        s->*field.live = state.*field.saved;
    if (int *memory = find_special_memory(f))
        *memory = state.special_memory;
    s->bmp = state.strip >= 0 && s->dat ? static_cast<BITMAP *>(s->dat[state.strip].dat) : nullptr;
    f->text = state.text;
}

// A 64-bit mix of 32-bit words, the same on every system.
struct CHECKSUM {
    std::uint64_t hash = 0x84222325cbf29ce4ULL;

    void add(std::uint32_t word)
    {
        hash ^= word;
        hash *= 0x9e3779b97f4a7c15ULL;
        hash ^= hash >> 32;
    }

    void add(int value) { add(static_cast<std::uint32_t>(value)); }

    void add(float value)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        add(bits);
    }

    void add(const char *text)
    {
        const std::size_t n = std::strlen(text);
        for (std::size_t i = 0; i < n; i++)
            add(std::uint32_t{static_cast<unsigned char>(text[i])});
        add(static_cast<std::uint32_t>(n));
    }
};

void add_fighter(CHECKSUM *sum, const FIGHTER_STATE &f)
{
    sum->add(f.text);
    for (const auto &field : fighter_fields)
        sum->add(f.*field.saved);
    for (const auto &field : sprite_fields)
        sum->add(f.*field.saved);
    sum->add(f.special_memory);
    sum->add(f.strip);
}

// An idle burst has no state that matters: the next start makes it anew.
void add_burst(CHECKSUM *sum, const EXPLOSION_STATE &burst)
{
    sum->add(burst.active);
    if (!burst.active)
        return;
    sum->add(burst.life);
    sum->add(burst.scale);
    sum->add(burst.angle);
    sum->add(burst.hit_x);
    sum->add(burst.hit_y);
    for (const auto &point : burst.screen) {
        sum->add(point[0]);
        sum->add(point[1]);
    }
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

void save_round(const ROUND *round, ROUND_STATE *state)
{
    save_fighter(round->first, &state->fighters[0]);
    save_fighter(round->second, &state->fighters[1]);
    save_explosion(&state->burst);
    state->random = save_random();
    state->power_active = is_power_active();
    state->clock = seconds_timer.load();
    state->ticks = round->ticks;
    state->round_end = round->round_end;
}

void load_round(ROUND *round, const ROUND_STATE &state)
{
    load_fighter(round->first, state.fighters[0]);
    load_fighter(round->second, state.fighters[1]);
    load_explosion(state.burst);
    load_random(state.random);
    if (state.power_active)
        activate_power();
    else
        deactivate_power();
    seconds_timer = state.clock;
    round->ticks = state.ticks;
    round->round_end = state.round_end;
}

void run_round_tick(ROUND *round, INPUT_RECORD record, int audible)
{
    press_input_record(record, round->first->keymap, round->second->keymap);
    advance_tick(round, audible);
}

std::uint64_t checksum_round_state(const ROUND_STATE &state)
{
    CHECKSUM sum;
    for (const FIGHTER_STATE &f : state.fighters)
        add_fighter(&sum, f);
    add_burst(&sum, state.burst);
    for (std::uint32_t word : state.random.words)
        sum.add(word);
    for (int v : {state.random.front, state.random.rear, state.power_active, state.clock,
                  state.ticks, state.round_end.end, state.round_end.knocked_out})
        sum.add(v);
    return sum.hash;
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
    if (time == ROUND_ONLINE)
        init_audio_by_ticks();
    else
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
    // A round against another machine waiting to start ends a local round
    // as Escape does.
    if (key[KEY_ESC] || quit_requested() || online_round_waiting())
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
