// palette.h - the game palette: the fixed colours the game's own screens draw
// with, and a shade ramp, dark to light, for every material the art paints.
#ifndef ARTGEN_PALETTE_H
#define ARTGEN_PALETTE_H

#include <allegro.h>

// Indices the game draws with. 0 is also the see-through colour of sprites,
// so figures are outlined with COLOUR_OUTLINE instead.
enum : int {
    COLOUR_BLACK = 0,
    COLOUR_AURA_TIP = 1,
    COLOUR_AURA_TRUNK = 11,
    COLOUR_OUTLINE = 12,
    COLOUR_WHITE = 13,
    COLOUR_MOUTH = 14,
    COLOUR_LIP = 15,
    COLOUR_MENU_BACK = 33,
    COLOUR_MENU_ENTRY = 50,
    COLOUR_BAR_BACK = 58,
    COLOUR_BAR_FILL = 78,
    COLOUR_BRIGHT = 80,
};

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
