// headless_match.cpp - see headless_match.h.
#include "headless_match.h"

#include "audio.h"
#include "explosion.h"
#include "power.h"
#include "timers.h"

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

namespace {

GFX_DRIVER screen_size_only;

constexpr std::uint64_t FNV_OFFSET = 0xcbf29ce484222325ULL;
constexpr std::uint64_t FNV_PRIME = 0x100000001b3ULL;

std::uint64_t hash_bytes(std::uint64_t hash, const void *bytes, std::size_t n)
{
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    for (std::size_t i = 0; i < n; i++)
        hash = (hash ^ p[i]) * FNV_PRIME;
    return hash;
}

// Whole ints at a time: the trace is hashed on every tick of a round.
std::uint64_t hash_int(std::uint64_t hash, int value)
{
    return (hash ^ static_cast<std::uint32_t>(value)) * FNV_PRIME;
}

// What a fighter and its sprite hold after a tick, in one fixed order.
constexpr int FIGHTER_FIELDS = 16;

void read_fighter(const FIGHTER *f, int fields[FIGHTER_FIELDS])
{
    const SPRITE *s = f->sprite;
    const int values[FIGHTER_FIELDS] = {f->health, f->state, f->facing, f->damage,
                                        s->x,      s->y,     s->dx,     s->dy,
                                        s->anim,   s->frame, s->delay,  s->done,
                                        s->x1,     s->y1,    s->x2,     s->y2};
    std::memcpy(fields, values, sizeof values);
}

void record_tick(HEADLESS_ROUND *round)
{
    std::uint64_t hash = round->trace;
    const int clock = seconds_timer.load();
    const EXPLOSION_STATUS burst = inspect_explosion();
    hash = hash_int(hash, round->ticks);
    hash = hash_int(hash, clock);
    hash = hash_int(hash, round->round_end.end);
    hash = hash_int(hash, round->round_end.knocked_out);
    for (const FIGHTER *f : {round->first, round->second}) {
        int fields[FIGHTER_FIELDS];
        read_fighter(f, fields);
        for (int v : fields)
            hash = hash_int(hash, v);
        hash = hash_bytes(hash, f->text, std::strlen(f->text) + 1);
    }
    // An idle burst's life is whatever its last run left; only a running
    // burst's life is state.
    const int burst_life = burst.active ? burst.life : 0;
    hash = hash_int(hash, burst.active);
    hash = hash_int(hash, burst_life);
    round->trace = hash;

    if (!round->trace_out)
        return;
    std::fprintf(round->trace_out, "%d %d", round->ticks, clock);
    for (const FIGHTER *f : {round->first, round->second}) {
        int fields[FIGHTER_FIELDS];
        read_fighter(f, fields);
        std::fputs(" |", round->trace_out);
        for (int v : fields)
            std::fprintf(round->trace_out, " %d", v);
        std::fprintf(round->trace_out, " \"%s\"", f->text);
    }
    std::fprintf(round->trace_out, " | %d %d\n", burst.active, burst_life);
}

} // namespace

int start_headless_library()
{
    // Tests may have brought the library up already.
    if (!system_driver && install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        return 0;
    set_color_depth(8);
    if (!gfx_driver) {
        // No graphics driver runs headless; a zeroed record with the
        // window's size makes SCREEN_W and SCREEN_H read 640 and 480.
        std::memset(&screen_size_only, 0, sizeof screen_size_only);
        screen_size_only.w = 640;
        screen_size_only.h = 480;
        gfx_driver = &screen_size_only;
    }
    return 1;
}

void begin_headless_round(HEADLESS_ROUND *round, FIGHTER *first, FIGHTER *second,
                          const KEY_SCRIPT *script, int drawn, std::FILE *trace_out)
{
    round->drawn = drawn;
    round->first = first;
    round->second = second;
    round->round_end = round_end_at_start;
    round->ticks = 0;
    round->escaped = 0;
    round->trace = FNV_OFFSET;
    round->trace_out = trace_out;
    start_key_script(&round->keys, script);
    release_every_key();
    seconds_timer = ROUND_CLOCK_START;
    logic_timer = 0;
    init_audio();
    // Only drawing needs the aura picture; its switch works without it.
    if (drawn)
        init_power();
}

void step_headless_round(HEADLESS_ROUND *round)
{
    press_scripted_keys(&round->keys, round->ticks, round->first->keymap,
                        round->second->keymap);
    update_logic(round->first, round->second);
    apply_knockout_rule(&round->round_end, round->first, round->second, seconds_timer);
    update_audio();
    round->ticks++;
    if (round->ticks % TICKS_PER_CLOCK_SECOND == 0)
        seconds_timer.fetch_sub(1);
    record_tick(round);
    if (key[KEY_ESC])
        round->escaped = 1;
}

int headless_round_running(const HEADLESS_ROUND *round)
{
    return !round->escaped && seconds_timer > round->round_end.end;
}

void end_headless_round(HEADLESS_ROUND *round)
{
    if (round->drawn)
        end_power();
    end_audio();
    release_every_key();
}

ROUND_RESULT summarise_headless_round(const HEADLESS_ROUND *round)
{
    ROUND_RESULT r = {};
    r.health[0] = round->first->health;
    r.health[1] = round->second->health;
    if (r.health[0] > r.health[1])
        r.winner = round->first->name;
    else if (r.health[1] > r.health[0])
        r.winner = round->second->name;
    else
        r.winner = "none";
    r.ticks = round->ticks;
    r.clock = seconds_timer.load();
    r.escaped = round->escaped;
    r.trace = round->trace;
    return r;
}

void print_round_result(std::FILE *out, int number, const ROUND_RESULT &result)
{
    std::fprintf(out, "round %d: winner %s, health %d %d, ticks %d, clock %d%s, trace %016" PRIx64
                      "\n",
                 number, result.winner, result.health[0], result.health[1], result.ticks,
                 result.clock, result.escaped ? " (escape)" : "", result.trace);
}

int open_round_pictures(HEADLESS_PICTURES *pictures, const FIGHTER *first, const FIGHTER *second)
{
    pictures->back = create_bitmap(SCREEN_W, SCREEN_H);
    if (!pictures->back)
        return 0;
    fighter_buf = create_bitmap(first->sprite->w, first->sprite->h);
    if (!fighter_buf) {
        destroy_bitmap(pictures->back);
        pictures->back = nullptr;
        return 0;
    }
    prepare_round_pictures(first, second);
    return 1;
}

void close_round_pictures(HEADLESS_PICTURES *pictures)
{
    release_round_pictures();
    destroy_bitmap(pictures->back);
    pictures->back = nullptr;
    destroy_bitmap(fighter_buf);
    fighter_buf = nullptr;
}

ROUND_RESULT play_headless_round(FIGHTER *first, FIGHTER *second, const KEY_SCRIPT *script,
                                 std::FILE *trace_out)
{
    HEADLESS_ROUND round;
    begin_headless_round(&round, first, second, script, 0, trace_out);
    do
        step_headless_round(&round);
    while (headless_round_running(&round));
    end_headless_round(&round);
    return summarise_headless_round(&round);
}
