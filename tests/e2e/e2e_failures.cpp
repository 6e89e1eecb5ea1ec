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
    Player p(setup_with("data.dat", GetParam()));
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
    Player p(setup_with(c.file, c.damage));
    ASSERT_TRUE(reach_menu(p));
    ASSERT_TRUE(select_entry(p, 1));
    ASSERT_EQ(start_fight(p), FightStart::box) << "no message box for " << c.file;
    const std::optional<std::string> text = dismiss_message(p, 5);
    ASSERT_TRUE(text) << "the box did not go";
    EXPECT_EQ(*text, std::string("Error loading ") + c.file);

    // No round (which would hold the screen for a minute): the menu comes
    // back at once on the same entry and still works.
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
    Player p(setup);
    const std::optional<std::string> text = dismiss_message(p, 30);
    ASSERT_TRUE(text) << "no message box; stderr: " << p.process.stderr_text();
    EXPECT_EQ(text->rfind("Unable to find a sound driver: ", 0), 0u) << *text;

    ASSERT_TRUE(reach_menu(p));
    std::optional<MenuView> view = wait_for_menu(p, 5);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->volume, 64);
    // The volume entry still changes its number.
    ASSERT_TRUE(select_entry(p, 4));
    ASSERT_TRUE(p.press_until(
        {XK_Right},
        [&](const Image &img) {
            const std::optional<MenuView> v = read_menu(img, *art);
            return v && v->volume > 64;
        },
        15))
        << "Right did not raise the volume";

    // A round plays and ends on Escape.
    const std::optional<Image> first = start_round(p, 0);
    ASSERT_TRUE(first) << "no round after Enter";
    EXPECT_TRUE(fresh_round(*first));
    EXPECT_TRUE(p.wait_for_picture([&](const Image &i) { return read_clock(i, *art) == 58; }, 10))
        << "the round's clock did not run";
    view = leave_round(p);
    ASSERT_TRUE(view) << "no menu after Escape";
    EXPECT_EQ(view->selected, 0);

    leave_through_exit(p);
}

// Needs no X server: the game is started without one.
TEST(NoDisplay, TheGameSaysWhyOnStandardErrorAndEndsWithStatus1)
{
    GameSetup setup;
    setup.no_display = true;
    Player p(setup);
    const std::optional<int> status = p.process.wait_exit(30);
    ASSERT_TRUE(status) << "the game did not end without a display";
    EXPECT_EQ(*status, 1);
    const std::string errors = p.process.stderr_text();
    EXPECT_NE(errors.find("Unable to initialise Allegro: "), std::string::npos) << errors;
    expect_no_sanitizer_report(p.process);
}

} // namespace
