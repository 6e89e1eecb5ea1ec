// round.h - one round: the fixed-step loop and the drawing of each frame.
#ifndef ROUND_H
#define ROUND_H

#include "zorvants.h"

// The loaded data.dat (background, font, title picture, palette), kept for
// the whole run.
extern DATAFILE *data;

// Scratch picture in which draw_fighter composes one fighter; exists while a
// round runs.
extern BITMAP *fighter_buf;

void play_round(FIGHTER *first, FIGHTER *second);
void update_logic(FIGHTER *first, FIGHTER *second);
void update_graphics(BITMAP *bmp, FIGHTER *first, FIGHTER *second);
void draw_ui(BITMAP *bmp, FIGHTER *first, FIGHTER *second);
void draw_fighter(BITMAP *bmp, FIGHTER *fighter);

#endif
