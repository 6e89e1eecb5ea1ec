// test_runner.cpp - the headless match runner: its key scripts, the round
// loop it plays without timers (clock, knock-out, Escape), and the pinned
// outcome of a computer-against-computer round, so that any change of play
// shows up here.
#include "headless.h"
#include "headless_match.h"
#include "key_script.h"
#include "menu.h"
#include "timers.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string build_dir = ZORVANTS_BUILD_DIR;
const std::string runner = build_dir + "/zorvants-runner";

KEY_SCRIPT parse_text(const char *text, int *ok, std::string *error)
{
    KEY_SCRIPT script;
    std::FILE *in = fmemopen(const_cast<char *>(text), std::strlen(text), "r");
    *ok = parse_key_script(in, &script, error);
    std::fclose(in);
    return script;
}

TEST(KeyScript, ReadsTicksSidesAndKeys)
{
    int ok = 0;
    std::string error;
    const KEY_SCRIPT script = parse_text("# Vexia's special move\n"
                                         "0 1 right\n"
                                         "\n"
                                         "40 1 down right   # arm it\n"
                                         "41 1 right punch1\n"
                                         "41 2 kick1 kick2 block up down left\n"
                                         "42 1 none\n"
                                         "42 2\n"
                                         "99 esc\n"
                                         "100 esc none\n",
                                         &ok, &error);
    ASSERT_EQ(ok, 1) << error;
    const std::vector<KEY_CHANGE> expected = {
        {0, SCRIPT_FIRST, HELD_RIGHT},
        {40, SCRIPT_FIRST, HELD_DOWN | HELD_RIGHT},
        {41, SCRIPT_FIRST, HELD_RIGHT | HELD_PUNCH1},
        {41, SCRIPT_SECOND, HELD_KICK1 | HELD_KICK2 | HELD_BLOCK | HELD_UP | HELD_DOWN | HELD_LEFT},
        {42, SCRIPT_FIRST, 0},
        {42, SCRIPT_SECOND, 0},
        {99, SCRIPT_ESCAPE, 1},
        {100, SCRIPT_ESCAPE, 0},
    };
    ASSERT_EQ(script.changes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(script.changes[i].tick, expected[i].tick) << i;
        EXPECT_EQ(script.changes[i].side, expected[i].side) << i;
        EXPECT_EQ(script.changes[i].held, expected[i].held) << i;
    }
}

TEST(KeyScript, RefusesMistakesNamingTheLine)
{
    struct Case {
        const char *text;
        const char *message;
    };
    const Case cases[] = {
        {"0 1 right\n5 1 jump\n", "line 2: unknown key \"jump\""},
        {"-3 1 up\n", "line 1: a tick (0 or more) comes first, not \"-3\""},
        {"ten 1 up\n", "line 1: a tick (0 or more) comes first, not \"ten\""},
        {"10 1 up\n\n9 2 up\n", "line 3: ticks must not go down"},
        {"4 3 up\n", "line 1: the side is 1, 2 or esc"},
        {"4\n", "line 1: the side is 1, 2 or esc"},
        {"4 esc up\n", "line 1: unknown key \"up\""},
    };
    for (const Case &c : cases) {
        int ok = 1;
        std::string error;
        parse_text(c.text, &ok, &error);
        EXPECT_EQ(ok, 0) << c.text;
        EXPECT_EQ(error, c.message) << c.text;
    }
}

// A real match as the menu sets it up, played a tick at a time.
class HeadlessRound : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        start_headless_allegro();
        ASSERT_EQ(chdir(build_dir.c_str()), 0);
    }

    void SetUp() override
    {
        ASSERT_EQ(set_up_match(mode), 1) << "vexia.dat and quillane.dat are built by the art target";
    }

    void TearDown() override { end_match(); }

    void begin(const char *text)
    {
        int ok = 0;
        std::string error;
        script = parse_text(text, &ok, &error);
        ASSERT_EQ(ok, 1) << error;
        ASSERT_EQ(begin_headless_round(&round, &vexia, &quillane, &script, 0, nullptr), 1);
    }

    int mode = MENU_TWO_PLAYERS;
    KEY_SCRIPT script;
    HEADLESS_ROUND round{};
};

TEST_F(HeadlessRound, UntouchedPlayersLastTheWholeClockOneSecondPerSixtyTicks)
{
    begin("");
    for (int tick = 1; tick <= 3600; tick++) {
        ASSERT_TRUE(headless_round_running(&round) || tick == 1);
        step_headless_round(&round);
        // The clock shows 60 through the first 60 ticks and 0 after the last.
        ASSERT_EQ(seconds_timer, 60 - tick / 60) << "after tick " << tick;
    }
    EXPECT_FALSE(headless_round_running(&round));
    const ROUND_RESULT r = summarise_headless_round(&round);
    EXPECT_STREQ(r.winner, "none");
    EXPECT_EQ(r.health[0], 100);
    EXPECT_EQ(r.health[1], 100);
    EXPECT_EQ(r.ticks, 3600);
    EXPECT_EQ(r.clock, 0);
    EXPECT_EQ(r.escaped, 0);
}

TEST_F(HeadlessRound, EachSideHoldsItsKeysFromItsTickUntilItsNextLine)
{
    // Vexia walks right from tick 2 and stops at tick 12; Quillane walks
    // right (away) from tick 5 to 10. Walking moves 5 pixels a tick.
    begin("2 1 right\n5 2 right\n10 2 none\n12 1 none\n");
    std::vector<int> vexia_x, quillane_x;
    for (int tick = 0; tick < 20; tick++) {
        step_headless_round(&round);
        vexia_x.push_back(vexia.sprite->x);
        quillane_x.push_back(quillane.sprite->x);
    }
    // The keys of tick t are read in tick t, and the walk moves the sprite
    // from that tick on.
    EXPECT_EQ(vexia_x[1], 50);
    EXPECT_EQ(vexia_x[11] - vexia_x[1], 5 * 10);
    EXPECT_EQ(vexia_x[19], vexia_x[11]);
    EXPECT_EQ(quillane_x[4], 300);
    EXPECT_EQ(quillane_x[9] - quillane_x[4], 5 * 5);
    EXPECT_EQ(quillane_x[19], quillane_x[9]);
    EXPECT_EQ(round.round.ticks, 20);
}

TEST_F(HeadlessRound, EscapeEndsTheRoundAfterItsTick)
{
    begin("0 1 right\n75 esc\n");
    while (headless_round_running(&round))
        step_headless_round(&round);
    const ROUND_RESULT r = summarise_headless_round(&round);
    EXPECT_EQ(r.escaped, 1);
    EXPECT_EQ(r.ticks, 76);
    EXPECT_EQ(r.clock, 59);
}

class ComputerRound : public HeadlessRound {
protected:
    ComputerRound() { mode = MENU_VEXIA_VS_QUILLANE; }
};

TEST_F(ComputerRound, AKnockOutEndsTheRoundThreeClockSecondsLater)
{
    begin("");
    int knock_out_clock = 0;
    int knock_out_tick = 0;
    while (headless_round_running(&round)) {
        step_headless_round(&round);
        if (!knock_out_tick && (vexia.health == 0 || quillane.health == 0)) {
            knock_out_tick = round.round.ticks;
            // The rule reads the clock before this tick's lowering.
            knock_out_clock = seconds_timer + (round.round.ticks % 60 == 0);
        }
    }
    ASSERT_GT(knock_out_tick, 0) << "this round between the computers has a knock-out";
    const ROUND_RESULT r = summarise_headless_round(&round);
    EXPECT_EQ(r.clock, knock_out_clock - 3);
    // The clock is lowered after every 60th tick, so the round stops on one.
    EXPECT_EQ(r.ticks, (60 - r.clock) * 60);
    EXPECT_STREQ(r.winner, vexia.health ? "Vexia" : "Quillane");
}

// Runs the runner program; its standard output, and its exit status.
struct RUN {
    std::string out;
    int status;
};

RUN run_runner(const std::string &arguments)
{
    RUN run = {"", -1};
    const std::string command = "cd '" + build_dir + "' && '" + runner + "' " + arguments;
    std::FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.out.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The outcome of the first two computer-against-computer rounds of a run,
// and the hash of every tick's state. A change of play changes these; when
// the change is meant, take the new lines from the runner's output.
TEST(Runner, PinnedComputerRounds)
{
    const RUN run = run_runner("--rounds 2");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "round 1: winner Vexia, health 25 0, ticks 3240, clock 6, trace 17c3900bc3ceec2b\n"
              "round 2: winner Vexia, health 5 0, ticks 3420, clock 3, trace 8af91b343f30fbb6\n");
}

TEST(Runner, SameArgumentsGiveTheSameBytes)
{
    // Output lines, the tick trace and the drawn frames of two runs of two
    // rounds each, cut short by Escape.
    const std::string dir = build_dir + "/runner-test";
    const std::string escape = dir + "/escape.txt";
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
    std::ofstream(escape) << "900 esc\n";
    const std::string arguments = "--rounds 2 --keys '" + escape + "'";
    std::vector<std::string> outputs, traces, frames;
    for (const char *name : {"a", "b"}) {
        const std::string out = dir + "/" + name;
        ASSERT_EQ(std::system(("rm -rf '" + out + "' && mkdir -p '" + out + "'").c_str()), 0);
        const RUN run = run_runner(arguments + " --every 350 --frames '" + out + "' --trace '" +
                                   out + "/trace.txt'");
        ASSERT_EQ(run.status, 0);
        outputs.push_back(run.out);
        traces.push_back(read_file(out + "/trace.txt"));
        frames.push_back(read_file(out + "/round2-tick00700.png"));
    }
    EXPECT_EQ(outputs[0], outputs[1]);
    EXPECT_FALSE(traces[0].empty());
    EXPECT_EQ(traces[0], traces[1]);
    EXPECT_FALSE(frames[0].empty());
    EXPECT_EQ(frames[0], frames[1]);
    // Drawing changes no play: the lines are those of a run that draws nothing.
    EXPECT_EQ(outputs[0], run_runner(arguments).out);
}

TEST(Runner, ScriptedKeysDriveThePlayerSide)
{
    // The special move of the help text, Vexia's keys against a computer
    // Quillane: Down with Forward, then Forward with hard punch on the very
    // next tick. It lands for 15 before Escape ends the round.
    const std::string script = build_dir + "/runner-test-keys.txt";
    std::ofstream(script) << "0 1 right\n40 1 down right\n41 1 right punch1\n42 1 none\n100 esc\n";
    const RUN run = run_runner("--mode keys-cpu --keys '" + script + "'");
    ASSERT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("health 100 85, ticks 101, clock 59 (escape)"), std::string::npos)
        << run.out;
}

TEST(Runner, ExplainsItselfAndRefusesBadArguments)
{
    const RUN help = run_runner("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Key script:"), std::string::npos);
    EXPECT_EQ(run_runner("--mode sideways 2>/dev/null").status, 2);
    EXPECT_EQ(run_runner("--rounds 0 2>/dev/null").status, 2);
    EXPECT_EQ(run_runner("--keys /nonexistent/script 2>/dev/null").status, 1);
    EXPECT_EQ(run_runner("--data /nonexistent 2>/dev/null").status, 1);
}

} // namespace
