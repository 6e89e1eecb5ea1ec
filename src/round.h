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

// When a round stops: once the clock falls to `end`. A knock-out sets `end`
// once, to the clock at that tick minus three seconds.
struct ROUND_END {
    int end;
    int knocked_out;
};

constexpr ROUND_END round_end_at_start = {0, 0};

// The knock-out rule, applied after every logic tick.
void apply_knockout_rule(ROUND_END *round_end, const FIGHTER *first, const FIGHTER *second,
                         int clock);

void play_round(FIGHTER *first, FIGHTER *second);
void update_logic(FIGHTER *first, FIGHTER *second);
void update_graphics(BITMAP *bmp, FIGHTER *first, FIGHTER *second);
void draw_ui(BITMAP *bmp, FIGHTER *first, FIGHTER *second);
void draw_fighter(BITMAP *bmp, FIGHTER *fighter);

// Pictures made once per round so that a frame costs little more than
// copying its pixels: the background at screen size, every frame of both
// fighters' strips at sprite size, and room for the aura at each of its
// turns, filled the first time a turn shows. Call after fighter_buf exists.
// Frames drawn without them (not prepared, or not enough memory) take the
// long way and look the same.
void prepare_round_pictures(const FIGHTER *first, const FIGHTER *second);
void release_round_pictures();

// Has the C library keep the memory that every match frees (the characters'
// datafiles, the round's pictures) for the next match, instead of handing
// it back to the system and taking page faults to get it again. Called once
// at start-up.
void keep_round_memory();

// The frame drawn call by call from the source pictures, every stretch and
// composition redone: the reference that the quick way must match pixel
// for pixel.
void update_graphics_literal(BITMAP *bmp, FIGHTER *first, FIGHTER *second);

#endif
