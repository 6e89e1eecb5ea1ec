// probe.cpp - the game under the tests' driver (tests/driver): started on
// an X server of its own, its window watched region by region, its keys
// pressed through XTEST.
#include "input_lag.h"

#include "wine.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

// The probe counts in milliseconds and the driver's watch in seconds; the wrappers below convert
// both ways. Lags are seen_ms() less a time from here, so both must come from one clock.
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

// The game, through the tests' driver: started beside its datafiles on an X
// server of its own, with a home whose sound device plays nothing (no sound
// card needed, no message box); or the Windows game, the same way under
// Wine. Ended, with its server, when the probe exits.

std::unique_ptr<Session> game;
// Works on *game, so it is declared after it: at exit it is destroyed first.
static std::unique_ptr<RegionWatch> watcher;

// Returns only with the game's window found; each failure ends the program through fail().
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
        // attach_main() is called through WineSession, while `game` holds a plain Session, so the
        // pointer is kept before ownership moves.
        WineSession *session = wine.get();
        game = std::move(wine);
        // `game` is already set here, so fail() can print what the program wrote to its standard
        // error.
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
    // "./zorvants" gives ".", and so does a bare "zorvants". "/zorvants" gives an empty string,
    // which still makes "/data.dat" below.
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

// May be called before the game exists, as the option parser does. It leaves through std::exit,
// which destroys the static `game`; an abort would skip that.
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

// A running total, so a share needs the difference of two readings.
double game_cpu_seconds()
{
    const std::optional<double> cpu = game->process.cpu_seconds();
    if (!cpu)
        fail("cannot read the game's /proc stat");
    return *cpu;
}

// The game's pictures, read through the driver's watch of one region.

void attach_view(bool poll)
{
    // Needs start_game() to have run, and must itself run before any of the wrappers below that
    // use the watcher.
    if (!game->x.connected())
        fail("cannot open the game's X display " + game->process.display());
    watcher = std::make_unique<RegionWatch>(*game, poll);
    if (!poll && !game->x.watch(game->window))
        fail("the X server has no DAMAGE (--poll reads the window without it)");
}

// Run after each watch or wait, so that a lost window ends the program instead of passing for a
// still picture or a missed press.
static void check_view()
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

// `deadline` is a moment on the now_ms() clock, not a length of time. False means that no new
// picture came by then.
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

// Both times are lengths, unlike next_picture's deadline. A timeout does not return: `what`
// completes the message, as in "the window never held still at the menu".
const Picture &wait_still(double still_ms, double timeout_ms, const char *what)
{
    const bool still = watcher->wait_still(still_ms / 1000, timeout_ms / 1000).has_value();
    check_view();
    if (!still)
        fail(std::string("the window never held still ") + what);
    return last();
}

bool catch_up(const std::function<bool(std::size_t)> &allowed)
{
    const bool all_allowed = watcher->catch_up(allowed);
    check_view();
    return all_allowed;
}

double press_send_ms = 0;

// Returns the moment after the key was sent, so a lag counted from it leaves out the sending,
// which press_send_ms keeps: 1000.0 before and 1000.3 after give 0.3. The key stays down until
// release().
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

// Any change in the watched region counts, whatever it shows. The key is let go on a timeout too,
// so it is not still held at the next press.
bool press_until_change(XKeySym key, double timeout_ms)
{
    const double start = press(key);
    Picture p;
    const bool changed = next_picture(start + timeout_ms, &p);
    release(key);
    return changed;
}


// `mask` holds w * h pixels row by row. The margin is cut off at the window's edges: in a 640 px
// wide window, marks from x = 2 to 10 with a margin of 8 give x0 = 0, x1 = 18 and a width of 19.
Rect bounding_box(const std::vector<bool> &mask, int w, int h, int margin)
{
    // The corners start inside out, so the first marked pixel sets all four, and x1 stays -1 if
    // there is none.
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (mask[std::size_t(y) * w + x]) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    // Callers test for a width of 0 to learn that nothing was marked.
    if (x1 < 0)
        return {0, 0, 0, 0};
    x0 = std::max(0, x0 - margin);
    y0 = std::max(0, y0 - margin);
    x1 = std::min(w - 1, x1 + margin);
    y1 = std::min(h - 1, y1 + margin);
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}
