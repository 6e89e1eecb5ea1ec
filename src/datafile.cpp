// datafile.cpp - loads the game's datafiles and refuses any whose objects are
// not what the game will index blindly later.
#include "datafile.h"

#include "zorvants.h"

namespace {

bool is_8bit_bitmap(const DATAFILE &object)
{
    return object.type == DAT_BITMAP && object.dat &&
           bitmap_color_depth(static_cast<BITMAP *>(object.dat)) == 8;
}

// The number of objects before the end marker, stopping at `limit`.
int count_objects(const DATAFILE *dat, int limit)
{
    int n = 0;
    while (n < limit && dat[n].type != DAT_END)
        n++;
    return n;
}

DATAFILE *load_checked(const char *filename, bool (*ok)(const DATAFILE *))
{
    DATAFILE *dat = load_datafile(filename);
    if (dat && !ok(dat)) {
        unload_datafile(dat);
        return nullptr;
    }
    return dat;
}

} // namespace

bool game_datafile_ok(const DATAFILE *dat)
{
    return count_objects(dat, 4) == 4 && is_8bit_bitmap(dat[DATA_BACKGROUND]) &&
           dat[DATA_FONT].type == DAT_FONT && dat[DATA_FONT].dat &&
           is_8bit_bitmap(dat[DATA_TITLE]) && dat[DATA_PALETTE].type == DAT_PALETTE &&
           dat[DATA_PALETTE].dat;
}

bool character_datafile_ok(const DATAFILE *dat)
{
    if (count_objects(dat, NUM_ANIMS) != NUM_ANIMS)
        return false;
    for (int i = 0; i < NUM_ANIMS; i++) {
        if (!is_8bit_bitmap(dat[i]))
            return false;
        const BITMAP *strip = static_cast<const BITMAP *>(dat[i].dat);
        if (strip->h != FRAME_SIZE || strip->w < FRAME_SIZE * anim_frames[i])
            return false;
    }
    return true;
}

DATAFILE *load_game_datafile(const char *filename)
{
    return load_checked(filename, game_datafile_ok);
}

DATAFILE *load_character_datafile(const char *filename)
{
    return load_checked(filename, character_datafile_ok);
}
