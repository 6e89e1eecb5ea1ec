// sprite.cpp - steps a sprite's animation, restarts it, moves the sprite
// inside the screen and tests two hit boxes for overlap. Knows nothing of
// fighters or states; keeps no state of its own.
#include "sprite.h"

namespace {

// The strip of animation `anim`, or null when the datafile has no bitmap
// object there: a short or odd datafile must never hand out a wild pointer.
BITMAP *find_strip(const DATAFILE *dat, int anim)
{
    for (int i = 0; i < anim; i++)
        if (dat[i].type == DAT_END)
            return nullptr;
    if (dat[anim].type != DAT_BITMAP)
        return nullptr;
    return static_cast<BITMAP *>(dat[anim].dat);
}

}  // namespace

void play_sprite(SPRITE *s)
{
    // A character whose datafile did not load has no strips to step through.
    if (!s->dat || !s->anims || s->anim < 0 || s->anim >= NUM_ANIMS)
        return;
    if (s->delay > 0) {
        s->delay--;
        return;
    }
    const ANIMATION &row = s->anims[s->anim];
    s->frame++;
    if (s->frame == row.frames) {
        s->frame = row.loop_frame;
        s->done = 1;
    }
    s->delay = row.delay;
    if (BITMAP *strip = find_strip(s->dat, s->anim))
        s->bmp = strip;
}

void reset_sprite(SPRITE *s)
{
    s->done = 0;
    s->anim = s->default_anim;
    s->dx = 0;
    s->dy = 0;
    s->delay = 0;
    // The next animation step chooses frame 0.
    s->frame = -1;
}

void move_sprite(SPRITE *s)
{
    s->x += s->dx;
    s->y -= s->dy;
    if (s->x < 0)
        s->x = 0;
    if (s->y < 0)
        s->y = 0;
    // Right and bottom last: a sprite wider than the screen hangs off the left.
    if (s->x + s->w >= SCREEN_W)
        s->x = SCREEN_W - s->w;
    if (s->y + s->h >= SCREEN_H)
        s->y = SCREEN_H - s->h;
}

int collision(const SPRITE *a, const SPRITE *b)
{
    // Closed boxes: sharing an edge counts as touching.
    if (a->x1 > b->x2 || b->x1 > a->x2 || a->y1 > b->y2 || b->y1 > a->y2)
        return 0;
    return 1;
}

int visible_frame(const SPRITE *s)
{
    const int frames = s->bmp->w / FRAME_SIZE;
    return (s->frame >= 0 && s->frame < frames) ? s->frame : 0;
}
