// art.cpp - see art.h.
#include "art.h"

DATAFILE *data = nullptr;
BITMAP *fighter_buf = nullptr;

int create_fighter_buf(const FIGHTER *fighter)
{
    fighter_buf = create_bitmap(fighter->sprite->w, fighter->sprite->h);
    return fighter_buf != nullptr;
}

void destroy_fighter_buf()
{
    destroy_bitmap(fighter_buf);
    // Cleared so a second call passes null, which Allegro's destroy_bitmap ignores, instead of a
    // freed bitmap.
    fighter_buf = nullptr;
}
