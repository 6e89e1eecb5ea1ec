// e2e_bad_datafiles.cpp - the real game binary fed every bad datafile of the
// hardening cases, each expected to load or be refused as its case says. A
// refused data.dat ends with the game's box and exit status 1; a refused
// character datafile is named in a box when a fight starts and the menu
// carries on. A flip that left a usable file plays on. Never a crash, a hang
// or a sanitizer report.
#include "bad_datafiles.h"
#include "harness.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// When the tests run as root the game runs as this user, so that a file
// without read permission really cannot be read.
constexpr int NOBODY = 65534;

std::vector<bad_case> cases_for(const std::string &target)
{
    std::vector<bad_case> cases;
    for (bad_case &c : make_bad_cases(ZORVANTS_BUILD_DIR))
        if (c.target == target)
            cases.push_back(std::move(c));
    return cases;
}

GameSetup setup_without(const std::string &target)
{
    GameSetup setup;
    setup.datafiles.erase(std::find(setup.datafiles.begin(), setup.datafiles.end(), target));
    if (geteuid() == 0)
        setup.run_as = NOBODY;
    return setup;
}

// Starts the fight of the selected entry and waits for what it leads to: a
// message box (true) or a round (false). A key press the game missed on a
// busy machine is repeated while the menu still shows.
std::optional<bool> start_fight(Player &p, const GameArt &art)
{
    for (int attempt = 0; attempt < 3; attempt++) {
        p.x.focus(p.window);
        p.x.tap(XK_Return);
        std::optional<bool> box;
        wait_until(
            [&] {
                if (p.game.message_text())
                    box = true;
                else if (read_clock(p.x.capture(p.window), art))
                    box = false;
                return box.has_value() || !p.game.running();
            },
            5, 0.1);
        if (box || !p.game.running())
            return box;
        if (!read_menu(p.x.capture(p.window), art))
            return std::nullopt;
    }
    return std::nullopt;
}

class BadDatafileE2E : public GameTest {};

TEST_F(BadDatafileE2E, GameDatafileEndsWithTheBoxOrPlaysOn)
{
    const std::vector<bad_case> cases = cases_for("data.dat");
    ASSERT_FALSE(cases.empty());
    XSession x;
    int refused = 0;
    for (const bad_case &c : cases) {
        SCOPED_TRACE(c.name + ": " + (c.loads ? "loads, " : "refused, ") + c.why);
        GameSetup setup = setup_without("data.dat");
        setup.prepare = [&c](const std::string &work) {
            place_bad_case(c, work + "/data.dat");
        };
        GameProcess game(setup);
        Player p{x, game};
        if (!c.loads) {
            refused++;
            ASSERT_NO_FATAL_FAILURE(expect_fatal_box(p, "Error loading datafile"));
        } else {
            // A pixel of the background or the title changed: the entries,
            // below the title on the menu's flat colour, read back exactly.
            ASSERT_TRUE(attach(p, 15)) << game.stderr_text();
            ASSERT_TRUE(wait_for_menu(p, 10)) << "no menu; stderr: " << game.stderr_text();
            ASSERT_NO_FATAL_FAILURE(leave_through_exit(p));
        }
    }
    std::printf("data.dat: %zu bad copies through the game, %d refused\n", cases.size(), refused);
}

class CharacterDatafileE2E : public GameTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(CharacterDatafileE2E, FightNamesTheFileOrPlaysAndMenuCarriesOn)
{
    const std::string target = GetParam();
    const std::vector<bad_case> cases = cases_for(target);
    ASSERT_FALSE(cases.empty());
    XSession x;
    GameProcess game(setup_without(target));
    Player p{x, game};
    ASSERT_TRUE(attach(p, 15)) << game.stderr_text();
    ASSERT_TRUE(wait_for_menu(p, 20));
    int refused = 0;
    // One game for every case: the file is read afresh at each fight.
    for (const bad_case &c : cases) {
        SCOPED_TRACE(c.name + ": " + (c.loads ? "loads, " : "refused, ") + c.why);
        const std::string path = game.work_dir() + "/" + target;
        ASSERT_TRUE(place_bad_case(c, path));
        p.x.focus(p.window);
        ASSERT_TRUE(select_entry(p, 0));
        const std::optional<bool> box = start_fight(p, *art);
        ASSERT_TRUE(box) << "neither a box nor a round; stderr: " << game.stderr_text();
        EXPECT_EQ(*box, !c.loads);
        if (*box) {
            refused++;
            const std::optional<std::string> text = dismiss_message(p, 10);
            ASSERT_TRUE(text) << "the box did not go";
            EXPECT_EQ(*text, "Error loading " + target);
        } else {
            // Escape ends the round; pressed again if the game missed it.
            for (int attempt = 0; attempt < 3 && !wait_for_menu(p, attempt ? 5 : 0.1); attempt++) {
                p.x.focus(p.window);
                x.tap(XK_Escape);
            }
        }
        p.x.focus(p.window);
        const std::optional<MenuView> view = wait_for_menu(p, 10);
        ASSERT_TRUE(view) << "no menu after the case; stderr: " << game.stderr_text();
        remove_bad_case(c, path);
        ASSERT_TRUE(game.running());
    }
    leave_through_exit(p);
    std::printf("%s: %zu bad copies through the game, %d refused\n", target.c_str(), cases.size(),
                refused);
}

INSTANTIATE_TEST_SUITE_P(Characters, CharacterDatafileE2E,
                         ::testing::Values("vexia.dat", "quillane.dat"),
                         [](const auto &info) {
                             const std::string file = info.param;
                             return file.substr(0, file.find('.'));
                         });

} // namespace
