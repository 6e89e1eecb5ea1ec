// e2e_signals.cpp - the game ends cleanly whatever ends it: SIGTERM, SIGINT
// and SIGHUP at random moments of the title card, the menu and a round end
// it with status 128 + N at once (it draws nothing more than the pass under
// way and its last picture), never with an abort or a hang; and with its X
// server killed it ends with a message and status 1, whether or not a
// signal follows.
//
// "At once" is judged by the game's own work, not by the clock: every loop
// of the game draws each pass, so one that carried on would redraw its
// window again and again, however busy the machine. The seconds each end
// took are printed, the slowest last.
//
// Most of a run is the game's start-up and its title card, and each game has
// an X server of its own, so several runs are played side by side; the test
// judges them all once they are done.
#include "harness.h"
#include "match.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Redraws of the window from the signal to the game's end: the pass under
// way and the last picture, with room for a busy machine, where one palette
// step of the title card's fade reached the X server as several redraws
// (4 seen with both cores taken). A game that carries on instead runs its
// fade's remaining steps or draws the menu: dozens of redraws a second.
constexpr long REDRAWS_AFTER_SIGNAL = 8;
// A game still running this long after what ended it has hung; the run is
// cut off there.
constexpr double HANG_AFTER = 20.0;
// Games played at once.
constexpr int AT_ONCE = 4;

enum class Phase { title_card, menu, round };
constexpr std::array<const char *, 3> phase_names = {"title card", "menu", "round"};

// One run: where the game is ended, how long after reaching there, and by
// what (a signal; or the X server killed, then the signal if any).
struct RunPlan {
    Phase phase;
    double delay;
    int signal; // 0: none
    bool kill_display;
};

// What was seen of one run.
struct RunResult {
    int reached = 0;     // the phase was reached and the run ended as planned
    int status = -1;     // -1: still running HANG_AFTER seconds after the end
    double seconds = 0;  // from the end to the game's exit
    int said_lost = 0;   // the game's standard error says the display was lost
    long redraws = -1;   // times the window was redrawn after the signal (-1: no display)
    std::string stderr_text;
};

// Brings a fresh game, on its own X server, to the run's phase.
bool reach(Player &p, Phase phase)
{
    if (phase == Phase::title_card)
        return attach(p);
    if (!reach_menu(p))
        return false;
    return phase == Phase::menu || start_round(p, MODE_VEXIA_VS_QUILLANE).has_value();
}

RunResult play_run(const RunPlan &plan)
{
    RunResult result;
    Player p;
    if (!reach(p, plan.phase))
        return result;
    // The random moment itself: what the game is doing then is the point.
    std::this_thread::sleep_for(std::chrono::duration<double>(plan.delay));
    double start = now_seconds();
    if (plan.kill_display) {
        // The test's own connection goes first: it must not outlive the
        // server it talks to.
        p.x.disconnect();
        p.process.x_server()->stop();
        start = now_seconds();
    }
    // A round trip, then what the X server sent before it.
    auto redraws_so_far = [&p] {
        p.x.window_alive(p.window);
        p.x.take_news();
        return p.x.redraws();
    };
    const long redraws_before = plan.kill_display ? 0 : redraws_so_far();
    if (plan.signal)
        p.process.signal(plan.signal);
    // Reading the X server's reports all the while, so that each redraw
    // until the end is counted apart.
    if (!plan.kill_display)
        p.wait_until([&p] { return !p.process.running(); }, HANG_AFTER);
    const std::optional<int> status = p.process.wait_exit(plan.kill_display ? HANG_AFTER : 0);
    result.seconds = now_seconds() - start;
    if (!plan.kill_display)
        result.redraws = redraws_so_far() - redraws_before;
    result.reached = 1;
    result.status = status.value_or(-1);
    result.stderr_text = p.process.stderr_text();
    result.said_lost =
        result.stderr_text.find("connection to the X display was lost") != std::string::npos;
    return result;
}

std::string describe(const RunPlan &plan)
{
    std::string text = plan.kill_display ? "X server killed" : "";
    if (plan.signal)
        text += std::string(text.empty() ? "" : ", then ") + "signal " + std::to_string(plan.signal);
    char at[64];
    std::snprintf(at, sizeof at, " in the %s, %.2f s after it showed", phase_names[static_cast<int>(plan.phase)],
                  plan.delay);
    return text + at;
}

class Signals : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have_xvfb())
            GTEST_SKIP() << "Xvfb is not installed: each game starts one of its own";
        for (const char *name : {"data.dat", "vexia.dat", "quillane.dat"})
            ASSERT_EQ(access(build_file(name).c_str(), R_OK), 0) << build_file(name);
        // Loaded once, before the games start side by side.
        ASSERT_NE(game_art(), nullptr);
    }
};

TEST_F(Signals, EachEndsTheGameByItsSignalAtAnyMomentAndALostDisplayWithStatus1)
{
    const char *seed_text = std::getenv("ZORVANTS_SIGNAL_SEED");
    const unsigned seed = seed_text ? static_cast<unsigned>(std::strtoul(seed_text, nullptr, 10))
                                    : std::random_device{}();
    std::printf("ZORVANTS_SIGNAL_SEED=%u reruns these moments\n", seed);
    std::mt19937 random(seed);
    // The title card runs about 3.7 s from the window showing; the menu
    // and the round are caught within their first moments or later on.
    const std::map<Phase, double> latest = {
        {Phase::title_card, 3.0}, {Phase::menu, 1.0}, {Phase::round, 2.0}};
    auto moment = [&](Phase phase) {
        return std::uniform_real_distribution<double>(0, latest.at(phase))(random);
    };

    std::vector<RunPlan> plans;
    constexpr int RUNS_PER_PHASE = 10;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        for (Phase phase : {Phase::title_card, Phase::menu, Phase::round})
            for (int i = 0; i < RUNS_PER_PHASE; i++)
                plans.push_back({phase, moment(phase), signal, false});
    for (Phase phase : {Phase::menu, Phase::round})
        for (int signal : {0, SIGTERM})
            plans.push_back({phase, moment(phase), signal, true});
    // Mixed, so that every kind of run meets every kind of load.
    std::shuffle(plans.begin(), plans.end(), random);

    std::vector<RunResult> results(plans.size());
    play_side_by_side(static_cast<int>(plans.size()), AT_ONCE,
                      [&](int i) { results[i] = play_run(plans[i]); });

    std::map<int, int> statuses;
    double slowest = 0;
    for (std::size_t i = 0; i < results.size(); i++) {
        const RunResult &result = results[i];
        const RunPlan &plan = plans[i];
        SCOPED_TRACE(describe(plan));
        if (!result.reached) {
            ADD_FAILURE() << "the game never got there";
            continue;
        }
        statuses[result.status]++;
        EXPECT_NE(result.status, 128 + SIGABRT) << "aborted";
        if (result.status == -1) {
            ADD_FAILURE() << "still running " << HANG_AFTER << " s later";
            continue;
        }
        slowest = std::max(slowest, result.seconds);
        if (!plan.kill_display) {
            EXPECT_LE(result.redraws, REDRAWS_AFTER_SIGNAL) << "the game carried on after the signal";
        }
        EXPECT_EQ(result.status, plan.kill_display ? 1 : 128 + plan.signal);
        if (plan.kill_display) {
            EXPECT_TRUE(result.said_lost) << "no word of the lost display on standard error";
        }
        for (const char *report : {"AddressSanitizer", "LeakSanitizer", "runtime error:"})
            EXPECT_EQ(result.stderr_text.find(report), std::string::npos) << result.stderr_text;
    }
    for (const auto &[status, count] : statuses)
        std::printf("status %d: %d runs%s\n", status, count, status == -1 ? " (hung)" : "");
    std::printf("slowest end: %.2f s\n", slowest);
}

} // namespace
