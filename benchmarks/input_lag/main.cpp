// input_lag.cpp - how long the real game takes from a key press to the
// picture in its window, and how much of a processor it burns while it waits
// for one. The tests' driver (tests/driver) starts the game binary, or
// zorvants.exe under Wine, on a private Xvfb of its own, finds its window,
// presses keys through XTEST and reads the window's pixels whenever the X
// server reports them changed (DAMAGE) or, with --poll, as fast as the X
// server gives them; this file keeps the trials and their figures.
//
// Nothing of the game's drawing is assumed: the menu's pictures are learned
// by stepping through it, the fighter's by watching her stand and punch.
#include "region_watch.h"
#include "session.h"
#include "wine.h"

#include <X11/keysym.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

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

[[noreturn]] void fail(const std::string &message);

double now_ms()
{
    return now_seconds() * 1000;
}

void sleep_ms(double ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
}

std::string read_text(const std::string &path)
{
    return read_file_bytes(path);
}

// ---------------------------------------------------------------------------
// The game, through the tests' driver: started beside its datafiles on an X
// server of its own, with a home whose sound device plays nothing (no sound
// card needed, no message box); or the Windows game, the same way under
// Wine. Ended, with its server, when the probe exits.

std::unique_ptr<Session> game;
std::unique_ptr<RegionWatch> watcher;

void start_game(const OPTIONS &o)
{
    if (!o.wine_folder.empty()) {
        const std::string exe = o.wine_folder + "/" + o.wine_exe;
        if (access(exe.c_str(), R_OK) != 0)
            fail("no " + o.wine_exe + " in " + o.wine_folder + " (--wine FOLDER)");
        const char *prefix = std::getenv("WINEPREFIX");
        if (!prefix || !*prefix)
            fail("--wine needs WINEPREFIX, a Wine prefix made beforehand");
        auto wine = std::make_unique<WineSession>(
            WineSetup{o.wine_folder, o.wine_exe, o.wine_arguments, prefix},
            WindowMatch{o.wine_exe, ""}, 640, 480);
        WineSession *session = wine.get();
        game = std::move(wine);
        if (!game->process.start_error().empty())
            fail(game->process.start_error());
        // A new prefix's first program starts Wine's services first.
        if (!session->attach_main(60))
            fail(game->process.running() ? "no 640x480 window of " + o.wine_exe + " within 60 s"
                                         : "wine ended before the game opened its window");
        return;
    }
    if (access(o.game.c_str(), X_OK) != 0)
        fail("no game binary at " + o.game + " (--game PATH)");
    const std::size_t slash = o.game.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : o.game.substr(0, slash);
    ProgramSetup setup;
    setup.command = {o.game};
    for (const char *name : {"data.dat", "vexia.dat", "quillane.dat"})
        setup.links.emplace_back(name, dir + "/" + name);
    game = std::make_unique<Session>(setup);
    if (!game->process.start_error().empty())
        fail(game->process.start_error());
    if (!game->attach({"allegro", ""}, 30))
        fail(game->process.running() ? "no game window within 30 s"
                                     : "the game ended before it opened its window");
}

[[noreturn]] void fail(const std::string &message)
{
    std::fprintf(stderr, "zorvants_input_lag: %s\n", message.c_str());
    if (game) {
        const std::string err = game->process.stderr_text();
        if (!err.empty())
            std::fprintf(stderr, "the game's standard error:\n%s", err.c_str());
    }
    std::exit(1);
}

// Processor time the game has used, all its threads, in seconds.
double game_cpu_seconds()
{
    const std::optional<double> cpu = game->process.cpu_seconds();
    if (!cpu)
        fail("cannot read the game's /proc stat");
    return *cpu;
}

// ---------------------------------------------------------------------------
// The game's pictures, read through the driver's watch of one region.

void attach_view(bool poll)
{
    if (!game->x.connected())
        fail("cannot open the game's X display " + game->process.display());
    watcher = std::make_unique<RegionWatch>(*game, poll);
    if (!poll && !game->x.watch(game->window))
        fail("the X server has no DAMAGE (--poll reads the window without it)");
}

void check_view()
{
    if (watcher->lost())
        fail(game->process.running() ? "cannot read the game's window" : "the game ended");
}

Rect whole_window()
{
    const Rect size = game->x.window_size(game->window);
    if (size.w <= 0)
        fail("the game's window is gone");
    return {0, 0, size.w, size.h};
}

const Picture &last()
{
    return watcher->last();
}

void watch(const Rect &r)
{
    watcher->watch(r);
    check_view();
}

// The next picture of the watched region unlike the last one, or false at
// `deadline` (ms). Its time is when the change was known: the damage
// report, or the poll that saw it.
bool next_picture(double deadline, Picture *out)
{
    const bool changed = watcher->next(deadline / 1000, out);
    check_view();
    return changed;
}

double seen_ms(const Picture &p)
{
    return p.seen * 1000;
}

// Waits until the watched region has shown one picture for `still_ms`.
const Picture &wait_still(double still_ms, double timeout_ms, const char *what)
{
    const bool still = watcher->wait_still(still_ms / 1000, timeout_ms / 1000).has_value();
    check_view();
    if (!still)
        fail(std::string("the window never held still ") + what);
    return last();
}

// Reads what changed while nothing was watching; false when the region
// showed a picture outside `allowed` meanwhile.
bool catch_up(const std::function<bool(std::size_t)> &allowed)
{
    const bool all_allowed = watcher->catch_up(allowed);
    check_view();
    return all_allowed;
}

// A press is timed once the X server has taken it. Sending it takes a tenth
// of a millisecond; when it took longer the probe lost the processor around
// it, its time is uncertain, and the trial is done again.
constexpr double SLOW_SEND_MS = 2.0;
double press_send_ms = 0;

double press(XKeySym key)
{
    const double before = now_ms();
    game->x.key_down(key);
    const double sent = now_ms();
    press_send_ms = sent - before;
    return sent;
}

void release(XKeySym key)
{
    game->x.key_up(key);
}

// Holds `key` until the watched region changes (or `timeout_ms`), then lets go.
bool press_until_change(XKeySym key, double timeout_ms)
{
    const double start = press(key);
    Picture p;
    const bool changed = next_picture(start + timeout_ms, &p);
    release(key);
    return changed;
}

// ---------------------------------------------------------------------------
// Figures.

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
double begin_trial(bool is_press, XKeySym key, std::size_t *trial, SAMPLES *s, bool *timed)
{
    const double start = is_press ? press(key) : now_ms();
    *timed = !is_press || press_send_ms <= SLOW_SEND_MS;
    if (*timed)
        (*trial)++;
    else
        s->slow_sends++;
    return start;
}

double percentile(const std::vector<double> &sorted, double share)
{
    const std::size_t rank = std::size_t(std::ceil(share * double(sorted.size())));
    return sorted[std::min(sorted.size() - 1, rank ? rank - 1 : 0)];
}

void print_figures(const char *title, const SAMPLES &s, bool tick_wait)
{
    std::printf("\n%s\n", title);
    std::printf("  %zu presses, %d missed (nothing within %.0f ms)", s.ms.size(), s.missed, WATCH_MS);
    if (s.strange)
        std::printf(", %d showed a picture never seen in learning", s.strange);
    std::printf("; %d controls (no press), %d showed a reaction", s.controls, s.controls_moved);
    if (s.unprompted)
        std::printf("; %d reactions between trials, unpressed", s.unprompted);
    if (s.slow_sends)
        std::printf("; done again, sending took over %.0f ms (a busy machine): %d",
                    SLOW_SEND_MS, s.slow_sends);
    std::printf("\n");
    if (s.ms.empty())
        return;
    std::vector<double> sorted = s.ms;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (double v : sorted)
        sum += v;
    const double mean = sum / double(sorted.size());
    const std::array<double, 6> figures = {sorted.front(),           percentile(sorted, 0.5),
                                           mean,                     percentile(sorted, 0.95),
                                           percentile(sorted, 0.99), sorted.back()};
    std::printf("  %-8s %8s %8s %8s %8s %8s %8s\n", "", "min", "median", "mean", "p95", "p99",
                "max");
    std::printf("  %-8s", "ms");
    for (double f : figures)
        std::printf(" %8.1f", f);
    std::printf("\n  %-8s", "frames");
    for (double f : figures)
        std::printf(" %8.2f", f / FRAME_MS);
    std::printf("\n");

    std::vector<int> buckets;
    for (double v : sorted) {
        const std::size_t b = std::size_t(v / FRAME_MS);
        if (buckets.size() <= b)
            buckets.resize(b + 1, 0);
        buckets[b]++;
    }
    const std::size_t modal = std::size_t(std::max_element(buckets.begin(), buckets.end()) - buckets.begin());
    std::printf("  one-frame buckets:");
    for (std::size_t b = 0; b < buckets.size(); b++)
        if (buckets[b])
            std::printf(" %.1f-%.1f ms %.0f%%;", b * FRAME_MS, (b + 1) * FRAME_MS,
                        100.0 * buckets[b] / double(sorted.size()));
    std::printf("\n  modal bucket %.1f-%.1f ms: %.0f%% of presses\n", modal * FRAME_MS,
                (modal + 1) * FRAME_MS, 100.0 * buckets[modal] / double(sorted.size()));
    if (tick_wait)
        std::printf("  of the mean, the wait for the next 60 Hz logic tick: %.1f ms (%.2f frames),"
                    " which no loop can remove; the rest: %+.1f ms\n",
                    FRAME_MS / 2, 0.5, std::fabs(mean - FRAME_MS / 2) < 0.05 ? 0.0 : mean - FRAME_MS / 2);
}

// The trials of one measurement, presses and controls, in a random order.
std::vector<bool> shuffled_trials(int presses, std::mt19937_64 &random)
{
    std::vector<bool> trials(std::size_t(presses) * 2, false);
    std::fill(trials.begin(), trials.begin() + presses, true);
    std::shuffle(trials.begin(), trials.end(), random);
    return trials;
}

double random_wait(std::mt19937_64 &random)
{
    return std::uniform_real_distribution<double>(0.0, RANDOM_WAIT_MS)(random);
}

// ---------------------------------------------------------------------------
// The menu.

struct MENU {
    Rect region;
    std::vector<std::size_t> entries; // the region's picture with entry i highlighted
    int entry = 0;                    // highlighted now
};

Rect bounding_box(const std::vector<bool> &mask, int w, int h, int margin)
{
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (mask[std::size_t(y) * w + x]) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    if (x1 < 0)
        return {0, 0, 0, 0};
    x0 = std::max(0, x0 - margin);
    y0 = std::max(0, y0 - margin);
    x1 = std::min(w - 1, x1 + margin);
    y1 = std::min(h - 1, y1 + margin);
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// Steps Down through the whole menu until its first picture comes round
// again: the number of entries, and the region where their highlight moves.
MENU learn_menu()
{
    const Rect all = whole_window();
    watch(all);
    std::vector<Picture> pictures = {wait_still(1000, 30000, "at the menu")};
    for (;;) {
        if (!press_until_change(XK_Down, 2000))
            fail("Down did not change the menu");
        const Picture p = wait_still(300, 5000, "after Down in the menu");
        if (p.image.px == pictures.front().image.px)
            break;
        pictures.push_back(p);
        if (pictures.size() > 16)
            fail("the menu did not come round to its first entry");
    }
    std::vector<bool> moved(std::size_t(all.w) * all.h, false);
    for (const Picture &p : pictures)
        for (std::size_t i = 0; i < moved.size(); i++)
            moved[i] = moved[i] || p.image.px[i] != pictures.front().image.px[i];
    MENU menu;
    menu.region = bounding_box(moved, all.w, all.h, 0);
    if (menu.region.w == 0 || pictures.size() < 2)
        fail("the menu shows no highlight that moves");
    watch(menu.region);
    for (std::size_t i = 0; i < pictures.size(); i++) {
        // Read each entry's picture of the region off the whole window.
        Image cut;
        cut.w = menu.region.w;
        cut.h = menu.region.h;
        for (int y = 0; y < menu.region.h; y++)
            for (int x = 0; x < menu.region.w; x++)
                cut.px.push_back(pictures[i].image.pixel(menu.region.x + x, menu.region.y + y));
        menu.entries.push_back(picture_hash(cut));
    }
    if (last().hash != menu.entries[0])
        fail("the menu is not back on its first entry");
    return menu;
}

int entry_shown(const MENU &menu, std::size_t hash)
{
    for (std::size_t i = 0; i < menu.entries.size(); i++)
        if (menu.entries[i] == hash)
            return int(i);
    return -1;
}

SAMPLES measure_menu(MENU *menu, int presses, std::mt19937_64 &random)
{
    SAMPLES s;
    watch(menu->region);
    const std::vector<bool> trials = shuffled_trials(presses, random);
    for (std::size_t trial = 0; trial < trials.size();) {
        const bool is_press = trials[trial];
        wait_still(100, 5000, "at the menu");
        if (entry_shown(*menu, last().hash) != menu->entry)
            fail("the menu shows an entry it should not");
        sleep_ms(random_wait(random));
        if (!catch_up([&](std::size_t hash) { return entry_shown(*menu, hash) == menu->entry; }))
            fail("the menu changed with no key pressed");
        const int next = (menu->entry + 1) % int(menu->entries.size());
        bool timed = false;
        const double start = begin_trial(is_press, XK_Down, &trial, &s, &timed);
        const double end = start + WATCH_MS;
        Picture p;
        bool reacted = false;
        while (next_picture(end, &p)) {
            const int shown = entry_shown(*menu, p.hash);
            if (is_press && shown == next) {
                if (timed)
                    s.ms.push_back(seen_ms(p) - start);
                reacted = true;
                break;
            }
            if (!is_press) {
                s.controls_moved++;
                break;
            }
            s.strange++;
        }
        if (is_press) {
            release(XK_Down);
            if (!reacted && timed)
                s.missed++;
            menu->entry = next;
        } else {
            s.controls++;
        }
        // A missed press may still move the highlight, late: a starved game
        // must not answer it during the next trial.
        wait_still(reacted || !is_press ? 100 : 1000, 5000, "after a press in the menu");
        const int shown = entry_shown(*menu, last().hash);
        if (shown < 0)
            fail("the menu shows a picture never seen in learning");
        menu->entry = shown;
    }
    return s;
}

// Steps Down to `entry` and confirms it with Enter, holding it until the
// menu gives way to something else.
void choose_entry(MENU *menu, int entry)
{
    watch(menu->region);
    while (menu->entry != entry) {
        if (!press_until_change(XK_Down, 2000))
            fail("Down did not move the menu");
        wait_still(100, 5000, "after Down in the menu");
        menu->entry = entry_shown(*menu, last().hash);
        if (menu->entry < 0)
            fail("the menu shows a picture never seen in learning");
    }
    if (!press_until_change(XK_Return, 5000))
        fail("Enter did not leave the menu");
}

// ---------------------------------------------------------------------------
// The round: Vexia standing, then punching.

struct FIGHTER_VIEW {
    Rect region;
    std::unordered_set<std::size_t> idle; // every picture of her standing still
    double round_start = 0;
};

// Every picture of the region over a few seconds without a key, until none
// new has come for a while: what standing still looks like.
std::unordered_set<std::size_t> learn_idle(const Rect &region)
{
    watch(region);
    std::unordered_set<std::size_t> idle = {last().hash};
    const double start = now_ms();
    double newest = start;
    Picture p;
    while (now_ms() < start + 12000 && (now_ms() < start + 3000 || now_ms() < newest + 1500)) {
        if (next_picture(now_ms() + 100, &p) && idle.insert(p.hash).second)
            newest = seen_ms(p);
    }
    return idle;
}

// The pixels that change when Vexia punches and never while everyone stands:
// those that change within WATCH_MS of the press in each of a few punches (a
// clock second that happens to turn during one drops out). The fighter's
// region is their box, with a margin.
Rect learn_fighter_region(XKeySym punch)
{
    const Rect all = whole_window();
    watch(all);
    // What changes while nobody presses anything.
    std::vector<bool> varies(std::size_t(all.w) * all.h, false);
    const Picture still = last();
    Picture p;
    const double end = now_ms() + 3000;
    while (next_picture(end, &p))
        for (std::size_t i = 0; i < varies.size(); i++)
            varies[i] = varies[i] || p.image.px[i] != still.image.px[i];

    std::vector<bool> punched(varies.size(), true);
    for (int trial = 0; trial < 3; trial++) {
        sleep_ms(1000);
        watch(all);
        const Picture before = last();
        const double start = press(punch);
        std::vector<bool> changed(varies.size(), false);
        bool found = false;
        while (next_picture(start + WATCH_MS, &p))
            for (std::size_t i = 0; i < varies.size(); i++)
                if (p.image.px[i] != before.image.px[i] && !varies[i])
                    changed[i] = found = true;
        release(punch);
        if (!found)
            fail("a punch changed nothing in the window");
        for (std::size_t i = 0; i < varies.size(); i++)
            punched[i] = punched[i] && changed[i];
    }
    const Rect region = bounding_box(punched, all.w, all.h, 8);
    if (region.w == 0)
        fail("found no pixels that every punch changes");
    sleep_ms(1000);
    return region;
}

// A round of "[ 2 Players ]" from the menu (on its first entry); one
// punch first, so that her shout is already on the screen when her standing
// pictures are learned.
void start_round(MENU *menu, FIGHTER_VIEW *view, XKeySym punch, bool learn_region)
{
    choose_entry(menu, 0);
    view->round_start = now_ms();
    sleep_ms(1500);
    press(punch);
    sleep_ms(100);
    release(punch);
    sleep_ms(1500);
    if (learn_region)
        view->region = learn_fighter_region(punch);
    view->idle = learn_idle(view->region);
    if (learn_region)
        std::printf("round: Vexia watched in %dx%d px at (%d, %d), %zu pictures of her standing\n",
                    view->region.w, view->region.h, view->region.x, view->region.y,
                    view->idle.size());
}

// Escape, and back at the menu's first entry.
void leave_round(MENU *menu)
{
    press(XK_Escape);
    sleep_ms(100);
    release(XK_Escape);
    watch(menu->region);
    const double end = now_ms() + 15000;
    Picture p;
    while (last().hash != menu->entries[0])
        if (!next_picture(end, &p))
            fail("Escape did not lead back to the menu");
    menu->entry = 0;
}

// Waits until the region has shown only standing pictures for `calm_ms`.
void wait_idle(const FIGHTER_VIEW &view, double calm_ms)
{
    const double give_up = now_ms() + 10000;
    double calm_since = view.idle.count(last().hash) ? now_ms() : -1;
    for (;;) {
        const double now = now_ms();
        if (calm_since >= 0 && now >= calm_since + calm_ms)
            return;
        if (now >= give_up)
            fail("Vexia did not come back to standing still");
        Picture p;
        if (next_picture(calm_since >= 0 ? std::min(calm_since + calm_ms, give_up) : give_up, &p)) {
            if (!view.idle.count(p.hash))
                calm_since = -1;
            else if (calm_since < 0)
                calm_since = seen_ms(p);
        }
    }
}

SAMPLES measure_round(MENU *menu, int presses, XKeySym punch, std::mt19937_64 &random)
{
    SAMPLES s;
    FIGHTER_VIEW view;
    start_round(menu, &view, punch, true);
    const std::vector<bool> trials = shuffled_trials(presses, random);
    for (std::size_t trial = 0; trial < trials.size();) {
        const bool is_press = trials[trial];
        if (now_ms() > view.round_start + ROUND_BUDGET_MS) {
            leave_round(menu);
            start_round(menu, &view, punch, false);
        }
        watch(view.region);
        wait_idle(view, 300);
        sleep_ms(random_wait(random));
        if (!catch_up([&](std::size_t hash) { return view.idle.count(hash) > 0; })) {
            // She showed a picture never seen standing, unpressed: wait for
            // calm again, and count it, as a control would.
            if (++s.unprompted > 50)
                fail("Vexia keeps showing pictures never seen while she stood");
            continue;
        }
        bool timed = false;
        const double start = begin_trial(is_press, punch, &trial, &s, &timed);
        const double end = start + WATCH_MS;
        Picture p;
        bool reacted = false;
        while (!reacted && next_picture(end, &p))
            reacted = !view.idle.count(p.hash);
        if (is_press) {
            release(punch);
            if (!timed)
                continue;
            if (reacted)
                s.ms.push_back(seen_ms(p) - start);
            else
                s.missed++;
        } else {
            s.controls++;
            if (reacted)
                s.controls_moved++;
        }
    }
    leave_round(menu);
    return s;
}

// ---------------------------------------------------------------------------
// Processor share.

double load_average()
{
    double load = 0;
    std::istringstream(read_text("/proc/loadavg")) >> load;
    return load;
}

double share_over(double seconds)
{
    const double cpu = game_cpu_seconds();
    const double start = now_ms();
    sleep_ms(seconds * 1000);
    return 100.0 * (game_cpu_seconds() - cpu) / ((now_ms() - start) / 1000);
}

void measure_cpu(MENU *menu, double seconds, bool in_round)
{
    sleep_ms(1000);
    const double at_menu = share_over(seconds);
    std::printf("The game's processor share over %.0f s, %% of one core (target <= 10 %%):\n",
                seconds);
    std::printf("  %-44s %6.1f %%   %s\n", "at the menu", at_menu,
                at_menu <= 10 ? "met" : "MISSED");
    if (in_round) {
        choose_entry(menu, 3);
        sleep_ms(1000);
        const double round = share_over(seconds);
        std::printf("  %-44s %6.1f %%   %s\n", "in a round, the computer against itself", round,
                    round <= 10 ? "met" : "MISSED");
    }
    std::printf("  (load average %.2f: on a busy machine a spinning game gets less than it asks)\n",
                load_average());
}

// ---------------------------------------------------------------------------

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
