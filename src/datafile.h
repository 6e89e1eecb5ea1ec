// datafile.h - loading the game's datafiles with a check of their shape, so
// that a wrong or damaged file is refused instead of crashing a round.
//
// The library's loader trusts every count and size it reads: on a truncated
// or damaged file it frees a block twice, calls through a null loader or
// writes past a sprite. So a file's bytes are walked here first, the way the
// loader will walk them, and only a file whose every size fits is loaded.
#ifndef DATAFILE_H
#define DATAFILE_H

#include <allegro.h>

#include <array>
#include <cstddef>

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

// What the walk over a file's bytes saw of one top-level object. The stored
// colour depth matters because the loader converts every bitmap to the
// screen's depth, so a 16-bit strip would look like an 8-bit one once loaded.
struct DATAFILE_ENTRY {
    int type;  // DAT_BITMAP, DAT_FONT, ... as stored
    long size; // bytes of the object once unpacked
    int bits;  // stored colour depth of a bitmap or sprite, else 0
    int w, h;  // size of a bitmap or sprite, else 0
};

constexpr int MAX_DATAFILE_ENTRIES = 16;

struct DATAFILE_LAYOUT {
    int count; // top-level objects
    std::array<DATAFILE_ENTRY, MAX_DATAFILE_ENTRIES> entries; // the first of them
};

// Walks a whole datafile as it lies on disk (packed or not). True when the
// library can load every byte of it without reading past an end or trusting a
// size that does not fit; `layout` then describes its top-level objects.
[[nodiscard]] bool scan_datafile(const unsigned char *bytes, std::size_t size,
                                 DATAFILE_LAYOUT *layout);

// The same for a file on disk: false also for a missing, unreadable or
// oversized file and for anything that is not a regular file.
[[nodiscard]] bool scan_datafile_file(const char *filename, DATAFILE_LAYOUT *layout);

// The shape checks on a layout, before anything is loaded.
bool game_layout_ok(const DATAFILE_LAYOUT *layout);
bool character_layout_ok(const DATAFILE_LAYOUT *layout);

#endif
