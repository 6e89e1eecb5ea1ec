// sprite.h - animation step, restart, motion and box overlap of one sprite.
#ifndef SPRITE_H
#define SPRITE_H

#include "zorvants.h"

void play_sprite(SPRITE *s);
void reset_sprite(SPRITE *s);
void move_sprite(SPRITE *s);
int collision(const SPRITE *a, const SPRITE *b);

// The frame of the sprite's strip to draw. Before its first animation step,
// or with a frame left over from another strip, the frame lies outside the
// strip; the strip's first frame stands in for it then.
int visible_frame(const SPRITE *s);

#endif
