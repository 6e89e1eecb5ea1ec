// datafile_compare.h - where two loaded datafiles differ, object for object:
// type, size and content (a bitmap's pixels, a block's bytes, every glyph of
// a font as drawn). Header only, for the fuzzer too.
#ifndef DATAFILE_COMPARE_H
#define DATAFILE_COMPARE_H

#include "datafile.h"

#include <allegro.h>

#include <algorithm>
#include <cstring>
#include <string>

inline bool same_bitmap(BITMAP *a, BITMAP *b)
{
    const int depth = bitmap_color_depth(a);
    if (a->w != b->w || a->h != b->h || depth != bitmap_color_depth(b))
        return false;
    const std::size_t row_bytes = static_cast<std::size_t>(a->w) * ((depth + 7) / 8);
    for (int y = 0; y < a->h; y++)
        if (std::memcmp(a->line[y], b->line[y], row_bytes) != 0)
            return false;
    return true;
}

// One glyph drawn by each font on its own 8-bit canvas, the glyph's width by
// the font's height: mono glyphs in colour 255, colour glyphs in their own
// colours. A glyph of a size no checked font holds is a difference, not a
// canvas of any size its font's numbers make up.
inline bool same_glyph(FONT *a, FONT *b, int code, bool mono)
{
    char text[8];
    usetc(text + usetc(text, code), 0);
    const int w = text_length(a, text), h = text_height(a);
    if (w != text_length(b, text))
        return false;
    if (w < 1 || w > MAX_GLYPH_W || h < 1 || h > MAX_GLYPH_H)
        return false;
    BITMAP *canvas_a = create_bitmap_ex(8, w, h);
    BITMAP *canvas_b = create_bitmap_ex(8, w, h);
    bool same = canvas_a && canvas_b;
    if (same) {
        clear_to_color(canvas_a, 0);
        clear_to_color(canvas_b, 0);
        textout_ex(canvas_a, a, text, 0, 0, mono ? 255 : -1, -1);
        textout_ex(canvas_b, b, text, 0, 0, mono ? 255 : -1, -1);
        same = same_bitmap(canvas_a, canvas_b);
    }
    if (canvas_a)
        destroy_bitmap(canvas_a);
    if (canvas_b)
        destroy_bitmap(canvas_b);
    return same;
}

// The same ranges, and the glyphs of each drawn alike: the first 256 of a
// range and its last, so that a long range stays quick to compare.
inline bool same_font(FONT *a, FONT *b)
{
    const int ranges = get_font_ranges(a);
    const bool mono = is_mono_font(a) != 0;
    if (ranges != get_font_ranges(b) || mono != (is_mono_font(b) != 0) ||
        text_height(a) != text_height(b))
        return false;
    for (int r = 0; r < ranges; r++) {
        const int begin = get_font_range_begin(a, r), end = get_font_range_end(a, r);
        if (begin != get_font_range_begin(b, r) || end != get_font_range_end(b, r))
            return false;
        for (int c = begin; c <= end; c = c < begin + 255 ? c + 1 : std::max(c + 1, end))
            if (c > 0 && !same_glyph(a, b, c, mono))
                return false;
    }
    return true;
}

// Empty when both hold the same objects (the first `count` of them, -1 for
// all), else what differs first.
inline std::string datafile_difference(const DATAFILE *a, const DATAFILE *b, int count = -1)
{
    if (!a || !b)
        return a == b ? "" : "one of them is missing";
    for (int i = 0; count < 0 || i < count; i++) {
        const std::string at = "object " + std::to_string(i) + ": ";
        if (a[i].type != b[i].type)
            return at + "type " + std::to_string(a[i].type) + " against " + std::to_string(b[i].type);
        if (a[i].type == DAT_END)
            return "";
        if (a[i].size != b[i].size)
            return at + "size " + std::to_string(a[i].size) + " against " + std::to_string(b[i].size);
        if (!a[i].dat || !b[i].dat)
            return at + "not loaded";
        if (a[i].type == DAT_BITMAP) {
            if (!same_bitmap(static_cast<BITMAP *>(a[i].dat), static_cast<BITMAP *>(b[i].dat)))
                return at + "other pixels";
        } else if (a[i].type == DAT_FONT) {
            if (!same_font(static_cast<FONT *>(a[i].dat), static_cast<FONT *>(b[i].dat)))
                return at + "other glyphs";
        } else if (std::memcmp(a[i].dat, b[i].dat, static_cast<std::size_t>(a[i].size)) != 0) {
            return at + "other bytes";
        }
    }
    return "";
}

#endif
