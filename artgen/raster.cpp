// raster.cpp - see raster.h.
#include "raster.h"

#include "palette_colours.h"

#include <algorithm>
#include <cstdint>

namespace {

// Turns capsules, ellipses, polygons and curves into 8-bit palette pixels. Each painter clips a
// bounding box to the bitmap, tests the pixel centres in it and derives a surface normal where the
// shape covers them. The pass held in the Canvas decides whether a covered pixel gets the flat
// outline colour or a lit, dithered shade of its material. The outline pass has to come first, as
// in paint_group, because the fill overwrites all but its rim. The noise functions and plot work
// without a Canvas.
constexpr float pi = 3.14159265358979f;

// Towards the light: up, a little ahead of the fighter and out of the
// picture, so faces are lit; mirrored fighters simply mirror it.
constexpr float light_x = 0.3f, light_y = -0.68f, light_z = 0.66f;

constexpr int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// How far the dither may move a shade: enough to soften the bands between
// shades, little enough that the flat areas stay clean when scaled up.
constexpr float dither_strength = 0.7f;

// Masking with 3 repeats the 4x4 table over the picture. The half step centres the result on zero,
// so it runs from about -0.33 to +0.33 of a shade and leaves the average brightness alone.
float dither_offset(int x, int y)
{
    return ((bayer[y & 3][x & 3] + 0.5f) / 16.0f - 0.5f) * dither_strength;
}

struct Box {
    int x0, y0, x1, y1;
};

// Bounds are inclusive and one pixel generous. A shape wholly off the bitmap ends up with x1 < x0
// or y1 < y0, so the callers' loops do not run.
Box clip_box(const BITMAP *bmp, float x0, float y0, float x1, float y1)
{
    Box b = {(int)std::floor(x0) - 1, (int)std::floor(y0) - 1, (int)std::ceil(x1) + 1,
             (int)std::ceil(y1) + 1};
    b.x0 = std::max(b.x0, 0);
    b.y0 = std::max(b.y0, 0);
    b.x1 = std::min(b.x1, bmp->w - 1);
    b.y1 = std::min(b.y1, bmp->h - 1);
    return b;
}

// Writes without a bounds check, so x and y must come from a clipped box.
void shade_pixel(Canvas &c, int x, int y, const Paint &p, float nx, float ny)
{
    if (c.pass == PASS_OUTLINE) {
        c.bmp->line[y][x] = (unsigned char)c.outline;
        return;
    }
    // Rounding can push a rim normal just past length 1; the cap keeps the square root below from
    // becoming NaN.
    const float q = std::min(nx * nx + ny * ny, 1.0f);
    c.bmp->line[y][x] = (unsigned char)lit_colour(p, nx, ny, std::sqrt(1.0f - q), x, y);
}

} // namespace

Vec2 direction(float degrees)
{
    const float a = degrees * pi / 180.0f;
    return {std::cos(a), std::sin(a)};
}

// A normal facing the viewer (0, 0, 1) with default paint gives lambert 0.66 and intensity 0.75.
// On an 8-shade ramp that is 5.28, so the dither puts 3 pixels in 16 on shade 6 and the rest on 5.
// Lift and gloss may take the intensity past 1; shade_of clamps the result.
int lit_colour(const Paint &p, float nx, float ny, float nz, int x, int y)
{
    static const float inv = 1.0f / std::sqrt(light_x * light_x + light_y * light_y + light_z * light_z);
    const float lambert = (nx * light_x + ny * light_y + nz * light_z) * inv;
    // Wrapped diffuse keeps the shadow side from going flat black.
    float intensity = 0.12f + 0.88f * std::clamp((lambert + 0.2f) / 1.2f, 0.0f, 1.0f);
    intensity = intensity * p.light + p.lift;
    if (p.gloss > 0) {
        // Half vector between the light and the viewer.
        float hx = light_x * inv, hy = light_y * inv, hz = light_z * inv + 1.0f;
        const float hl = std::sqrt(hx * hx + hy * hy + hz * hz);
        const float shine = std::max(0.0f, (nx * hx + ny * hy + nz * hz) / hl);
        intensity += p.gloss * std::pow(shine, 24.0f);
    }
    const int shades = material_ramp(p.material).shades;
    const float s = intensity * (shades - 1) + dither_offset(x, y);
    return shade_of(p.material, (int)std::floor(s + 0.5f));
}

// Shade 3.4 comes out as 4 on 6 pixels in 16 and as 3 on the others.
int dithered_shade(int material, float shade, int x, int y)
{
    return shade_of(material, (int)std::floor(shade + dither_offset(x, y) + 0.5f));
}

void plot(BITMAP *bmp, int x, int y, int colour)
{
    if (x >= 0 && y >= 0 && x < bmp->w && y < bmp->h)
        bmp->line[y][x] = (unsigned char)colour;
}

float hash_noise(int x, int y, int seed)
{
    // Unsigned arithmetic makes the overflow wrap predictably and accepts negative coordinates.
    uint32_t h = (uint32_t)x * 374761393u + (uint32_t)y * 668265263u + (uint32_t)seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    // 24 bits fit a float exactly, so the result cannot round up to 1.
    return (float)(h & 0xffffff) / 16777216.0f;
}

float value_noise(float x, float y, float scale, int seed)
{
    const float fx = x / scale, fy = y / scale;
    // floor, unlike a plain cast, keeps cells continuous below zero: -0.25 lies in cell -1 at
    // 0.75.
    const int ix = (int)std::floor(fx), iy = (int)std::floor(fy);
    float tx = fx - ix, ty = fy - iy;
    // Smoothstep flattens the slope at cell borders, which would otherwise show as creases.
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    const float a = hash_noise(ix, iy, seed), b = hash_noise(ix + 1, iy, seed);
    const float c = hash_noise(ix, iy + 1, seed), d = hash_noise(ix + 1, iy + 1, seed);
    return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

void paint_capsule(Canvas &c, Vec2 a, Vec2 b, float ra, float rb, const Paint &p)
{
    const float grow = c.pass == PASS_OUTLINE ? 1.0f : 0.0f;
    const float rmax = std::max(ra, rb) + grow;
    const Box box = clip_box(c.bmp, std::min(a.x, b.x) - rmax, std::min(a.y, b.y) - rmax,
                             std::max(a.x, b.x) + rmax, std::max(a.y, b.y) + rmax);
    const Vec2 ab = b - a;
    // When both ends coincide this avoids dividing by zero, and the capsule becomes a disc of
    // radius ra.
    const float len2 = std::max(dot(ab, ab), 1e-6f);
    for (int y = box.y0; y <= box.y1; y++) {
        for (int x = box.x0; x <= box.x1; x++) {
            const Vec2 pt = {x + 0.5f, y + 0.5f};
            // Nearest point on the axis, 0 at a and 1 at b; the clamp rounds the ends. With radii
            // 4 and 2, t = 0.5 gives radius 3, or 4 in the outline pass.
            const float t = std::clamp(dot(pt - a, ab) / len2, 0.0f, 1.0f);
            const float r = ra + (rb - ra) * t;
            const Vec2 off = pt - (a + ab * t);
            const float d2 = dot(off, off);
            if (d2 > (r + grow) * (r + grow))
                continue;
            shade_pixel(c, x, y, p, off.x / std::max(r, 0.5f), off.y / std::max(r, 0.5f));
        }
    }
}

// Both radii must be above zero, since the fill pass divides by them.
void paint_ellipse(Canvas &c, Vec2 centre, float rx, float ry, float degrees, const Paint &p)
{
    const float grow = c.pass == PASS_OUTLINE ? 1.0f : 0.0f;
    const float gx = rx + grow, gy = ry + grow;
    // The larger radius bounds the ellipse at any rotation.
    const float rmax = std::max(gx, gy);
    const Box box = clip_box(c.bmp, centre.x - rmax, centre.y - rmax, centre.x + rmax,
                             centre.y + rmax);
    const Vec2 ax = direction(degrees), ay = {-ax.y, ax.x};
    for (int y = box.y0; y <= box.y1; y++) {
        for (int x = box.x0; x <= box.x1; x++) {
            const Vec2 off = Vec2{x + 0.5f, y + 0.5f} - centre;
            const float u = dot(off, ax), v = dot(off, ay);
            if ((u / gx) * (u / gx) + (v / gy) * (v / gy) > 1.0f)
                continue;
            // Scaling by the radii makes the normal's length 0 at the centre and 1 on the rim.
            const Vec2 n = ax * (u / rx) + ay * (v / ry);
            shade_pixel(c, x, y, p, n.x, n.y);
        }
    }
}

void paint_polygon(Canvas &c, const Vec2 *points, int n, float bevel, const Paint &p)
{
    if (n < 3)
        return;
    float x0 = points[0].x, y0 = points[0].y, x1 = x0, y1 = y0;
    for (int i = 1; i < n; i++) {
        x0 = std::min(x0, points[i].x);
        y0 = std::min(y0, points[i].y);
        x1 = std::max(x1, points[i].x);
        y1 = std::max(y1, points[i].y);
    }
    const Box box = clip_box(c.bmp, x0 - 1, y0 - 1, x1 + 1, y1 + 1);
    for (int y = box.y0; y <= box.y1; y++) {
        for (int x = box.x0; x <= box.x1; x++) {
            const Vec2 pt = {x + 0.5f, y + 0.5f};
            bool inside = false;
            float best = 1e9f;
            Vec2 away = {0, 0};
            for (int i = 0, j = n - 1; i < n; j = i++) {
                const Vec2 a = points[j], b = points[i];
                // Even-odd test: each edge crossed to the right of the point flips the flag.
                // Horizontal edges fail the first condition, so the division never sees a zero
                // height.
                if ((a.y > pt.y) != (b.y > pt.y) &&
                    pt.x < a.x + (b.x - a.x) * (pt.y - a.y) / (b.y - a.y))
                    inside = !inside;
                const Vec2 ab = b - a;
                const float t = std::clamp(dot(pt - a, ab) / std::max(dot(ab, ab), 1e-6f), 0.0f, 1.0f);
                const Vec2 off = (a + ab * t) - pt;
                const float d = length(off);
                if (d < best) {
                    best = d;
                    away = off;
                }
            }
            if (c.pass == PASS_OUTLINE) {
                // The nearest-edge distance widens the silhouette by one pixel, matching the grow
                // of the other shapes.
                if (inside || best <= 1.0f)
                    c.bmp->line[y][x] = (unsigned char)c.outline;
                continue;
            }
            if (!inside)
                continue;
            // Near an edge the surface turns towards it.
            const float tilt = best < bevel ? 1.0f - best / bevel : 0.0f;
            // away is best pixels long, so the normal's length becomes 0.9 * tilt: with bevel 4
            // and best 1, 0.675. A point on the edge itself has no direction and is left facing
            // the viewer.
            const float k = best > 1e-4f ? tilt * 0.9f / best : 0.0f;
            shade_pixel(c, x, y, p, away.x * k, away.y * k);
        }
    }
}

// Samples a cubic Bezier that starts at p0, ends at p3 and is pulled towards p1 and p2.
void paint_strand(Canvas &c, Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, float r0, float r1,
                  const Paint &p)
{
    constexpr int steps = 10;
    Vec2 prev = p0;
    for (int i = 1; i <= steps; i++) {
        const float t = (float)i / steps, u = 1 - t;
        const Vec2 pt = p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t);
        const float ta = (float)(i - 1) / steps;
        // Neighbouring capsules share the radius at their joint, so the taper has no steps: from 3
        // to 1, the third runs from 2.6 to 2.4.
        paint_capsule(c, prev, pt, r0 + (r1 - r0) * ta, r0 + (r1 - r0) * t, p);
        prev = pt;
    }
}
