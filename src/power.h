// power.h - the fractal aura drawn over a fighter during its special attack.
#ifndef POWER_H
#define POWER_H

#include "zorvants.h"

void init_power();
void activate_power();
void deactivate_power();
void draw_power(BITMAP *bmp, FIGHTER *fighter);
void end_power();

#endif
