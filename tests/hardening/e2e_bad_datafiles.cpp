// e2e_bad_datafiles.cpp - the real game binary fed every bad datafile of the
// hardening cases, each expected to load or be refused as its case says. A
// refused data.dat ends with the game's box and exit status 1; a refused
// character datafile is named in a box when a fight starts and the menu
// carries on. A flip that left a usable file plays on. Never a crash, a hang
// or a sanitizer report.
//
// Several games play at once, each on its own X server: a game spends most
// of its time waiting for its next pass or for the box to be dismissed.
#include "bad_datafiles.h"
#include "harness.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

namespace {

// When the tests run as root the game runs as this user, so that a file
// without read permission really cannot be read.
constexpr int NOBODY = 65534;

constexpr int GAMES_AT_ONCE = 4;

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

std::string described(const bad_case &c)
{
    return c.name + ": " + (c.loads ? "loads, " : "refused, ") + c.why;
}

class BadDatafileE2E : public GameTest {};

// A game with the case's data.dat: refused, the box and status 1; loaded,
// the menu (a pixel of the background or the title changed: the entries,
// below the title on the menu's flat colour, read back exactly) and Exit.
void play_game_datafile_case(const bad_case &c)
{
    SCOPED_TRACE(described(c));
    GameSetup setup = setup_without("data.dat");
    setup.prepare = [&c](const std::string &work) { place_bad_case(c, work + "/data.dat"); };
    Player p(setup);
    if (!c.loads) {
        expect_fatal_box(p, "Error loading datafile");
        return;
    }
    ASSERT_TRUE(attach(p)) << p.process.stderr_text();
    ASSERT_TRUE(wait_for_menu(p, 30)) << "no menu; stderr: " << p.process.stderr_text();
    leave_through_exit(p);
}

TEST_F(BadDatafileE2E, GameDatafileEndsWithTheBoxOrPlaysOn)
{
    const std::vector<bad_case> cases = cases_for("data.dat");
    ASSERT_FALSE(cases.empty());
    play_side_by_side((int)cases.size(), GAMES_AT_ONCE,
                      [&](int i) { play_game_datafile_case(cases[i]); });
    const long refused = std::count_if(cases.begin(), cases.end(), [](const bad_case &c) { return !c.loads; });
    std::printf("data.dat: %zu bad copies through the game, %ld refused\n", cases.size(), refused);
}

// One fight with the case's character datafile in place: refused, the box
// naming the file; loaded, a round, left with Escape. The menu is back
// either way, and the game goes on.
void fight_character_case(Player &p, const bad_case &c, const std::string &target)
{
    SCOPED_TRACE(described(c));
    const std::string path = p.process.work_dir() + "/" + target;
    ASSERT_TRUE(place_bad_case(c, path));
    ASSERT_TRUE(select_entry(p, 0));
    const FightStart start = start_fight(p);
    ASSERT_NE(start, FightStart::nothing)
        << "neither a box nor a round; stderr: " << p.process.stderr_text();
    EXPECT_EQ(start == FightStart::box, !c.loads);
    if (start == FightStart::box) {
        const std::optional<std::string> text = dismiss_message(p, 10);
        ASSERT_TRUE(text) << "the box did not go";
        EXPECT_EQ(*text, "Error loading " + target);
    } else {
        ASSERT_TRUE(leave_round(p)) << "Escape did not end the round";
    }
    ASSERT_TRUE(wait_for_menu(p, 15)) << "no menu after the case; stderr: "
                                      << p.process.stderr_text();
    remove_bad_case(c, path);
    ASSERT_TRUE(p.process.running());
}

class CharacterDatafileE2E : public GameTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(CharacterDatafileE2E, FightNamesTheFileOrPlaysAndMenuCarriesOn)
{
    const std::string target = GetParam();
    const std::vector<bad_case> cases = cases_for(target);
    ASSERT_FALSE(cases.empty());
    // A few games, each taking every few-th case: the file is read afresh at
    // each fight.
    std::atomic<int> fights{0};
    play_side_by_side(GAMES_AT_ONCE, GAMES_AT_ONCE, [&](int game) {
        Player p(setup_without(target));
        ASSERT_TRUE(reach_menu(p));
        for (std::size_t i = game; i < cases.size(); i += GAMES_AT_ONCE) {
            ASSERT_NO_FATAL_FAILURE(fight_character_case(p, cases[i], target));
            fights++;
        }
        leave_through_exit(p);
    });
    EXPECT_EQ(fights, (int)cases.size());
    const long refused = std::count_if(cases.begin(), cases.end(), [](const bad_case &c) { return !c.loads; });
    std::printf("%s: %zu bad copies through the game, %ld refused\n", target.c_str(), cases.size(),
                refused);
}

INSTANTIATE_TEST_SUITE_P(Characters, CharacterDatafileE2E,
                         ::testing::Values("vexia.dat", "quillane.dat"),
                         [](const auto &info) {
                             const std::string file = info.param;
                             return file.substr(0, file.find('.'));
                         });

} // namespace
