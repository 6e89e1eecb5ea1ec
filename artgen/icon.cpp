// icon.cpp - the desktop icon, cut from the game's own title art: the initial
// "Z" of the title lettering, taken pixel for pixel from the packed title
// banner, in front of the title's banded rising sun, painted again at the
// icon's scale with the sun's own colours. Composed once at MASTER_SIZE, then
// written as an RGBA PNG at every size asked for, see-through where the
// title is (index 0).
//
//   zorvants_icon DATA_DAT OUTPUT_DIR NAME SIZE...
//
// writes OUTPUT_DIR/SIZExSIZE/NAME.png, the layout of an icon theme's folder.
// The same datafile always gives the same bytes.
#include "datafile.h"
#include "palette_colours.h"
#include "png_writer.h"
#include "raster.h"
#include "startup.h"

#include <allegro.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int MASTER_SIZE = 128;

// How the title paints its lettering around the letter faces (the hot ramp):
// an outline reaching this far (squared distance), and a block extrusion
// this many pixels down and to the right.
constexpr int OUTLINE_REACH_SQUARED = 5;
constexpr int OUTLINE_REACH = 2;
constexpr int EXTRUSION_DEPTH = 7;

// The sun behind the letter, in master pixels; the title's sun has radius 86
// with a band every 14 rows of its lower half.
constexpr float SUN_X = 64.0f, SUN_Y = 58.0f, SUN_R = 54.0f;
constexpr float TITLE_SUN_R = 86.0f, TITLE_BAND_GAP = 14.0f;

// Room the letter may take: centred across, its foot this far from the
// bottom edge.
constexpr int LETTER_MAX_W = 116, LETTER_MAX_H = 112, LETTER_FOOT_MARGIN = 3;

struct Rgba {
    unsigned char r, g, b, a;
};

using Image = std::vector<Rgba>; // square, row by row
static_assert(sizeof(Rgba) == 4, "an Image is RGBA bytes, as the PNG writer takes them");

bool is_letter_face(int colour) { return colour >= COLOUR_AURA_TIP && colour <= COLOUR_AURA_TRUNK; }

bool column_has_face(BITMAP *title, int x)
{
    for (int y = 0; y < title->h; y++)
        if (is_letter_face(title->line[y][x]))
            return true;
    return false;
}

// The first letter of the title lettering with its outline and extrusion, as
// an 8-bit bitmap (0 see-through) cut to its own size; null, with a message,
// when the title does not look like lettering.
BITMAP *cut_initial(BITMAP *title)
{
    int first = 0;
    while (first < title->w && !column_has_face(title, first))
        first++;
    int last = first;
    while (last + 1 < title->w && column_has_face(title, last + 1))
        last++;
    if (first >= title->w || last + 1 >= title->w) {
        std::fprintf(stderr, "icon: no letter standing apart at the left of the title\n");
        return nullptr;
    }
    // The face pixels of the letter, then everything the title paints
    // around them.
    auto face = [&](int x, int y) {
        return x >= first && x <= last && y >= 0 && y < title->h && is_letter_face(title->line[y][x]);
    };
    auto part_of_letter = [&](int x, int y) {
        if (face(x, y))
            return true;
        for (int k = 1; k <= EXTRUSION_DEPTH; k++)
            if (face(x - k, y - k))
                return true;
        for (int dy = -OUTLINE_REACH; dy <= OUTLINE_REACH; dy++)
            for (int dx = -OUTLINE_REACH; dx <= OUTLINE_REACH; dx++)
                if (dx * dx + dy * dy <= OUTLINE_REACH_SQUARED && face(x + dx, y + dy))
                    return true;
        return false;
    };
    int x0 = title->w, y0 = title->h, x1 = -1, y1 = -1;
    for (int y = 0; y < title->h; y++)
        for (int x = std::max(0, first - OUTLINE_REACH); x <= std::min(title->w - 1, last + EXTRUSION_DEPTH); x++)
            if (title->line[y][x] && part_of_letter(x, y)) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    BITMAP *letter = create_bitmap_ex(8, x1 - x0 + 1, y1 - y0 + 1);
    if (!letter)
        return nullptr;
    clear_to_color(letter, 0);
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++)
            if (part_of_letter(x, y))
                letter->line[y - y0][x - x0] = title->line[y][x];
    return letter;
}

// The title's sun: lit from the top, with bands cut from its lower half that
// widen towards the bottom, spaced as the title spaces them for its size.
void paint_sun(BITMAP *canvas)
{
    const float scale = SUN_R / TITLE_SUN_R;
    for (int y = 0; y < canvas->h; y++)
        for (int x = 0; x < canvas->w; x++) {
            const float dx = x + 0.5f - SUN_X, dy = y + 0.5f - SUN_Y;
            if (dx * dx + dy * dy > SUN_R * SUN_R)
                continue;
            const float below = dy / SUN_R;
            if (below > 0.05f && std::fmod(dy, TITLE_BAND_GAP * scale) < (2.0f + below * 6.0f) * scale)
                continue;
            const float shade = 7.4f - (dy + SUN_R) / (2 * SUN_R) * 5.0f;
            canvas->line[y][x] = (unsigned char)dithered_shade(MAT_LACQUER, shade, x, y);
        }
}

Image to_rgba(BITMAP *canvas, const RGB *pal)
{
    Image img(canvas->w * canvas->h);
    for (int y = 0; y < canvas->h; y++)
        for (int x = 0; x < canvas->w; x++) {
            const int c = canvas->line[y][x];
            // Palette entries are 6-bit; spread them over the full byte.
            img[y * canvas->w + x] = c == 0 ? Rgba{0, 0, 0, 0}
                                            : Rgba{(unsigned char)(pal[c].r * 255 / 63),
                                                   (unsigned char)(pal[c].g * 255 / 63),
                                                   (unsigned char)(pal[c].b * 255 / 63), 255};
        }
    return img;
}

// Whole multiples of the master keep its pixels sharp; other sizes average
// the master pixels each target pixel covers, weighted by the area covered
// and by opacity, so edges blend into see-through instead of into black.
Image resize(const Image &master, int from, int to)
{
    Image out(to * to);
    if (to % from == 0) {
        const int k = to / from;
        for (int y = 0; y < to; y++)
            for (int x = 0; x < to; x++)
                out[y * to + x] = master[(y / k) * from + x / k];
        return out;
    }
    const double step = (double)from / to;
    for (int ty = 0; ty < to; ty++)
        for (int tx = 0; tx < to; tx++) {
            const double sx0 = tx * step, sx1 = sx0 + step, sy0 = ty * step, sy1 = sy0 + step;
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = (int)sy0; sy < std::min(from, (int)std::ceil(sy1)); sy++)
                for (int sx = (int)sx0; sx < std::min(from, (int)std::ceil(sx1)); sx++) {
                    const double cover = (std::min(sx1, sx + 1.0) - std::max(sx0, (double)sx)) *
                                         (std::min(sy1, sy + 1.0) - std::max(sy0, (double)sy));
                    const Rgba &p = master[sy * from + sx];
                    const double w = cover * p.a / 255.0;
                    r += p.r * w;
                    g += p.g * w;
                    b += p.b * w;
                    a += w;
                }
            const double area = step * step;
            auto byte = [](double v) { return (unsigned char)std::clamp((int)std::lround(v), 0, 255); };
            out[ty * to + tx] = a > 0 ? Rgba{byte(r / a), byte(g / a), byte(b / a), byte(a / area * 255)}
                                      : Rgba{0, 0, 0, 0};
        }
    return out;
}

bool make_icons(DATAFILE *data, const fs::path &out_dir, const std::string &name, const std::vector<int> &sizes)
{
    BITMAP *title = static_cast<BITMAP *>(data[DATA_TITLE].dat);
    const RGB *pal = static_cast<const RGB *>(data[DATA_PALETTE].dat);
    BITMAP *letter = cut_initial(title);
    if (!letter)
        return false;
    if (letter->w > LETTER_MAX_W || letter->h > LETTER_MAX_H) {
        std::fprintf(stderr, "icon: the title's initial (%dx%d) is larger than the icon's %dx%d\n", letter->w,
                     letter->h, LETTER_MAX_W, LETTER_MAX_H);
        destroy_bitmap(letter);
        return false;
    }
    BITMAP *canvas = create_bitmap_ex(8, MASTER_SIZE, MASTER_SIZE);
    clear_to_color(canvas, 0);
    paint_sun(canvas);
    draw_sprite(canvas, letter, (MASTER_SIZE - letter->w) / 2, MASTER_SIZE - LETTER_FOOT_MARGIN - letter->h);
    const Image master = to_rgba(canvas, pal);
    destroy_bitmap(canvas);
    destroy_bitmap(letter);

    for (int size : sizes) {
        const fs::path dir = out_dir / (std::to_string(size) + "x" + std::to_string(size));
        std::error_code ec;
        fs::create_directories(dir, ec);
        const fs::path file = dir / (name + ".png");
        const Image icon = resize(master, MASTER_SIZE, size);
        if (!save_rgba_png(file.c_str(), size, size, reinterpret_cast<const unsigned char *>(icon.data()))) {
            std::fprintf(stderr, "icon: cannot write %s\n", file.c_str());
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s DATA_DAT OUTPUT_DIR NAME SIZE...\n", argv[0]);
        return 2;
    }
    std::vector<int> sizes;
    for (int i = 4; i < argc; i++) {
        const int size = std::atoi(argv[i]);
        if (size < 16 || size > 1024) {
            std::fprintf(stderr, "icon: size %s is not between 16 and 1024\n", argv[i]);
            return 2;
        }
        sizes.push_back(size);
    }
    if (!start_headless_library())
        return 1;
    DATAFILE *data = load_datafile(argv[1]);
    if (!data) {
        std::fprintf(stderr, "icon: cannot load %s\n", argv[1]);
        return 1;
    }
    const bool ok = make_icons(data, argv[2], argv[3], sizes);
    unload_datafile(data);
    allegro_exit();
    return ok ? 0 : 1;
}
END_OF_MAIN()
