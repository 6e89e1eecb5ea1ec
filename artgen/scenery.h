// scenery.h - the fighting stage and the title banner.
#ifndef ARTGEN_SCENERY_H
#define ARTGEN_SCENERY_H

#include "startup.h"

#include <allegro.h>

// Stage size. The game stretches it over its window, so drawing at the
// window's size keeps it crisp.
constexpr int STAGE_W = WINDOW_W, STAGE_H = WINDOW_H;

// The row, in stage pixels, on which the fighters' feet stand.
constexpr int STAGE_FLOOR_Y = 400;

// Title banner size. The menu hangs its entries below the banner and writes
// the game's name in black 110 rows above its bottom edge, so the banner
// keeps a light band there, from TITLE_BAND_TOP to TITLE_BAND_BOTTOM.
constexpr int TITLE_W = 540, TITLE_H = 180;
constexpr int TITLE_BAND_TOP = TITLE_H - 118, TITLE_BAND_BOTTOM = TITLE_H - 82;

// A dusk temple courtyard: sky, mountains, temple, braziers, stone floor.
BITMAP *draw_stage();

// "ZORVANTS" in big lettering over a rising sun, with a light ribbon where
// the menu prints the name. `face_path` is the face the lettering is cut from.
BITMAP *draw_title(const char *face_path);

#endif
