// font_grid.cpp - see font_grid.h.
#include "font_grid.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

// Turns characters of a font face into 8-bit Allegro bitmaps, with FreeType rendering the glyphs
// and plain pixel writes copying their ink. Both drawing functions work in two passes over the
// characters: the first measures, so that the bitmap can be created at its final size, and the
// second loads each glyph again and stamps it. Once a face has been opened, or opening it has
// failed, each return goes through close_face.
constexpr int first_char = 32, last_char = 126, per_row = 16;
constexpr int grid_frame = 255;

struct Face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

// May fail with the library, or even the face, already open, so the caller runs close_face after a
// failure too.
bool open_face(Face &f, const char *path, int pixel_size)
{
    if (FT_Init_FreeType(&f.library) != 0)
        return false;
    if (FT_New_Face(f.library, path, 0, &f.face) != 0 || FT_Set_Pixel_Sizes(f.face, 0, pixel_size) != 0) {
        std::fprintf(stderr, "artgen: cannot read the font face %s\n", path);
        return false;
    }
    return true;
}

void close_face(Face &f)
{
    // The face goes first: FT_Done_FreeType also destroys the library's faces, so the handle would
    // be dangling afterwards.
    if (f.face)
        FT_Done_Face(f.face);
    if (f.library)
        FT_Done_FreeType(f.library);
}

// Hinted one-bit rendering: crisp stems with no grey to collapse.
bool load_glyph(FT_Face face, int ch)
{
    // stamp_glyph reads packed bits, so a glyph that comes back in another pixel format counts as
    // a failure.
    return FT_Load_Char(face, ch, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) == 0 &&
           face->glyph->bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
}

// Copies the loaded glyph's ink with its pen at (pen_x, baseline), clipped
// to the rectangle (x0, y0)-(x1, y1).
void stamp_glyph(BITMAP *bmp, FT_GlyphSlot g, int pen_x, int baseline, int colour, int x0, int y0,
                 int x1, int y1)
{
    const FT_Bitmap &b = g->bitmap;
    for (unsigned row = 0; row < b.rows; row++) {
        for (unsigned col = 0; col < b.width; col++) {
            // Eight pixels to a byte, leftmost in the high bit: column 10 is byte 1, mask 0x20.
            if (!(b.buffer[row * b.pitch + (col >> 3)] & (0x80 >> (col & 7))))
                continue;
            const int x = pen_x + g->bitmap_left + (int)col;
            // bitmap_top counts upwards from the baseline while rows count downwards, hence the
            // subtraction.
            const int y = baseline - g->bitmap_top + (int)row;
            if (x >= x0 && x <= x1 && y >= y0 && y <= y1)
                bmp->line[y][x] = (unsigned char)colour;
        }
    }
}

} // namespace

BITMAP *draw_font_grid(const char *face_path, int pixel_size)
{
    Face f;
    if (!open_face(f, face_path, pixel_size)) {
        close_face(f);
        return nullptr;
    }
    // Metrics are in 64ths of a pixel and round up here, so 705 gives 12, not 11.
    const int ascent = (int)((f.face->size->metrics.ascender + 63) >> 6);
    const int descent = (int)((-f.face->size->metrics.descender + 63) >> 6);
    const int cell_h = ascent + descent;

    std::array<int, last_char - first_char + 1> widths{};
    for (int ch = first_char; ch <= last_char; ch++) {
        if (!load_glyph(f.face, ch)) {
            close_face(f);
            return nullptr;
        }
        // Whole-pixel advances; hinting has already rounded them.
        widths[ch - first_char] = std::max(1, (int)((f.face->glyph->advance.x + 32) >> 6));
    }
    const int count = (int)widths.size();
    // Rounds up: 95 characters make 6 rows, the last with 15 cells.
    const int rows = (count + per_row - 1) / per_row;
    int grid_w = 0;
    for (int r = 0; r < rows; r++) {
        // One frame column at the left, then one after each cell.
        int w = 1;
        for (int i = r * per_row; i < std::min(count, (r + 1) * per_row); i++)
            w += widths[i] + 1;
        grid_w = std::max(grid_w, w);
    }
    BITMAP *grid = create_bitmap_ex(8, grid_w, rows * (cell_h + 1) + 1);
    if (!grid) {
        close_face(f);
        return nullptr;
    }
    // The frame is what remains of this fill once the cells are cut out of it, including the space
    // right of shorter rows.
    clear_to_color(grid, grid_frame);
    for (int r = 0; r < rows; r++) {
        int x = 1;
        const int y = 1 + r * (cell_h + 1);
        for (int i = r * per_row; i < std::min(count, (r + 1) * per_row); i++) {
            const int w = widths[i];
            rectfill(grid, x, y, x + w - 1, y + cell_h - 1, 0);
            load_glyph(f.face, first_char + i);
            // Clipping to the cell keeps ink that overhangs its advance off the frame and the
            // neighbouring cells.
            stamp_glyph(grid, f.face->glyph, x, y + ascent, FONT_GRID_INK, x, y, x + w - 1, y + cell_h - 1);
            x += w + 1;
        }
    }
    close_face(f);
    return grid;
}

BITMAP *draw_text_mask(const char *face_path, int pixel_size, const char *text)
{
    Face f;
    if (!open_face(f, face_path, pixel_size)) {
        close_face(f);
        return nullptr;
    }
    // Measure the ink, then stamp it.
    int pen = 0, x0 = 1 << 20, x1 = -(1 << 20), top = 1 << 20, bottom = -(1 << 20);
    for (const char *p = text; *p; p++) {
        if (!load_glyph(f.face, (unsigned char)*p)) {
            close_face(f);
            return nullptr;
        }
        const FT_GlyphSlot g = f.face->glyph;
        // A space has no ink but still moves the pen.
        if (g->bitmap.width > 0) {
            x0 = std::min(x0, pen + g->bitmap_left);
            x1 = std::max(x1, pen + g->bitmap_left + (int)g->bitmap.width - 1);
            top = std::min(top, -g->bitmap_top);
            bottom = std::max(bottom, -g->bitmap_top + (int)g->bitmap.rows - 1);
        }
        pen += (int)((g->advance.x + 32) >> 6);
    }
    // Empty or blank text leaves x1 below x0 and gives null.
    BITMAP *mask = x1 >= x0 ? create_bitmap_ex(8, x1 - x0 + 1, bottom - top + 1) : nullptr;
    if (mask) {
        clear_to_color(mask, 0);
        pen = 0;
        for (const char *p = text; *p; p++) {
            load_glyph(f.face, (unsigned char)*p);
            // Shifts the leftmost ink to column 0 and the topmost to row 0: with top at -12, the
            // baseline is row 12.
            stamp_glyph(mask, f.face->glyph, pen - x0, -top, 1, 0, 0, mask->w - 1, mask->h - 1);
            pen += (int)((f.face->glyph->advance.x + 32) >> 6);
        }
    }
    close_face(f);
    return mask;
}
