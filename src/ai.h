// ai.h - the computer opponent's choice of action for one tick.
#ifndef AI_H
#define AI_H

#include "zorvants.h"

int get_ai_action(FIGHTER *f);

#endif
