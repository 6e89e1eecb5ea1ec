// assets.h - the game's datafiles: their names, and what each holds in which
// order. The game loads by these indices, the art generator paints and packs
// in this order under these names, the contact sheet labels what it shows by
// them, and the build lists the files in assets.list for the scripts
// (cmake/assets.cmake reads datafile_names from this header).
#ifndef ASSETS_H
#define ASSETS_H

#include "zorvants.h"

#include <allegro.h>

#include <array>

enum {
    DATAFILE_GAME,
    DATAFILE_VEXIA,
    DATAFILE_QUILLANE,
    NUM_DATAFILES
};

// In the working folder, where the game reads them by name.
constexpr std::array<const char *, NUM_DATAFILES> datafile_names = {"data.dat", "vexia.dat", "quillane.dat"};

// Object indices of data.dat.
enum {
    DATA_BACKGROUND = 0,
    DATA_FONT = 1,
    DATA_TITLE = 2,
    DATA_PALETTE = 3,
    NUM_DATA_OBJECTS
};

// An object of data.dat: the name it is packed under and its type.
struct DATA_OBJECT {
    const char *name;
    int type;
};

constexpr std::array<DATA_OBJECT, NUM_DATA_OBJECTS> data_objects = {{
    {"background", DAT_BITMAP},
    {"font", DAT_FONT},
    {"title", DAT_BITMAP},
    {"palette", DAT_PALETTE},
}};

// A character datafile holds one strip per animation, in the order of the
// animation codes, each named for its animation; anim_frames gives their
// lengths.
constexpr std::array<const char *, NUM_ANIMS> strip_names = {"block", "crouch", "hit",  "jump", "kick",
                                                             "ko",    "punch",  "idle", "walk"};

#endif
