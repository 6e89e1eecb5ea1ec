// lines.cpp - see lines.h.
#include "lines.h"

#include "platform/library_internals.h"

#include <cstdlib>

namespace {

struct CLIP {
    int left, top, right, bottom; // right and bottom exclusive
};

inline void plot(BITMAP *bmp, const CLIP &c, int x, int y, int colour)
{
    if (x >= c.left && x < c.right && y >= c.top && y < c.bottom)
        bmp->line[y][x] = static_cast<unsigned char>(colour);
}

} // namespace

void draw_line(BITMAP *bmp, int x1, int y1, int x2, int y2, int colour)
{
    if (!is_memory_bitmap(bmp) || bitmap_color_depth(bmp) != 8 || !library_draws_solid()) {
        line(bmp, x1, y1, x2, y2, colour);
        return;
    }
    // Unclipped, the library writes wherever the line goes; this stays
    // inside the bitmap.
    const CLIP c = bmp->clip ? CLIP{bmp->cl, bmp->ct, bmp->cr, bmp->cb} : CLIP{0, 0, bmp->w, bmp->h};
    if ((x1 < c.left && x2 < c.left) || (x1 >= c.right && x2 >= c.right) ||
        (y1 < c.top && y2 < c.top) || (y1 >= c.bottom && y2 >= c.bottom))
        return;

    // Bresenham from the first end to the second, both ends drawn. The
    // longer axis steps every pixel; the other steps when the error is not
    // negative, a tie included, whichever way the line runs, as the
    // library's own stepping does.
    const int dx = std::abs(x2 - x1);
    const int dy = std::abs(y2 - y1);
    const int sx = x2 >= x1 ? 1 : -1;
    const int sy = y2 >= y1 ? 1 : -1;
    int x = x1;
    int y = y1;
    if (dx >= dy) {
        int error = 2 * dy - dx;
        for (int i = 0; i <= dx; i++, x += sx) {
            plot(bmp, c, x, y, colour);
            if (error >= 0) {
                y += sy;
                error += 2 * (dy - dx);
            } else {
                error += 2 * dy;
            }
        }
    } else {
        int error = 2 * dx - dy;
        for (int i = 0; i <= dy; i++, y += sy) {
            plot(bmp, c, x, y, colour);
            if (error >= 0) {
                x += sx;
                error += 2 * (dx - dy);
            } else {
                error += 2 * dx;
            }
        }
    }
}
