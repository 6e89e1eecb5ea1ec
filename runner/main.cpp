// main.cpp - the headless match runner: plays rounds with the game's own
// logic and drawing but no window and no timers, and prints one line per
// round. Same arguments, same output, byte for byte.
#include "options.h"
#include "output.h"
#include "replay_file.h"
#include "rounds.h"

#include "platform/platform.h"

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char **argv)
{
    OPTIONS o = parse_options(argc, argv);
    keep_freed_memory();
    KEY_SCRIPT script;
    if (o.keys) {
        script = read_script(o.keys);
        refuse_keys_for_the_computer(script, o.mode);
    }
    // What could only fail after a whole round is played fails now.
    check_outputs(&o);
    std::FILE *trace = nullptr;
    if (o.trace && !(trace = std::fopen(o.trace, "w")))
        fail(std::string("cannot write ") + o.trace);
    if (o.data_dir) {
        std::error_code ec;
        std::filesystem::current_path(o.data_dir, ec);
        if (ec)
            fail(std::string("cannot enter ") + o.data_dir);
    }

    FRAME_SINK sink = {&o, nullptr, 0, {}, 0, 0.0};
    start_runner_library(o, &sink);
    if (o.online_sim)
        return play_online_rounds(o);
    if (o.sync_test)
        return play_sync_tests(o);
    prepare_gif_frames(o);
    if (o.replay) {
        const int status = play_replay_file(o, &sink);
        finish_outputs(o, sink);
        if (trace)
            std::fclose(trace);
        release_runner_art();
        return status;
    }
    play_rounds(o, o.keys ? &script : nullptr, trace, &sink);
    finish_outputs(o, sink);
    if (trace)
        std::fclose(trace);
    release_runner_art();
    return 0;
}
