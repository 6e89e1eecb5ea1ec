// fighter.h - key reading, the fighter state machine and the shared combat
// update that every character's update slot begins with.
#ifndef FIGHTER_H
#define FIGHTER_H

#include "zorvants.h"

EVENT read_user_input(FIGHTER *f);
int event_to_action(EVENT event);

void update_fighter(FIGHTER *f);
void change_state(FIGHTER *f, int action);
void fire_action(FIGHTER *f, int action);
int action_to_state(int action);
void update_state(FIGHTER *f);
void update_sprite(FIGHTER *f);
void turn_around(FIGHTER *f);
void reset_fighter(FIGHTER *f);

void default_update_sprite(FIGHTER *f);

#endif
