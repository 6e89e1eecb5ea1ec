// png_writer.h - the one PNG writer: 8-bit Allegro bitmaps through their
// palette (contact sheets, screenshots, recorded frames) and ready pixels
// (the desktop icon).
#ifndef PNG_WRITER_H
#define PNG_WRITER_H

#include <allegro.h>

// Writes bmp (8 bits per pixel) as an RGB PNG, each index looked up in pal.
// Returns 1 on success, 0 on failure.
[[nodiscard]] int save_png(const char *path, BITMAP *bmp, const RGB *pal);

// Writes w x h pixels of 8-bit red, green, blue and alpha, row after row,
// as an RGBA PNG. Returns 1 on success, 0 on failure.
[[nodiscard]] int save_rgba_png(const char *path, int w, int h, const unsigned char *pixels);

#endif
