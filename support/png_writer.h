// png_writer.h - writes an 8-bit Allegro bitmap as a PNG through a palette,
// for contact sheets, screenshots and recorded frames.
#ifndef PNG_WRITER_H
#define PNG_WRITER_H

#include <allegro.h>

// Writes bmp (8 bits per pixel) as an RGB PNG, each index looked up in pal.
// Returns 1 on success, 0 on failure.
[[nodiscard]] int save_png(const char *path, BITMAP *bmp, const RGB *pal);

#endif
