// harness.h - drives the real game binary on an X server the way a player
// would: starts it in a private working directory and home, finds its window,
// presses keys through XTEST, reads the window's pixels and dismisses its
// message boxes. What the pixels should be comes from the game's own data.dat,
// loaded headless in the test process and drawn with the same library.
#ifndef E2E_HARNESS_H
#define E2E_HARNESS_H

#include <allegro.h>
#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// ---------------------------------------------------------------------------
// The game process.

// What the game finds as its sound device.
enum class SoundDevice {
    capture, // a working device whose mixed output goes to a file
    silent,  // a working device that plays nothing
    none,    // no device at all: the library finds no digital driver
};

struct GameSetup {
    // Datafiles linked into the working directory from the build.
    std::vector<std::string> datafiles = {"data.dat", "vexia.dat", "quillane.dat"};
    SoundDevice sound = SoundDevice::silent;
    // Files written into the working directory before the game starts, by
    // name: their content.
    std::vector<std::pair<std::string, std::string>> files;
    // Runs before the game starts, given its working directory, for what
    // `files` cannot say (a directory in a file's place, a file's mode).
    std::function<void(const std::string &work_dir)> prepare;
    // Runs the game as this user and group id instead of the test's own, so
    // that file modes hold when the tests run as root; -1 for the test's.
    int run_as = -1;
    // Unset DISPLAY for the game.
    bool no_display = false;
};

// The bytes of a file, empty when it cannot be read.
std::string read_file_bytes(const std::string &path);

// One run of the game binary. The destructor kills whatever is left of it
// (the game and the message box it may have started) and removes its
// directories.
class GameProcess {
public:
    explicit GameProcess(const GameSetup &setup);
    ~GameProcess();
    GameProcess(const GameProcess &) = delete;
    GameProcess &operator=(const GameProcess &) = delete;

    pid_t pid() const { return pid_; }
    // The game's working directory, where extra files can be placed before
    // anything reads them.
    const std::string &work_dir() const { return work_; }
    // Where the capturing sound device writes its raw output.
    std::string sound_file() const;
    std::string stderr_text() const;

    bool running();
    // Exit status once the game has ended (128 + signal when killed), or
    // nothing when it is still running after `seconds`.
    std::optional<int> wait_exit(double seconds);

    // Text of the message box the game is showing, read from the command line
    // of its message program; nothing when no box is up.
    std::optional<std::string> message_text();

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::string root_, work_, home_;
};

// Path of a file in the build (the game's datafiles live beside the binary).
std::string build_file(const std::string &name);

// ---------------------------------------------------------------------------
// Timing.

void sleep_seconds(double seconds);
double now_seconds();
// Polls `done` every `step` seconds until it is true or `seconds` pass.
bool wait_until(const std::function<bool()> &done, double seconds, double step = 0.05);

// ---------------------------------------------------------------------------
// The X server. Xlib's headers stay out of this one: their macros (None,
// Bool, Status) break GoogleTest's. Keys are X keysyms (<X11/keysym.h>).

struct _XDisplay;
using XWindow = unsigned long;
using XKeySym = unsigned long;

struct Rgb {
    unsigned char r, g, b;
};
bool operator==(const Rgb &a, const Rgb &b);

struct Image {
    int w = 0, h = 0;
    std::vector<Rgb> px;
    const Rgb &at(int x, int y) const { return px[y * w + x]; }
};

// One connection per test; closes on destruction.
class XSession {
public:
    XSession();
    ~XSession();
    XSession(const XSession &) = delete;
    XSession &operator=(const XSession &) = delete;
    _XDisplay *display() const { return dpy_; }

    // Top-level windows whose WM_CLASS class or instance is `wm_class`
    // (case-insensitive) and that are mapped.
    std::vector<XWindow> find_windows(const char *wm_class);
    bool window_alive(XWindow w);
    void focus(XWindow w);
    // Holds each key of `keys` down together for `seconds`, then lets go and
    // waits a moment so the game sees the release.
    void hold_keys(const std::vector<XKeySym> &keys, double seconds);
    void tap(XKeySym key) { hold_keys({key}, 0.2); }
    // Key down / up without waiting, for keys held across other work.
    void key_down(XKeySym key);
    void key_up(XKeySym key);
    // The window's pixels, or an empty image when it cannot be read.
    Image capture(XWindow w);

private:
    _XDisplay *dpy_ = nullptr;
    // Keys still down, let go when the session ends so that a test that
    // failed half-way leaves no key held for the next.
    std::vector<XKeySym> held_;
};

// ---------------------------------------------------------------------------
// What the game's pictures should be, from its data.dat.

struct GameArt {
    PALETTE palette;
    FONT *font = nullptr;
    int title_height = 0;
    // The round background stretched over a 640x480 frame, as every round
    // frame starts.
    BITMAP *round_backdrop = nullptr;
    // The menu's flat background.
    BITMAP *menu_backdrop = nullptr;
    DATAFILE *data = nullptr;
};

// Loaded once per test program from the build's data.dat; null when the
// datafile cannot be read.
const GameArt *game_art();

// The screen colour of palette index `index`.
Rgb palette_rgb(const GameArt &art, int index);
// A window pixel shows palette index `index` (within conversion rounding).
bool shows(const GameArt &art, const Rgb &pixel, int index);

enum class Align { left, centre, right };

// Draws `text` in `colour` over a copy of `backdrop` the way the game's text
// calls do, and counts the pixels of the text's box that differ on `img`.
// -1 when the box leaves the image.
int text_mismatch(const Image &img, const GameArt &art, BITMAP *backdrop, const std::string &text,
                  int x, int y, Align align, int colour);

// The menu as read off the screen.
struct MenuView {
    int selected = -1;
    int volume = -1;
};
// Every entry must be drawn exactly, one in the selected colour and the rest
// in the normal one; otherwise nothing.
std::optional<MenuView> read_menu(const Image &img, const GameArt &art);

// The round clock, if the screen shows one that matches exactly.
std::optional<int> read_clock(const Image &img, const GameArt &art);
// The health shown by a bar (0 first fighter, left; 1 second, right), if the
// bar matches its drawing for some health exactly.
std::optional<int> read_health(const Image &img, const GameArt &art, int side);
// Pixels inside `x0..x1`, `y0..y1` that differ from the round backdrop.
int changed_pixels(const Image &img, const GameArt &art, int x0, int y0, int x1, int y1);

// Writes a window image as PNG through the game palette: into the build's
// screenshot folder always, and into docs/images of the source tree as well
// when ZORVANTS_WRITE_SCREENSHOTS=1.
bool save_screenshot(const Image &img, const GameArt &art, const std::string &name);

// ---------------------------------------------------------------------------
// Playing.

// Window of the game and the X connection it is driven through.
struct Player {
    XSession &x;
    GameProcess &game;
    XWindow window = 0;
};

// Waits for the game's window and focuses it. The game's windows carry no
// process id, so the display must hold only this one: the tests take turns
// on the X server (the zorvants_x_display resource lock).
bool attach(Player &p, double seconds);
// Captures until `check` accepts a picture or `seconds` pass; returns the last
// picture either way in `*last` when given.
bool wait_for_screen(Player &p, const std::function<bool(const Image &)> &check, double seconds,
                     Image *last = nullptr);
std::optional<MenuView> wait_for_menu(Player &p, double seconds, Image *last = nullptr);
// Waits for a round's picture, one whose clock reads back exactly, and
// returns that clock; the picture goes to `*first` when given.
std::optional<int> wait_for_round(Player &p, double seconds, Image *first = nullptr);
// Moves the menu selection to `entry` with Up/Down, checking each step.
bool select_entry(Player &p, int entry);
// Waits for a message box of the game and presses Return on it, as a player
// would. Returns the box's text, or nothing when no box came or it stayed.
std::optional<std::string> dismiss_message(Player &p, double seconds);
// Leaves the menu through "[ Exit ]" as a player would and checks that the
// game ends within `seconds`, with status 0 and no report of its sanitizers.
// A fatal failure returns from here only: where more follows, call it inside
// ASSERT_NO_FATAL_FAILURE.
void leave_through_exit(Player &p, double seconds = 15);
// Waits up to `seconds` for the message box of a fatal failure, checks it
// says `text`, dismisses it and checks that the game then ends with status 1
// and no report of its sanitizers. Fatal failures as above.
void expect_fatal_box(Player &p, const std::string &text, double seconds = 20);

// ---------------------------------------------------------------------------
// The game's standard error holds no report of the sanitizers it is built
// with (memory errors, leaks, undefined behaviour).
void expect_no_sanitizer_report(const GameProcess &game);

// Base of the tests that play the game: they need an X server (skipped
// without DISPLAY) and the game's datafiles in the build.
class GameTest : public ::testing::Test {
protected:
    void SetUp() override;
    const GameArt *art = nullptr;
};

#endif
