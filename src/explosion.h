// explosion.h - the spinning wire-frame star shown where a hit lands.
#ifndef EXPLOSION_H
#define EXPLOSION_H

#include <allegro.h>

#include <array>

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

// Corners of the star's faces, each projected by every tick of a burst.
constexpr int EXPLOSION_CORNERS = 72;

// What a tick leaves of the burst, for a round saved and put back (rewound)
// with it: the record, where the burst started (its projection), and where
// the last tick projected each corner. The model's own points never change.
struct EXPLOSION_STATE {
    int active;
    int life;
    float scale;
    float angle;
    int hit_x, hit_y;
    std::array<std::array<float, 2>, EXPLOSION_CORNERS> screen;
};

void save_explosion(EXPLOSION_STATE *state);
void load_explosion(const EXPLOSION_STATE &state);

#endif
