// options.h - the runner's command line: its options and their checks, the
// key script it names, and the runner's two ways of giving up (a command
// line it cannot take, with status 2; anything else, with status 1).
#ifndef RUNNER_OPTIONS_H
#define RUNNER_OPTIONS_H

#include "key_script.h"
#include "match.h"
#include "online_sim.h"

#include <cstdint>
#include <string>

struct OPTIONS {
    int mode = MODE_VEXIA_VS_QUILLANE;
    int rounds = 1;
    const char *keys = nullptr;
    const char *data_dir = nullptr;
    std::string frames_dir; // made absolute before --data changes directory
    std::string gif;
    int every = 1;
    int gif_seconds = 0;
    int gif_scale = 50;
    const char *trace = nullptr;
    int literal = 0;
    int window = 0;
    // --online-sim: "2 Players" rounds between two simulated machines.
    int online_sim = 0;
    int random_links = 0; // each round over a link drawn from the seed
    LINK_PROFILE link;
    std::uint64_t seed = 1;
    int sync_test = 0; // --sync-test: every tick rolled back and run again
    // --replay: a replay file's round, played and checked; --save-replay:
    // --online-sim's last round written as one.
    const char *replay = nullptr;
    const char *save_replay = nullptr;
};

// The options as given; prints the help and ends the run for --help, and
// ends it with status 2 for anything it cannot take.
OPTIONS parse_options(int argc, char **argv);

[[noreturn]] void fail_usage(const std::string &message);
[[noreturn]] void fail(const std::string &message);

// The key script at `path` ("-": standard input), and its check against the
// mode: a side the computer drives reads no keys, so a script that gives it
// some is refused rather than silently ignored.
KEY_SCRIPT read_script(const char *path);
void refuse_keys_for_the_computer(const KEY_SCRIPT &script, int mode);

#endif
