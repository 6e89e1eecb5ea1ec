// harness.cpp - see harness.h.
#include "harness.h"

#include "menu.h"

#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

namespace {

// Allegro's digital driver reads its rate and sample size from here; 8-bit
// samples at the stream's own rate keep each stream value visible in the
// captured output.
constexpr const char *ALLEGRO_CONFIG = "[sound]\nsound_freq = 11025\nsound_bits = 8\n";

// A busy machine may take long to start a game built with the sanitizers,
// or to show what a key asked for.
constexpr double STEP_SECONDS = 15;
// Up and Down move the menu once a press: the game moves when it finds the
// key down in a pass, having found it up in the pass before. A game whose
// input lags behind its frames (Wine's, on a busy machine) can take the
// release before a press and the press in one pass, and then not move, the
// key being down in both passes it saw: a press that goes unanswered for this
// many redraws is let go and made again.
constexpr int UNANSWERED_PRESS_REDRAWS = 30;

// An ending game built with the sanitizers first walks its heap for leaks,
// which a loaded machine can stretch well past a step.
constexpr double ENDING_SECONDS = 60;

std::string env_or(const char *name, const char *fallback)
{
    const char *value = std::getenv(name);
    return (value && *value) ? value : fallback;
}

std::string with_option(const char *variable, const std::string &option)
{
    const std::string value = env_or(variable, "");
    return value + (value.empty() ? "" : ":") + option;
}

ProgramSetup game_program(const GameSetup &setup)
{
    ProgramSetup program;
    // Another build of the game (an installed or modified one) can be put to
    // the same tests.
    program.command = {env_or("ZORVANTS_E2E_GAME", ZORVANTS_GAME)};
    for (const std::string &name : setup.datafiles)
        program.links.emplace_back(name, build_file(name));
    program.files = setup.files;
    program.prepare = setup.prepare;
    program.home_files = {{".allegrorc", ALLEGRO_CONFIG}};
    program.environment = {
        {"ASAN_OPTIONS", with_option("ASAN_OPTIONS", "fast_unwind_on_malloc=0")},
        {"LSAN_OPTIONS", with_option("LSAN_OPTIONS", std::string("suppressions=") +
                                                         ZORVANTS_LSAN_SUPPRESSIONS +
                                                         ":print_suppressions=0")}};
    for (const NamedText &change : setup.environment) {
        auto same = std::find_if(program.environment.begin(), program.environment.end(),
                                 [&](const NamedText &e) { return e.first == change.first; });
        if (same != program.environment.end())
            same->second = change.second;
        else
            program.environment.push_back(change);
    }
    program.unset = {"ALLEGRO", "ALSA_CONFIG_PATH"};
    program.sound = setup.sound;
    program.x_server = !setup.no_display;
    program.run_as = setup.run_as;
    return program;
}

} // namespace

std::string build_file(const std::string &name)
{
    return std::string(ZORVANTS_GAME_DIR) + "/" + name;
}

Player::Player(const GameSetup &setup) : Session(game_program(setup))
{
}

// ---------------------------------------------------------------------------
// Playing.

bool attach(Player &p, double seconds)
{
    return p.attach({"allegro", ""}, seconds);
}

::testing::AssertionResult reach_menu(Player &p)
{
    if (!p.process.start_error().empty())
        return ::testing::AssertionFailure() << p.process.start_error();
    if (!attach(p))
        return ::testing::AssertionFailure()
               << "no game window; stderr: " << p.process.stderr_text();
    const std::optional<MenuView> view = wait_for_menu(p, 2 * STEP_SECONDS);
    if (!view)
        return ::testing::AssertionFailure() << "no menu; stderr: " << p.process.stderr_text();
    if (view->selected != 0)
        return ::testing::AssertionFailure()
               << "the menu opens on entry " << view->selected << ", not \"[ 2 Players ]\"";
    return ::testing::AssertionSuccess();
}

PictureCheck menu_shows(int selected, int volume)
{
    return [selected, volume](const Image &img) {
        const std::optional<MenuView> view = read_menu(img, *game_art());
        return view && view->selected == selected && (volume < 0 || view->volume == volume);
    };
}

std::optional<MenuView> wait_for_menu(Session &p, double seconds, Image *last)
{
    std::optional<MenuView> view;
    p.wait_for_picture([&](const Image &img) { return (view = read_menu(img, *game_art())).has_value(); },
                       seconds, last);
    return view;
}

std::optional<MenuView> press_in_menu(Session &p, XKeySym key, int selected, int volume)
{
    const PictureCheck shows = menu_shows(selected, volume);
    const Deadline deadline(STEP_SECONDS);
    std::optional<Image> img;
    // Shows the menu answered, or has been redrawn `redraws` more times.
    auto answer_within = [&](int redraws) {
        const long until = p.x.redraws() + redraws;
        p.wait_for_picture(
            [&](const Image &i) {
                if (shows(i))
                    img = i;
                return img || p.x.redraws() >= until;
            },
            deadline.left());
    };
    for (int gap = Session::KEY_REDRAWS; !img && !deadline.passed(); gap *= 2) {
        p.key_down(key);
        answer_within(UNANSWERED_PRESS_REDRAWS);
        p.key_up(key);
        // A late answer still counts; a lost press is pressed again after a
        // longer gap, as a player would.
        if (!img)
            answer_within(gap);
    }
    if (!img)
        return std::nullopt;
    return read_menu(*img, *game_art());
}

bool select_entry(Session &p, int entry)
{
    for (int step = 0; step <= NUM_MENU_ENTRIES; step++) {
        const std::optional<MenuView> view = wait_for_menu(p, STEP_SECONDS);
        if (!view)
            return false;
        if (view->selected == entry)
            return true;
        const bool down = (entry - view->selected + NUM_MENU_ENTRIES) % NUM_MENU_ENTRIES <=
                          NUM_MENU_ENTRIES / 2;
        const int next = (view->selected + (down ? 1 : NUM_MENU_ENTRIES - 1)) % NUM_MENU_ENTRIES;
        if (!press_in_menu(p, down ? XK_Down : XK_Up, next))
            return false;
    }
    return false;
}

std::optional<int> wait_for_round(Session &p, double seconds, Image *first)
{
    std::optional<int> clock;
    p.wait_for_picture([&](const Image &img) { return (clock = read_clock(img, *game_art())).has_value(); },
                       seconds, first);
    return clock;
}

std::optional<Image> start_round(Session &p, int entry)
{
    if (!select_entry(p, entry))
        return std::nullopt;
    return p.press_until(
        {XK_Return}, [](const Image &img) { return read_clock(img, *game_art()).has_value(); },
        STEP_SECONDS);
}

::testing::AssertionResult fresh_round(const Image &img)
{
    const GameArt &art = *game_art();
    const std::optional<int> clock = read_clock(img, art);
    const std::optional<int> first = read_health(img, art, 0);
    const std::optional<int> second = read_health(img, art, 1);
    if (clock == 60 && first == 100 && second == 100)
        return ::testing::AssertionSuccess();
    auto shown = [](const std::optional<int> &value) {
        return value ? std::to_string(*value) : std::string("unreadable");
    };
    return ::testing::AssertionFailure() << "a round's first picture shows the clock at "
                                         << shown(clock) << " and the bars at " << shown(first)
                                         << " and " << shown(second) << ", not 60, 100 and 100";
}

FightStart start_fight(Session &p, double seconds)
{
    FightStart outcome = FightStart::nothing;
    long read_at = -1;
    p.key_down(XK_Return);
    // A box stops the game's drawing, so it is looked for on every change
    // the X server reports, and the window read only when it was redrawn.
    p.wait_until(
        [&] {
            if (!p.message_boxes().empty())
                outcome = FightStart::box;
            else if (read_at != p.x.redraws() &&
                     read_clock(p.x.capture(p.window), *game_art()).has_value())
                outcome = FightStart::round;
            read_at = p.x.redraws();
            return outcome != FightStart::nothing;
        },
        seconds);
    p.key_up(XK_Return);
    return outcome;
}

std::optional<MenuView> leave_round(Session &p, double seconds)
{
    const std::optional<Image> img = p.press_until(
        {XK_Escape}, [](const Image &i) { return read_menu(i, *game_art()).has_value(); }, seconds);
    if (!img)
        return std::nullopt;
    return read_menu(*img, *game_art());
}

std::optional<std::string> dismiss_message(Session &p, double seconds)
{
    const XWindow box = p.wait_for_message_box(seconds);
    if (!box)
        return std::nullopt;
    const std::string text = p.message_text(box);
    if (!p.dismiss(box))
        return std::nullopt;
    return text;
}

void leave_through_exit(Session &p, double seconds)
{
    ASSERT_TRUE(select_entry(p, MENU_EXIT)) << "no menu to leave from";
    p.key_down(XK_Return);
    const std::optional<int> status = p.process.wait_exit(seconds);
    p.key_up(XK_Return);
    ASSERT_TRUE(status) << "the game did not end after Exit";
    EXPECT_EQ(*status, 0) << p.process.stderr_text();
    expect_no_sanitizer_report(p.process);
}

void expect_fatal_box(Session &p, const std::string &text, double seconds)
{
    const std::optional<std::string> shown = dismiss_message(p, seconds);
    ASSERT_TRUE(shown) << "no message box; stderr: " << p.process.stderr_text();
    EXPECT_EQ(*shown, text);
    const std::optional<int> status = p.process.wait_exit(ENDING_SECONDS);
    ASSERT_TRUE(status) << "the game did not end after the box";
    EXPECT_EQ(*status, 1);
    expect_no_sanitizer_report(p.process);
}

void play_side_by_side(int count, int at_once, const std::function<void(int)> &play)
{
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < std::min(count, at_once); t++)
        threads.emplace_back([&] {
            for (int i = next++; i < count; i = next++)
                play(i);
        });
    for (std::thread &thread : threads)
        thread.join();
}

void expect_no_sanitizer_report(const Program &game)
{
    const std::string errors = game.stderr_text();
    for (const char *report : {"AddressSanitizer", "LeakSanitizer", "runtime error:"})
        EXPECT_EQ(errors.find(report), std::string::npos) << errors;
}

bool save_screenshot(const Image &img, const GameArt &art, const std::string &name)
{
    bool ok = save_picture(img, art, ZORVANTS_E2E_OUTPUT_DIR, name);
    if (env_or("ZORVANTS_WRITE_SCREENSHOTS", "") == "1")
        ok = save_picture(img, art, std::string(ZORVANTS_SOURCE_DIR) + "/docs/images", name) && ok;
    return ok;
}

// ---------------------------------------------------------------------------

void GameTest::SetUp()
{
    if (!have_xvfb())
        GTEST_SKIP() << "Xvfb is not installed: each game is played on an X server of its own";
    for (const char *name : datafile_names)
        ASSERT_EQ(access(build_file(name).c_str(), R_OK), 0)
            << build_file(name) << " is missing: build the art generator first";
    art = game_art();
    ASSERT_NE(art, nullptr) << "data.dat of the build cannot be read";
}

int rightmost_drawn_column(const Image &img, const GameArt &art)
{
    for (int x = GAME_WIDTH - 1; x >= 0; x--)
        if (changed_pixels(img, art, x, BAND_TOP, x, BAND_BOTTOM) > 0)
            return x;
    return -1;
}

int leftmost_drawn_column(const Image &img, const GameArt &art)
{
    for (int x = 0; x < GAME_WIDTH; x++)
        if (changed_pixels(img, art, x, BAND_TOP, x, BAND_BOTTOM) > 0)
            return x;
    return -1;
}
