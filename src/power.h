// power.h - the fractal aura drawn over a fighter during its special attack.
#ifndef POWER_H
#define POWER_H

#include "zorvants.h"

void init_power();
void activate_power();
void deactivate_power();
void draw_power(BITMAP *bmp, FIGHTER *fighter);
void end_power();

// The cached aura picture, or null while there is none. For tests, which only
// read it; nothing in the game calls it.
BITMAP *get_power_picture();

#endif
