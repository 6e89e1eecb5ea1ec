// e2e_signals.cpp - the game ends cleanly whatever ends it: SIGTERM, SIGINT
// and SIGHUP at random moments of the title card, the menu and a round end
// it with status 128 + N within a second, never with an abort or a hang; and
// with its X server killed it ends within a second with a message and
// status 1, whether or not a signal follows.
//
// Most of a run is the game's start-up and its title card, so the runs are
// shared out among a few lanes, each a child process with an X server of its
// own that plays its runs one after another. A lane reports each run to the
// test through a pipe; the test judges them all here.
#include "harness.h"

#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

// The menu entry that starts a round between two computer players, which
// then runs on with no key held.
constexpr int COMPUTER_VS_COMPUTER = 3;
// Every run ends within this many seconds of what ended it.
constexpr double END_WITHIN = 1.0;
// Longer than that means a hang: the run is cut off there.
constexpr double HANG_AFTER = 5.0;
constexpr int LANES = 4;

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

// What a lane saw of one run.
struct RunResult {
    int index;
    int reached;     // the phase was reached and the run ended as planned
    int status;      // -1: still running HANG_AFTER seconds after the end
    double seconds;  // from the end to the game's exit
    int said_lost;   // the game's standard error says the display was lost
    int other_fault; // a harness check failed in the lane (printed there)
};

// An Xvfb of the lane's own, on a display number it picks itself.
class PrivateXServer {
public:
    ~PrivateXServer() { kill_now(); }

    bool start()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24",
                   "-nolisten", "tcp", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd ready{fds[0], POLLIN, 0};
        char c = 0;
        // The server writes its display number once it takes connections.
        while (poll(&ready, 1, 20000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty()) {
            kill_now();
            return false;
        }
        display_ = ":" + number;
        setenv("DISPLAY", display_.c_str(), 1);
        return true;
    }

    bool running() const { return pid_ > 0; }

    void kill_now()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Brings a fresh game on the lane's display to the run's phase.
bool reach(Player &p, Phase phase)
{
    if (!attach(p, 30))
        return false;
    if (phase == Phase::title_card)
        return true;
    if (!wait_for_menu(p, 30))
        return false;
    if (phase == Phase::menu)
        return true;
    if (!select_entry(p, COMPUTER_VS_COMPUTER))
        return false;
    p.x.tap(XK_Return);
    return wait_for_round(p, 30).has_value();
}

RunResult play_run(PrivateXServer &server, int index, const RunPlan &plan)
{
    RunResult result{index, 0, -1, 0, 0, 0};
    if (!server.running() && !server.start())
        return result;
    const bool faults_before = ::testing::Test::HasFailure();
    GameProcess game(GameSetup{});
    {
        XSession x;
        Player p{x, game};
        if (!reach(p, plan.phase))
            return result;
        sleep_seconds(plan.delay);
        // The lane's own connection goes first: it must not outlive the
        // server it talks to.
    }
    double start = now_seconds();
    if (plan.kill_display) {
        server.kill_now();
        start = now_seconds();
    }
    if (plan.signal)
        kill(game.pid(), plan.signal);
    const std::optional<int> status = game.wait_exit(HANG_AFTER);
    result.seconds = now_seconds() - start;
    result.reached = 1;
    result.status = status.value_or(-1);
    result.said_lost = game.stderr_text().find("connection to the X display was lost") !=
                       std::string::npos;
    expect_no_sanitizer_report(game);
    result.other_fault = !faults_before && ::testing::Test::HasFailure();
    return result;
}

// A lane: plays its share of the runs and writes one result per run.
[[noreturn]] void run_lane(int out, const std::vector<RunPlan> &plans,
                           const std::vector<int> &indices)
{
    PrivateXServer server;
    for (int index : indices) {
        const RunResult result = play_run(server, index, plans[index]);
        if (write(out, &result, sizeof result) != static_cast<ssize_t>(sizeof result))
            break;
    }
    close(out);
    server.kill_now();
    // Not through the test program's own ending, which belongs to the test.
    _exit(0);
}

// Runs every plan on LANES lanes at once; one result per plan that a lane
// finished.
std::vector<RunResult> run_lanes(const std::vector<RunPlan> &plans)
{
    std::vector<RunResult> results;
    std::vector<pid_t> lanes;
    std::vector<int> pipes;
    std::fflush(nullptr);
    for (int lane = 0; lane < LANES; lane++) {
        std::vector<int> share;
        for (int i = lane; i < static_cast<int>(plans.size()); i += LANES)
            share.push_back(i);
        int fds[2];
        if (pipe(fds) != 0)
            break;
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            for (int other : pipes)
                close(other);
            run_lane(fds[1], plans, share);
        }
        close(fds[1]);
        if (pid < 0) {
            close(fds[0]);
            break;
        }
        lanes.push_back(pid);
        pipes.push_back(fds[0]);
    }
    for (int fd : pipes) {
        RunResult result;
        while (read(fd, &result, sizeof result) == static_cast<ssize_t>(sizeof result))
            results.push_back(result);
        close(fd);
    }
    for (pid_t pid : lanes)
        waitpid(pid, nullptr, 0);
    return results;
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
        if (std::system("command -v Xvfb > /dev/null") != 0)
            GTEST_SKIP() << "Xvfb is not installed: each lane starts one of its own";
        for (const char *name : {"data.dat", "vexia.dat", "quillane.dat"})
            ASSERT_EQ(access(build_file(name).c_str(), R_OK), 0) << build_file(name);
        // Loaded before the lanes fork, so each has it.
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
    // Mixed, so that each lane meets every kind of run.
    std::shuffle(plans.begin(), plans.end(), random);

    const std::vector<RunResult> results = run_lanes(plans);
    ASSERT_EQ(results.size(), plans.size()) << "a lane ended before its runs were done";

    std::map<int, int> statuses;
    double slowest = 0;
    for (const RunResult &result : results) {
        const RunPlan &plan = plans[result.index];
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
        EXPECT_LE(result.seconds, END_WITHIN);
        EXPECT_EQ(result.status, plan.kill_display ? 1 : 128 + plan.signal);
        if (plan.kill_display) {
            EXPECT_TRUE(result.said_lost) << "no word of the lost display on standard error";
        }
        EXPECT_FALSE(result.other_fault) << "see the lane's report above";
    }
    for (const auto &[status, count] : statuses)
        std::printf("status %d: %d runs%s\n", status, count, status == -1 ? " (hung)" : "");
    std::printf("slowest end: %.2f s\n", slowest);
}

} // namespace
