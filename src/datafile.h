// datafile.h - loading the game's datafiles so that a damaged file, one of
// the wrong shape, or one replaced on disk while it loads never reaches a
// round.
//
// The library's loader trusts every count and size it reads: on a damaged
// file it frees a block twice, calls through a null loader or writes past a
// sprite. And it opens a datafile by name only, so a check of the file before
// it runs would not be a check of what it reads. So each file is read once
// into memory, its bytes are walked and checked there, and the library's own
// loader for each object type then reads those very bytes.
#ifndef DATAFILE_H
#define DATAFILE_H

#include "assets.h"
#include "startup.h"

#include <allegro.h>

#include <cstddef>
#include <vector>

// The largest glyph a font may hold: the game's 640x480 window, in which a
// larger one could never be drawn whole.
constexpr int MAX_GLYPH_W = WINDOW_W;
constexpr int MAX_GLYPH_H = WINDOW_H;

// What the object at one index must be: its type and, for a bitmap, the
// least width and the exact height (0 for any).
struct OBJECT_RULE {
    int type;
    int min_w;
    int h;
};

// Which objects of a file are loaded and what each must be: the first
// `count` of them (-1 for all), each meeting its rule (no rules: any kind
// below). Objects after them are never loaded: only their chunk sizes are
// checked, for the file to end where its object count says.
struct DATAFILE_SHAPE {
    const OBJECT_RULE *rules;
    int count;
};

// data.dat: a bitmap, a font, a bitmap and a palette at 0 to 3.
extern const DATAFILE_SHAPE game_datafile_shape;
// A character datafile: nine strips 150 high, each wide enough for the
// frames of its animation.
extern const DATAFILE_SHAPE character_datafile_shape;
// Every object of a file, each of any kind below.
extern const DATAFILE_SHAPE any_datafile_shape;

// Checks a datafile held in memory and loads the objects `shape` names from
// those bytes. Null unless each of them, packed or not, is an 8-bit bitmap, a
// font of one-bit or 8-bit glyphs or a palette, well formed down to its last
// byte, and meets its rule. A font's ranges run upwards without overlap and
// its glyphs are 1 x 1 to MAX_GLYPH_W x MAX_GLYPH_H pixels.
[[nodiscard]] DATAFILE *load_datafile_bytes(const unsigned char *bytes, std::size_t size,
                                            const DATAFILE_SHAPE &shape);

// Reads a whole regular file with one open. False for a missing or unreadable
// file, for anything that is not a regular file and for one over the size
// any datafile of the game could have.
[[nodiscard]] bool read_datafile(const char *filename, std::vector<unsigned char> *bytes);

// read_datafile, then load_datafile_bytes on what it read.
[[nodiscard]] DATAFILE *load_datafile_file(const char *filename, const DATAFILE_SHAPE &shape);

[[nodiscard]] DATAFILE *load_game_datafile(const char *filename);
[[nodiscard]] DATAFILE *load_character_datafile(const char *filename);

#endif
