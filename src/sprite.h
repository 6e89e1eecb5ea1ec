// sprite.h - animation step, restart, motion and box overlap of one sprite.
#ifndef SPRITE_H
#define SPRITE_H

#include "zorvants.h"

void play_sprite(SPRITE *s);
void reset_sprite(SPRITE *s);
void move_sprite(SPRITE *s);
int collision(const SPRITE *a, const SPRITE *b);

#endif
