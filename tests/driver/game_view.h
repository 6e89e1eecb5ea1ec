// game_view.h - what the game's pictures should be, and readers that tell
// from a window's pixels what the game shows: the title card, the menu and
// its selection, a round's clock and health bars, a line of text. The
// expected pictures come from the game's own data.dat, loaded headless in
// the test process and drawn with the same library; where things stand on
// the screen is this file's own knowledge, so a game that draws them
// elsewhere fails the readers.
#ifndef DRIVER_GAME_VIEW_H
#define DRIVER_GAME_VIEW_H

#include "x_client.h"

#include <allegro.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The window the game opens, and the screen it draws into.
constexpr int GAME_WIDTH = 640;
constexpr int GAME_HEIGHT = 480;

// A piece of a picture drawn as the game draws it, to be found at (x, y)
// on the screen.
struct ExpectedPatch {
    int x = 0, y = 0;
    BITMAP *bmp = nullptr;
    int value = 0;         // the volume, clock value or health it shows
    bool selected = false; // a menu entry in the selected colour
};

struct GameArt {
    DATAFILE *data = nullptr;
    PALETTE palette;
    // The screen colour of each palette index, 0xRRGGBB.
    std::array<std::uint32_t, PAL_SIZE> rgb{};
    FONT *font = nullptr;
    int title_height = 0;
    // The round background stretched over a 640x480 frame, as every round
    // frame starts.
    BITMAP *round_backdrop = nullptr;
    // The menu's flat background with the title banner.
    BITMAP *menu_backdrop = nullptr;
    // What the readers compare with, drawn once: each menu entry in both
    // colours (the sound entry at every volume), the clock at every value,
    // each bar at every health, the title card's line.
    std::vector<ExpectedPatch> menu_entries;
    std::vector<ExpectedPatch> sound_entries;
    std::vector<ExpectedPatch> clocks;
    std::vector<ExpectedPatch> bars[2];
    BITMAP *title_card_mask = nullptr;
};

// Loaded once per test program from the build's data.dat, safe to call from
// several threads; null when the datafile cannot be read.
const GameArt *game_art();

// The screen colour of palette index `index`.
Rgb palette_rgb(const GameArt &art, int index);
// A window pixel shows palette index `index` (within the X server's
// conversion of 6-bit palette channels).
bool shows(const GameArt &art, std::uint32_t pixel, int index);

enum class Align { left, centre, right };

// Draws `text` in `colour` over a copy of `backdrop` the way the game's text
// calls do, and counts the pixels of the text's box that differ on `img`.
// -1 when the box leaves the image or the text would not show.
int text_mismatch(const Image &img, const GameArt &art, BITMAP *backdrop, const std::string &text,
                  int x, int y, Align align, int colour);
bool text_shown(const Image &img, const GameArt &art, BITMAP *backdrop, const std::string &text,
                int x, int y, Align align, int colour);

// The menu's entries as a player reads them ("%d" the volume).
extern const std::array<const char *, 6> MENU_ENTRY_TEXTS;

// The menu as read off the screen.
struct MenuView {
    int selected = -1;
    int volume = -1;
};
// Every entry drawn exactly, one in the selected colour and the rest in the
// normal one; otherwise nothing.
std::optional<MenuView> read_menu(const Image &img, const GameArt &art);
// The whole menu as the game should draw it; destroy_bitmap when done.
BITMAP *compose_menu(const GameArt &art, int selected, int volume);
// Pixels of a whole 640x480 picture that differ from `expected`.
int frame_mismatch(const Image &img, const GameArt &art, BITMAP *expected);

// A picture of the title card: black but for its line of text, all of whose
// pixels share one colour that is not black (the palette is being faded).
// Returns that colour.
std::optional<Rgb> title_card_colour(const Image &img, const GameArt &art);

// The round clock, when the screen shows one that matches exactly.
std::optional<int> read_clock(const Image &img, const GameArt &art);
// The health shown by a bar (0 first fighter, left; 1 second, right), when
// the bar matches its drawing for some health exactly.
std::optional<int> read_health(const Image &img, const GameArt &art, int side);
// Pixels inside `x0..x1`, `y0..y1` that differ from the round backdrop.
int changed_pixels(const Image &img, const GameArt &art, int x0, int y0, int x1, int y1);

// Writes a window picture as PNG through the game palette, into `dir`
// (made when missing).
bool save_picture(const Image &img, const GameArt &art, const std::string &dir,
                  const std::string &name);

#endif
