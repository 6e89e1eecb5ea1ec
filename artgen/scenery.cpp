// scenery.cpp - see scenery.h. Everything is shaded per pixel onto the
// palette ramps with the same ordered dither as the fighters, and lit from
// the same side: a low moon on the left, warm fire and lanterns below.
#include "scenery.h"

#include "font_grid.h"
#include "palette_colours.h"
#include "raster.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int horizon_y = 250;  // eye level: the floor's vanishing line
constexpr int wall_top = 296;   // top of the courtyard wall
constexpr int floor_top = 334;  // where the courtyard floor meets the wall
constexpr float moon_x = 150, moon_y = 112, moon_r = 28;

struct Fire {
    float x, y; // foot of the flame
};
constexpr Fire braziers[] = {{104, 282}, {536, 282}};

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Paints every pixel of a box for which `inside` holds with the dithered
// shade that `shade` gives, on one material.
template <class Inside, class Shade>
void fill_where(BITMAP *bmp, int material, int x0, int y0, int x1, int y1, Inside inside, Shade shade)
{
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, bmp->w - 1);
    y1 = std::min(y1, bmp->h - 1);
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++)
            if (inside(x, y))
                bmp->line[y][x] = (unsigned char)dithered_shade(material, shade(x, y), x, y);
}

// Warm light from the braziers and lanterns at a point, 0 to about 1.
float firelight(float x, float y)
{
    float sum = 0;
    for (const Fire &f : braziers) {
        const float dx = (x - f.x) / 150.0f, dy = (y - f.y + 20) / 95.0f;
        sum += 1.0f / (1.0f + 4.0f * (dx * dx + dy * dy));
    }
    return sum;
}

// ---------------------------------------------------------------------------
// Stage.

void draw_sky(BITMAP *bmp)
{
    const int shades = material_ramp(MAT_SKY).shades;
    for (int y = 0; y < floor_top; y++) {
        for (int x = 0; x < STAGE_W; x++) {
            float t = std::pow(clamp01(y / (float)(horizon_y + 50)), 1.15f);
            float s = t * (shades - 1);
            // Long bands of cloud, lit from below by the last of the sun.
            if (y > 70 && y < 240) {
                const float n = value_noise(x, y * 6.0f, 110, 7) * 0.65f + value_noise(x, y * 5.0f, 37, 8) * 0.35f;
                if (n > 0.55f)
                    s += (n - 0.55f) * 9.0f * (0.4f + t);
            }
            // Glow round the moon.
            const float dx = x - moon_x, dy = y - moon_y;
            const float d = std::sqrt(dx * dx + dy * dy);
            if (d > moon_r)
                s += 2.6f * std::exp(-(d - moon_r) / 26.0f);
            bmp->line[y][x] = (unsigned char)dithered_shade(MAT_SKY, s, x, y);
        }
    }
    // Stars in the dark upper sky, but none behind the round's names and
    // clock: a bright point under a letter would break its contrast.
    struct Clear {
        int x0, y0, x1, y1;
    };
    constexpr Clear hud[] = {{0, 12, 260, 72}, {380, 12, STAGE_W, 72}, {270, 12, 370, 48}};
    for (int y = 0; y < 150; y++)
        for (int x = 0; x < STAGE_W; x++) {
            bool behind_text = false;
            for (const Clear &c : hud)
                behind_text = behind_text || (x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1);
            if (behind_text)
                continue;
            const float h = hash_noise(x, y, 3);
            if (h > 0.9982f) {
                const int c = shade_of(MAT_MOON, h > 0.9994f ? 7 : 5);
                plot(bmp, x, y, c);
                if (h > 0.9996f) {
                    plot(bmp, x - 1, y, shade_of(MAT_MOON, 2));
                    plot(bmp, x + 1, y, shade_of(MAT_MOON, 2));
                    plot(bmp, x, y - 1, shade_of(MAT_MOON, 2));
                    plot(bmp, x, y + 1, shade_of(MAT_MOON, 2));
                }
            }
        }
    // The moon, a lit sphere with grey seas.
    fill_where(
        bmp, MAT_MOON, (int)(moon_x - moon_r) - 1, (int)(moon_y - moon_r) - 1, (int)(moon_x + moon_r) + 1,
        (int)(moon_y + moon_r) + 1,
        [](int x, int y) {
            const float dx = x + 0.5f - moon_x, dy = y + 0.5f - moon_y;
            return dx * dx + dy * dy <= moon_r * moon_r;
        },
        [](int x, int y) {
            const float nx = (x + 0.5f - moon_x) / moon_r, ny = (y + 0.5f - moon_y) / moon_r;
            const float nz = std::sqrt(std::max(0.0f, 1 - nx * nx - ny * ny));
            float s = 2.5f + 5.0f * clamp01(-0.3f * nx - 0.3f * ny + 0.9f * nz);
            s -= 2.2f * std::max(0.0f, value_noise(x, y, 9, 21) - 0.5f) * 2.0f;
            return s;
        });
}

float range_top(int x, float base, float height, float scale, int seed)
{
    return base - height * (value_noise((float)x, 0, scale, seed) * 0.7f +
                            value_noise((float)x, 0, scale / 3.3f, seed + 1) * 0.3f);
}

void draw_mountains(BITMAP *bmp)
{
    // Two ranges, the far one paler in the haze.
    for (int layer = 0; layer < 2; layer++) {
        const float base = layer == 0 ? 236.0f : 262.0f;
        const float height = layer == 0 ? 86.0f : 60.0f;
        const float scale = layer == 0 ? 170.0f : 110.0f;
        const int seed = 40 + layer * 10;
        for (int x = 0; x < STAGE_W; x++) {
            const float top = range_top(x, base, height, scale, seed);
            const float slope = range_top(x + 2, base, height, scale, seed) - range_top(x - 2, base, height, scale, seed);
            for (int y = (int)top; y < wall_top; y++) {
                const float depth = (y - top) / 70.0f;
                float s = (layer == 0 ? 4.2f : 1.6f) - depth * 1.4f;
                // Slopes that face the moon catch its light.
                s += std::clamp(slope * 0.35f, -1.0f, 1.5f) * (1.0f - clamp01(depth * 2));
                // Mist pooling in the valleys.
                s += 1.8f * clamp01((y - 240.0f) / 45.0f);
                bmp->line[y][x] = (unsigned char)dithered_shade(MAT_MOUNTAIN, s, x, y);
            }
        }
    }
}

// One pine: tiers of drooping branches round a trunk.
void draw_pine(BITMAP *bmp, float cx, float top, float bottom, float width, int seed)
{
    fill_where(
        bmp, MAT_LACQUER, (int)cx - 6, (int)top, (int)cx + 6, (int)bottom,
        [&](int x, int) { return std::fabs(x + 0.5f - cx) < 5; },
        [&](int x, int) { return 0.6f + (cx - x) * 0.15f; });
    const int tiers = 7;
    for (int i = 0; i < tiers; i++) {
        const float t = (float)i / (tiers - 1);
        const float ty = top + (bottom - top - 40) * t;
        const float half = width * (0.25f + 0.75f * t);
        const float depth = 34 + 10 * t;
        fill_where(
            bmp, MAT_FOLIAGE, (int)(cx - half) - 2, (int)ty, (int)(cx + half) + 2, (int)(ty + depth),
            [&](int x, int y) {
                const float u = (x + 0.5f - cx) / half;
                const float v = (y + 0.5f - ty) / depth;
                const float ragged = (value_noise(x, y, 5, seed + i) - 0.5f) * 0.25f;
                // A drooping bough: narrow at the top, hanging at the tips.
                return std::fabs(u) < std::min(1.0f, v * 1.4f + 0.1f) + ragged && v < 1.0f - u * u * 0.35f + ragged;
            },
            [&](int x, int y) {
                const float u = (x + 0.5f - cx) / half;
                const float v = (y + 0.5f - ty) / depth;
                return 2.6f - u * 1.3f - v * 1.4f + value_noise(x, y, 3, seed + 20 + i) * 1.2f;
            });
    }
}

void draw_roof(BITMAP *bmp, float cx, float half, float ridge_y, float ridge_half, float eave_y)
{
    const float lift = 16;
    auto eave = [&](float x) {
        const float u = std::fabs(x - cx) / half;
        return eave_y - lift * u * u * u * u;
    };
    auto top = [&](float x) {
        const float d = std::fabs(x - cx) - ridge_half;
        return d <= 0 ? ridge_y : ridge_y + d * 0.62f;
    };
    fill_where(
        bmp, MAT_ROOF, (int)(cx - half), (int)ridge_y, (int)(cx + half), (int)eave_y + 6,
        [&](int x, int y) { return y >= top(x + 0.5f) && y <= eave(x + 0.5f); },
        [&](int x, int y) {
            // Rows of round tiles running down the slope.
            const float rib = std::sin((x - cx) * 0.8f) * 0.9f;
            const float down = (y - top(x + 0.5f)) / std::max(1.0f, eave(x + 0.5f) - top(x + 0.5f));
            return 4.2f + rib - down * 2.0f - (x - cx) / half * 0.8f;
        });
    // Gilded edge along the eave and the ridge.
    for (int x = (int)(cx - half); x <= (int)(cx + half); x++) {
        const int e = (int)eave(x + 0.5f);
        plot(bmp, x, e, shade_of(MAT_GOLD, 5 - (x > cx)));
        plot(bmp, x, e + 1, shade_of(MAT_GOLD, 2));
        if (std::fabs(x - cx) <= ridge_half) {
            plot(bmp, x, (int)ridge_y, shade_of(MAT_GOLD, 6));
            plot(bmp, x, (int)ridge_y + 1, shade_of(MAT_GOLD, 3));
        }
    }
    // Curled finials at the ridge ends.
    for (int side = -1; side <= 1; side += 2) {
        const float fx = cx + side * ridge_half;
        fill_where(
            bmp, MAT_GOLD, (int)fx - 6, (int)ridge_y - 10, (int)fx + 6, (int)ridge_y + 2,
            [&](int x, int y) {
                const float dx = x + 0.5f - fx, dy = y + 0.5f - (ridge_y - 4);
                const float r = std::sqrt(dx * dx + dy * dy);
                return r < 5.0f && r > 2.0f && !(dy > 0 && dx * side < 0);
            },
            [&](int x, int y) { return 5.5f - (x - fx) * 0.3f - (y - ridge_y + 4) * 0.3f; });
    }
}

void draw_pillar(BITMAP *bmp, float x0, float x1, float y0, float y1)
{
    fill_where(
        bmp, MAT_LACQUER, (int)x0, (int)y0, (int)x1, (int)y1, [](int, int) { return true; },
        [&](int x, int) {
            const float u = (x + 0.5f - x0) / (x1 - x0) * 2 - 1; // -1..1 across
            return 2.0f + 3.4f * std::sqrt(std::max(0.0f, 1 - u * u)) * clamp01(0.9f - u * 0.6f) +
                   firelight(x, 250) * 0.8f;
        });
}

void draw_lantern(BITMAP *bmp, float cx, float cy)
{
    line(bmp, (int)cx, (int)cy - 20, (int)cx, (int)cy - 12, shade_of(MAT_ROOF, 0));
    fill_where(
        bmp, MAT_LANTERN, (int)cx - 9, (int)cy - 13, (int)cx + 9, (int)cy + 13,
        [&](int x, int y) {
            const float u = (x + 0.5f - cx) / 8.5f, v = (y + 0.5f - cy) / 12.0f;
            return u * u + v * v <= 1.0f;
        },
        [&](int x, int y) {
            const float u = (x + 0.5f - cx) / 8.5f, v = (y + 0.5f - cy) / 12.0f;
            const float ribs = (((int)(y - cy + 20) % 5) == 0) ? -1.5f : 0.0f;
            return 6.6f - 4.0f * (u * u + v * v) + ribs;
        });
    rectfill(bmp, (int)cx - 5, (int)cy - 14, (int)cx + 5, (int)cy - 12, shade_of(MAT_ROOF, 1));
    rectfill(bmp, (int)cx - 5, (int)cy + 12, (int)cx + 5, (int)cy + 14, shade_of(MAT_ROOF, 1));
    line(bmp, (int)cx, (int)cy + 15, (int)cx, (int)cy + 21, shade_of(MAT_LANTERN, 3));
}

void draw_temple(BITMAP *bmp)
{
    const float cx = 320;
    // Hall between the pillars: dark wood, lattice screens, a lit doorway.
    fill_where(
        bmp, MAT_ROOF, 196, 196, 444, wall_top, [](int, int) { return true; },
        [&](int x, int y) {
            const bool lattice = ((x - 196) % 9 == 0) || ((y - 196) % 9 == 0);
            return (lattice ? 2.2f : 0.6f) + firelight(x, y) * 0.5f;
        });
    fill_where(
        bmp, MAT_LANTERN, 296, 214, 344, wall_top, [](int, int) { return true; },
        [&](int x, int y) {
            const float u = (x + 0.5f - cx) / 24.0f;
            const bool frame = ((x - 296) % 12 == 0) || ((y - 214) % 14 == 0);
            return (frame ? 1.2f : 4.2f - u * u * 1.5f) + (y - 214) * 0.015f;
        });
    // Upper storey and its roof.
    fill_where(
        bmp, MAT_LACQUER, 252, 120, 388, 164, [](int, int) { return true; },
        [&](int x, int y) {
            const bool window = y > 128 && y < 152 && ((x - 252) % 22) > 6 && ((x - 252) % 22) < 18;
            return window ? 0.4f + ((x + y) % 4 == 0) * 1.5f : 3.0f - (y - 120) * 0.03f;
        });
    draw_roof(bmp, cx, 100, 96, 44, 128);
    // Lintel and pillars, then the main roof over them.
    fill_where(
        bmp, MAT_LACQUER, 186, 200, 454, 212, [](int, int) { return true; },
        [](int, int y) { return 4.5f - (y - 200) * 0.25f; });
    for (float px : {190.0f, 258.0f, 370.0f, 438.0f})
        draw_pillar(bmp, px - 7, px + 7, 200, wall_top);
    draw_roof(bmp, cx, 176, 150, 70, 202);
    draw_lantern(bmp, 224, 230);
    draw_lantern(bmp, 416, 230);
}

void draw_wall(BITMAP *bmp)
{
    // Coping stones along the top, then coursed blocks.
    fill_where(
        bmp, MAT_STONE, 0, wall_top, STAGE_W - 1, wall_top + 7, [](int, int) { return true; },
        [](int x, int y) {
            const bool joint = (x % 48) == 0;
            return (joint ? 1.2f : 5.2f - (y - wall_top) * 0.45f) + firelight(x, y) * 1.0f +
                   value_noise(x, y, 4, 61) * 0.6f;
        });
    fill_where(
        bmp, MAT_STONE, 0, wall_top + 8, STAGE_W - 1, floor_top - 1, [](int, int) { return true; },
        [](int x, int y) {
            const int course = (y - wall_top - 8) / 9;
            const bool joint = ((y - wall_top - 8) % 9 == 0) || ((x + course * 17) % 34 == 0);
            return (joint ? 0.8f : 2.6f + hash_noise(x / 34, course, 62) * 0.8f) + firelight(x, y) * 1.6f +
                   value_noise(x, y, 3, 63) * 0.5f;
        });
}

void draw_brazier(BITMAP *bmp, const Fire &f)
{
    // Stone pedestal and bronze bowl.
    fill_where(
        bmp, MAT_STONE, (int)f.x - 9, (int)f.y + 8, (int)f.x + 9, floor_top + 16, [](int, int) { return true; },
        [&](int x, int) { return 4.0f - (x - f.x + 9) * 0.18f + firelight(x, f.y) * 0.8f; });
    fill_where(
        bmp, MAT_GOLD, (int)f.x - 22, (int)f.y - 4, (int)f.x + 22, (int)f.y + 10,
        [&](int x, int y) {
            const float u = (x + 0.5f - f.x) / 22.0f, v = (y + 0.5f - f.y + 4) / 14.0f;
            return v >= 0 && u * u + v * v <= 1.0f;
        },
        [&](int x, int y) { return 3.5f - (x - f.x) * 0.1f - (y - f.y) * 0.15f; });
    // Flames: tongues of the hot ramp, hottest at the root.
    for (int y = (int)f.y - 60; y <= (int)f.y - 3; y++)
        for (int x = (int)f.x - 22; x <= (int)f.x + 22; x++) {
            const float u = (x + 0.5f - f.x) / 20.0f, v = (f.y - 3 - y) / 56.0f; // v 0 at root
            const float flick = (value_noise(x, y * 0.6f, 6, 77) - 0.5f) * 0.7f;
            const float width = (1.0f - v) * (0.8f + 0.4f * value_noise(x, 0, 7, 78));
            const float off = std::fabs(u + flick * v);
            if (off >= width)
                continue;
            const float heat = 11.0f - v * 8.0f - off / width * 5.0f;
            plot(bmp, x, y,
                 std::clamp((int)std::floor(heat + hash_noise(x, y, 79) - 0.5f), (int)COLOUR_AURA_TIP,
                            (int)COLOUR_AURA_TRUNK));
        }
}

void draw_floor(BITMAP *bmp)
{
    for (int y = floor_top; y < STAGE_H; y++) {
        const float z = 800.0f / (y - horizon_y);   // depth in slabs
        for (int x = 0; x < STAGE_W; x++) {
            const float wx = (x - 320.0f) * z / 320.0f;
            const float row = std::floor(z * 1.0f);
            const float col = std::floor(wx + (((int)row & 1) ? 0.5f : 0.0f));
            const float fx = wx + (((int)row & 1) ? 0.5f : 0.0f) - col, fz = z - row;
            // Grout one pixel wide at any depth: a pixel spans z/320 across
            // and z*z/800 in depth.
            const bool grout = fx < z / 320.0f || fz < z * z / 800.0f;
            float s = 3.3f + (hash_noise((int)col, (int)row, 91) - 0.5f) * 1.2f +
                      (value_noise(x, y * 2.0f, 5, 92) - 0.5f) * 0.9f;
            if (grout)
                s = 1.0f;
            // Firelight and a pale pool of moonlight in the middle of the yard.
            s += firelight(x, y) * 2.2f;
            const float mx = (x - 320.0f) / 260.0f, my = (y - 395.0f) / 60.0f;
            s += 1.2f * std::exp(-(mx * mx + my * my));
            // Darken the near edge, where the shouts are printed.
            s -= 3.2f * clamp01((y - 425.0f) / 35.0f);
            s -= 1.2f * clamp01((std::fabs(x - 320.0f) - 200.0f) / 120.0f);
            bmp->line[y][x] = (unsigned char)dithered_shade(MAT_FLOOR, s, x, y);
        }
    }
}

// ---------------------------------------------------------------------------
// Title.

void draw_sun(BITMAP *bmp, float cx, float cy, float r)
{
    fill_where(
        bmp, MAT_LACQUER, (int)(cx - r), (int)(cy - r), (int)(cx + r), (int)(cy + r),
        [&](int x, int y) {
            const float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
            if (dx * dx + dy * dy > r * r)
                return false;
            // Bands cut from the lower half, widening towards the bottom.
            const float below = (y - cy) / r;
            if (below > 0.05f) {
                const float band = std::fmod(y - cy, 14.0f);
                if (band < 2.0f + below * 6.0f)
                    return false;
            }
            return true;
        },
        [&](int, int y) { return 7.4f - (y - (cy - r)) / (2 * r) * 5.0f; });
}

void draw_ribbon(BITMAP *bmp)
{
    const float y0 = TITLE_BAND_TOP, y1 = TITLE_BAND_BOTTOM;
    const float x0 = 92, x1 = 408;
    // Tails folded behind the band, with swallowtail notches.
    for (int side = -1; side <= 1; side += 2) {
        const float inner = side < 0 ? x0 + 20 : x1 - 20, outer = side < 0 ? x0 - 40 : x1 + 40;
        const float lo = std::min(inner, outer), hi = std::max(inner, outer);
        fill_where(
            bmp, MAT_CREAM, (int)lo - 2, (int)y0 + 6, (int)hi + 2, (int)y1 + 12,
            [&](int x, int y) {
                const float fy = y + 0.5f - (y0 + 10), h = y1 - y0 - 2;
                if (fy < 0 || fy > h)
                    return false;
                const float from_end = side < 0 ? x + 0.5f - outer : outer - (x + 0.5f);
                const float notch = 14.0f * (1.0f - std::fabs(fy / h * 2 - 1));
                return from_end > notch && (side < 0 ? x < inner : x > inner);
            },
            [&](int, int y) { return 1.6f + (y - y0) * 0.03f; });
    }
    fill_where(
        bmp, MAT_CREAM, (int)x0, (int)y0, (int)x1, (int)y1, [](int, int) { return true; },
        [&](int x, int y) {
            const float v = (y + 0.5f - y0) / (y1 - y0) * 2 - 1;
            const float u = (x + 0.5f - x0) / (x1 - x0) * 2 - 1;
            // Lit like a gently curved band, lightest just above the middle.
            return 7.4f - 2.6f * (v + 0.2f) * (v + 0.2f) - 0.8f * u * u;
        });
    // Thin border lines inset from the edges.
    for (int x = (int)x0 + 4; x <= (int)x1 - 4; x++) {
        plot(bmp, x, (int)y0 + 3, shade_of(MAT_GOLD, 3));
        plot(bmp, x, (int)y1 - 3, shade_of(MAT_GOLD, 3));
    }
    for (int x = (int)x0; x <= (int)x1; x++) {
        plot(bmp, x, (int)y0, COLOUR_ART_OUTLINE);
        plot(bmp, x, (int)y1, COLOUR_ART_OUTLINE);
    }
    for (int y = (int)y0; y <= (int)y1; y++) {
        plot(bmp, (int)x0, y, COLOUR_ART_OUTLINE);
        plot(bmp, (int)x1, y, COLOUR_ART_OUTLINE);
    }
}

// Big lettering: a block extrusion, a heavy outline, and a bevelled gold
// face that fades to fire at its foot.
void draw_lettering(BITMAP *bmp, BITMAP *mask, int ox, int oy)
{
    auto ink = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < mask->w && y < mask->h && mask->line[y][x];
    };
    constexpr int depth = 7;
    for (int k = depth; k >= 1; k--)
        for (int y = 0; y < mask->h; y++)
            for (int x = 0; x < mask->w; x++)
                if (ink(x, y))
                    plot(bmp, ox + x + k, oy + y + k, shade_of(MAT_LACQUER, k == depth ? 0 : 1 + (k & 1)));
    for (int y = -3; y < mask->h + 3; y++)
        for (int x = -3; x < mask->w + 3; x++) {
            if (ink(x, y))
                continue;
            bool near = false;
            for (int dy = -2; dy <= 2 && !near; dy++)
                for (int dx = -2; dx <= 2 && !near; dx++)
                    near = dx * dx + dy * dy <= 5 && ink(x + dx, y + dy);
            if (near)
                plot(bmp, ox + x, oy + y, COLOUR_ART_OUTLINE);
        }
    constexpr int reach = 4;
    for (int y = 0; y < mask->h; y++)
        for (int x = 0; x < mask->w; x++) {
            if (!ink(x, y))
                continue;
            // Direction to the nearest edge, for a bevel that catches the light.
            float best = reach + 1.0f, nx = 0, ny = 0;
            for (int dy = -reach; dy <= reach; dy++)
                for (int dx = -reach; dx <= reach; dx++) {
                    if (ink(x + dx, y + dy))
                        continue;
                    const float d = std::sqrt((float)(dx * dx + dy * dy));
                    if (d < best) {
                        best = d;
                        nx = dx / d;
                        ny = dy / d;
                    }
                }
            // Bevel lit from the upper left, on the hot ramp: white-hot at the
            // top of each letter, burning down to red at its foot.
            const float tilt = best <= reach ? (1.0f - (best - 1.0f) / reach) * 0.85f : 0.0f;
            const float lambert = (-0.45f * nx - 0.6f * ny) * tilt + 0.66f * std::sqrt(1 - tilt * tilt);
            const float v = (float)y / mask->h;
            float heat = 11.6f - v * 8.0f + (lambert - 0.66f) * 5.0f;
            if (v > 0.3f && v < 0.36f)
                heat += 1.5f;
            heat += ((x * 7 + y * 3) % 4 - 1.5f) * 0.2f;
            plot(bmp, ox + x, oy + y, std::clamp((int)std::floor(heat + 0.5f), 2, (int)COLOUR_AURA_TRUNK));
        }
}

} // namespace

BITMAP *draw_stage()
{
    BITMAP *bmp = create_bitmap_ex(8, STAGE_W, STAGE_H);
    if (!bmp)
        return nullptr;
    clear_to_color(bmp, 0);
    draw_sky(bmp);
    draw_mountains(bmp);
    draw_temple(bmp);
    draw_pine(bmp, 38, 40, wall_top + 4, 74, 100);
    draw_pine(bmp, 606, 60, wall_top + 4, 70, 200);
    draw_wall(bmp);
    draw_floor(bmp);
    for (const Fire &f : braziers)
        draw_brazier(bmp, f);
    return bmp;
}

BITMAP *draw_title(const char *face_path)
{
    BITMAP *mask = draw_text_mask(face_path, 96, "ZORVANTS");
    if (!mask)
        return nullptr;
    BITMAP *bmp = create_bitmap_ex(8, TITLE_W, TITLE_H);
    if (!bmp) {
        destroy_bitmap(mask);
        return nullptr;
    }
    clear_to_color(bmp, 0);
    draw_sun(bmp, 250, 92, 86);
    draw_ribbon(bmp);
    // Centre the lettering under the ribbon; its foot rests on the
    // picture's bottom edge, above the menu.
    const int ox = (TITLE_W - mask->w) / 2 - 8;
    const int oy = TITLE_H - 10 - mask->h;
    draw_lettering(bmp, mask, ox, oy);
    destroy_bitmap(mask);
    return bmp;
}
