// main.cpp - the art generator: paints every picture of the game into 8-bit
// memory bitmaps, saves them as BMP files and packs them with Allegro's
// `dat` tool into data.dat, vexia.dat and quillane.dat.
//
//   zorvants_artgen OUTPUT_DIR WORK_DIR
//
// The same build always writes the same bytes: nothing depends on the time,
// the packer keeps no dates or source paths, and the palette bytes it leaves
// unset are cleared.
#include "assets.h"
#include "fighters.h"
#include "font_grid.h"
#include "palette_colours.h"
#include "scenery.h"
#include "startup.h"
#include "zorvants.h"

#include <allegro.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Pixel size of the game's text face: cells of 19 rows, so menu lines 30
// rows apart keep a clear gap.
constexpr int text_pixel_size = 16;

// The painter's characters are the character datafiles, in order.
static_assert(CHARACTER_VEXIA == 0 && DATAFILE_VEXIA + CHARACTER_QUILLANE == DATAFILE_QUILLANE &&
                  DATAFILE_VEXIA + NUM_CHARACTERS == NUM_DATAFILES,
              "one character datafile per painted character, after data.dat");

std::string quoted(const std::string &s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

bool save_picture(BITMAP *bmp, const fs::path &path, const RGB *pal)
{
    if (!bmp) {
        std::fprintf(stderr, "artgen: could not paint %s\n", path.c_str());
        return false;
    }
    const bool ok = save_bmp(path.c_str(), bmp, pal) == 0;
    destroy_bitmap(bmp);
    if (!ok)
        std::fprintf(stderr, "artgen: could not write %s\n", path.c_str());
    return ok;
}

// One `dat` run over `datafile` with `options`: adds `files` in the given
// order or, with none, just rewrites it.
bool run_dat(const fs::path &datafile, const char *options, const std::vector<fs::path> &files)
{
    std::string cmd = quoted(ZORVANTS_DAT_TOOL) + " " + options + " " + quoted(datafile.string());
    for (const fs::path &f : files)
        cmd += " " + quoted(f.string());
    cmd += " >/dev/null";
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "artgen: packing failed: %s\n", cmd.c_str());
        return false;
    }
    return true;
}

// `dat` writes a palette's spare fourth byte per colour from memory it never
// set, so a datafile ending in a palette differs from run to run. Zeroes them
// in an uncompressed datafile whose last object is the palette.
bool clear_palette_padding(const fs::path &datafile)
{
    std::FILE *f = std::fopen(datafile.c_str(), "r+b");
    if (!f)
        return false;
    constexpr long data_bytes = PAL_SIZE * 4;
    unsigned char head[12], colours[data_bytes];
    bool ok = std::fseek(f, -(data_bytes + 12), SEEK_END) == 0 && std::fread(head, 1, 12, f) == 12 &&
              std::fread(colours, 1, data_bytes, f) == (size_t)data_bytes;
    // The object's header: type "PAL ", then its size twice, big-endian.
    const unsigned char expected[12] = {'P', 'A', 'L', ' ', 0, 0, 4, 0, 0, 0, 4, 0};
    ok = ok && std::equal(head, head + 12, expected);
    if (ok) {
        for (int i = 3; i < data_bytes; i += 4)
            colours[i] = 0;
        ok = std::fseek(f, -data_bytes, SEEK_END) == 0 &&
             std::fwrite(colours, 1, data_bytes, f) == (size_t)data_bytes;
    }
    ok = std::fclose(f) == 0 && ok;
    if (!ok)
        std::fprintf(stderr, "artgen: %s does not end in a palette\n", datafile.c_str());
    return ok;
}

// File names become object names in the datafiles; the order given is kept.
struct Item {
    int type;
    fs::path file;
};

// The packer's name for a type: its four letters, without the padding.
std::string type_name(int type)
{
    std::string name;
    for (int shift = 24; shift >= 0; shift -= 8)
        if (const char c = static_cast<char>((type >> shift) & 0xff); c != ' ')
            name += c;
    return name;
}

// Builds the datafile uncompressed in the work directory, settles its
// palette bytes, compresses it when asked, then copies it into place, so a
// failed run never leaves a half-written datafile beside the game.
bool pack(const fs::path &out, const fs::path &work, const std::vector<Item> &items, bool compress)
{
    const fs::path tmp = work / out.filename();
    std::error_code ec;
    fs::remove(tmp, ec);
    for (const Item &item : items) {
        const std::string options = "-a -n0 -s1 -c0 -bpp 8 -t " + type_name(item.type);
        if (!run_dat(tmp, options.c_str(), {item.file}))
            return false;
    }
    if (items.back().type == DAT_PALETTE && !clear_palette_padding(tmp))
        return false;
    if (compress && !run_dat(tmp, "-n0 -s1 -c2", {}))
        return false;
    fs::copy_file(tmp, out, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        std::fprintf(stderr, "artgen: cannot write %s: %s\n", out.c_str(), ec.message().c_str());
        return false;
    }
    return true;
}

// A 16x16 swatch of the palette, the picture the palette object is grabbed from.
BITMAP *draw_swatch()
{
    BITMAP *bmp = create_bitmap_ex(8, 16, 16);
    if (bmp)
        for (int i = 0; i < PAL_SIZE; i++)
            bmp->line[i / 16][i % 16] = (unsigned char)i;
    return bmp;
}

BITMAP *paint_data_object(int index)
{
    switch (index) {
    case DATA_BACKGROUND:
        return draw_stage();
    case DATA_FONT:
        return draw_font_grid(ZORVANTS_TEXT_FACE, text_pixel_size);
    case DATA_TITLE:
        return draw_title(ZORVANTS_TITLE_FACE);
    case DATA_PALETTE:
        return draw_swatch();
    default:
        return nullptr;
    }
}

bool make_game_data(const fs::path &out_dir, const fs::path &work, const RGB *pal)
{
    std::vector<Item> items;
    for (int index = 0; index < NUM_DATA_OBJECTS; index++) {
        const DATA_OBJECT &object = data_objects[index];
        const fs::path file = work / (std::string(object.name) + ".bmp");
        if (!save_picture(paint_data_object(index), file, pal))
            return false;
        items.push_back({object.type, file});
    }
    return pack(out_dir / datafile_names[DATAFILE_GAME], work, items, true);
}

bool make_character(int character, const fs::path &out_dir, const fs::path &work, const RGB *pal)
{
    const fs::path datafile = datafile_names[DATAFILE_VEXIA + character];
    const fs::path dir = work / datafile.stem();
    std::error_code ec;
    fs::create_directories(dir, ec);
    std::vector<Item> items;
    for (int anim = 0; anim < NUM_ANIMS; anim++) {
        const fs::path file = dir / (std::string(strip_names[anim]) + ".bmp");
        if (!save_picture(draw_strip(character, anim), file, pal))
            return false;
        items.push_back({DAT_BITMAP, file});
    }
    // Loaded at every match: uncompressed, the two characters load in about a
    // third of the time, since neither the shape check nor the library unpacks.
    return pack(out_dir / datafile, work, items, false);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR WORK_DIR\n", argv[0]);
        return 2;
    }
    const fs::path out_dir = argv[1], work = argv[2];
    std::error_code ec;
    fs::create_directories(out_dir, ec);
    fs::create_directories(work, ec);
    if (!start_headless_library()) {
        std::fprintf(stderr, "artgen: cannot start Allegro\n");
        return 1;
    }
    PALETTE pal;
    build_palette(pal);
    bool ok = make_game_data(out_dir, work, pal);
    for (int c = 0; c < NUM_CHARACTERS && ok; c++)
        ok = make_character(c, out_dir, work, pal);
    allegro_exit();
    return ok ? 0 : 1;
}
END_OF_MAIN()
