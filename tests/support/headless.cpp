// headless.cpp - see headless.h.
#include "headless.h"

#include "datafile.h"
#include "startup.h"
#include "zorvants.h"

#include <cstdlib>
#include <cstring>

void start_headless_allegro()
{
    if (!start_headless_library())
        std::abort();
}

void make_test_palette(PALETTE pal)
{
    for (int i = 0; i < PAL_SIZE; i++) {
        pal[i].r = (unsigned char)(i & 63);
        pal[i].g = (unsigned char)((i >> 2) & 63);
        pal[i].b = (unsigned char)((i * 7) & 63);
        pal[i].filler = 0;
    }
}

BITMAP *make_test_strip(int frames, int first_colour)
{
    BITMAP *strip = create_bitmap_ex(8, FRAME_SIZE * frames, FRAME_SIZE);
    if (!strip)
        return nullptr;
    for (int f = 0; f < frames; f++)
        rectfill(strip, f * FRAME_SIZE, 0, f * FRAME_SIZE + FRAME_SIZE - 1, FRAME_SIZE - 1,
                 first_colour + f);
    return strip;
}

DATAFILE *make_test_character_datafile()
{
    DATAFILE *dat = static_cast<DATAFILE *>(std::calloc(NUM_ANIMS + 1, sizeof(DATAFILE)));
    for (int i = 0; i < NUM_ANIMS; i++) {
        dat[i].type = DAT_BITMAP;
        dat[i].dat = make_test_strip(anim_frames[i], 10 * i + 1);
        dat[i].size = 0;
        dat[i].prop = nullptr;
    }
    dat[NUM_ANIMS].type = DAT_END;
    return dat;
}

void free_test_datafile(DATAFILE *dat)
{
    if (!dat)
        return;
    for (int i = 0; dat[i].type != DAT_END; i++)
        if (dat[i].type == DAT_BITMAP)
            destroy_bitmap(static_cast<BITMAP *>(dat[i].dat));
    std::free(dat);
}

DATAFILE *make_test_data_dat(TEST_DATA_DAT *d, BITMAP *background, BITMAP *title)
{
    static_assert(sizeof d->objects / sizeof d->objects[0] == DATA_PALETTE + 2,
                  "the four objects of data.dat and the end marker");
    make_test_palette(d->palette);
    std::memset(d->objects, 0, sizeof d->objects);
    d->objects[DATA_BACKGROUND] = {background, DAT_BITMAP, 0, nullptr};
    d->objects[DATA_FONT] = {font, DAT_FONT, 0, nullptr};
    d->objects[DATA_TITLE] = {title, DAT_BITMAP, 0, nullptr};
    d->objects[DATA_PALETTE] = {d->palette, DAT_PALETTE, sizeof(PALETTE), nullptr};
    d->objects[DATA_PALETTE + 1].type = DAT_END;
    return d->objects;
}
