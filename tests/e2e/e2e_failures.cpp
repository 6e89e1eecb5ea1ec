// e2e_failures.cpp - what a player sees when something the game needs is
// missing: its datafile, a character's datafile, a sound device, a display.
#include "harness.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// How a datafile in the working directory is spoiled.
enum class Damage { missing, truncated, other_kind };

// The datafiles of the working directory with `name` spoiled by `damage`.
GameSetup setup_with(const std::string &name, Damage damage)
{
    GameSetup setup;
    std::vector<std::string> kept;
    for (const std::string &file : setup.datafiles)
        if (file != name)
            kept.push_back(file);
    setup.datafiles = kept;
    if (damage == Damage::truncated) {
        const std::string bytes = read_file_bytes(build_file(name));
        setup.files.emplace_back(name, bytes.substr(0, bytes.size() / 2));
    } else if (damage == Damage::other_kind) {
        // A well-formed datafile holding the wrong objects.
        const char *other = name == "data.dat" ? "vexia.dat" : "data.dat";
        setup.files.emplace_back(name, read_file_bytes(build_file(other)));
    }
    return setup;
}

std::string damage_name(Damage damage)
{
    switch (damage) {
    case Damage::missing:
        return "Missing";
    case Damage::truncated:
        return "Truncated";
    case Damage::other_kind:
        return "OtherKind";
    }
    return "";
}

// --- data.dat -------------------------------------------------------------

class GameDatafile : public GameTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(GameDatafile, ShowsABoxThenEndsWithStatus1)
{
    XSession x;
    GameProcess game(setup_with("data.dat", GetParam()));
    Player p{x, game};
    expect_fatal_box(p, "Error loading datafile");
}

INSTANTIATE_TEST_SUITE_P(Damaged, GameDatafile,
                         ::testing::Values(Damage::missing, Damage::truncated, Damage::other_kind),
                         [](const auto &info) { return damage_name(info.param); });

// --- character datafiles --------------------------------------------------

struct CharacterCase {
    const char *file;
    Damage damage;
};

class CharacterDatafile : public GameTest, public ::testing::WithParamInterface<CharacterCase> {
};

TEST_P(CharacterDatafile, FightReportsTheFileAndMenuCarriesOn)
{
    const CharacterCase c = GetParam();
    XSession x;
    GameProcess game(setup_with(c.file, c.damage));
    Player p{x, game};
    ASSERT_TRUE(attach(p, 15)) << game.stderr_text();
    ASSERT_TRUE(wait_for_menu(p, 20));
    ASSERT_TRUE(select_entry(p, 1));
    x.tap(XK_Return);

    const std::optional<std::string> text = dismiss_message(p, 10);
    ASSERT_TRUE(text) << "no message box for " << c.file;
    EXPECT_EQ(*text, std::string("Error loading ") + c.file);

    // No round (which would hold the screen for a minute): the menu comes
    // back at once on the same entry and still works.
    p.x.focus(p.window);
    const std::optional<MenuView> view = wait_for_menu(p, 10);
    ASSERT_TRUE(view) << "no menu after the box";
    EXPECT_EQ(view->selected, 1);
    leave_through_exit(p);
}

INSTANTIATE_TEST_SUITE_P(Damaged, CharacterDatafile,
                         ::testing::Values(CharacterCase{"vexia.dat", Damage::missing},
                                           CharacterCase{"quillane.dat", Damage::truncated},
                                           CharacterCase{"vexia.dat", Damage::other_kind}),
                         [](const auto &info) {
                             const std::string file = info.param.file;
                             return file.substr(0, file.find('.')) +
                                    damage_name(info.param.damage);
                         });

// --- sound and display ----------------------------------------------------

class Devices : public GameTest {};

TEST_F(Devices, WithoutSoundTheGameSaysSoAndPlaysSilently)
{
    GameSetup setup;
    setup.sound = SoundDevice::none;
    XSession x;
    GameProcess game(setup);
    Player p{x, game};
    const std::optional<std::string> text = dismiss_message(p, 20);
    ASSERT_TRUE(text) << "no message box; stderr: " << game.stderr_text();
    EXPECT_EQ(text->rfind("Unable to find a sound driver: ", 0), 0u) << *text;

    ASSERT_TRUE(attach(p, 10));
    std::optional<MenuView> view = wait_for_menu(p, 20);
    ASSERT_TRUE(view) << "no menu after the box";
    EXPECT_EQ(view->volume, 64);
    // The volume entry still changes its number.
    ASSERT_TRUE(select_entry(p, 4));
    x.hold_keys({XK_Right}, 0.3);
    view = wait_for_menu(p, 5);
    ASSERT_TRUE(view);
    EXPECT_GT(view->volume, 64);

    // A round plays and ends on Escape.
    ASSERT_TRUE(select_entry(p, 0));
    x.tap(XK_Return);
    Image img;
    std::optional<int> clock = wait_for_round(p, 10, &img);
    ASSERT_TRUE(clock) << "no round after Enter";
    EXPECT_EQ(*clock, 60);
    EXPECT_EQ(read_health(img, *art, 0), 100);
    EXPECT_EQ(read_health(img, *art, 1), 100);
    EXPECT_TRUE(wait_for_screen(
        p, [&](const Image &i) { return read_clock(i, *art) == 58; }, 5))
        << "the round's clock did not run";
    x.tap(XK_Escape);
    view = wait_for_menu(p, 10);
    ASSERT_TRUE(view) << "no menu after Escape";
    EXPECT_EQ(view->selected, 0);

    leave_through_exit(p);
}

// Needs no X server of its own: the game is started without one.
TEST(NoDisplay, TheGameSaysWhyOnStandardErrorAndEndsWithStatus1)
{
    GameSetup setup;
    setup.no_display = true;
    GameProcess game(setup);
    const std::optional<int> status = game.wait_exit(30);
    ASSERT_TRUE(status) << "the game did not end without a display";
    EXPECT_EQ(*status, 1);
    const std::string errors = game.stderr_text();
    EXPECT_NE(errors.find("Unable to initialise Allegro: "), std::string::npos) << errors;
    expect_no_sanitizer_report(game);
}

} // namespace
