// raster.h - shaded, outlined shapes painted pixel by pixel into 8-bit
// bitmaps: every shape gets a surface normal, is lit from the upper left
// and quantised onto its material's ramp with an ordered dither.
//
// Shapes that belong together (the pieces of one limb, a head and its hair)
// are painted as a group: first every piece one pixel larger in the outline
// colour, then every piece shaded. The pieces then merge into one outlined
// silhouette, while a group painted later still shows its outline over the
// groups behind it.
#ifndef ARTGEN_RASTER_H
#define ARTGEN_RASTER_H

#include <allegro.h>

#include <cmath>

struct Vec2 {
    float x, y;
};

inline Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
inline Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
inline Vec2 operator*(Vec2 a, float k) { return {a.x * k, a.y * k}; }
inline float dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
inline float length(Vec2 a) { return std::sqrt(dot(a, a)); }
inline Vec2 lerp(Vec2 a, Vec2 b, float t) { return a + (b - a) * t; }

// Unit vector at `degrees`: 0 points right, 90 points down the screen.
Vec2 direction(float degrees);

// Perpendicular turned a quarter anticlockwise on screen (right -> up).
inline Vec2 perpendicular(Vec2 d) { return {d.y, -d.x}; }

enum Pass { PASS_OUTLINE, PASS_FILL };

struct Canvas {
    BITMAP *bmp;
    Pass pass;
    int outline;
};

struct Paint {
    int material;
    float light = 1.0f; // below 1 for parts on the far side of the body
    float gloss = 0.0f; // strength of the shine spot (metal, hair)
    float lift = 0.0f;  // added to the shade, for flat bright cloth
};

void paint_capsule(Canvas &c, Vec2 a, Vec2 b, float ra, float rb, const Paint &p);
void paint_ellipse(Canvas &c, Vec2 centre, float rx, float ry, float degrees, const Paint &p);
// A polygon with bevelled edges, `bevel` pixels wide.
void paint_polygon(Canvas &c, const Vec2 *points, int n, float bevel, const Paint &p);
// A curve through four control points as a chain of tapering capsules.
void paint_strand(Canvas &c, Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, float r0, float r1,
                  const Paint &p);

// Paints `draw` twice: outline pass, then fill pass.
template <class Draw> void paint_group(Canvas &c, Draw draw)
{
    c.pass = PASS_OUTLINE;
    draw();
    c.pass = PASS_FILL;
    draw();
}

// The palette index for a surface normal, lit and dithered at pixel (x, y).
int lit_colour(const Paint &p, float nx, float ny, float nz, int x, int y);

// A fractional shade of a material, dithered at pixel (x, y): for gradients.
int dithered_shade(int material, float shade, int x, int y);

// Sets a pixel if it lies inside the bitmap.
void plot(BITMAP *bmp, int x, int y, int colour);

// Small deterministic hash noise in [0, 1) for textures.
float hash_noise(int x, int y, int seed);
// Smooth value noise in [0, 1), cells `scale` pixels wide.
float value_noise(float x, float y, float scale, int seed);

#endif
