// bench_zorvants.cpp - what a round costs: the memory-copy floor of one
// frame, frames drawn the quick and the long way, a logic tick, a whole
// headless round, and the work of a round's start. Run from the directory
// that holds the datafiles (scripts/bench.sh does).
#include "audio.h"
#include "datafile.h"
#include "explosion.h"
#include "headless_match.h"
#include "match.h"
#include "platform/platform.h"
#include "power.h"
#include "random.h"
#include "round.h"
#include "sprite.h"
#include "timers.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int SCREEN_BYTES = 640 * 480;
constexpr int FIGHTER_BYTES = 200 * 200;
// A frame writes the whole screen once and each fighter's picture over it.
constexpr int FRAME_BYTES = SCREEN_BYTES + 2 * FIGHTER_BYTES;

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "zorvants_bench: %s (run it beside the datafiles)\n", what);
    std::exit(1);
}

// The least disturbed of the repetitions: on a shared machine other work
// only ever adds time.
double minimum(const std::vector<double> &v)
{
    return *std::min_element(v.begin(), v.end());
}

double maximum(const std::vector<double> &v)
{
    return *std::max_element(v.begin(), v.end());
}

void run_out_burst()
{
    while (inspect_explosion().active)
        update_explosion();
}

// A match set up as the menu sets one up, with the round's pictures made:
// shared by every frame benchmark, each of which poses the fighters itself.
struct STAGE {
    HEADLESS_ROUND round;
};

STAGE &stage()
{
    static STAGE *s = [] {
        if (!start_headless_library())
            fail("cannot start Allegro");
        data = load_game_datafile("data.dat");
        if (!data)
            fail("cannot load data.dat");
        if (!set_up_match(MODE_VEXIA_VS_QUILLANE))
            fail("cannot load vexia.dat and quillane.dat");
        static STAGE made;
        if (!begin_headless_round(&made.round, &vexia, &quillane, nullptr, round_kept, nullptr))
            fail("cannot make the round's pictures");
        step_headless_round(&made.round);
        return &made;
    }();
    return *s;
}

void pose(FIGHTER *f, int state, int anim, int frame, int x, int facing)
{
    SPRITE *s = f->sprite;
    f->state = state;
    f->facing = facing;
    f->text = "";
    s->anim = anim;
    s->bmp = static_cast<BITMAP *>(s->dat[anim].dat);
    s->frame = frame;
    s->x = x;
    s->y = 200;
}

enum { POSE_IDLE, POSE_BURST, POSE_AURA };

// Both fighters at their start places, facing each other; with a burst
// running between them, or both in their special with the aura on.
void set_pose(int which)
{
    stage();
    run_out_burst();
    deactivate_power();
    seconds_timer = 42;
    // Other benchmarks set matches up anew, with datafiles of their own:
    // the pictures are made again for them, as a round start makes them.
    prepare_round_pictures(&vexia, &quillane);
    if (which == POSE_AURA) {
        pose(&vexia, STATE_SPECIAL, ANIM_PUNCH, 1, 50, 0);
        pose(&quillane, STATE_SPECIAL, ANIM_PUNCH, 1, 300, 1);
        vexia.text = "Super Fractal Attack!";
        quillane.text = "Hyper Fractal Attack!";
        activate_power();
        return;
    }
    pose(&vexia, STATE_IDLE, ANIM_IDLE, 2, 50, 0);
    pose(&quillane, STATE_IDLE, ANIM_IDLE, 2, 300, 1);
    if (which == POSE_BURST) {
        start_explosion(300, 200);
        for (int tick = 0; tick < 15; tick++) // near its largest
            update_explosion();
    }
}

void BM_floor_memcpy(benchmark::State &state)
{
    std::vector<unsigned char> from(FRAME_BYTES, 17), to(FRAME_BYTES);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), FRAME_BYTES);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(FRAME_BYTES));
}
BENCHMARK(BM_floor_memcpy)->ComputeStatistics("min", minimum)->Unit(benchmark::kMicrosecond);

template <int which, bool literal> void BM_frame(benchmark::State &state)
{
    set_pose(which);
    ROUND *round = &stage().round.round;
    round->view.literal = literal;
    // Every turn of the aura once, untimed: the first showing of each is
    // measured on its own (BM_frame_aura_both_first_turns).
    if (which == POSE_AURA && !literal)
        for (int i = 0; i < 128; i++)
            draw_round_frame(round);
    for (auto _ : state) {
        draw_round_frame(round);
        benchmark::ClobberMemory();
    }
    round->view.literal = 0;
}
BENCHMARK(BM_frame<POSE_IDLE, false>)
    ->ComputeStatistics("min", minimum)
    ->Name("BM_frame_idle")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_frame<POSE_BURST, false>)
    ->ComputeStatistics("min", minimum)
    ->Name("BM_frame_burst")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_frame<POSE_AURA, false>)
    ->ComputeStatistics("min", minimum)
    ->Name("BM_frame_aura_both")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_frame<POSE_IDLE, true>)
    ->ComputeStatistics("min", minimum)
    ->Name("BM_frame_literal_idle")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_frame<POSE_BURST, true>)
    ->ComputeStatistics("min", minimum)
    ->Name("BM_frame_literal_burst")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_frame<POSE_AURA, true>)
    ->ComputeStatistics("min", minimum)
    ->Name("BM_frame_literal_aura_both")
    ->Unit(benchmark::kMicrosecond);

// Aura frames that each show a turn for the first time in the round, as in
// the first 128 frames of a round's first special with both fighters in it.
void BM_frame_aura_both_first_turns(benchmark::State &state)
{
    set_pose(POSE_AURA);
    ROUND *round = &stage().round.round;
    constexpr int FRAMES = 128;
    for (auto _ : state) {
        state.PauseTiming();
        prepare_round_pictures(&vexia, &quillane);
        end_power();
        init_power();
        activate_power();
        state.ResumeTiming();
        for (int i = 0; i < FRAMES; i++)
            draw_round_frame(round);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_frame_aura_both_first_turns)
    ->ComputeStatistics("min", minimum)
    ->Unit(benchmark::kMillisecond);

// One logic tick between two computer fighters, averaged over whole rounds
// (a new match is set up, untimed, when one ends).
void BM_logic_tick(benchmark::State &state)
{
    stage();
    HEADLESS_ROUND round;
    end_match();
    if (!set_up_match(MODE_VEXIA_VS_QUILLANE))
        fail("cannot load vexia.dat and quillane.dat");
    (void)begin_headless_round(&round, &vexia, &quillane, nullptr, round_unseen, nullptr);
    for (auto _ : state) {
        step_headless_round(&round);
        if (!headless_round_running(&round)) {
            state.PauseTiming();
            end_match();
            if (!set_up_match(MODE_VEXIA_VS_QUILLANE))
                fail("cannot load vexia.dat and quillane.dat");
            (void)begin_headless_round(&round, &vexia, &quillane, nullptr, round_unseen, nullptr);
            state.ResumeTiming();
        }
    }
    end_match();
    if (!set_up_match(MODE_VEXIA_VS_QUILLANE))
        fail("cannot load vexia.dat and quillane.dat");
}
BENCHMARK(BM_logic_tick)->ComputeStatistics("min", minimum)->Unit(benchmark::kNanosecond);

// A whole round between the computers, logic only, as the runner plays it;
// the match set-up around it (loading the datafiles) is not timed. Its
// items are logic ticks: items per second over 60 is how much faster than
// real time the round runs.
void BM_headless_round(benchmark::State &state)
{
    stage();
    std::int64_t ticks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        end_match();
        if (!set_up_match(MODE_VEXIA_VS_QUILLANE))
            fail("cannot load vexia.dat and quillane.dat");
        state.ResumeTiming();
        const ROUND_RESULT r = play_headless_round(&vexia, &quillane, nullptr, nullptr);
        ticks += r.ticks;
    }
    state.SetItemsProcessed(ticks);
}
// Its rate is read from the repetition with the most ticks per second.
BENCHMARK(BM_headless_round)
    ->ComputeStatistics("min", minimum)
    ->ComputeStatistics("max", maximum)
    ->Unit(benchmark::kMillisecond);

// init_power and loading both character datafiles: the work a match and its
// round do before the first tick, that can be felt as a pause.
void BM_init_power(benchmark::State &state)
{
    stage();
    for (auto _ : state) {
        end_power();
        init_power();
    }
}
BENCHMARK(BM_init_power)->ComputeStatistics("min", minimum)->Unit(benchmark::kMillisecond);

// Both character datafiles loaded with `load`, with init_power too when
// `with_power`; the datafiles are freed outside the timing.
template <DATAFILE *(*load)(const char *), bool with_power>
void BM_round_start(benchmark::State &state)
{
    stage();
    for (auto _ : state) {
        DATAFILE *v = load("vexia.dat");
        DATAFILE *q = load("quillane.dat");
        if (with_power) {
            end_power();
            init_power();
        }
        if (!v || !q)
            fail("cannot load vexia.dat and quillane.dat");
        state.PauseTiming();
        unload_datafile(v);
        unload_datafile(q);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_round_start<load_character_datafile, false>)
    ->Name("BM_load_both_datafiles")
    ->ComputeStatistics("min", minimum)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_round_start<load_character_datafile, true>)
    ->Name("BM_init_power_and_datafiles")
    ->ComputeStatistics("min", minimum)
    ->Unit(benchmark::kMillisecond);
// The floor under round start: the library's own load_datafile of the same
// two files, already in the page cache, with no check at all. The game's
// loader hands the library's object loaders the bytes it read and checked,
// so it skips the library's byte-at-a-time reading and can come in under it.
BENCHMARK(BM_round_start<load_datafile, false>)
    ->Name("BM_floor_load_datafile")
    ->ComputeStatistics("min", minimum)
    ->Unit(benchmark::kMillisecond);

// The round's own once-only pictures (no target: it replaces per-frame work).
void BM_prepare_round_pictures(benchmark::State &state)
{
    stage();
    for (auto _ : state)
        prepare_round_pictures(&vexia, &quillane);
}
BENCHMARK(BM_prepare_round_pictures)
    ->ComputeStatistics("min", minimum)
    ->Unit(benchmark::kMillisecond);

void BM_fill_buffer(benchmark::State &state)
{
    std::array<unsigned char, AUDIO_BUFFER_SAMPLES> buffer{};
    seed_random(11025);
    for (auto _ : state) {
        fill_buffer(buffer.data());
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_fill_buffer)->ComputeStatistics("min", minimum)->Unit(benchmark::kMicrosecond);

} // namespace

// The game's own start-up setting of the allocator comes first, so that
// matches set up here reuse memory as the game's do.
int main(int argc, char **argv)
{
    keep_freed_memory();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
