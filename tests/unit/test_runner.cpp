// test_runner.cpp - the headless match runner: its key scripts, the round
// loop it plays without timers (clock, knock-out, Escape), and the pinned
// outcome of a computer-against-computer round, so that any change of play
// shows up here.
#include "built_art_fixture.h"
#include "headless.h"
#include "headless_match.h"
#include "key_script.h"
#include "match.h"
#include "round.h"
#include "timers.h"

#include <gtest/gtest.h>

#if defined(ZORVANTS_RUNNER_REPLAYS)
#include <zlib.h>
#endif

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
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

TEST(KeyScript, AScriptWrittenReadsBackAsItWas)
{
    int ok = 0;
    std::string error;
    const KEY_SCRIPT script = parse_text("0 1 right\n0 2 left up\n40 1 down right\n41 1 punch1 right\n"
                                         "41 2 kick1 kick2 block up down left right punch1 punch2\n"
                                         "42 1 none\n99 esc\n100 esc none\n",
                                         &ok, &error);
    ASSERT_EQ(ok, 1) << error;
    char text[1024] = "";
    std::FILE *out = fmemopen(text, sizeof text, "w");
    write_key_script(out, script);
    std::fclose(out);
    const KEY_SCRIPT again = parse_text(text, &ok, &error);
    ASSERT_EQ(ok, 1) << error << "\n" << text;
    ASSERT_EQ(again.changes.size(), script.changes.size()) << text;
    for (std::size_t i = 0; i < script.changes.size(); i++) {
        EXPECT_EQ(again.changes[i].tick, script.changes[i].tick) << i;
        EXPECT_EQ(again.changes[i].side, script.changes[i].side) << i;
        EXPECT_EQ(again.changes[i].held, script.changes[i].held) << i;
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
class HeadlessRound : public BuiltArtTest {
protected:
    void SetUp() override
    {
        BuiltArtTest::SetUp();
        ASSERT_EQ(set_up_match(mode), 1) << "vexia.dat and quillane.dat are built by the art target";
    }

    void TearDown() override { end_match(); }

    void begin(const char *text)
    {
        int ok = 0;
        std::string error;
        script = parse_text(text, &ok, &error);
        ASSERT_EQ(ok, 1) << error;
        ASSERT_EQ(begin_headless_round(&round, &vexia, &quillane, &script, round_unseen, nullptr), 1);
    }

    int mode = MODE_TWO_PLAYERS;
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
    ComputerRound() { mode = MODE_VEXIA_VS_QUILLANE; }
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

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the runner program; its standard output, its standard error when
// asked for, and its exit status (128 + the signal that ended it).
struct RUN {
    std::string out;
    int status;
    std::string err;
};

// `environment` is put before the command ("PATH=... TMPDIR=..."), and
// standard error goes to `err_file` when one is given.
RUN run_runner_in(const std::string &dir, const std::string &environment,
                  const std::string &arguments, const std::string &err_file = "")
{
    RUN run = {"", -1, ""};
    std::string command =
        "cd '" + dir + "' && " + environment + " '" + runner + "' " + arguments;
    if (!err_file.empty())
        command += " 2>'" + err_file + "'";
    std::FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.out.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status)     ? WEXITSTATUS(status)
                 : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                       : -1;
    if (!err_file.empty())
        run.err = read_file(err_file);
    return run;
}

RUN run_runner(const std::string &arguments)
{
    return run_runner_in(build_dir, "", arguments);
}

// A fresh directory of the build for one test, removed with it.
class ScratchDir {
public:
    ScratchDir()
    {
        std::string pattern = build_dir + "/runner-test-XXXXXX";
        if (mkdtemp(pattern.data()))
            path = pattern;
    }
    ~ScratchDir()
    {
        if (!path.empty()) {
            const int removed = std::system(("rm -rf '" + path + "'").c_str());
            (void)removed;
        }
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    // Makes a directory inside; its path.
    std::string make(const std::string &name) const
    {
        const std::string inner = path + "/" + name;
        mkdir(inner.c_str(), 0755);
        return inner;
    }
    std::string path;
};

// The names in a directory, "." and ".." aside.
std::vector<std::string> list_dir(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *entry = readdir(d))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.push_back(entry->d_name);
        closedir(d);
    }
    return names;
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
    // Rounds that play otherwise make replays of these ones wrong: raise
    // ROUND_VERSION (round.h) with the traces, and old replays are refused.
    EXPECT_EQ(ROUND_VERSION, 1);
}

// Every tick of rounds in each mode rolled back and run again: each round's
// line says its checksums matched, and the run ends well. (That the check
// finds a piece of state left out of a save is shown in test_rollback.)
TEST(Runner, SyncTestRunsEveryModeRolledBackInStep)
{
    const RUN run = run_runner("--sync-test --rounds 4 --seed 3");
    ASSERT_EQ(run.status, 0) << run.out;
    std::istringstream lines(run.out);
    std::vector<std::string> modes;
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("round ", 0) != 0)
            continue;
        EXPECT_NE(line.find(", every checksum matched"), std::string::npos) << line;
        EXPECT_EQ(line.find("rollbacks 0,"), std::string::npos) << line;
        modes.push_back(line.substr(line.find(": ") + 2, line.find(',') - line.find(": ") - 2));
    }
    EXPECT_EQ(modes, (std::vector<std::string>{"keys-keys", "cpu-keys", "cpu-cpu", "keys-cpu"}));
    EXPECT_NE(run.out.find("sync-test: 4 rounds, 0 out of step\n"), std::string::npos);
    EXPECT_EQ(run_runner("--sync-test --mode cpu-cpu 2>/dev/null").status, 2);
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
    EXPECT_EQ(run_runner("--gif '' 2>/dev/null").status, 2);
}

TEST(Runner, PlaysSimulatedOnlineRoundsAndTheirReplays)
{
    // Per round, the line of the ticks both machines settled and that of
    // the replay, with the same hash; then the desyncs and the figures.
    const RUN run = run_runner("--online-sim 120:10:2 --seed 4 --rounds 2");
    ASSERT_EQ(run.status, 0) << run.out;
    std::istringstream lines(run.out);
    std::string line;
    std::vector<std::string> online, replay;
    while (std::getline(lines, line)) {
        const std::size_t at = line.rfind(" trace ");
        if (line.find(", online trace ") != std::string::npos)
            online.push_back(line.substr(at));
        else if (line.find(", replay trace ") != std::string::npos)
            replay.push_back(line.substr(at));
    }
    ASSERT_EQ(online.size(), 2u) << run.out;
    EXPECT_EQ(online, replay);
    EXPECT_NE(online[0], online[1]) << "each round has keys of its own";
    EXPECT_NE(run.out.find("\ndesyncs 0\nrollbacks per second "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(", bytes each way "), std::string::npos) << run.out;
    // The same seed, the same rounds.
    EXPECT_EQ(run_runner("--online-sim 120:10:2 --seed 4 --rounds 2").out, run.out);

    for (const char *bad : {"--online-sim 120:x", "--online-sim 60:5:101", "--online-sim ''",
                            "--online-sim 1:2:3:4", "--online-sim 60 --mode cpu-cpu",
                            "--online-sim 60 --trace t.txt", "--online-sim 60 --seed -1"})
        EXPECT_EQ(run_runner(std::string(bad) + " 2>/dev/null").status, 2) << bad;
}

TEST(Runner, RefusesKeysForASideTheComputerDrives)
{
    // A side the computer drives reads no keys: a script that gives it some
    // is refused before anything is played. Escape works in every mode.
    struct Case {
        const char *mode;
        const char *script;
        int status;
        const char *message;
    };
    const Case cases[] = {
        {"cpu-cpu", "0 1 right\n", 2,
         "side 1 (Vexia) at tick 0, but in --mode cpu-cpu the computer drives her"},
        {"cpu-cpu", "10 esc\n20 2 punch1\n", 2,
         "side 2 (Quillane) at tick 20, but in --mode cpu-cpu the computer drives him"},
        {"keys-cpu", "0 1 right\n5 2 left\n", 2, "side 2 (Quillane) at tick 5"},
        {"cpu-keys", "3 1 up\n9 2 up\n", 2, "side 1 (Vexia) at tick 3"},
        {"cpu-cpu", "30 esc\n", 0, ""},
        {"keys-cpu", "0 1 right\n5 2 none\n30 esc\n", 0, ""},
        {"cpu-keys", "0 2 left\n30 esc\n", 0, ""},
        {"keys-keys", "0 1 right\n0 2 left\n30 esc\n", 0, ""},
    };
    const ScratchDir scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string script = scratch.path + "/keys.txt";
    const std::string err = scratch.path + "/stderr.txt";
    for (const Case &c : cases) {
        std::ofstream(script) << c.script;
        const RUN run = run_runner_in(build_dir, "",
                                      std::string("--mode ") + c.mode + " --keys '" + script + "'",
                                      err);
        EXPECT_EQ(run.status, c.status) << c.mode << ": " << c.script << run.err;
        if (c.status == 0) {
            EXPECT_NE(run.out.find("ticks 31, clock 60 (escape)"), std::string::npos) << run.out;
        } else {
            EXPECT_EQ(run.out, "") << "nothing is played";
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        }
    }
}

TEST(Runner, OutputsThatCannotBeWrittenAreRefusedBeforePlaying)
{
    // Each names the path and the cause, prints no round and leaves nothing
    // in the temporary directory. Relative paths are taken from where the
    // runner starts, not from --data.
    const ScratchDir scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string &s = scratch.path;
    std::ofstream(s + "/a-file") << "not a directory\n";
    scratch.make("a-directory");
    const std::string tmp = scratch.make("tmp");
    const std::string no_programs = scratch.make("no-programs");
    struct Case {
        std::string arguments;
        std::string environment;
        std::string message;
    };
    const Case cases[] = {
        {"--gif missing/round.gif", "",
         "cannot write the GIF to " + s + "/missing/round.gif: there is no directory " + s +
             "/missing"},
        {"--gif '" + s + "/a-directory'", "",
         "cannot write the GIF to " + s + "/a-directory: it is a directory"},
        {"--gif a-file/round.gif", "",
         "cannot write the GIF to " + s + "/a-file/round.gif: a part of " + s +
             "/a-file is not a directory"},
        {"--gif round.gif", "PATH='" + no_programs + "'",
         "--gif needs ImageMagick's convert, which is not on the PATH"},
        {"--frames missing", "", "cannot write frames into " + s + "/missing: it does not exist"},
        {"--frames a-file", "", "cannot write frames into " + s + "/a-file: it is not a directory"},
    };
    std::ofstream(s + "/keys.txt") << "30 esc\n";
    for (const Case &c : cases) {
        const RUN run = run_runner_in(s, "TMPDIR='" + tmp + "' " + c.environment,
                                      c.arguments + " --keys keys.txt --data '" + build_dir + "'",
                                      s + "/stderr.txt");
        EXPECT_EQ(run.status, 1) << c.arguments;
        EXPECT_EQ(run.out, "") << c.arguments << ": nothing is played";
        EXPECT_NE(run.err.find("zorvants-runner: " + c.message + "\n"), std::string::npos)
            << c.arguments << "\n" << run.err;
        EXPECT_EQ(list_dir(tmp), std::vector<std::string>{}) << c.arguments;
    }
    EXPECT_FALSE(access((s + "/round.gif").c_str(), F_OK) == 0) << "no GIF was begun";
}

// The delay of each frame of a GIF, in centiseconds, as ImageMagick reads it.
std::vector<int> gif_delays(const std::string &path)
{
    std::vector<int> delays;
    std::FILE *pipe = popen(("identify -format '%T\\n' '" + path + "'").c_str(), "r");
    if (!pipe)
        return delays;
    int delay = 0;
    while (std::fscanf(pipe, "%d", &delay) == 1)
        delays.push_back(delay);
    pclose(pipe);
    return delays;
}

TEST(Runner, GifFramesLastExactlyTheTicksTheyStandFor)
{
    // A frame is kept every N ticks of 1/60 s, from tick N to the last of
    // the GIF's seconds; it shows for N/60 s. GIF delays are whole
    // centiseconds, so they alternate between the two nearest, and every
    // frame ends within a centisecond of its ticks' time.
    struct Case {
        int every;
        int seconds;
        int frames;
    };
    const Case cases[] = {{4, 2, 30}, {3, 1, 20}, {5, 1, 12}, {7, 1, 8}, {60, 2, 2}};
    const ScratchDir scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string tmp = scratch.make("tmp");
    std::ofstream(scratch.path + "/keys.txt") << "130 esc\n";
    for (const Case &c : cases) {
        const std::string gif = "every" + std::to_string(c.every) + ".gif";
        const RUN run = run_runner_in(
            scratch.path, "TMPDIR='" + tmp + "'",
            "--keys keys.txt --data '" + build_dir + "' --gif " + gif + " --every " +
                std::to_string(c.every) + " --gif-seconds " + std::to_string(c.seconds) +
                " --gif-scale 10",
            scratch.path + "/stderr.txt");
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<int> delays = gif_delays(scratch.path + "/" + gif);
        ASSERT_EQ(delays.size(), static_cast<std::size_t>(c.frames)) << "every " << c.every;
        int shown = 0; // centiseconds
        for (std::size_t k = 0; k < delays.size(); k++) {
            shown += delays[k];
            const double ticks_time = 100.0 * c.every * (k + 1) / 60;
            EXPECT_LE(shown, ticks_time) << "every " << c.every << ", frame " << k;
            EXPECT_GT(shown, ticks_time - 1) << "every " << c.every << ", frame " << k;
        }
        EXPECT_EQ(list_dir(tmp), std::vector<std::string>{}) << "the frames are removed";
    }
}

TEST(Runner, GifFramesAreRemovedWhenImageMagickFailsOrTheRunIsStopped)
{
    // A stand-in for ImageMagick's convert: one that fails, and one whose
    // start stops the runner with SIGTERM, which must end convert too. It
    // writes its process id first.
    struct Case {
        const char *convert;
        int status;
        const char *message;
    };
    const Case cases[] = {
        {"exit 1", 1, "ImageMagick's convert could not write the GIF to "},
        {"kill -TERM $PPID\nexec sleep 30", 128 + SIGTERM, ""},
    };
    const ScratchDir scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string tmp = scratch.make("tmp");
    const std::string bin = scratch.make("bin");
    std::ofstream(scratch.path + "/keys.txt") << "40 esc\n";
    for (const Case &c : cases) {
        const std::string pid_file = scratch.path + "/convert.pid";
        std::remove(pid_file.c_str());
        std::ofstream(bin + "/convert") << "#!/bin/sh\necho $$ > '" << pid_file << "'\n"
                                        << c.convert << "\n";
        ASSERT_EQ(chmod((bin + "/convert").c_str(), 0755), 0);
        const RUN run = run_runner_in(
            scratch.path, "TMPDIR='" + tmp + "' PATH='" + bin + ":/usr/bin:/bin'",
            "--keys keys.txt --data '" + build_dir + "' --gif out.gif --every 10",
            scratch.path + "/stderr.txt");
        EXPECT_EQ(run.status, c.status) << c.convert << "\n" << run.err;
        EXPECT_NE(run.out.find("round 1: "), std::string::npos) << "the round was played";
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(list_dir(tmp), std::vector<std::string>{}) << c.convert;
        const int convert_pid = std::atoi(read_file(pid_file).c_str());
        ASSERT_GT(convert_pid, 0) << "the stand-in ran";
        EXPECT_NE(kill(convert_pid, 0), 0) << "convert is not left running";
    }
}

} // namespace

#if defined(ZORVANTS_RUNNER_REPLAYS)
namespace {

std::string trace_of_line(const std::string &out, const std::string &marker)
{
    const std::size_t at = out.find(marker);
    if (at == std::string::npos)
        return "";
    return out.substr(at + marker.size(), 16);
}

std::vector<unsigned char> read_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const std::string &path, const std::vector<unsigned char> &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Raw deflate, as the page and the runner pack replays.
std::vector<unsigned char> deflate_raw(const std::vector<unsigned char> &bytes)
{
    z_stream z = {};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<unsigned char> out(deflateBound(&z, bytes.size()));
    z.next_in = const_cast<unsigned char *>(bytes.data());
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::vector<unsigned char> inflate_raw(const std::vector<unsigned char> &packed)
{
    z_stream z = {};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    std::vector<unsigned char> out(1 << 20);
    z.next_in = const_cast<unsigned char *>(packed.data());
    z.avail_in = static_cast<uInt>(packed.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

// A simulated online round's replay file, written by the runner itself, and
// the trace the two machines settled.
struct RECORDED {
    std::string file;
    std::string online_trace;
};

RECORDED record_round(const ScratchDir &dir)
{
    const std::string file = dir.path + "/round.zorvants-replay";
    const RUN run = run_runner("--online-sim 60:5:2 --seed 3 --save-replay '" + file + "'");
    EXPECT_EQ(run.status, 0) << run.out;
    return {file, trace_of_line(run.out, ", online trace ")};
}

} // namespace

TEST(Runner, PlaysAReplayFileAsItsRoundWasPlayed)
{
    ScratchDir dir;
    const RECORDED recorded = record_round(dir);
    ASSERT_EQ(recorded.online_trace.size(), 16u);
    const RUN run = run_runner("--replay '" + recorded.file + "'");
    ASSERT_EQ(run.status, 0) << run.out;
    // The round's line as --rounds prints it, with the machines' trace.
    EXPECT_EQ(run.out.rfind("round 1: winner ", 0), 0u) << run.out;
    EXPECT_EQ(trace_of_line(run.out, ", trace "), recorded.online_trace) << run.out;
    EXPECT_NE(run.out.find("\nreplay check: "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" trace equals the replay's "), std::string::npos) << run.out;

    // Its pictures: every 600th tick's frame.
    const std::string frames = dir.make("frames");
    const RUN drawn = run_runner("--replay '" + recorded.file + "' --every 600 --frames '" + frames + "'");
    ASSERT_EQ(drawn.status, 0) << drawn.out;
    EXPECT_EQ(drawn.out, run.out);
    EXPECT_FALSE(list_dir(frames).empty());

    // A checksum it carries that the round does not reach: the check fails.
    std::vector<unsigned char> bytes = inflate_raw(read_bytes(recorded.file));
    bytes[bytes.size() - 9] ^= 1; // the last checksum's top byte
    write_bytes(dir.path + "/apart.zorvants-replay", deflate_raw(bytes));
    const RUN apart = run_runner("--replay '" + dir.path + "/apart.zorvants-replay'");
    EXPECT_EQ(apart.status, 1) << apart.out;
    EXPECT_NE(apart.out.find("replay check: the round parts from its replay at tick "),
              std::string::npos) << apart.out;

    for (const char *bad : {"--replay x --rounds 2", "--replay x --mode cpu-cpu",
                            "--replay x --online-sim 60", "--save-replay x"})
        EXPECT_EQ(run_runner(std::string(bad) + " 2>/dev/null").status, 2) << bad;
}

TEST(Runner, RefusesDamagedReplayFilesWithTheirReason)
{
    ScratchDir dir;
    const RECORDED recorded = record_round(dir);
    const std::vector<unsigned char> packed = read_bytes(recorded.file);
    const std::vector<unsigned char> good = inflate_raw(packed);
    ASSERT_GT(good.size(), 20u);
    const auto edited = [&good](int at, int value) {
        std::vector<unsigned char> b = good;
        b[static_cast<std::size_t>(at)] = static_cast<unsigned char>(value & 0xff);
        b[static_cast<std::size_t>(at) + 1] = static_cast<unsigned char>(value >> 8);
        return deflate_raw(b);
    };
    std::vector<unsigned char> longer = good;
    longer.push_back(0);
    const std::string text = "a letter, not a replay";
    const struct {
        const char *name;
        std::vector<unsigned char> bytes;
        const char *message;
    } cases[] = {
        {"empty", {}, "it cannot be unpacked"},
        {"cut", std::vector<unsigned char>(packed.begin(), packed.end() - 8), "it cannot be unpacked"},
        {"followed", [&] { auto b = packed; b.push_back(7); return b; }(), "it cannot be unpacked"},
        {"garbage", deflate_raw(std::vector<unsigned char>(text.begin(), text.end())),
         "not a ZORVANTS replay"},
        {"longer", deflate_raw(longer), "bytes past its end"},
        {"more ticks", edited(11, 3781), "more ticks than a round lasts"},
        {"wrong lengths", edited(11, good[11] + 256 * good[12] + 1), "records do not add up"},
        // 16 MB of zeros pack into less than a replay's largest file.
        {"bomb", deflate_raw(std::vector<unsigned char>(16u << 20, 0)),
         "unpacks to more than a round can hold"},
        {"another version", edited(5, ROUND_VERSION + 1),
         "whose rounds play differently: this one cannot show it. (its rounds are version"},
    };
    for (const auto &c : cases) {
        const std::string file = dir.path + "/" + c.name + ".zorvants-replay";
        write_bytes(file, c.bytes);
        const std::string err = dir.path + "/err.txt";
        const RUN run = run_runner_in(build_dir, "", "--replay '" + file + "'", err);
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
    }
    EXPECT_EQ(run_runner("--replay /nonexistent/replay 2>/dev/null").status, 1);
}
#endif
