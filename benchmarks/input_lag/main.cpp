// main.cpp - zorvants_input_lag: how long the real game takes from a key press to the
// picture in its window, and how much of a processor it burns while it waits
// for one. The tests' driver (tests/driver) starts the game binary, or
// zorvants.exe under Wine, on a private Xvfb of its own, finds its window,
// presses keys through XTEST and reads the window's pixels whenever the X
// server reports them changed (DAMAGE) or, with --poll, as fast as the X
// server gives them. This file reads the options and runs the measurements
// (input_lag.h names the parts).
//
// Nothing of the game's drawing is assumed: the menu's pictures are learned
// by stepping through it, the fighter's by watching her stand and punch.
#include "input_lag.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

const char usage_text[] = R"(Usage: zorvants_input_lag [option]...
Starts the game on a private X server (Xvfb) and measures,
from XTEST key presses and the window's pixels:
  menu   Down -> the next entry highlighted
  round  in a "[ 2 Players ]" round, Vexia's punch -> the first picture of
         her outside the pictures she shows standing still
Each press comes at a random moment with the game idle and is let go once
its picture shows; as many controls (the same wait, no press) must show no
reaction. Prints min, median, mean, p95, p99 and max in ms and in 60 Hz
frames, and the share of presses in each one-frame bucket.

  --game PATH      the game binary, its datafiles beside it (./zorvants)
  --wine FOLDER    instead, zorvants.exe of the unzipped Windows folder
                   FOLDER under Wine, in the prefix WINEPREFIX names
  --exe NAME       with --wine, another Windows program of FOLDER with a
                   640x480 window (its arguments after the name, with
                   spaces): wine_floor.exe, Wine's own floor
  --presses N      presses of each kind, and as many controls (200)
  --only WHAT      only "menu" or only "round"
  --key KEY        "s" (punch, the default) or "a" (hard punch)
  --poll           read the window as fast as the X server gives it instead
                   of on its change reports
  --seed N         seed of the random moments (from the clock)
  --cpu SECONDS    measure instead the game's processor share over SECONDS
                   at the menu and in a round between the computers
                   ("[ Vexia vs Quillane ]"), from /proc/PID/stat; with
                   --only menu, at the menu alone
  --help           show this text
)";

OPTIONS parse_options(int argc, char **argv)
{
    OPTIONS o;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage_text, stdout);
            std::exit(0);
        }
        if (arg == "--poll") {
            o.poll = true;
            continue;
        }
        if (i + 1 >= argc)
            fail("unknown option or missing value: " + arg + " (--help)");
        const std::string value = argv[++i];
        char *rest = nullptr;
        if (arg == "--game") {
            o.game = value;
        } else if (arg == "--wine") {
            o.wine_folder = value;
        } else if (arg == "--exe") {
            std::istringstream words(value);
            o.wine_arguments.clear();
            words >> o.wine_exe;
            for (std::string word; words >> word;)
                o.wine_arguments.push_back(word);
        } else if (arg == "--presses") {
            o.presses = int(std::strtol(value.c_str(), &rest, 10));
            if (*rest || o.presses < 1)
                fail("--presses needs a whole number from 1");
        } else if (arg == "--only" && (value == "menu" || value == "round")) {
            o.only = value;
        } else if (arg == "--key" && (value == "s" || value == "a")) {
            o.punch = value == "s" ? XK_s : XK_a;
        } else if (arg == "--seed") {
            o.seed = std::strtoull(value.c_str(), &rest, 10);
            o.seeded = true;
            if (*rest)
                fail("--seed needs a whole number");
        } else if (arg == "--cpu") {
            o.cpu_seconds = std::strtod(value.c_str(), &rest);
            if (*rest || !(o.cpu_seconds > 0))
                fail("--cpu needs a number of seconds");
        } else {
            fail("unknown option or value: " + arg + " " + value + " (--help)");
        }
    }
    return o;
}

} // namespace

int main(int argc, char **argv)
{
    OPTIONS o = parse_options(argc, argv);
    if (!o.seeded)
        o.seed = std::uint64_t(std::chrono::system_clock::now().time_since_epoch().count());
    std::mt19937_64 random(o.seed);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    start_game(o);
    // The probe's own wake-ups are in every figure: ahead of whatever else a
    // shared machine runs, where it may be (the game keeps its own priority).
    const bool raised = !o.poll && setpriority(PRIO_PROCESS, 0, -10) == 0;
    attach_view(o.poll);
    MENU menu = learn_menu();
    if (o.cpu_seconds > 0) {
        measure_cpu(&menu, o.cpu_seconds, o.only != "menu");
        return 0;
    }

    const double load_before = load_average();
    std::string what = o.wine_folder.empty() ? o.game : o.wine_folder + "/" + o.wine_exe;
    for (const std::string &argument : o.wine_arguments)
        what += " " + argument;
    if (!o.wine_folder.empty())
        what += " under Wine";
    std::printf("Input lag of %s under X display %s, read %s%s, seed %llu\n", what.c_str(),
                game->process.display().c_str(),
                o.poll ? "as fast as it goes" : "on each DAMAGE report",
                raised ? " (the probe at nice -10)" : "", (unsigned long long)o.seed);
    std::printf("menu: %zu entries, watched in %dx%d px at (%d, %d)\n", menu.entries.size(),
                menu.region.w, menu.region.h, menu.region.x, menu.region.y);
    bool quiet = true;
    if (o.only != "round") {
        const SAMPLES s = measure_menu(&menu, o.presses, random);
        print_figures("menu, Down -> the next entry highlighted:", s, false);
        quiet = quiet && s.controls_moved == 0;
    }
    if (o.only != "menu") {
        const SAMPLES s = measure_round(&menu, o.presses, o.punch, random);
        const std::string title = std::string("round, ") +
                                  (o.punch == XK_s ? "punch (S)" : "hard punch (A)") +
                                  " -> the first changed picture of Vexia:";
        print_figures(title.c_str(), s, true);
        quiet = quiet && s.controls_moved == 0;
    }
    std::printf("\nload average %.2f before, %.2f after\n", load_before, load_average());
    if (!quiet) {
        std::printf("A CONTROL REACTED: the figures are not to be trusted\n");
        return 1;
    }
    return 0;
}

