// font_grid.h - a TrueType face rendered, one bit per pixel, into the grid
// image from which Allegro's tools grab a font: the printable ASCII range in
// rows of sixteen cells, glyphs in one colour on 0, cells framed by 255.
#ifndef ARTGEN_FONT_GRID_H
#define ARTGEN_FONT_GRID_H

#include <allegro.h>

// Colour of the glyph pixels in the grid. One colour only, so the grabbed
// font is mono and the game's text colours apply to it.
constexpr int FONT_GRID_INK = 1;

// A new 8-bit grid of the face at `pixel_size`, or null (with a message on
// stderr) when the face cannot be read.
BITMAP *draw_font_grid(const char *face_path, int pixel_size);

// A mono glyph mask of `text` at `pixel_size` (1 where ink), tightly sized;
// for lettering drawn as pictures. Null on failure.
BITMAP *draw_text_mask(const char *face_path, int pixel_size, const char *text);

#endif
