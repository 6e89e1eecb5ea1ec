// datafile.h - loading the game's datafiles with a check of their shape, so
// that a wrong or damaged file is refused instead of crashing a round.
#ifndef DATAFILE_H
#define DATAFILE_H

#include <allegro.h>

// Object indices of data.dat.
enum {
    DATA_BACKGROUND = 0,
    DATA_FONT = 1,
    DATA_TITLE = 2,
    DATA_PALETTE = 3,
};

// data.dat: a bitmap, a font, a bitmap and a palette at 0 to 3. Returns null
// (and frees whatever loaded) when the file is missing or of another shape.
[[nodiscard]] DATAFILE *load_game_datafile(const char *filename);

// A character datafile: nine 8-bit strips 150 high, each wide enough for the
// frames of its animation. Null when missing or of another shape.
[[nodiscard]] DATAFILE *load_character_datafile(const char *filename);

// The shape checks themselves, on a datafile already in memory.
bool game_datafile_ok(const DATAFILE *dat);
bool character_datafile_ok(const DATAFILE *dat);

#endif
