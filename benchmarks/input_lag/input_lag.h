// input_lag.h - what the parts of the input-lag probe share: its options,
// the game under the tests' driver and its watched window (probe.cpp), the
// trials and their figures (figures.cpp), and the three measurements: the
// menu (menu_lag.cpp), a round (round_lag.cpp) and the processor share
// (processor_share.cpp). main.cpp reads the options and runs them.
#ifndef INPUT_LAG_H
#define INPUT_LAG_H

#include "region_watch.h"
#include "session.h"

#include <X11/keysym.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

constexpr double FRAME_MS = 1000.0 / 60.0;
// Longer than any reaction of a working game; a press unanswered by then is
// a miss, and a control watches this long.
constexpr double WATCH_MS = 300.0;
// Presses come at a random moment within this after the game is idle.
constexpr double RANDOM_WAIT_MS = 50.0;
// A round is left through Escape before its 60-second clock ends it.
constexpr double ROUND_BUDGET_MS = 45000.0;

struct OPTIONS {
    std::string game = "./zorvants";
    int presses = 200;
    std::string only;
    XKeySym punch = XK_s;
    bool poll = false;
    std::uint64_t seed = 0;
    bool seeded = false;
    double cpu_seconds = 0;
    std::string wine_folder;
    std::string wine_exe = "zorvants.exe";
    std::vector<std::string> wine_arguments;
};

// --- probe.cpp: the game, its window and its keys ----------------------------

// The game, started by start_game and ended, with its X server, when the
// probe exits.
extern std::unique_ptr<Session> game;

// Says what went wrong, with the game's standard error, and ends the probe.
[[noreturn]] void fail(const std::string &message);

double now_ms();
void sleep_ms(double ms);
std::string read_text(const std::string &path);

void start_game(const OPTIONS &o);
// Processor time the game has used, all its threads, in seconds.
double game_cpu_seconds();

void attach_view(bool poll);
Rect whole_window();
const Picture &last();
void watch(const Rect &r);
// The next picture of the watched region unlike the last one, or false at
// `deadline` (ms). Its time is when the change was known: the damage
// report, or the poll that saw it.
bool next_picture(double deadline, Picture *out);
double seen_ms(const Picture &p);
// Waits until the watched region has shown one picture for `still_ms`.
const Picture &wait_still(double still_ms, double timeout_ms, const char *what);
// Reads what changed while nothing was watching; false when the region
// showed a picture outside `allowed` meanwhile.
bool catch_up(const std::function<bool(std::size_t)> &allowed);

// A press is timed once the X server has taken it. Sending it takes a tenth
// of a millisecond; when it took longer the probe lost the processor around
// it, its time is uncertain, and the trial is done again.
constexpr double SLOW_SEND_MS = 2.0;
// How long sending the last press took.
extern double press_send_ms;

double press(XKeySym key);
void release(XKeySym key);
// Holds `key` until the watched region changes (or `timeout_ms`), then lets go.
bool press_until_change(XKeySym key, double timeout_ms);

// The box of the set pixels of a w x h mask, widened by `margin`; empty when
// none is set.
Rect bounding_box(const std::vector<bool> &mask, int w, int h, int margin);

// --- figures.cpp: trials and their figures --------------------------------------

struct SAMPLES {
    std::vector<double> ms;
    int missed = 0;         // presses with no reaction within WATCH_MS
    int strange = 0;        // menu presses that showed a picture not learned
    int controls = 0;       // controls watched
    int controls_moved = 0; // controls that saw a reaction
    int unprompted = 0;     // reactions seen between trials, with no press
    int slow_sends = 0;     // presses done again: sending one took over SLOW_SEND_MS
};

// Starts one trial: `key` pressed, or nothing for a control. Returns when the
// trial began; *timed is false for a press whose sending was slow, which is
// counted as such and done again, and true for every trial that counts.
double begin_trial(bool is_press, XKeySym key, std::size_t *trial, SAMPLES *s, bool *timed);
void print_figures(const char *title, const SAMPLES &s, bool tick_wait);
// The trials of one measurement, presses and controls, in a random order.
std::vector<bool> shuffled_trials(int presses, std::mt19937_64 &random);
double random_wait(std::mt19937_64 &random);

// --- menu_lag.cpp: Down at the menu -------------------------------------------------

struct MENU {
    Rect region;
    std::vector<std::size_t> entries; // the region's picture with entry i highlighted
    int entry = 0;                    // highlighted now
};

// Steps Down through the whole menu until its first picture comes round
// again: the number of entries, and the region where their highlight moves.
MENU learn_menu();
SAMPLES measure_menu(MENU *menu, int presses, std::mt19937_64 &random);
// Steps Down to `entry` and confirms it with Enter, holding it until the
// menu gives way to something else.
void choose_entry(MENU *menu, int entry);

// --- round_lag.cpp: a punch in a round ---------------------------------------------

SAMPLES measure_round(MENU *menu, int presses, XKeySym punch, std::mt19937_64 &random);

// --- processor_share.cpp ---------------------------------------------------------------

double load_average();
void measure_cpu(MENU *menu, double seconds, bool in_round);

#endif
