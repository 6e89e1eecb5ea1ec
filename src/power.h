// power.h - the fractal aura drawn over a fighter during its special attack.
#ifndef POWER_H
#define POWER_H

#include "zorvants.h"

void init_power();
void activate_power();
void deactivate_power();
// Whether the aura is switched on: a tick's state, saved with a round.
int is_power_active();
void draw_power(BITMAP *bmp, FIGHTER *fighter);
// The bookkeeping half of draw_power: the rotation this drawing of `fighter`
// shows, then one step on; -1 (and no step) when it shows no aura. Lets the
// round display draw from turned pictures it keeps for the round.
int turn_power(const FIGHTER *fighter);
void end_power();

// The cached aura picture, or null while there is none. Read only: by tests,
// and by the round display to turn it once per round.
BITMAP *get_power_picture();

#endif
