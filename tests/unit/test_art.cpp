// The generated art, loaded the way the game loads it: the objects of the
// three datafiles, the colours the game draws with and what lies under
// them, the font, the fighters' strips and poses, and a repeat build that
// must give the same bytes.
#include "art.h"
#include "audio.h"
#include "datafile.h"
#include "display.h"
#include "headless.h"
#include "menu.h"
#include "palette.h"
#include "timers.h"
#include "zorvants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const std::string build_dir = ZORVANTS_BUILD_DIR;

// WCAG's least contrast for normal text against its background.
constexpr double text_contrast = 4.5;

// Relative luminance of a 6-bit palette entry, as used for text contrast.
double luminance(const RGB &c)
{
    auto lin = [](int v) {
        const double s = v / 63.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}

double contrast(const RGB &a, const RGB &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct Frame {
    int opaque = 0;
    int left_half = 0; // opaque pixels left of the cell's middle
    int top = FRAME_SIZE, bottom = -1, left = FRAME_SIZE, right = -1;
    double centre_x = 0;
};

Frame measure_frame(BITMAP *strip, int frame)
{
    Frame f;
    for (int y = 0; y < FRAME_SIZE; y++)
        for (int x = 0; x < FRAME_SIZE; x++) {
            if (!strip->line[y][frame * FRAME_SIZE + x])
                continue;
            f.opaque++;
            f.left_half += x < FRAME_SIZE / 2;
            f.top = std::min(f.top, y);
            f.bottom = std::max(f.bottom, y);
            f.left = std::min(f.left, x);
            f.right = std::max(f.right, x);
            f.centre_x += x;
        }
    if (f.opaque)
        f.centre_x /= f.opaque;
    return f;
}

class Art : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        start_headless_allegro();
        data = load_game_datafile((build_dir + "/data.dat").c_str());
        characters[0] = load_character_datafile((build_dir + "/vexia.dat").c_str());
        characters[1] = load_character_datafile((build_dir + "/quillane.dat").c_str());
    }
    static void TearDownTestSuite()
    {
        for (DATAFILE *d : {data, characters[0], characters[1]})
            if (d)
                unload_datafile(d);
    }
    void SetUp() override
    {
        ASSERT_NE(data, nullptr) << "data.dat missing or of the wrong shape in " << build_dir;
        ASSERT_NE(characters[0], nullptr) << "vexia.dat missing or of the wrong shape";
        ASSERT_NE(characters[1], nullptr) << "quillane.dat missing or of the wrong shape";
    }

    static const RGB *palette() { return static_cast<const RGB *>(data[DATA_PALETTE].dat); }
    static BITMAP *background() { return static_cast<BITMAP *>(data[DATA_BACKGROUND].dat); }
    static BITMAP *title() { return static_cast<BITMAP *>(data[DATA_TITLE].dat); }
    static FONT *font_object() { return static_cast<FONT *>(data[DATA_FONT].dat); }
    static BITMAP *strip(int character, int anim)
    {
        return static_cast<BITMAP *>(characters[character][anim].dat);
    }

    static inline DATAFILE *data = nullptr;
    static inline DATAFILE *characters[2] = {nullptr, nullptr};
};

// The list the scripts read, and the names the packer gave each object: the
// datafiles and their order as assets.h states them.
TEST_F(Art, BuildListsItsDatafilesAndPacksObjectsUnderTheirNames)
{
    std::ifstream list(build_dir + "/assets.list");
    std::vector<std::string> listed;
    for (std::string line; std::getline(list, line);)
        listed.push_back(line);
    EXPECT_EQ(listed, std::vector<std::string>(datafile_names.begin(), datafile_names.end()));

    // A packed object is named for the file it was grabbed from.
    auto packed_name = [](const char *name) {
        std::string upper = name;
        for (char &c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return upper + "_BMP";
    };
    struct Case {
        int datafile;
        std::vector<std::string> names;
    };
    std::vector<std::string> strips;
    for (const char *name : {"block", "crouch", "hit", "jump", "kick", "ko", "punch", "idle", "walk"})
        strips.push_back(packed_name(name));
    const Case cases[] = {
        {DATAFILE_GAME, {packed_name("background"), packed_name("font"), packed_name("title"),
                         packed_name("palette")}},
        {DATAFILE_VEXIA, strips},
        {DATAFILE_QUILLANE, strips},
    };
    for (const Case &c : cases) {
        const std::string path = build_dir + "/" + datafile_names[c.datafile];
        DATAFILE *dat = load_datafile(path.c_str());
        ASSERT_NE(dat, nullptr) << path;
        std::vector<std::string> names;
        for (int i = 0; dat[i].type != DAT_END; i++)
            names.push_back(get_datafile_property(&dat[i], DAT_NAME));
        EXPECT_EQ(names, c.names) << path;
        unload_datafile(dat);
    }
}

TEST_F(Art, GameDatafileHoldsBackgroundFontTitleAndPaletteInOrder)
{
    const int types[] = {DAT_BITMAP, DAT_FONT, DAT_BITMAP, DAT_PALETTE};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(data[i].type, types[i]) << "object " << i;
    EXPECT_EQ(bitmap_color_depth(background()), 8);
    EXPECT_EQ(bitmap_color_depth(title()), 8);
    // The stage is stretched over the screen; keep it at least half size so
    // the stretch does not turn it to blocks.
    EXPECT_GE(background()->w, 320);
    EXPECT_GE(background()->h, 240);
}

TEST_F(Art, TitleLeavesRoomForTheMenuBelowIt)
{
    const int h = title()->h;
    const int last_entry_bottom = h + 50 + 30 * 5 + text_height(font_object());
    EXPECT_LE(last_entry_bottom, 480 - 50) << "the last entry runs into the footer";
    EXPECT_GE(h - 60, 0) << "the game's name would print above the screen";
    EXPECT_LE(50 + title()->w, 640);
}

TEST_F(Art, PaletteGivesTheGameItsColours)
{
    const RGB *pal = palette();
    EXPECT_EQ(pal[COLOUR_BLACK].r + pal[COLOUR_BLACK].g + pal[COLOUR_BLACK].b, 0);
    // The aura: a hot ramp from a deep red tip to a near-white trunk.
    for (int i = COLOUR_AURA_TIP; i <= COLOUR_AURA_TRUNK; i++) {
        EXPECT_GE(pal[i].r, pal[i].g) << "aura colour " << i << " is not hot";
        EXPECT_GE(pal[i].g, pal[i].b) << "aura colour " << i << " is not hot";
        if (i > COLOUR_AURA_TIP) {
            EXPECT_GT(luminance(pal[i]), luminance(pal[i - 1])) << "aura colour " << i;
        }
    }
    EXPECT_GT(pal[COLOUR_AURA_TIP].r, 2 * pal[COLOUR_AURA_TIP].g) << "the fine tips should read as red";
    EXPECT_GT(luminance(pal[COLOUR_AURA_TRUNK]), 0.85);
    EXPECT_GT(luminance(pal[COLOUR_BRIGHT]), 0.6) << "colour 80 must be bright";

    struct Pair {
        int ink, paper;
        double at_least;
        const char *what;
    };
    const Pair pairs[] = {
        {COLOUR_BLACK, COLOUR_MENU_BACKGROUND, text_contrast, "footer on the menu"},
        {COLOUR_MENU_ENTRY, COLOUR_MENU_BACKGROUND, text_contrast, "menu entry"},
        {COLOUR_BRIGHT, COLOUR_MENU_BACKGROUND, text_contrast, "highlighted entry"},
        {COLOUR_BRIGHT, COLOUR_MENU_ENTRY, 4.5, "highlighted entry against the others"},
        {COLOUR_BRIGHT, COLOUR_BLACK, 10.0, "title card"},
        {COLOUR_HEALTH, COLOUR_HUD_RED, 2.0, "health fill on its bar"},
        {COLOUR_BLACK, COLOUR_HUD_RED, 4.0, "bar outline"},
    };
    for (const Pair &p : pairs)
        EXPECT_GE(contrast(pal[p.ink], pal[p.paper]), p.at_least) << p.what;
}

// Every text the game draws, with what lies under it: every pixel of each
// text's box is held to the text contrast, so no star, flame or stripe
// under a letter is let off.
struct Placed {
    HUD_ALIGN align;
    int x, y;
    std::string text;
};

struct Label {
    std::string what;
    BITMAP *under; // the picture the text is drawn over, screen-sized
    int ink;
    std::vector<Placed> places;
    double at_least = text_contrast;
};

// The box a text covers, as textout_ex, textout_centre_ex and
// textout_right_ex place it: [x0, x1) x [y, y + text height).
void text_box(FONT *f, const Placed &p, int *x0, int *x1)
{
    const int len = text_length(f, p.text.c_str());
    *x0 = p.align == HUD_LEFT ? p.x : p.align == HUD_CENTRE ? p.x - len / 2 : p.x - len;
    *x1 = *x0 + len;
}

class TextContrast : public Art {
protected:
    void SetUp() override
    {
        Art::SetUp();
        constexpr int w = 640, h = 480;
        menu = create_bitmap_ex(8, w, h);
        clear_to_color(menu, COLOUR_MENU_BACKGROUND);
        draw_sprite(menu, title(), 50, 50);
        card = create_bitmap_ex(8, w, h);
        clear_to_color(card, COLOUR_BLACK);
        stage = create_bitmap_ex(8, w, h);
        stretch_blit(background(), stage, 0, 0, background()->w, background()->h, 0, 0, w, h);

        // The menu, as draw_menu lays it out below the title picture.
        const int th = title()->h, cx = w / 2;
        Label entry = {"menu entries", menu, COLOUR_MENU_ENTRY, {}};
        Label chosen = {"highlighted entry", menu, COLOUR_BRIGHT, {}};
        for (int i = 0; i < NUM_MENU_ENTRIES; i++) {
            // Only the sound entry changes, with the volume.
            std::vector<std::string> texts;
            for (int volume = 0; volume <= (i == MENU_SOUND ? 255 : 0); volume++) {
                char text[MENU_ENTRY_SIZE];
                format_menu_entry(i, volume, text, sizeof text);
                texts.push_back(text);
            }
            for (const std::string &t : texts) {
                entry.places.push_back({HUD_CENTRE, cx, th + 50 + 30 * i, t});
                chosen.places.push_back({HUD_CENTRE, cx, th + 50 + 30 * i, t});
            }
        }
        // The game's name sits on the title picture's light ribbon, which
        // keeps it well clear of the lettering's dark outline.
        labels = {{"game title", menu, COLOUR_BLACK, {{HUD_CENTRE, cx - 20, th - 60, "ZORVANTS"}}, 7.0},
                  entry,
                  chosen,
                  {"footer", menu, COLOUR_BLACK, {{HUD_CENTRE, cx, h - 50, "A Brambleworx production"}}},
                  {"title card", card, COLOUR_BRIGHT, {{HUD_CENTRE, cx, h / 2, "Brambleworx presents"}}}};

        // The round, from the display's own table of places.
        const std::vector<std::string> shouts = {
            "Take this!", "Vexia punch!", "Have a kick", "Vexia kick!", "Hah!", "Aaarghhh!",
            "Super Fractal Attack!", "Eat that!", "Quillane punch!", "Loser", "Quillane kick!", "Whoop!",
            "Awww!!", "Hyper Fractal Attack!", "You win", "You lose"};
        std::vector<std::string> clock;
        // The clock runs from 60 to 0, and on to -3 after a late knock-out.
        for (int t = -3; t <= 60; t++)
            clock.push_back(std::to_string(t));
        const std::array<std::vector<std::string>, NUM_HUD_TEXTS> texts = {
            clock, {vexia.name}, {quillane.name}, shouts, shouts};
        const char *names[NUM_HUD_TEXTS] = {"clock", "first name", "second name", "first shout",
                                            "second shout"};
        for (int i = 0; i < NUM_HUD_TEXTS; i++) {
            Label l = {names[i], stage, hud_texts[i].colour, {}};
            int x, y;
            place_hud_text(hud_texts[i], w, h, &x, &y);
            for (const std::string &t : texts[i])
                l.places.push_back({hud_texts[i].align, x, y, t});
            labels.push_back(l);
        }
    }
    void TearDown() override
    {
        for (BITMAP *b : {menu, card, stage})
            destroy_bitmap(b);
    }

    // The least contrast between a label's colour and any pixel under any of
    // its texts.
    double least_contrast(const Label &l) const
    {
        FONT *f = font_object();
        double least = 21.0;
        for (const Placed &p : l.places) {
            int x0, x1;
            text_box(f, p, &x0, &x1);
            for (int y = std::max(p.y, 0); y < std::min(p.y + text_height(f), l.under->h); y++)
                for (int x = std::max(x0, 0); x < std::min(x1, l.under->w); x++)
                    least = std::min(least, contrast(palette()[l.under->line[y][x]], palette()[l.ink]));
        }
        return least;
    }

    // Every pixel in which `drawn` differs from `under` lies in the box of
    // a text of this picture and has that text's colour: the labels cover
    // all that the game writes there. Pixels inside `skip` are not text.
    void expect_labels_cover(BITMAP *drawn, BITMAP *under, const std::vector<std::array<int, 4>> &skip,
                             const char *what) const
    {
        FONT *f = font_object();
        int stray = 0;
        for (int y = 0; y < drawn->h; y++)
            for (int x = 0; x < drawn->w; x++) {
                const int c = drawn->line[y][x];
                if (c == under->line[y][x])
                    continue;
                bool skipped = false;
                for (const auto &r : skip)
                    skipped = skipped || (x >= r[0] && x <= r[2] && y >= r[1] && y <= r[3]);
                if (skipped)
                    continue;
                bool covered = false;
                for (const Label &l : labels) {
                    if (l.under != under || l.ink != c)
                        continue;
                    for (const Placed &p : l.places) {
                        int x0, x1;
                        text_box(f, p, &x0, &x1);
                        if (x >= x0 && x < x1 && y >= p.y && y < p.y + text_height(f)) {
                            covered = true;
                            break;
                        }
                    }
                    if (covered)
                        break;
                }
                stray += !covered;
            }
        EXPECT_EQ(stray, 0) << what << ": pixels written outside the boxes this test measures";
    }

    BITMAP *menu = nullptr, *card = nullptr, *stage = nullptr;
    std::vector<Label> labels;
};

TEST_F(TextContrast, EveryTextReadsOnWhatLiesUnderIt)
{
    std::printf("least contrast of each text against the pixels under its box:\n");
    for (const Label &l : labels) {
        const double ratio = least_contrast(l);
        std::printf("  %-18s colour %2d  %5.2f:1\n", l.what.c_str(), l.ink, ratio);
        EXPECT_GE(ratio, l.at_least) << l.what << " in colour " << l.ink;
    }
}

TEST_F(TextContrast, BoxesCoverWhereTheGameWrites)
{
    // The menu with every entry highlighted in turn and the widest volume.
    DATAFILE *saved = ::data;
    const int saved_volume = sound_volume;
    ::data = data;
    sound_volume = 255;
    BITMAP *drawn = create_bitmap_ex(8, 640, 480);
    for (int entry = 0; entry < NUM_MENU_ENTRIES; entry++) {
        clear_to_color(drawn, COLOUR_BLACK); // draw_menu lays its own background
        draw_menu(drawn, entry);
        expect_labels_cover(drawn, menu, {}, "menu");
    }

    // The round's display with long shouts; the health bars are not text.
    const char *texts[2] = {vexia.text, quillane.text};
    vexia.text = "Super Fractal Attack!";
    quillane.text = "Hyper Fractal Attack!";
    for (int clock : {60, 8, -3}) {
        seconds_timer = clock;
        blit(stage, drawn, 0, 0, 0, 0, 640, 480);
        draw_ui(drawn, &vexia, &quillane);
        expect_labels_cover(drawn, stage, {{20, 20, 270, 40}, {640 - 270, 20, 640 - 20, 40}}, "round");
    }
    vexia.text = texts[0];
    quillane.text = texts[1];
    destroy_bitmap(drawn);
    ::data = saved;
    sound_volume = saved_volume;
}

TEST_F(Art, FontIsMonoSizedForTheMenuAndTakesTheTextColour)
{
    FONT *f = font_object();
    EXPECT_TRUE(is_mono_font(f));
    const int th = text_height(f);
    EXPECT_GE(th, 12);
    EXPECT_LE(th, 22) << "menu lines 30 rows apart would touch";

    BITMAP *bmp = create_bitmap_ex(8, 64, 32);
    for (int ch = 32; ch <= 126; ch++) {
        const char text[2] = {(char)ch, 0};
        EXPECT_GT(text_length(f, text), 0) << "character " << ch;
        clear_to_color(bmp, 0);
        textout_ex(bmp, f, text, 2, 2, COLOUR_BRIGHT, -1);
        int inked = 0, wrong = 0;
        for (int y = 0; y < bmp->h; y++)
            for (int x = 0; x < bmp->w; x++) {
                inked += bmp->line[y][x] != 0;
                wrong += bmp->line[y][x] != 0 && bmp->line[y][x] != COLOUR_BRIGHT;
            }
        EXPECT_EQ(wrong, 0) << "character " << ch << " drawn in other colours";
        if (ch != ' ') {
            EXPECT_GT(inked, 0) << "character " << ch << " draws nothing";
        }
    }
    destroy_bitmap(bmp);
}

TEST_F(Art, StripsHoldEveryFrameOfEveryAnimation)
{
    for (int c = 0; c < 2; c++)
        for (int anim = 0; anim < NUM_ANIMS; anim++) {
            const DATAFILE &object = characters[c][anim];
            ASSERT_EQ(object.type, DAT_BITMAP) << "character " << c << " object " << anim;
            BITMAP *s = strip(c, anim);
            EXPECT_EQ(bitmap_color_depth(s), 8);
            EXPECT_EQ(s->h, FRAME_SIZE);
            // Exactly its frames: a strip in another object's place shows here.
            ASSERT_EQ(s->w, FRAME_SIZE * anim_frames[anim]) << "character " << c << " anim " << anim;
            for (int f = 0; f < anim_frames[anim]; f++) {
                const Frame m = measure_frame(s, f);
                // A whole figure, on a see-through ground.
                EXPECT_GT(m.opaque, 1500) << "character " << c << " anim " << anim << " frame " << f;
                EXPECT_LT(m.opaque, FRAME_SIZE * FRAME_SIZE / 3)
                    << "character " << c << " anim " << anim << " frame " << f;
            }
        }
}

TEST_F(Art, SpritesUseOnlyDefinedColours)
{
    const RGB *pal = palette();
    for (int c = 0; c < 2; c++)
        for (int anim = 0; anim < NUM_ANIMS; anim++) {
            BITMAP *s = strip(c, anim);
            for (int y = 0; y < s->h; y++)
                for (int x = 0; x < s->w; x++) {
                    const int i = s->line[y][x];
                    ASSERT_TRUE(i == 0 || pal[i].r + pal[i].g + pal[i].b > 0)
                        << "character " << c << " anim " << anim << " uses unset colour " << i;
                }
        }
}

TEST_F(Art, FightersStandOnTheBottomRowsInTheLeftHalf)
{
    for (int c = 0; c < 2; c++) {
        for (int anim : {ANIM_IDLE, ANIM_WALK, ANIM_BLOCK, ANIM_CROUCH, ANIM_PUNCH, ANIM_KICK, ANIM_HIT})
            for (int f = 0; f < anim_frames[anim]; f++) {
                const Frame m = measure_frame(strip(c, anim), f);
                EXPECT_GE(m.bottom, FRAME_SIZE - 2)
                    << "character " << c << " anim " << anim << " frame " << f << " floats";
            }
        // At rest the body fills the half of the cell that its hit box covers.
        for (int anim : {ANIM_IDLE, ANIM_WALK, ANIM_BLOCK, ANIM_CROUCH})
            for (int f = 0; f < anim_frames[anim]; f++) {
                const Frame m = measure_frame(strip(c, anim), f);
                EXPECT_GE(m.left_half, m.opaque * 85 / 100)
                    << "character " << c << " anim " << anim << " frame " << f;
                EXPECT_LT(m.centre_x, FRAME_SIZE / 2 - 15.0)
                    << "character " << c << " anim " << anim << " frame " << f;
            }
    }
}

TEST_F(Art, StrikingFramesReachFarPastTheGuard)
{
    // A blow lands from about half a sprite away (test_reach measures the
    // contact itself); here, that the striking frame is a blow at all: the
    // limb thrown far past the guard of the pose at rest.
    constexpr int striking_frame = 3;
    for (int c = 0; c < 2; c++) {
        const Frame guard = measure_frame(strip(c, ANIM_IDLE), 0);
        for (int anim : {ANIM_PUNCH, ANIM_KICK}) {
            const Frame strike = measure_frame(strip(c, anim), striking_frame);
            EXPECT_GE(strike.right, guard.right + 50) << "character " << c << " anim " << anim;
        }
        // The kick opens with a push kick and ends with a high one; the
        // knee is drawn back in between.
        const Frame chamber = measure_frame(strip(c, ANIM_KICK), 1);
        const Frame kick = measure_frame(strip(c, ANIM_KICK), striking_frame);
        EXPECT_GT(kick.right, chamber.right + 15) << "character " << c;
    }
}

TEST_F(Art, KnockedOutFighterLiesOnTheFloor)
{
    for (int c = 0; c < 2; c++) {
        const Frame m = measure_frame(strip(c, ANIM_KO), 0);
        EXPECT_GE(m.bottom, FRAME_SIZE - 2);
        EXPECT_GT(m.right - m.left, 2 * (m.bottom - m.top)) << "character " << c << " is not lying down";
    }
}

TEST_F(Art, TheTwoFightersLookDifferent)
{
    // Colour use of every frame: the two should share little of it.
    std::vector<double> use[2];
    for (int c = 0; c < 2; c++) {
        use[c].assign(PAL_SIZE, 0.0);
        double total = 0;
        for (int anim = 0; anim < NUM_ANIMS; anim++) {
            BITMAP *s = strip(c, anim);
            for (int y = 0; y < s->h; y++)
                for (int x = 0; x < s->w; x++)
                    if (s->line[y][x]) {
                        use[c][s->line[y][x]]++;
                        total++;
                    }
        }
        for (double &u : use[c])
            u /= total;
    }
    double shared = 0;
    for (int i = 1; i < PAL_SIZE; i++)
        shared += std::min(use[0][i], use[1][i]);
    EXPECT_LT(shared, 0.3) << "the fighters are painted in much the same colours";
}

std::vector<char> read_bytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ArtBuild, RepeatBuildWritesTheSameBytes)
{
    const fs::path out = fs::temp_directory_path() / ("zorvants-art-" + std::to_string(::getpid()));
    fs::remove_all(out);
    const std::string cmd = "'" + build_dir + "/artgen/zorvants_artgen' '" + out.string() + "' '" +
                            (out / "work").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    for (const char *name : datafile_names) {
        const std::vector<char> fresh = read_bytes(out / name);
        ASSERT_FALSE(fresh.empty()) << name;
        EXPECT_TRUE(fresh == read_bytes(fs::path(build_dir) / name)) << name << " differs between builds";
    }
    fs::remove_all(out);
}

} // namespace
