// test_dat_tool.cpp - whatever the library's own `dat` tool writes of the
// kinds the game loads (8-bit bitmaps, fonts, palettes) must pass the walk
// over a datafile's bytes and load to the very objects the library's loader
// makes of the file; whatever else it writes is refused. Every object type it
// can grab, every colour depth, stored, packed per object and packed whole.
#include "datafile.h"
#include "datafile_compare.h"
#include "datafile_writer.h"
#include "headless.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string shell_quote(const std::string &s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

class DatToolTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        start_headless_allegro();
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zorvants-dat-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()))
            dir = name.data();
        make_sources();
    }

    static void TearDownTestSuite()
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    static std::string at(const std::string &name) { return dir + "/" + name; }

    // Pictures, fonts, sounds and raw bytes for `dat` to grab.
    static void make_sources()
    {
        PALETTE pal;
        make_test_palette(pal);
        BITMAP *picture = create_bitmap_ex(8, 40, 30);
        clear_to_color(picture, 0);
        rectfill(picture, 5, 5, 20, 20, 17);
        circlefill(picture, 28, 15, 6, 200);
        save_pcx(at("picture.pcx").c_str(), picture, pal);
        BITMAP *deep = create_bitmap_ex(24, 33, 17);
        clear_to_color(deep, makecol24(255, 0, 255));
        rectfill(deep, 2, 2, 20, 10, makecol24(10, 200, 30));
        save_bmp(at("deep.bmp").c_str(), deep, nullptr);
        destroy_bitmap(deep);
        destroy_bitmap(picture);

        // Font grids: colour 255 between cells, 0 see-through; two colours
        // in the glyphs make a mono font, more a colour one.
        for (const bool colour : {false, true}) {
            const int cells = 95, cw = 7, ch = 9, cols = 16, rows = (cells + cols - 1) / cols;
            BITMAP *grid = create_bitmap_ex(8, 1 + cols * (cw + 1), 1 + rows * (ch + 1));
            clear_to_color(grid, 255);
            for (int i = 0; i < cells; i++) {
                const int x = 1 + (i % cols) * (cw + 1), y = 1 + (i / cols) * (ch + 1);
                rectfill(grid, x, y, x + cw - 1, y + ch - 1, 0);
                rectfill(grid, x + 1, y + 1, x + 3, y + 5, colour ? 2 + i % 5 : 1);
            }
            save_pcx(at(colour ? "colourfont.pcx" : "monofont.pcx").c_str(), grid, pal);
            destroy_bitmap(grid);
        }
        byte_vector bios(256 * 16);
        for (std::size_t i = 0; i < bios.size(); i++)
            bios[i] = static_cast<unsigned char>(i * 37);
        write_bytes(at("bios.fnt"), bios);

        write_bytes(at("mono8.wav"), wav(8, 1, 500));
        write_bytes(at("stereo16.wav"), wav(16, 2, 300));
        const byte_vector track = {0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00};
        byte_vector midi;
        put_tag(&midi, "MThd");
        put_be32(&midi, 6);
        put_be16(&midi, 0);
        put_be16(&midi, 1);
        put_be16(&midi, 96);
        put_tag(&midi, "MTrk");
        put_be32(&midi, static_cast<std::uint32_t>(track.size()));
        put_bytes(&midi, track);
        write_bytes(at("tune.mid"), midi);
        byte_vector blob;
        for (int i = 0; i < 3000; i++)
            blob.push_back(static_cast<unsigned char>((i * i) >> 3));
        write_bytes(at("blob.bin"), blob);
    }

    static byte_vector wav(int bits, int channels, int frames)
    {
        const std::uint32_t bytes = static_cast<std::uint32_t>(frames * channels * bits / 8);
        byte_vector b;
        put_tag(&b, "RIFF");
        put_le32(&b, 36 + bytes);
        put_tag(&b, "WAVE");
        put_tag(&b, "fmt ");
        put_le32(&b, 16);
        put_le16(&b, 1);
        put_le16(&b, static_cast<std::uint32_t>(channels));
        put_le32(&b, 11025);
        put_le32(&b, static_cast<std::uint32_t>(11025 * channels * bits / 8));
        put_le16(&b, static_cast<std::uint32_t>(channels * bits / 8));
        put_le16(&b, static_cast<std::uint32_t>(bits));
        put_tag(&b, "data");
        put_le32(&b, bytes);
        for (std::uint32_t i = 0; i < bytes; i++)
            b.push_back(static_cast<unsigned char>(i * 7));
        return b;
    }

    // Runs `dat` on a new datafile; false when the tool fails.
    static bool run_dat(const std::string &datafile, const std::string &args)
    {
        const std::string cmd = "cd " + shell_quote(dir) + " && " + shell_quote(ZORVANTS_DAT_TOOL) +
                                " -n0 " + shell_quote(datafile) + " " + args + " >/dev/null 2>&1";
        return std::system(cmd.c_str()) == 0;
    }

    static std::string dir;
};

std::string DatToolTest::dir;

// The game's loader, asked for the first `count` objects of any kind it
// loads, accepts the file or refuses it as `accepted` says; an accepted one
// loads to what the library's loader makes of it by name. What `dat` writes
// after them (its own notes, unless stripped) is never loaded.
void expect_load(const std::string &path, int count, bool accepted)
{
    SCOPED_TRACE(path);
    DATAFILE *library = load_datafile(path.c_str());
    ASSERT_NE(library, nullptr);
    DATAFILE *dat = load_datafile_file(path.c_str(), DATAFILE_SHAPE{nullptr, count});
    EXPECT_EQ(dat != nullptr, accepted);
    if (dat) {
        EXPECT_EQ(datafile_difference(dat, library, count), "");
        if (count >= 0) {
            EXPECT_EQ(dat[count].type, DAT_END);
        }
    }
    unload_datafile(dat);
    unload_datafile(library);
}

// The file as it is, then rewritten by `dat` packed per object and whole.
void expect_every_packing(const std::string &dir, const std::string &name, int count,
                          bool accepted)
{
    const std::string path = dir + "/" + name;
    expect_load(path, count, accepted);
    for (const char *mode : {"-c1", "-c2"}) {
        const std::string copy = dir + "/" + mode + name;
        ASSERT_TRUE(write_bytes(copy, read_bytes(path)));
        const std::string cmd = shell_quote(ZORVANTS_DAT_TOOL) + " " + mode + " " +
                                shell_quote(copy) + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << mode;
        expect_load(copy, count, accepted);
    }
}

TEST_F(DatToolTest, PicturesOfEveryKindAndDepth)
{
    // Only plain bitmaps of 8 bits: the game draws nothing else.
    for (const char *type : {"BMP", "RLE", "CMP", "XCMP"}) {
        for (const char *bpp : {"8", "15", "16", "24", "32"}) {
            const std::string name = std::string(type) + bpp + ".dat";
            ASSERT_TRUE(run_dat(name, std::string("-a -t ") + type + " -bpp " + bpp +
                                          " picture.pcx deep.bmp"))
                << name;
            expect_every_packing(dir, name, 2,
                                 std::string(type) == "BMP" && std::string(bpp) == "8");
        }
    }
}

TEST_F(DatToolTest, FontsSoundsMusicPalettesAndBytes)
{
    struct grab {
        const char *name;
        const char *args;
        int count; // objects grabbed
        bool accepted;
    };
    const std::vector<grab> grabs = {
        {"fonts.dat", "-a -t FONT bios.fnt monofont.pcx colourfont.pcx", 3, true},
        {"palette.dat", "-a -t PAL picture.pcx", 1, true},
        {"stripped.dat", "-a -s2 -t BMP -bpp 8 picture.pcx", 1, true},
        {"samples.dat", "-a -t SAMP mono8.wav stereo16.wav", 2, false},
        {"music.dat", "-a -t MIDI tune.mid", 1, false},
        {"bytes.dat", "-a -t DATA blob.bin", 1, false},
    };
    for (const grab &g : grabs) {
        ASSERT_TRUE(run_dat(g.name, g.args)) << g.name;
        expect_every_packing(dir, g.name, g.count, g.accepted);
    }
    // Stripped of its notes, the file holds nothing the game does not load.
    expect_load(at("stripped.dat"), -1, true);
}

TEST_F(DatToolTest, NestedDatafilesAreRefused)
{
    ASSERT_TRUE(run_dat("inner.dat", "-a -t BMP -bpp 8 picture.pcx"));
    ASSERT_TRUE(run_dat("outer.dat", "-a -t FILE inner.dat"));
    ASSERT_TRUE(run_dat("outer.dat", "-a -t BMP -bpp 8 picture.pcx"));
    expect_every_packing(dir, "outer.dat", 2, false);
}

} // namespace
