// round_pictures.h - pictures made once per round so that a frame costs
// little more than copying its pixels: the background at screen size, every
// frame of both fighters' strips at sprite size, and room for the aura at
// each of its turns, filled the first time a turn shows.
#ifndef ROUND_PICTURES_H
#define ROUND_PICTURES_H

#include "zorvants.h"

// Call after fighter_buf exists. Frames drawn without the pictures (not
// prepared, or not enough memory) take the long way and look the same.
void prepare_round_pictures(const FIGHTER *first, const FIGHTER *second);
void release_round_pictures();

// 1 when frames drawn onto `bmp` may come from the pictures: they were
// prepared, and `bmp` is an 8-bit memory bitmap written straight to.
int can_draw_prepared(BITMAP *bmp);

// The stretched background copied onto `bmp`. 0, with nothing drawn, when
// the copy would not match the stretch (another background, or a clipped
// target).
int draw_prepared_background(BITMAP *bmp);

// A fighter, and the aura over it, drawn from its kept frames. 0, with
// nothing drawn, when its strip was not kept.
int draw_prepared_fighter(BITMAP *bmp, FIGHTER *fighter);

#endif
