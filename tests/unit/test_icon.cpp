// The desktop icon the art generator cuts from the title: a square RGBA
// picture at every size the install lays out, see-through around its round
// motif, pixel-doubled at 256, and carrying the title's own initial, whole,
// unscaled and alone.
#include "datafile.h"
#include "headless.h"

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

const std::string build_dir = ZORVANTS_BUILD_DIR;

// The title's letter faces are drawn in the hot ramp.
constexpr int face_first = 1, face_last = 11;

struct Picture {
    int size = 0;
    std::vector<unsigned char> rgba;
    bool had_alpha = false;

    const unsigned char *at(int x, int y) const { return &rgba[(y * size + x) * 4]; }
};

std::string icon_path(int size)
{
    return build_dir + "/icons/" + std::to_string(size) + "x" + std::to_string(size) + "/" +
           ZORVANTS_APP_ID + ".png";
}

// Reads a square PNG as 8-bit RGBA; size 0 when it is missing, unreadable or
// not square.
Picture read_icon(int size)
{
    Picture p;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, icon_path(size).c_str()))
        return p;
    p.had_alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    if (image.width != image.height || !png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return p;
    }
    p.size = (int)image.width;
    p.rgba = std::move(pixels);
    return p;
}

using Rgb = std::tuple<int, int, int>;

Rgb rgb_of(const RGB &c) { return {c.r * 255 / 63, c.g * 255 / 63, c.b * 255 / 63}; }

bool is_face(int colour) { return colour >= face_first && colour <= face_last; }

TEST(Icon, EverySizeIsSquareAndSeeThroughAroundItsMotif)
{
    for (int size : {48, 64, 128, 256}) {
        SCOPED_TRACE("size " + std::to_string(size));
        const Picture p = read_icon(size);
        ASSERT_EQ(p.size, size) << "missing, unreadable or of the wrong size: " << icon_path(size);
        EXPECT_TRUE(p.had_alpha) << "an icon needs an alpha channel";
        for (auto [x, y] : {std::pair{0, 0}, {size - 1, 0}, {0, size - 1}, {size - 1, size - 1}})
            EXPECT_EQ(p.at(x, y)[3], 0) << "corner " << x << "," << y << " is not see-through";
        EXPECT_EQ(p.at(size / 2, size / 2)[3], 255) << "the middle is not opaque";
        int opaque = 0;
        for (int i = 0; i < size * size; i++)
            opaque += p.rgba[i * 4 + 3] > 127;
        // A round motif: neither a few stray pixels nor a filled square.
        EXPECT_GT(opaque, size * size * 3 / 10);
        EXPECT_LT(opaque, size * size * 9 / 10);
    }
}

TEST(Icon, TheLargestSizeDoublesEveryPixelOfTheComposedOne)
{
    const Picture small = read_icon(128), large = read_icon(256);
    ASSERT_EQ(small.size, 128);
    ASSERT_EQ(large.size, 256);
    int differing = 0;
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++)
            for (int c = 0; c < 4; c++)
                differing += large.at(x, y)[c] != small.at(x / 2, y / 2)[c];
    EXPECT_EQ(differing, 0) << "256 is not a sharp doubling of 128";
}

// The face of the title's first letter (its hot-ramp pixels up to the first
// column without any), found in the 128 icon pixel for pixel at one place,
// and no other letter face anywhere else in it.
TEST(Icon, CarriesTheTitlesInitialWholeAndAlone)
{
    start_headless_allegro();
    DATAFILE *data = load_game_datafile((build_dir + "/data.dat").c_str());
    ASSERT_NE(data, nullptr);
    BITMAP *title = static_cast<BITMAP *>(data[DATA_TITLE].dat);
    const RGB *pal = static_cast<const RGB *>(data[DATA_PALETTE].dat);

    auto column_has_face = [&](int x) {
        for (int y = 0; y < title->h; y++)
            if (is_face(title->line[y][x]))
                return true;
        return false;
    };
    int first = 0;
    while (first < title->w && !column_has_face(first))
        first++;
    int last = first;
    while (last + 1 < title->w && column_has_face(last + 1))
        last++;
    struct Dot {
        int x, y;
        Rgb colour;
    };
    std::vector<Dot> face;
    for (int y = 0; y < title->h; y++)
        for (int x = first; x <= last; x++)
            if (is_face(title->line[y][x]))
                face.push_back({x, y, rgb_of(pal[title->line[y][x]])});
    std::set<Rgb> face_colours;
    for (int c = face_first; c <= face_last; c++)
        face_colours.insert(rgb_of(pal[c]));
    const int title_w = title->w, title_h = title->h;
    unload_datafile(data);
    ASSERT_GT(face.size(), 500u) << "the title's initial is too small to be a letter";

    const Picture icon = read_icon(128);
    ASSERT_EQ(icon.size, 128);
    auto matches_at = [&](int dx, int dy) {
        for (const Dot &d : face) {
            const int x = d.x + dx, y = d.y + dy;
            if (x < 0 || y < 0 || x >= 128 || y >= 128)
                return false;
            const unsigned char *p = icon.at(x, y);
            if (p[3] != 255 || Rgb{p[0], p[1], p[2]} != d.colour)
                return false;
        }
        return true;
    };
    int found = 0, at_x = 0, at_y = 0;
    for (int dy = -title_h; dy < 128; dy++)
        for (int dx = -title_w; dx < 128; dx++)
            if (matches_at(dx, dy)) {
                found++;
                at_x = dx;
                at_y = dy;
            }
    ASSERT_EQ(found, 1) << "the title's initial is not in the icon exactly once, unchanged";

    std::set<std::pair<int, int>> own;
    for (const Dot &d : face)
        own.insert({d.x + at_x, d.y + at_y});
    int stray = 0;
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
            const unsigned char *p = icon.at(x, y);
            if (p[3] == 255 && face_colours.count(Rgb{p[0], p[1], p[2]}) && !own.count({x, y}))
                stray++;
        }
    EXPECT_EQ(stray, 0) << "letter-face pixels that are not the initial's: part of another letter";
}

} // namespace
