// art.h - the pictures the drawing code shares while the game runs: the
// loaded data.dat and the scratch picture a fighter is composed in. Below
// both the frame's drawing (display) and the round's prepared pictures
// (round_pictures), which read them alike.
#ifndef ART_H
#define ART_H

#include "zorvants.h"

// The loaded data.dat (background, font, title picture, palette), kept for
// the whole run.
extern DATAFILE *data;

// Scratch picture in which a fighter is composed; exists while a round runs.
extern BITMAP *fighter_buf;

// Creates fighter_buf the size of `fighter`'s sprite (both fighters' are the
// same size). Returns 0, with none made, when it cannot.
[[nodiscard]] int create_fighter_buf(const FIGHTER *fighter);
void destroy_fighter_buf();

#endif
