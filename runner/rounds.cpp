// rounds.cpp - see rounds.h.
#include "rounds.h"

#include "datafile.h"
#include "headless_match.h"
#include "match.h"
#include "online_sim.h"
#include "replay_file.h"
#include "round.h"
#include "startup.h"
#include "sync_test.h"
#include "timers.h"

#include <allegro.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <cstdint>
#include <string>

namespace {

// --window's frames are copied to the screen and left for the library to
// pass to the X server at its own pace: handing each over at once, as the
// game does at its 60 frames a second, would time the X server rather than
// the drawing at the thousands a second measured here.
void copy_to_screen(BITMAP *frame)
{
    // `screen` is Allegro's own bitmap and exists once a graphics mode is set, so play_drawn_round
    // passes this function on only with --window.
    blit(frame, screen, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
}

// Plays one round with a frame drawn after each tick. Frame count and drawing time are added to
// the sink, not reset, so finish_outputs can give one rate over all the rounds.
ROUND_RESULT play_drawn_round(const OPTIONS &o, const KEY_SCRIPT *script, std::FILE *trace,
                              FRAME_SINK *sink)
{
    // Copied to the window, or kept in the back buffer for the PNG and GIF
    // frames.
    const ROUND_VIEW view = {1, o.literal, o.window ? copy_to_screen : nullptr};
    HEADLESS_ROUND round;
    if (!begin_headless_round(&round, &vexia, &quillane, script, view, trace))
        fail("not enough memory for the round's pictures");
    // The test comes last, so even the shortest round has one tick played and drawn.
    do {
        // Between ticks no picture is half written, so the GIF's frames can be removed here if a
        // stop signal has come.
        stop_if_signalled();
        step_headless_round(&round);
        // Only the drawing call lies between the two clock readings. The tick's logic and the
        // writing of PNG files stay out of the measured time.
        const auto start = std::chrono::steady_clock::now();
        BITMAP *frame = draw_round_frame(&round.round);
        const auto stop = std::chrono::steady_clock::now();
        // In a do-while loop this jumps to the condition below, not to the top, so a round that
        // ends on a tick without a frame still stops.
        if (!frame)
            continue;
        sink->frames_drawn++;
        sink->seconds_drawing += std::chrono::duration<double>(stop - start).count();
        // A window alone needs no files, so keep_frame is left out then.
        if (!o.frames_dir.empty() || !o.gif.empty())
            keep_frame(sink, frame, round.round.ticks);
    } while (headless_round_running(&round));
    end_headless_round(&round);
    return summarise_headless_round(&round);
}

// Without a window the headless start is enough. With one, the library has to be started before
// the window can be opened, and allegro_error tells why either step failed.
void start_library_as_asked(const OPTIONS &o)
{
    if (!o.window) {
        if (!start_headless_library())
            fail("cannot start Allegro");
        return;
    }
    if (!start_library())
        fail(std::string("cannot start Allegro: ") + allegro_error);
    if (!open_game_window())
        fail("cannot open a " + std::to_string(WINDOW_W) + "x" + std::to_string(WINDOW_H) +
             " window: " + allegro_error);
}

// The replay of a simulated round, as a page makes one of a round it played.
void save_simulated_replay(const char *path, const SIMULATED_ROUND &round, int number)
{
    auto replay = std::make_unique<REPLAY>();
    // Mode and input delay have to be those the round was simulated with; play_online_rounds
    // passes the same DEFAULT_INPUT_DELAY.
    start_replay(replay.get(), MODE_TWO_PLAYERS, DEFAULT_INPUT_DELAY, number);
    const std::size_t ticks = round.settled_records.size();
    // Records and checksums are read by the same index and must be equally long. A round too long
    // for the format ends the run before the file is opened.
    for (std::size_t t = 0; t < ticks; t++)
        if (!add_replay_tick(replay.get(), round.settled_records[t], round.settled_checksums[t]))
            fail(std::string("the round is too long for a replay: ") + path);
    // The closing checksum is the last tick's. Without ticks, `ticks - 1` would wrap round to a
    // huge index, so 0 is given instead.
    close_replay(replay.get(), ticks ? round.settled_checksums[ticks - 1] : 0, round.online[0].trace);
    if (!write_replay_file(path, *replay))
        fail(std::string("cannot write ") + path);
}

} // namespace

// Decides both whether the palette is loaded and whether rounds are drawn. The two must agree,
// since keep_frame saves its pictures with that palette.
bool draws_frames(const OPTIONS &o)
{
    return !o.frames_dir.empty() || !o.gif.empty() || o.window;
}

// Expects the working directory to be the one with the datafiles already, as their names are
// looked up there.
void start_runner_library(const OPTIONS &o, FRAME_SINK *sink)
{
    start_library_as_asked(o);
    // Said here, on standard error: the match set-up would say it in a
    // message box, which headless is a line on standard output.
    for (const FIGHTER *f : {&vexia, &quillane})
        if (!exists(f->datafile_name))
            fail(std::string("no ") + f->datafile_name +
                 " in the working directory (--data DIR says where)");
    if (!draws_frames(o))
        return;
    data = load_game_datafile(datafile_names[DATAFILE_GAME]);
    if (!data)
        fail(std::string("cannot load ") + datafile_names[DATAFILE_GAME]);
    // Points into the loaded datafile and is not a copy, so it holds only until release_runner_art
    // unloads that.
    sink->palette = static_cast<const RGB *>(data[DATA_PALETTE].dat);
    // The screen needs the palette set to show the right colours; PNG files get theirs through the
    // sink.
    if (o.window)
        set_palette(static_cast<RGB *>(data[DATA_PALETTE].dat));
}

// Call it once, after the last frame is saved. A run that draws nothing does not load the datafile
// in start_runner_library, hence the test.
void release_runner_art()
{
    if (data)
        unload_datafile(data);
}

// Each round has its own set-up and end_match, while the sink runs through them all and gathers
// the GIF's frames and the timings.
void play_rounds(const OPTIONS &o, const KEY_SCRIPT *script, std::FILE *trace, FRAME_SINK *sink)
{
    for (int number = 1; number <= o.rounds; number++) {
        if (!set_up_match(o.mode)) {
            end_match();
            fail(std::string("cannot load ") + vexia.datafile_name + " and " +
                 quillane.datafile_name);
        }
        // Set before play because keep_frame puts it into the file names and takes frames for the
        // GIF from round 1 only.
        sink->round_number = number;
        const ROUND_RESULT result = draws_frames(o)
                                        ? play_drawn_round(o, script, trace, sink)
                                        : play_headless_round(&vexia, &quillane, script, trace);
        end_match();
        print_round_result(stdout, number, result);
        // Placed after the round's line, so a stop signal does not cost the result of a round
        // already finished.
        stop_if_signalled();
    }
}

// Desyncs and failures are counted apart: the first are printed, but the exit status follows the
// second, which count the rounds where simulated_round_agrees says no.
int play_online_rounds(const OPTIONS &o)
{
    int desyncs = 0;
    int failures = 0;
    double seconds = 0;
    ONLINE_FIGURES sum = {};
    for (int number = 1; number <= o.rounds; number++) {
        stop_if_signalled();
        // Each round's keys and link from the seed and its number alike.
        const std::uint64_t seed = o.seed * 1000003 + static_cast<std::uint64_t>(number);
        // A random link comes from the round's seed, so the same --seed and round number bring the
        // same link back.
        const LINK_PROFILE link = o.random_links ? draw_link_profile(seed) : o.link;
        if (o.random_links)
            std::printf("round %d: link %s\n", number, describe_link_profile(link).c_str());
        SIMULATED_ROUND round;
        if (!simulate_online_round(link, seed, DEFAULT_INPUT_DELAY, &round))
            fail(std::string("cannot load ") + vexia.datafile_name + " and " +
                 quillane.datafile_name);
        print_round_result(stdout, number, round.online[0], "online trace");
        // Machine 2 gets a line only when its trace differs, so a round that agrees prints one
        // online line and one that does not prints two.
        if (round.online[1].trace != round.online[0].trace)
            print_round_result(stdout, number, round.online[1], "online trace of machine 2");
        print_round_result(stdout, number, round.replay, "replay trace");
        for (int side = 0; side < 2; side++)
            if (round.endings[side].reason != ONLINE_OVER)
                std::printf("round %d: machine %d: %s at tick %d\n", number, side + 1,
                            online_end_texts[round.endings[side].reason], round.endings[side].tick);
        desyncs += simulated_round_desynced(round);
        failures += !simulated_round_agrees(round);
        seconds += round.seconds;
        // Both machines' figures go into one sum, except the deepest rollback, which is the larger
        // of the two and not their total.
        for (const ONLINE_FIGURES &f : round.figures) {
            sum.rollbacks += f.rollbacks;
            sum.deepest_rollback = std::max(sum.deepest_rollback, f.deepest_rollback);
            sum.ticks_rerun += f.ticks_rerun;
            sum.stalls += f.stalls;
            sum.ticks_skipped += f.ticks_skipped;
            sum.fair_play_stalls += f.fair_play_stalls;
            sum.deep_rollbacks += f.deep_rollbacks;
            sum.leads_corrected += f.leads_corrected;
        }
        // Here bytes_received stands for what machine 2 sent, so the pair gives the two directions
        // of the link and not what arrived.
        sum.bytes_sent += round.figures[0].bytes_sent;
        sum.bytes_received += round.figures[1].bytes_sent;
        if (o.save_replay && number == o.rounds)
            save_simulated_replay(o.save_replay, round, number);
    }
    std::printf("desyncs %d\n", desyncs);
    // Rollbacks per second of each machine's play; bytes per second of each
    // way of the link.
    const double rollback_rate = seconds > 0 ? sum.rollbacks / (2 * seconds) : 0.0;
    // The rollbacks are summed over two machines and so divided by twice the seconds: 120 in 60
    // seconds is 1.00. Bytes are kept by direction and divided once, 1000 to the KB: 120000 in 60
    // seconds is 2.00. No time played gives 0 instead of a division by zero.
    const auto kb_per_second = [seconds](std::int64_t bytes) {
        return seconds > 0 ? static_cast<double>(bytes) / seconds / 1000 : 0.0;
    };
    std::printf("rollbacks per second %.2f, deepest rollback %d, ticks run again %d, stalls %d, "
                "ticks given up for time sync %d, bytes each way %lld and %lld (%.2f and %.2f "
                "KB/s)\nfair play: stalls beyond the round trip %d, deep rollbacks %d, leads "
                "corrected %d\n",
                rollback_rate, sum.deepest_rollback, sum.ticks_rerun, sum.stalls, sum.ticks_skipped,
                static_cast<long long>(sum.bytes_sent), static_cast<long long>(sum.bytes_received),
                kb_per_second(sum.bytes_sent), kb_per_second(sum.bytes_received),
                sum.fair_play_stalls, sum.deep_rollbacks, sum.leads_corrected);
    return failures > 0 ? 1 : 0;
}

// Runs each round twice from the same start and keys, once straight and once with rollbacks, and
// compares the checksums tick by tick.
int play_sync_tests(const OPTIONS &o)
{
    // Long enough for any round: 60 clock seconds and the three after a
    // knock-out in the last of them.
    constexpr int MOST_TICKS = 64 * TICKS_PER_SECOND;
    // The order is the one the help text gives for --sync-test, so the two change together.
    constexpr std::array<int, 4> modes = {MODE_TWO_PLAYERS, MODE_PLAYER_VS_VEXIA,
                                          MODE_VEXIA_VS_QUILLANE, MODE_PLAYER_VS_QUILLANE};
    int out_of_step = 0;
    for (int number = 1; number <= o.rounds; number++) {
        stop_if_signalled();
        // Rounds stop at 1000000, below the factor 1000003, so neighbouring seeds share no round:
        // seed 1 reaches 2000003 at most, and seed 2 begins at 2000007.
        const std::uint64_t seed = o.seed * 1000003 + static_cast<std::uint64_t>(number);
        // Round 1 takes the first mode, round 4 the last, and round 5 the first again.
        const int mode = modes[(number - 1) % modes.size()];
        const int ready = mode == MODE_TWO_PLAYERS ? set_up_online_match() : set_up_match(mode);
        ROUND round{};
        // A failed set-up is tested first, so start_round is not called without a match.
        if (!ready || !start_round(&round, &vexia, &quillane, ROUND_ONLINE, round_unseen))
            fail(std::string("cannot load ") + vexia.datafile_name + " and " +
                 quillane.datafile_name);
        const std::vector<INPUT_RECORD> records = make_random_records(seed, MOST_TICKS);
        ROUND_STATE start;
        // Saved before the straight run, which moves the round on; the second run needs this state
        // to begin again from the same point.
        save_round(&round, &start);
        const std::vector<std::uint64_t> straight = run_round_straight(&round, records);
        const SYNC_TEST_RESULT r = run_round_rolling_back(&round, start, records, straight, seed);
        end_round(&round);
        end_match();
        std::printf("round %d: %s, ticks %d, rollbacks %d, ticks run again %d, ", number,
                    fight_modes[mode].name, r.ticks, r.rollbacks, r.ticks_rerun);
        // Tick 0 can be the one that differs, so "none" is a negative number and not 0.
        if (r.first_mismatch < 0) {
            std::printf("every checksum matched\n");
        } else {
            std::printf("out of step at tick %d\n", r.first_mismatch);
            out_of_step++;
        }
    }
    std::printf("sync-test: %d rounds, %d out of step\n", o.rounds, out_of_step);
    return out_of_step ? 1 : 0;
}
