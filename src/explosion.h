// explosion.h - the spinning wire-frame star shown where a hit lands.
#ifndef EXPLOSION_H
#define EXPLOSION_H

#include <allegro.h>

void start_explosion(int x, int y);
void update_explosion();
void draw_explosion(BITMAP *bmp);
void end_explosion();

// Read-only look at the burst for tests: whether it runs, and the life, scale
// and angle its next tick will use. Nothing in the game calls it.
struct EXPLOSION_STATUS {
    int active;
    int life;
    float scale;
    float angle;
};
EXPLOSION_STATUS inspect_explosion();

#endif
