// explosion.h - the spinning wire-frame star shown where a hit lands.
#ifndef EXPLOSION_H
#define EXPLOSION_H

#include <allegro.h>

void start_explosion(int x, int y);
void update_explosion();
void draw_explosion(BITMAP *bmp);
void end_explosion();

#endif
