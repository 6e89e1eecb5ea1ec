// opaque_copy.h - masked copies of 8-bit pictures given by their rows: every
// pixel that is not 0 (the see-through colour) replaces the one under it, as
// draw_sprite and draw_sprite_h_flip do, but many bytes at a time.
#ifndef OPAQUE_COPY_H
#define OPAQUE_COPY_H

#include <allegro.h>

#include <cstdint>

// One row of `n` bytes from `s` onto `d`.
void copy_opaque_bytes(unsigned char *d, const unsigned char *s, int n);
// The same, reading the source backwards from byte `end` - 1.
void copy_opaque_bytes_mirrored(unsigned char *d, const unsigned char *end, int n);

// The kernels above as built without SSE2, eight bytes at a time. They stand
// in where the processor lacks SSE2 and are built everywhere so that tests
// check them on every machine.
void copy_opaque_bytes_portable(unsigned char *d, const unsigned char *s, int n);
void copy_opaque_bytes_mirrored_portable(unsigned char *d, const unsigned char *end, int n);

// For each row of a w x h picture, the columns [begin, end) outside which it
// is all see-through (begin == end for an empty row): two entries a row.
void measure_rows(unsigned char *const *rows, int w, int h, std::int16_t *spans);

// draw_sprite (or draw_sprite_h_flip when `mirrored`) of a w x h picture
// given by its rows onto an 8-bit memory bitmap, with the same clipping.
// With `spans` (from measure_rows) only the part of each row that may hold a
// pixel is visited.
void draw_opaque(BITMAP *bmp, unsigned char *const *rows, const std::int16_t *spans, int w, int h,
                 int x, int y, int mirrored);

#endif
