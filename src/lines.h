// lines.h - solid lines drawn as the library's line() draws them, pixel for
// pixel, without its call per pixel on memory bitmaps: the hit burst draws
// seventy-two of them every frame.
#ifndef LINES_H
#define LINES_H

#include <allegro.h>

void draw_line(BITMAP *bmp, int x1, int y1, int x2, int y2, int colour);

#endif
