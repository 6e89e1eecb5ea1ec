// fighters.h - the two characters' animation strips, painted from a posed
// skeleton: each frame is a table row of joint angles, fleshed out with
// shaded limbs, costume and hair, and stood on the bottom row of its cell.
#ifndef ARTGEN_FIGHTERS_H
#define ARTGEN_FIGHTERS_H

#include <allegro.h>

enum { CHARACTER_VEXIA, CHARACTER_QUILLANE, NUM_CHARACTERS };

// A new 8-bit strip for animation `anim` of `character`, frames side by
// side in cells of the game's frame size. Null, with a message on stderr,
// when a pose does not fit its cell.
BITMAP *draw_strip(int character, int anim);

#endif
