// fuzz_datafile.cpp - a libFuzzer target: any bytes as a datafile, through
// the game's load-and-check path. Wherever the walk over the bytes accepts a
// file, the library's own loader is run on it as well and must load exactly
// the objects the walk saw; whatever the game's loaders accept is drawn the
// way the game draws it.
#include "datafile.h"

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

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_datafile: %s\n", what);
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

// The library loads what the walk accepted, object for object.
void check_library_load(const DATAFILE_LAYOUT &layout)
{
    DATAFILE *dat = load_datafile(input_path.c_str());
    if (!dat)
        fail("the library refused a file the walk accepted");
    int count = 0;
    while (dat[count].type != DAT_END)
        count++;
    if (count != layout.count)
        fail("object count differs from the walk");
    for (int i = 0; i < count && i < MAX_DATAFILE_ENTRIES; i++) {
        const DATAFILE_ENTRY &e = layout.entries[i];
        if (dat[i].type != e.type || dat[i].size != e.size || !dat[i].dat)
            fail("object type or size differs from the walk");
        if (e.type == DAT_BITMAP) {
            const BITMAP *b = static_cast<const BITMAP *>(dat[i].dat);
            if (b->w != e.w || b->h != e.h)
                fail("bitmap size differs from the walk");
        }
    }
    unload_datafile(dat);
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
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        fail("cannot start the library");
    set_color_depth(8);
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
    DATAFILE_LAYOUT layout;
    const bool walked = scan_datafile(data, size, &layout);
    if (!write_input(data, size))
        fail("cannot write the input file");
    if (walked)
        check_library_load(layout);

    if (DATAFILE *game = load_game_datafile(input_path.c_str())) {
        if (!walked || !game_layout_ok(&layout))
            fail("the game loaded a data.dat the checks refuse");
        draw_game_datafile(game);
        unload_datafile(game);
    }
    if (DATAFILE *character = load_character_datafile(input_path.c_str())) {
        if (!walked || !character_layout_ok(&layout))
            fail("the game loaded a character datafile the checks refuse");
        draw_character_datafile(character);
        unload_datafile(character);
    }
    return 0;
}
