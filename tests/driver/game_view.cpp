// game_view.cpp - see game_view.h.
#include "game_view.h"

#include "headless.h"
#include "palette.h"
#include "png_writer.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <map>

namespace {

// The X server converts the game's 6-bit palette to 8-bit channels; allow
// for rounding either way.
constexpr int COLOUR_TOLERANCE = 4;

// Index into MENU_ENTRY_TEXTS of the one entry whose text carries a number. It is matched against
// a set of its own, one pair of drawings for each volume.
constexpr int SOUND_ENTRY = 4;
constexpr int LOUDEST = 255;
// The clock counts from 60 and, after a late knock-out, on below 0.
constexpr int CLOCK_FIRST = 60;
constexpr int CLOCK_LAST = -10;
// Everything between the two bars is compared, so a shorter number cannot
// match inside a longer one.
constexpr int CLOCK_LEFT = 271;
// Both edges are inclusive, so the strip is 99 pixels wide and centred on 320. It fills the gap
// between the left bar, which ends at 270, and the right one, which starts at 370.
constexpr int CLOCK_RIGHT = 369;
constexpr int HUD_TOP = 20;

int entry_y(const GameArt &art, int entry)
{
    return art.title_height + 50 + 30 * entry;
}

// Compares blue, green and red in turn and ignores the top byte. The limit is inclusive: channels
// 4 apart still match, 5 apart do not.
bool near_rgb(std::uint32_t a, std::uint32_t b)
{
    for (int shift : {0, 8, 16}) {
        const int d = int((a >> shift) & 255) - int((b >> shift) & 255);
        if (d > COLOUR_TOLERANCE || d < -COLOUR_TOLERANCE)
            return false;
    }
    return true;
}

// Pixels of `img` in the rectangle at (x0, y0) that differ from `expected`
// (an 8-bit bitmap placed there); -1 when it leaves the image. With
// `first_only`, stops at the first.
int count_mismatch(const Image &img, const GameArt &art, BITMAP *expected, int x0, int y0,
                   bool first_only = false)
{
    // A patch may touch the right or bottom edge but not cross it. The check comes before any row
    // pointer is formed, so the loops need no bounds tests.
    if (x0 < 0 || y0 < 0 || x0 + expected->w > img.w || y0 + expected->h > img.h)
        return -1;
    int wrong = 0;
    for (int y = 0; y < expected->h; y++) {
        const std::uint32_t *row = &img.px[std::size_t(y0 + y) * img.w + x0];
        const unsigned char *want = expected->line[y];
        for (int x = 0; x < expected->w; x++)
            if (!near_rgb(row[x], art.rgb[want[x]])) {
                wrong++;
                if (first_only)
                    return wrong;
            }
    }
    return wrong;
}

// Only a count of exactly 0 passes, so a patch that leaves the image (-1) is not shown. Stopping
// at the first wrong pixel keeps the long searches through clocks, bars and volumes cheap.
bool patch_shown(const Image &img, const GameArt &art, const ExpectedPatch &patch)
{
    return count_mismatch(img, art, patch.bmp, patch.x, patch.y, true) == 0;
}

// `text` drawn in `colour` over `backdrop` where the game's text call at
// (x, y) with `align` puts it; null bitmap when the box leaves the backdrop
// or the text would not show against it (and so cannot be told from its
// absence).
ExpectedPatch draw_text_patch(const GameArt &art, BITMAP *backdrop, const std::string &text, int x,
                              int y, Align align, int colour)
{
    ExpectedPatch patch;
    const int length = text_length(art.font, text.c_str());
    const int height = text_height(art.font);
    if (length <= 0 || height <= 0)
        return patch;
    // Halving rounds down: a text 101 pixels long centred on 320 starts at 320 - 50 = 270.
    const int x0 = align == Align::left ? x : align == Align::centre ? x - length / 2 : x - length;
    if (x0 < 0 || y < 0 || x0 + length > backdrop->w || y + height > backdrop->h)
        return patch;
    BITMAP *bmp = create_bitmap_ex(8, length, height);
    // The text is drawn with a transparent background, so the backdrop is copied in first. The
    // pixels between the letters then have to match as well.
    blit(backdrop, bmp, x0, y, 0, 0, length, height);
    textout_ex(bmp, art.font, text.c_str(), 0, 0, colour, -1);
    // One pixel that differs from the backdrop beyond the tolerance is enough. Without this test,
    // text in the backdrop's own colour would match a screen on which nothing was drawn.
    bool visible = false;
    for (int j = 0; j < height && !visible; j++)
        for (int i = 0; i < length && !visible; i++)
            visible = !near_rgb(art.rgb[bmp->line[j][i]], art.rgb[backdrop->line[y + j][x0 + i]]);
    if (!visible) {
        destroy_bitmap(bmp);
        return patch;
    }
    patch.x = x0;
    patch.y = y;
    // The bitmap now belongs to the caller: the menu patches keep theirs in GameArt, text_mismatch
    // destroys its own after counting.
    patch.bmp = bmp;
    return patch;
}

// The volume is passed for every entry; a text without a %d simply ignores the extra argument.
std::string entry_text(int entry, int volume)
{
    char text[64];
    std::snprintf(text, sizeof text, MENU_ENTRY_TEXTS[entry], volume);
    return text;
}

void draw_menu_patches(GameArt &art)
{
    for (int entry = 0; entry < (int)MENU_ENTRY_TEXTS.size(); entry++) {
        // Only the sound entry depends on the volume, so it gets 256 volumes in two colours, 512
        // patches. For the others the range 64 to 64 just makes the loop run once.
        const int first = entry == SOUND_ENTRY ? 0 : 64;
        const int last = entry == SOUND_ENTRY ? LOUDEST : 64;
        for (int volume = first; volume <= last; volume++)
            for (int colour : {COLOUR_BRIGHT, COLOUR_MENU_ENTRY}) {
                ExpectedPatch patch =
                    draw_text_patch(art, art.menu_backdrop, entry_text(entry, volume),
                                    GAME_WIDTH / 2, entry_y(art, entry), Align::centre, colour);
                // The value means different things in the two lists: the volume in sound_entries,
                // the entry's index in menu_entries. read_menu searches each list accordingly.
                patch.value = entry == SOUND_ENTRY ? volume : entry;
                patch.selected = colour == COLOUR_BRIGHT;
                (entry == SOUND_ENTRY ? art.sound_entries : art.menu_entries).push_back(patch);
            }
    }
}

void draw_hud_patches(GameArt &art)
{
    const int height = text_height(art.font);
    for (int value = CLOCK_FIRST; value >= CLOCK_LAST; value--) {
        // Each clock patch covers the whole strip, whatever the width of its number. The text is
        // centred at 320 - 271 = 49, the middle of the 99 columns.
        ExpectedPatch patch{CLOCK_LEFT, HUD_TOP, create_bitmap_ex(8, CLOCK_RIGHT - CLOCK_LEFT + 1, height),
                            value, false};
        blit(art.round_backdrop, patch.bmp, CLOCK_LEFT, HUD_TOP, 0, 0, patch.bmp->w, patch.bmp->h);
        textprintf_centre_ex(patch.bmp, art.font, GAME_WIDTH / 2 - CLOCK_LEFT, 0, COLOUR_HUD_RED, -1,
                             "%d", value);
        art.clocks.push_back(patch);
    }
    for (int side = 0; side < 2; side++) {
        const int left = side == 0 ? 20 : GAME_WIDTH - 270;
        const int right = side == 0 ? 270 : GAME_WIDTH - 20;
        // A health point is 2.5 pixels, cut to a whole screen coordinate. The left bar fills from
        // its left edge, the right one from its right edge. At health 50 both reach column 125 of
        // their bitmap; at health 1 the left fill ends at column 2 and the right one begins at
        // 247.
        for (int h = 100; h >= 0; h--) {
            BITMAP *bar = create_bitmap_ex(8, right - left + 1, 21);
            // Drawn as the game draws it, in bar-local coordinates.
            rectfill(bar, 0, 0, right - left, 20, COLOUR_HUD_RED);
            if (side == 0)
                rectfill(bar, 0, 0, (int)(20 + 2.5 * h) - left, 20, COLOUR_HEALTH);
            else
                rectfill(bar, right - left, 0, (int)((GAME_WIDTH - 20) - 2.5 * h) - left, 20,
                         COLOUR_HEALTH);
            // The frame goes on last. At health 0 the fill still paints one column at the bar's
            // outer edge, and the frame covers it, leaving a plain red bar.
            rect(bar, 0, 0, right - left, 20, COLOUR_BLACK);
            art.bars[side].push_back({left, HUD_TOP, bar, h, false});
        }
    }
}

GameArt *load_game_art()
{
    start_headless_allegro();
    auto *art = new GameArt;
    art->data = load_datafile((std::string(ZORVANTS_GAME_DIR) + "/data.dat").c_str());
    if (!art->data)
        return nullptr;
    // The object list ends with a DAT_END entry, so it is counted before the four fixed positions
    // are looked at. The type checks must pass before the casts below, which rely on them.
    int count = 0;
    while (art->data[count].type != DAT_END)
        count++;
    if (count < 4 || art->data[0].type != DAT_BITMAP || art->data[1].type != DAT_FONT ||
        art->data[2].type != DAT_BITMAP || art->data[3].type != DAT_PALETTE)
        return nullptr;
    std::memcpy(art->palette, art->data[3].dat, sizeof(PALETTE));
    for (int i = 0; i < PAL_SIZE; i++) {
        const RGB &c = art->palette[i];
        art->rgb[i] = (std::uint32_t(c.r * 255 / 63) << 16) | (std::uint32_t(c.g * 255 / 63) << 8) |
                      std::uint32_t(c.b * 255 / 63);
    }
    art->font = static_cast<FONT *>(art->data[1].dat);
    BITMAP *title = static_cast<BITMAP *>(art->data[2].dat);
    art->title_height = title->h;
    BITMAP *background = static_cast<BITMAP *>(art->data[0].dat);
    art->round_backdrop = create_bitmap_ex(8, GAME_WIDTH, GAME_HEIGHT);
    stretch_blit(background, art->round_backdrop, 0, 0, background->w, background->h, 0, 0,
                 GAME_WIDTH, GAME_HEIGHT);
    art->menu_backdrop = create_bitmap_ex(8, GAME_WIDTH, GAME_HEIGHT);
    clear_to_color(art->menu_backdrop, COLOUR_MENU_BACKGROUND);
    // draw_sprite skips pixels of index 0, so the flat menu colour shows through the banner there.
    draw_sprite(art->menu_backdrop, title, 50, 50);
    // The patch drawing reads the font, the colour table, the title height and both backdrops, so
    // all of these must be set up first.
    draw_menu_patches(*art);
    draw_hud_patches(*art);
    // Used as a stencil, not a picture: index 1 marks the pixels of the text line and 0 everything
    // else. title_card_colour tests only for non-zero.
    art->title_card_mask = create_bitmap_ex(8, GAME_WIDTH, GAME_HEIGHT);
    clear_to_color(art->title_card_mask, 0);
    textout_centre_ex(art->title_card_mask, art->font, "Brambleworx presents", GAME_WIDTH / 2,
                      GAME_HEIGHT / 2, 1, -1);
    return art;
}

// The readers compare at fixed screen coordinates, so a picture of another size is turned away
// before anything is matched.
bool full_screen(const Image &img)
{
    return img.w == GAME_WIDTH && img.h == GAME_HEIGHT;
}

// The first of `patches` shown on `img`, trying the one with value `hint`
// first (what a reader found last time is what it most often finds next).
const ExpectedPatch *find_shown(const Image &img, const GameArt &art,
                                const std::vector<ExpectedPatch> &patches, int hint)
{
    // The hint changes only the order of the search, never which patches are tried. Patches
    // without a bitmap are passed over. The result points into a vector of `art`, so it lives as
    // long as that does.
    for (const ExpectedPatch &patch : patches)
        if (patch.value == hint && patch.bmp && patch_shown(img, art, patch))
            return &patch;
    for (const ExpectedPatch &patch : patches)
        if (patch.value != hint && patch.bmp && patch_shown(img, art, patch))
            return &patch;
    return nullptr;
}

} // namespace

// The order matters: an entry's position here sets its height on the screen through entry_y, its
// value in menu_entries, and the meaning of SOUND_ENTRY.
const std::array<const char *, 6> MENU_ENTRY_TEXTS = {
    "[ 2 Players ]",         "[ Player vs Vexia ]", "[ Player vs Quillane ]",
    "[ Vexia vs Quillane ]", "[ Sound: %d ]",       "[ Exit ]"};

const GameArt *game_art()
{
    // The language runs a local static's initialiser once, with other threads waiting for it. A
    // failed load is remembered too: later calls return the same null without trying again.
    static const GameArt *const art = load_game_art();
    return art;
}

Rgb palette_rgb(const GameArt &art, int index)
{
    const std::uint32_t p = art.rgb[index & 255];
    return {(unsigned char)(p >> 16), (unsigned char)(p >> 8), (unsigned char)p};
}

bool shows(const GameArt &art, std::uint32_t pixel, int index)
{
    return near_rgb(pixel, art.rgb[index & 255]);
}

int text_mismatch(const Image &img, const GameArt &art, BITMAP *backdrop, const std::string &text,
                  int x, int y, Align align, int colour)
{
    const ExpectedPatch patch = draw_text_patch(art, backdrop, text, x, y, align, colour);
    if (!patch.bmp)
        return -1;
    const int wrong = count_mismatch(img, art, patch.bmp, patch.x, patch.y);
    destroy_bitmap(patch.bmp);
    return wrong;
}

bool text_shown(const Image &img, const GameArt &art, BITMAP *backdrop, const std::string &text,
                int x, int y, Align align, int colour)
{
    return text_mismatch(img, art, backdrop, text, x, y, align, colour) == 0;
}

std::optional<MenuView> read_menu(const Image &img, const GameArt &art)
{
    if (!full_screen(img))
        return std::nullopt;
    // A starting guess for the search, kept per thread so that concurrent readers do not share it.
    thread_local int last_volume = 64;
    MenuView view;
    for (int entry = 0; entry < (int)MENU_ENTRY_TEXTS.size(); entry++) {
        const ExpectedPatch *shown =
            entry == SOUND_ENTRY ? find_shown(img, art, art.sound_entries, last_volume) : nullptr;
        if (entry != SOUND_ENTRY)
            for (const ExpectedPatch &patch : art.menu_entries)
                if (!shown && patch.value == entry && patch_shown(img, art, patch))
                    shown = &patch;
        if (!shown)
            return std::nullopt;
        if (entry == SOUND_ENTRY)
            view.volume = last_volume = shown->value;
        if (shown->selected)
            view.selected = view.selected < 0 ? entry : 99;
    }
    if (view.selected < 0 || view.selected >= (int)MENU_ENTRY_TEXTS.size())
        return std::nullopt;
    return view;
}

BITMAP *compose_menu(const GameArt &art, int selected, int volume)
{
    BITMAP *bmp = create_bitmap_ex(8, GAME_WIDTH, GAME_HEIGHT);
    blit(art.menu_backdrop, bmp, 0, 0, 0, 0, GAME_WIDTH, GAME_HEIGHT);
    textprintf_centre_ex(bmp, art.font, 300, art.title_height - 60, COLOUR_BLACK, -1, "ZORVANTS");
    for (int i = 0; i < (int)MENU_ENTRY_TEXTS.size(); i++)
        textprintf_centre_ex(bmp, art.font, GAME_WIDTH / 2, entry_y(art, i),
                             i == selected ? COLOUR_BRIGHT : COLOUR_MENU_ENTRY, -1, "%s",
                             entry_text(i, volume).c_str());
    textprintf_centre_ex(bmp, art.font, GAME_WIDTH / 2, 430, COLOUR_BLACK, -1,
                         "A Brambleworx production");
    return bmp;
}

int frame_mismatch(const Image &img, const GameArt &art, BITMAP *expected)
{
    if (!full_screen(img))
        return -1;
    return count_mismatch(img, art, expected, 0, 0);
}

std::optional<Rgb> title_card_colour(const Image &img, const GameArt &art)
{
    if (!full_screen(img))
        return std::nullopt;
    std::optional<std::uint32_t> colour;
    for (int y = 0; y < GAME_HEIGHT; y++)
        for (int x = 0; x < GAME_WIDTH; x++) {
            const std::uint32_t p = img.pixel(x, y);
            if (art.title_card_mask->line[y][x]) {
                if (!colour)
                    colour = p;
                if (*colour != p)
                    return std::nullopt;
            } else if (p != 0) {
                return std::nullopt;
            }
        }
    if (!colour || *colour == 0)
        return std::nullopt;
    return Rgb{(unsigned char)(*colour >> 16), (unsigned char)(*colour >> 8),
               (unsigned char)*colour};
}

std::optional<int> read_clock(const Image &img, const GameArt &art)
{
    if (!full_screen(img))
        return std::nullopt;
    thread_local int last_clock = CLOCK_FIRST;
    const ExpectedPatch *shown = find_shown(img, art, art.clocks, last_clock);
    if (!shown)
        return std::nullopt;
    return last_clock = shown->value;
}

std::optional<int> read_health(const Image &img, const GameArt &art, int side)
{
    if (!full_screen(img) || side < 0 || side > 1)
        return std::nullopt;
    thread_local int last_health[2] = {100, 100};
    const ExpectedPatch *shown = find_shown(img, art, art.bars[side], last_health[side]);
    if (!shown)
        return std::nullopt;
    return last_health[side] = shown->value;
}

int changed_pixels(const Image &img, const GameArt &art, int x0, int y0, int x1, int y1)
{
    int changed = 0;
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++)
            if (!shows(art, img.pixel(x, y), art.round_backdrop->line[y][x]))
                changed++;
    return changed;
}

bool save_picture(const Image &img, const GameArt &art, const std::string &dir,
                  const std::string &name)
{
    if (img.w <= 0 || img.h <= 0)
        return false;
    BITMAP *bmp = create_bitmap_ex(8, img.w, img.h);
    std::map<std::uint32_t, int> nearest;
    for (int y = 0; y < img.h; y++)
        for (int x = 0; x < img.w; x++) {
            const std::uint32_t p = img.pixel(x, y);
            auto found = nearest.find(p);
            if (found == nearest.end()) {
                int best = 0, best_distance = 1 << 30;
                for (int i = 0; i < PAL_SIZE; i++) {
                    int distance = 0;
                    for (int shift : {0, 8, 16}) {
                        const int d = int((p >> shift) & 255) - int((art.rgb[i] >> shift) & 255);
                        distance += d * d;
                    }
                    if (distance < best_distance) {
                        best = i;
                        best_distance = distance;
                    }
                }
                found = nearest.emplace(p, best).first;
            }
            bmp->line[y][x] = (unsigned char)found->second;
        }
    for (size_t i = 1; i <= dir.size(); i++)
        if (i == dir.size() || dir[i] == '/')
            mkdir(dir.substr(0, i).c_str(), 0755);
    const bool ok = save_png((dir + "/" + name).c_str(), bmp, art.palette) == 1;
    destroy_bitmap(bmp);
    return ok;
}
