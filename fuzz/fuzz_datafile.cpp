// fuzz_datafile.cpp - a libFuzzer target: any bytes as a datafile, through
// the game's check-and-load path. Wherever the check accepts every object of
// a file, the library's own loader is run on the same bytes by name as well
// and must load exactly the objects the game's loader made; whatever the
// game's loaders accept as data.dat or a character datafile is drawn the way
// the game draws it.
#include "datafile.h"
#include "datafile_compare.h"
#include "startup.h"

#include "zorvants.h"

#include <allegro.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string input_path;
BITMAP *canvas = nullptr;

[[noreturn]] void fail(const char *what, const std::string &detail = "")
{
    std::fprintf(stderr, "fuzz_datafile: %s %s\n", what, detail.c_str());
    std::abort();
}

bool write_input(const std::uint8_t *data, std::size_t size)
{
    std::FILE *f = std::fopen(input_path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// The library loads what the check accepted, object for object.
void check_library_load(const std::uint8_t *data, std::size_t size, const DATAFILE *loaded)
{
    if (!write_input(data, size))
        fail("cannot write the input file");
    DATAFILE *library = load_datafile(input_path.c_str());
    if (!library)
        fail("the library refused a file the check accepted");
    const std::string difference = datafile_difference(loaded, library);
    if (!difference.empty())
        fail("the library loaded other objects:", difference);
    unload_datafile(library);
}

// A loader of one shape loads the same first objects as the loader of all.
void check_same_start(const DATAFILE *shaped, const DATAFILE *whole, int count)
{
    if (!whole)
        return;
    const std::string difference = datafile_difference(shaped, whole, count);
    if (!difference.empty())
        fail("a shaped load differs from the whole one:", difference);
}

void draw_game_datafile(DATAFILE *data)
{
    BITMAP *background = static_cast<BITMAP *>(data[DATA_BACKGROUND].dat);
    BITMAP *title = static_cast<BITMAP *>(data[DATA_TITLE].dat);
    FONT *font_ = static_cast<FONT *>(data[DATA_FONT].dat);
    stretch_blit(background, canvas, 0, 0, background->w, background->h, 0, 0, canvas->w,
                 canvas->h);
    draw_sprite(canvas, title, 50, 50);
    textprintf_centre_ex(canvas, font_, canvas->w / 2, title->h + 50, 80, -1, "%s",
                         "[ Sound: 255 ] Brambleworx presents");
    textprintf_right_ex(canvas, font_, canvas->w, 10, 50, -1, "%d", 60);
}

void draw_character_datafile(DATAFILE *dat)
{
    for (int anim = 0; anim < NUM_ANIMS; anim++) {
        BITMAP *strip = static_cast<BITMAP *>(dat[anim].dat);
        for (int frame = 0; frame < anim_frames[anim]; frame++)
            masked_stretch_blit(strip, canvas, frame * FRAME_SIZE, 0, FRAME_SIZE, FRAME_SIZE, 10,
                                10, 200, 200);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (!start_headless_library())
        fail("cannot start the library");
    canvas = create_bitmap(320, 240);
    const char *dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/zorvants-fuzz-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0 || !canvas)
        fail("cannot make the input file");
    close(fd);
    input_path = name.data();
    // The file goes when the fuzzer ends, however it ends.
    std::atexit([] { unlink(input_path.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    DATAFILE *whole = load_datafile_bytes(data, size, any_datafile_shape);
    if (whole)
        check_library_load(data, size, whole);

    if (DATAFILE *game = load_datafile_bytes(data, size, game_datafile_shape)) {
        check_same_start(game, whole, game_datafile_shape.count);
        draw_game_datafile(game);
        unload_datafile(game);
    }
    if (DATAFILE *character = load_datafile_bytes(data, size, character_datafile_shape)) {
        check_same_start(character, whole, character_datafile_shape.count);
        draw_character_datafile(character);
        unload_datafile(character);
    }
    unload_datafile(whole);
    return 0;
}
