// The menu's key memory over successive passes, and the menu picture.
#include "audio.h"
#include "headless.h"
#include "menu.h"
#include "round.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Keys held during one pass of the menu loop.
struct Pass {
    // Allegro key codes, used as indexes into the key array. An empty list is a pass with every
    // key released, which lets a held key count as new again.
    std::vector<int> held;
    int entry_after;
    int volume_after;
    // The value step_menu_keys must return for this pass, 1 when Enter is held and 0 otherwise.
    int enter;
};

// The passes run in order on the same memory, entry and volume, so each one's expected values
// build on the pass before it.
struct MenuCase {
    const char *name;
    int start_entry;
    int start_volume;
    std::vector<Pass> passes;
};

// Plays one case pass by pass. The checks are EXPECT, so a failed pass doesn't stop the case, and
// later passes may then fail only because they start from the wrong entry or volume.
void run_case(const MenuCase &c)
{
    // The volume is a global that the menu step changes directly. Setting it here keeps the cases
    // independent of their order in the table.
    sound_volume = c.start_volume;
    // Set once per case, outside the loop, because carrying it over is what is being tested. With
    // Up held from entry 2 the passes give 1, 1, 1; the empty pass keeps 1, and pressing Up again
    // gives 0.
    int memory = 0;
    int entry = c.start_entry;
    for (size_t i = 0; i < c.passes.size(); i++) {
        // Built anew and zeroed for each pass, so a key held earlier counts as released unless
        // this pass lists it too.
        std::array<char, KEY_MAX> keys{};
        for (int k : c.passes[i].held)
            keys[k] = 1;
        const int enter = step_menu_keys(&memory, &entry, keys.data());
        EXPECT_EQ(entry, c.passes[i].entry_after) << c.name << ", pass " << i;
        EXPECT_EQ(sound_volume, c.passes[i].volume_after) << c.name << ", pass " << i;
        EXPECT_EQ(enter, c.passes[i].enter) << c.name << ", pass " << i;
    }
}

TEST(MenuKeys, PassesFollowTheOneKeyMemory)
{
    const std::vector<MenuCase> cases = {
        {"up from the first entry wraps to exit", 0, 64, {{{KEY_UP}, MENU_EXIT, 64, 0}}},
        {"down from exit wraps to the first entry", MENU_EXIT, 64, {{{KEY_DOWN}, 0, 64, 0}}},
        {"a held up moves once",
         2,
         64,
         {{{KEY_UP}, 1, 64, 0}, {{KEY_UP}, 1, 64, 0}, {{KEY_UP}, 1, 64, 0}, {{}, 1, 64, 0},
          {{KEY_UP}, 0, 64, 0}}},
        {"a held down moves once", 0, 64, {{{KEY_DOWN}, 1, 64, 0}, {{KEY_DOWN}, 1, 64, 0}}},
        {"right on the sound entry raises the volume every pass",
         MENU_SOUND,
         64,
         {{{KEY_RIGHT}, MENU_SOUND, 65, 0},
          {{KEY_RIGHT}, MENU_SOUND, 66, 0},
          {{KEY_RIGHT}, MENU_SOUND, 67, 0}}},
        {"left on the sound entry lowers it to 0 and no further",
         MENU_SOUND,
         1,
         {{{KEY_LEFT}, MENU_SOUND, 0, 0}, {{KEY_LEFT}, MENU_SOUND, 0, 0}}},
        {"right stops at 255",
         MENU_SOUND,
         254,
         {{{KEY_RIGHT}, MENU_SOUND, 255, 0}, {{KEY_RIGHT}, MENU_SOUND, 255, 0}}},
        {"left and right elsewhere change nothing",
         1,
         64,
         {{{KEY_LEFT}, 1, 64, 0}, {{KEY_RIGHT}, 1, 64, 0}}},
        {"held up with right moves up on every pass",
         MENU_EXIT,
         64,
         // Right raises the volume on the sound entry and clears the memory,
         // so the still-held Up acts again from the next pass on.
         {{{KEY_UP}, MENU_SOUND, 64, 0}, {{KEY_UP, KEY_RIGHT}, MENU_SOUND, 65, 0},
          {{KEY_UP, KEY_RIGHT}, 3, 65, 0},
          {{KEY_UP, KEY_RIGHT}, 2, 65, 0}, {{KEY_UP, KEY_RIGHT}, 1, 65, 0}}},
        {"up and down together both act, the selection stays",
         2,
         64,
         {{{KEY_UP, KEY_DOWN}, 2, 64, 0}, {{KEY_UP, KEY_DOWN}, 2, 64, 0}}},
        {"enter ends the pass, a move in the same pass counts",
         0,
         64,
         {{{KEY_DOWN, KEY_ENTER}, 1, 64, 1}}},
        {"enter held keeps returning",
         MENU_SOUND,
         64,
         {{{KEY_ENTER}, MENU_SOUND, 64, 1}, {{KEY_ENTER}, MENU_SOUND, 64, 1}}},
        {"escape does nothing", 3, 64, {{{KEY_ESC}, 3, 64, 0}}},
    };
    for (const MenuCase &c : cases)
        run_case(c);
}

TEST(MenuKeys, VolumeStartsAt64)
{
    // Each test runs in a process of its own, so this is the value at start.
    EXPECT_EQ(sound_volume, 64);
}

// A data.dat stand-in built in memory: Allegro's own font stands in for the
// game's, a blank title picture of height 180.
class MenuPicture : public ::testing::Test {
protected:
    // Runs once, before the first SetUp of this fixture, because the bitmaps made there need
    // Allegro to be started.
    static void SetUpTestSuite() { start_headless_allegro(); }

    void SetUp() override
    {
        title = create_bitmap_ex(8, 540, 180);
        clear_to_color(title, 0);
        background = create_bitmap_ex(8, 64, 48);
        data = make_test_data_dat(&data_dat, background, title);
        screen_bmp = create_bitmap_ex(8, 640, 480);
        // Colour 33 differs from 0, 50 and 80, the colours the tests look for, so untouched screen
        // is never counted as text.
        clear_to_color(screen_bmp, 33);
    }

    void TearDown() override
    {
        // Cleared first, so the global doesn't outlive the bitmaps it was built from.
        data = nullptr;
        destroy_bitmap(title);
        destroy_bitmap(background);
        destroy_bitmap(screen_bmp);
    }

    // Rows in [y0, y1) that hold colour c anywhere.
    int rows_with(int colour, int y0, int y1) const
    {
        // Reads the line pointers directly, without clipping, so the range must stay within the
        // bitmap's height. One byte per pixel holds because the screen is 8 bits deep.
        int rows = 0;
        for (int y = y0; y < y1; y++)
            for (int x = 0; x < screen_bmp->w; x++)
                if (screen_bmp->line[y][x] == colour) {
                    rows++;
                    // One match is enough: a row with twenty matching pixels still counts as one.
                    break;
                }
        return rows;
    }

    BITMAP *title = nullptr;
    BITMAP *background = nullptr;
    BITMAP *screen_bmp = nullptr;
    TEST_DATA_DAT data_dat;
};

TEST_F(MenuPicture, EntriesStandBelowTheTitleThirtyPixelsApart)
{
    sound_volume = 64;
    draw_menu(screen_bmp, 3);
    const int h = 180;
    for (int i = 0; i < 6; i++) {
        // Entry 3 starts at 180 + 50 + 90 = 320, and its text is looked for in rows 320 to 327.
        const int y = h + 50 + 30 * i;
        const int colour = (i == 3) ? 80 : 50;
        EXPECT_GT(rows_with(colour, y, y + 8), 0) << "entry " << i;
        // The other colour must be absent, so a second highlighted entry or an unlit selected one
        // fails.
        EXPECT_EQ(rows_with(colour == 80 ? 50 : 80, y, y + 8), 0) << "entry " << i;
    }
    // Game title above the picture's bottom edge, footer at the bottom.
    EXPECT_GT(rows_with(0, h - 60, h - 52), 0);
    EXPECT_GT(rows_with(0, 430, 438), 0);
}

TEST_F(MenuPicture, SoundEntryShowsTheVolume)
{
    BITMAP *expected = create_bitmap_ex(8, 640, 480);
    for (int volume : {0, 64, 255}) {
        sound_volume = volume;
        // Wiped before each volume, so digits drawn for the last one can't affect the comparison.
        clear_to_color(screen_bmp, 33);
        draw_menu(screen_bmp, MENU_SOUND);
        clear_to_color(expected, 33);
        // The -1 leaves the text background transparent, so 33 shows around the letters. The key
        // table puts MENU_SOUND one below entry 3, so the text starts at 180 + 50 + 120 = 350.
        // Whole 640-byte rows are compared, so anything else drawn beside the text fails too.
        textprintf_centre_ex(expected, font, 320, 180 + 50 + 30 * MENU_SOUND, 80, -1,
                             "[ Sound: %d ]", volume);
        const int y = 180 + 50 + 30 * MENU_SOUND;
        for (int row = y; row < y + 8; row++)
            ASSERT_EQ(std::memcmp(screen_bmp->line[row], expected->line[row], 640), 0)
                << "volume " << volume << " row " << row;
    }
    destroy_bitmap(expected);
}

} // namespace
