// palette_colours.h - the colours of the game palette: those at the indices
// the game names (palette.h), and a shade ramp, dark to light, for every
// material the art paints.
#ifndef ARTGEN_PALETTE_COLOURS_H
#define ARTGEN_PALETTE_COLOURS_H

#include "palette.h"

#include <allegro.h>

enum Material {
    MAT_SKIN_PALE,
    MAT_SKIN_TAN,
    MAT_HAIR_RED,
    MAT_HAIR_BLOND,
    MAT_JADE,
    MAT_GOLD,
    MAT_INDIGO,
    MAT_PURPLE,
    MAT_STEEL,
    MAT_LEATHER,
    MAT_WRAPS,
    MAT_CHARCOAL,
    MAT_SKY,
    MAT_MOUNTAIN,
    MAT_STONE,
    MAT_LACQUER,
    MAT_ROOF,
    MAT_FOLIAGE,
    MAT_FLOOR,
    MAT_LANTERN,
    MAT_CREAM,
    MAT_MOON,
    MAT_GREY,
    NUM_MATERIALS
};

struct Ramp {
    int first;
    int shades;
};

Ramp material_ramp(int material);

// The palette index of `shade` (0 darkest) of a material, clamped to its ramp.
int shade_of(int material, int shade);

void build_palette(PALETTE pal);

#endif
