// test_datafile.cpp - the walk over a datafile's bytes and the shape checks:
// good files in every packing load as before, each way the library's loader
// was seen to crash is refused before it runs, and files of the wrong shape
// never reach a round.
#include "datafile.h"

#include "../hardening/datafile_writer.h"
#include "headless.h"
#include "zorvants.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>

namespace {

class DatafileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        start_headless_allegro();
        std::string pattern = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                              "/zorvants-datafile-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        dir = name.data();
    }

    void TearDown() override
    {
        std::remove(path().c_str());
        rmdir(dir.c_str());
    }

    std::string path() const { return dir + "/test.dat"; }

    std::string write(const byte_vector &bytes)
    {
        EXPECT_TRUE(write_bytes(path(), bytes));
        return path();
    }

    std::string dir;
};

bool scans(const byte_vector &bytes, DATAFILE_LAYOUT *layout = nullptr)
{
    DATAFILE_LAYOUT scratch;
    return scan_datafile(bytes.data(), bytes.size(), layout ? layout : &scratch);
}

// A datafile whose objects are given as raw bytes after the two magic numbers.
byte_vector raw_datafile(std::uint32_t count, const byte_vector &objects)
{
    byte_vector b;
    put_be32(&b, F_NOPACK_MAGIC);
    put_be32(&b, DAT_MAGIC);
    put_be32(&b, count);
    put_bytes(&b, objects);
    return b;
}

// One object with its chunk sizes given outright.
byte_vector raw_object(std::uint32_t type, std::uint32_t packed_size, std::uint32_t size,
                       const byte_vector &body)
{
    byte_vector b;
    put_be32(&b, type);
    put_be32(&b, packed_size);
    put_be32(&b, size);
    put_bytes(&b, body);
    return b;
}

byte_vector stored(int type, const byte_vector &body)
{
    return raw_object(static_cast<std::uint32_t>(type), static_cast<std::uint32_t>(body.size()),
                      static_cast<std::uint32_t>(body.size()), body);
}

byte_vector single(int type, const byte_vector &body)
{
    return raw_datafile(1, stored(type, body));
}

byte_vector rle_header(int bits, int w, int h, std::uint32_t size)
{
    byte_vector b;
    put_be16(&b, static_cast<std::uint32_t>(bits));
    put_be16(&b, static_cast<std::uint32_t>(w));
    put_be16(&b, static_cast<std::uint32_t>(h));
    put_be32(&b, size);
    return b;
}

byte_vector font_header(int height, int ranges)
{
    byte_vector b;
    put_be16(&b, static_cast<std::uint32_t>(height));
    put_be16(&b, static_cast<std::uint32_t>(ranges));
    return b;
}

void put_mono_range(byte_vector *b, std::uint32_t begin, std::uint32_t end)
{
    b->push_back(1);
    put_be32(b, begin);
    put_be32(b, end);
    for (std::uint32_t c = begin; c <= end; c++) {
        put_be16(b, 8);
        put_be16(b, 1);
        b->push_back(0x81);
    }
}

byte_vector nested(int depth)
{
    byte_vector inner = objects_bytes({{DAT_DATA, {1, 2, 3}}});
    for (int i = 0; i < depth; i++) {
        byte_vector outer;
        put_be32(&outer, 1);
        put_bytes(&outer, stored(DAT_FILE, inner));
        inner = outer;
    }
    byte_vector b;
    put_be32(&b, F_NOPACK_MAGIC);
    put_be32(&b, DAT_MAGIC);
    put_bytes(&b, inner);
    return b;
}

// A packed object given as its raw LZSS stream and both sizes.
byte_vector packed_object(int type, const byte_vector &stream, std::uint32_t unpacked)
{
    return raw_object(static_cast<std::uint32_t>(type), static_cast<std::uint32_t>(stream.size()),
                      static_cast<std::uint32_t>(-static_cast<std::int64_t>(unpacked)), stream);
}

// An LZSS stream of one back-reference: three bytes copied from ring
// position `from`.
byte_vector copy_from_ring(unsigned from)
{
    return {0x00, static_cast<unsigned char>(from & 0xFF),
            static_cast<unsigned char>((from >> 4) & 0xF0)};
}

struct damaged_case {
    const char *name;
    std::function<byte_vector()> bytes;
};

// Every way of damaging a datafile that made the library's loader crash, hang
// or allocate without bound, and the near relatives of each.
const std::vector<damaged_case> &damaged_cases()
{
    static const std::vector<damaged_case> cases = {
        {"object typed as the end marker (loader calls a null function)",
         [] { return raw_datafile(1, raw_object(0xFFFFFFFF, 4, 4, {1, 2, 3, 4})); }},
        {"count beyond the objects present (the end marker is read as a type)",
         [] { return raw_datafile(2, stored(DAT_DATA, {1, 2, 3})); }},
        {"negative object count (an array of no entries gets its end marker)",
         [] { return raw_datafile(0xFFFFFFFF, {}); }},
        {"object count larger than the file could hold",
         [] { return raw_datafile(0x7FFFFFFF, stored(DAT_DATA, {1})); }},
        {"property of negative length (written before its block)",
         [] {
             byte_vector b;
             put_be32(&b, DAT_PROPERTY);
             put_be32(&b, DAT_NAME);
             put_be32(&b, 0xFFFFFFFF);
             put_bytes(&b, stored(DAT_DATA, {1}));
             return raw_datafile(1, b);
         }},
        {"property typed as the end marker (cuts the property list)",
         [] {
             byte_vector b;
             put_be32(&b, DAT_PROPERTY);
             put_be32(&b, 0xFFFFFFFF);
             put_be32(&b, 1);
             b.push_back('x');
             put_bytes(&b, stored(DAT_DATA, {1}));
             return raw_datafile(1, b);
         }},
        {"property longer than the file",
         [] {
             byte_vector b;
             put_be32(&b, DAT_PROPERTY);
             put_be32(&b, DAT_NAME);
             put_be32(&b, 1000);
             put_bytes(&b, stored(DAT_DATA, {1}));
             return raw_datafile(1, b);
         }},
        {"257 properties on one object (quadratic list growth)",
         [] {
             byte_vector b;
             for (int i = 0; i < 257; i++) {
                 put_be32(&b, DAT_PROPERTY);
                 put_be32(&b, DAT_NAME);
                 put_be32(&b, 0);
             }
             put_bytes(&b, stored(DAT_DATA, {1}));
             return raw_datafile(1, b);
         }},
        {"stored chunk whose two sizes disagree",
         [] { return raw_datafile(1, raw_object(DAT_DATA, 4, 3, {1, 2, 3, 4})); }},
        {"chunk longer than the file",
         [] { return raw_datafile(1, raw_object(DAT_DATA, 100, 100, {1, 2, 3})); }},
        {"bitmap of a depth the loader cannot read (loader frees twice)",
         [] {
             byte_vector body = bitmap_body(8, 4, 4);
             body[1] = 12;
             return single(DAT_BITMAP, body);
         }},
        {"bitmap with no pixels", [] { return single(DAT_BITMAP, bitmap_body(8, 0, 5)); }},
        {"bitmap a byte short",
         [] {
             byte_vector body = bitmap_body(8, 4, 4);
             body.pop_back();
             return single(DAT_BITMAP, body);
         }},
        {"bitmap a byte long",
         [] {
             byte_vector body = bitmap_body(8, 4, 4);
             body.push_back(0);
             return single(DAT_BITMAP, body);
         }},
        {"bitmap claiming 65535 x 65535 pixels",
         [] {
             byte_vector body = bitmap_body(8, 4, 4);
             body[2] = body[3] = body[4] = body[5] = 0xFF;
             return single(DAT_BITMAP, body);
         }},
        {"16-bit RLE line with no end marker (loader writes past the sprite)",
         [] {
             byte_vector body = rle_header(16, 4, 4, 64);
             put_le16(&body, 0xFFFC);
             return single(DAT_RLE_SPRITE, body);
         }},
        {"16-bit RLE writing more than its declared size",
         [] {
             byte_vector body = rle_header(16, 4, 1, 4);
             put_le16(&body, 4);
             for (int i = 0; i < 4; i++)
                 put_le16(&body, 0x1234);
             put_le16(&body, MASK_COLOR_16);
             return single(DAT_RLE_SPRITE, body);
         }},
        {"32-bit RLE run wider than the sprite",
         [] {
             byte_vector body = rle_header(32, 2, 1, 64);
             put_le32(&body, 3);
             for (int i = 0; i < 9; i++)
                 body.push_back(9);
             put_le32(&body, MASK_COLOR_32);
             return single(DAT_RLE_SPRITE, body);
         }},
        {"8-bit RLE line shorter than the sprite",
         [] {
             byte_vector body = rle_header(8, 4, 1, 4);
             body.insert(body.end(), {0x02, 5, 6, 0x00});
             return single(DAT_RLE_SPRITE, body);
         }},
        {"font with no ranges (the loaded font has no functions)",
         [] { return single(DAT_FONT, font_header(0, 0)); }},
        {"font mixing mono and colour ranges",
         [] {
             byte_vector body = font_header(0, 2);
             put_mono_range(&body, 'A', 'A');
             body.push_back(8);
             put_be32(&body, 'B');
             put_be32(&body, 'B');
             put_be16(&body, 1);
             put_be16(&body, 1);
             body.push_back(3);
             return single(DAT_FONT, body);
         }},
        {"font range ending before it begins",
         [] {
             byte_vector body = font_header(0, 1);
             body.push_back(1);
             put_be32(&body, 'B');
             put_be32(&body, 'A');
             return single(DAT_FONT, body);
         }},
        {"font range ending at the top of int (its size wraps)",
         [] {
             byte_vector body = font_header(0, 1);
             body.push_back(1);
             put_be32(&body, 0x7FFFFFFE);
             put_be32(&body, 0x7FFFFFFF);
             return single(DAT_FONT, body);
         }},
        {"font glyph longer than the object",
         [] {
             byte_vector body = font_header(0, 1);
             body.push_back(1);
             put_be32(&body, 'A');
             put_be32(&body, 'A');
             put_be16(&body, 64);
             put_be16(&body, 64);
             return single(DAT_FONT, body);
         }},
        {"font in the old fixed-size layout", [] {
             byte_vector body = font_header(8, 0);
             body.resize(4 + 95 * 8);
             return single(DAT_FONT, body);
         }},
        {"sample of 12 bits",
         [] {
             byte_vector body;
             put_be16(&body, 12);
             put_be16(&body, 11025);
             put_be32(&body, 2);
             put_be32(&body, 0);
             return single(DAT_SAMPLE, body);
         }},
        {"sample longer than its bytes (2 GB asked for)",
         [] {
             byte_vector body;
             put_be16(&body, 8);
             put_be16(&body, 11025);
             put_be32(&body, 0x7FFFFFFF);
             return single(DAT_SAMPLE, body);
         }},
        {"MIDI track of negative length",
         [] {
             byte_vector body;
             put_be16(&body, 96);
             put_be32(&body, 0xFFFFFFFF);
             for (int t = 1; t < 32; t++)
                 put_be32(&body, 0);
             return single(DAT_MIDI, body);
         }},
        {"datafile nested nine deep", [] { return nested(9); }},
        {"bytes after the last object",
         [] {
             byte_vector b = datafile_bytes(game_objects());
             b.push_back(0);
             return b;
         }},
        {"no datafile magic", [] { return byte_vector{'h', 'e', 'l', 'l', 'o', '\n'}; }},
        {"packfile magic but no datafile magic",
         [] {
             byte_vector b;
             put_be32(&b, F_NOPACK_MAGIC);
             put_tag(&b, "BMP ");
             return b;
         }},
        {"old datafile format",
         [] {
             byte_vector b;
             put_be32(&b, F_NOPACK_MAGIC);
             put_tag(&b, "all.");
             return b;
         }},
        {"packed object whose stream stops short",
         [] { return raw_datafile(1, packed_object(DAT_DATA, lzss_pack({1, 2, 3}), 4)); }},
        {"packed object with a byte after its stream",
         [] {
             byte_vector stream = lzss_pack({1, 2, 3, 4, 5});
             stream.push_back(0);
             return raw_datafile(1, packed_object(DAT_DATA, stream, 5));
         }},
        {"packed object claiming 48 MB from three bytes (the walk made room for it all)",
         [] {
             byte_vector inner;
             put_be32(&inner, 1);
             put_bytes(&inner, raw_object(DAT_DATA, 3, 0xFCFFFFFC, {0xFF, 0xFF, 0xFC}));
             return raw_datafile(1, stored(DAT_FILE, inner));
         }},
        {"packed object copying from ring bytes the library leaves unset",
         [] { return raw_datafile(1, packed_object(DAT_DATA, copy_from_ring(4080), 3)); }},
        {"packed file cut in the middle",
         [] {
             byte_vector b = datafile_bytes(game_objects(), true);
             b.resize(b.size() / 2);
             return b;
         }},
        {"empty file", [] { return byte_vector{}; }},
    };
    return cases;
}

TEST_F(DatafileTest, DamagedFilesAreRefusedBeforeTheLibraryReadsThem)
{
    for (const damaged_case &c : damaged_cases()) {
        SCOPED_TRACE(c.name);
        const byte_vector bytes = c.bytes();
        EXPECT_FALSE(scans(bytes));
        // Through the game's loaders, which would crash here if the library
        // were handed the file.
        const std::string file = write(bytes);
        EXPECT_EQ(load_game_datafile(file.c_str()), nullptr);
        EXPECT_EQ(load_character_datafile(file.c_str()), nullptr);
    }
}

TEST_F(DatafileTest, RingBytesTheLibraryZeroesMayBeCopied)
{
    // The near relative of the unset-ring case: position 0 is zeroed, so the
    // same stream copying from there is good and gives three zeros.
    const std::string file = write(raw_datafile(1, packed_object(DAT_DATA, copy_from_ring(0), 3)));
    DATAFILE_LAYOUT layout;
    ASSERT_TRUE(scan_datafile_file(file.c_str(), &layout));
    DATAFILE *dat = load_datafile(file.c_str());
    ASSERT_NE(dat, nullptr);
    ASSERT_EQ(dat[0].size, 3);
    const unsigned char *bytes = static_cast<const unsigned char *>(dat[0].dat);
    EXPECT_EQ(bytes[0] + bytes[1] + bytes[2], 0);
    unload_datafile(dat);
}

TEST_F(DatafileTest, LayoutDescribesTheTopLevelObjectsAsStored)
{
    std::vector<test_object> objects = game_objects();
    objects.push_back({DAT_FILE, objects_bytes({{DAT_DATA, {9, 9}}})});
    // Two solid pixels, a one-pixel gap, the end of the line.
    byte_vector rle = rle_header(8, 3, 1, 5);
    rle.insert(rle.end(), {0x02, 5, 6, 0xFF, 0x00});
    objects.push_back({DAT_RLE_SPRITE, rle});
    DATAFILE_LAYOUT layout;
    ASSERT_TRUE(scans(datafile_bytes(objects), &layout));
    ASSERT_EQ(layout.count, 6);
    const auto &e = layout.entries;
    EXPECT_EQ(e[0].type, DAT_BITMAP);
    EXPECT_EQ(e[0].bits, 8);
    EXPECT_EQ(e[0].w, 32);
    EXPECT_EQ(e[0].h, 24);
    EXPECT_EQ(e[0].size, 6 + 32 * 24);
    EXPECT_EQ(e[1].type, DAT_FONT);
    EXPECT_EQ(e[1].bits, 0);
    EXPECT_EQ(e[2].w, 40);
    EXPECT_EQ(e[3].type, DAT_PALETTE);
    EXPECT_EQ(e[3].size, 1024);
    EXPECT_EQ(e[4].type, DAT_FILE);
    EXPECT_EQ(e[5].type, DAT_RLE_SPRITE);
    EXPECT_EQ(e[5].w, 3);
}

TEST_F(DatafileTest, EveryPackingLoadsTheSamePictures)
{
    std::vector<test_object> objects = game_objects();
    std::vector<test_object> packed_objects = objects;
    for (test_object &o : packed_objects)
        o.packed = true;
    const std::vector<std::pair<const char *, byte_vector>> forms = {
        {"stored", datafile_bytes(objects)},
        {"packed file", datafile_bytes(objects, true)},
        {"packed objects", datafile_bytes(packed_objects)},
        {"packed objects in a packed file", datafile_bytes(packed_objects, true)},
    };
    for (const auto &[name, bytes] : forms) {
        SCOPED_TRACE(name);
        DATAFILE_LAYOUT layout;
        ASSERT_TRUE(scans(bytes, &layout));
        EXPECT_TRUE(game_layout_ok(&layout));
        DATAFILE *dat = load_game_datafile(write(bytes).c_str());
        ASSERT_NE(dat, nullptr);
        const BITMAP *title = static_cast<const BITMAP *>(dat[DATA_TITLE].dat);
        ASSERT_EQ(title->w, 40);
        // Pixel values count up from 7 in the writer.
        EXPECT_EQ(getpixel(const_cast<BITMAP *>(title), 5, 1), (7 + 45) & 0xFF);
        EXPECT_EQ(static_cast<const RGB *>(dat[DATA_PALETTE].dat)[9].b, (9 * 7) & 63);
        unload_datafile(dat);
    }
}

TEST_F(DatafileTest, UnpackingAgreesWithTheLibraryOnAnyBytes)
{
    // Packed by the library, unpacked by the walk and by the loader: both
    // must come to the same size, and the loader to the very bytes packed.
    std::uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int round = 0; round < 24; round++) {
        const std::size_t size = 1 + next() % 20000;
        // From noise to long runs: matches of every length and distance.
        const unsigned alphabet = 1u << (round % 9);
        byte_vector plain(size);
        for (std::size_t i = 0; i < size; i++)
            plain[i] = static_cast<unsigned char>(i > 40 && next() % 3 == 0 ? plain[i - 1 - next() % 40]
                                                                             : next() % alphabet);
        test_object object{DAT_DATA, plain};
        object.packed = true;
        SCOPED_TRACE(size);
        DATAFILE_LAYOUT layout;
        const byte_vector bytes = datafile_bytes({object}, round % 2 == 1);
        ASSERT_TRUE(scans(bytes, &layout));
        ASSERT_EQ(layout.entries[0].size, static_cast<long>(size));
        DATAFILE *dat = load_datafile(write(bytes).c_str());
        ASSERT_NE(dat, nullptr);
        ASSERT_EQ(dat[0].size, static_cast<long>(size));
        EXPECT_EQ(byte_vector(static_cast<unsigned char *>(dat[0].dat),
                              static_cast<unsigned char *>(dat[0].dat) + size),
                  plain);
        unload_datafile(dat);
    }
}

struct shape_case {
    const char *name;
    std::function<std::vector<test_object>()> objects;
};

// Well-formed datafiles that the library loads, of a shape the game cannot use.
TEST_F(DatafileTest, GameDatafileOfAnotherShapeIsRefused)
{
    const std::vector<shape_case> cases = {
        {"three objects", [] { auto o = game_objects(); o.pop_back(); return o; }},
        {"font where the background belongs",
         [] { auto o = game_objects(); std::swap(o[0], o[1]); return o; }},
        {"16-bit background",
         [] { auto o = game_objects(); o[0].body = bitmap_body(16, 32, 24); return o; }},
        {"RLE sprite as the title",
         [] {
             auto o = game_objects();
             o[2].type = DAT_RLE_SPRITE;
             o[2].body = rle_header(8, 1, 1, 3);
             o[2].body.insert(o[2].body.end(), {0x01, 4, 0x00});
             return o;
         }},
        {"palette of 192 colours",
         [] { auto o = game_objects(); o[3].body = palette_body(192); return o; }},
        {"palette component above 63",
         [] { auto o = game_objects(); o[3].body[4 * 10 + 1] = 64; return o; }},
        {"palette stored as a bitmap",
         [] { auto o = game_objects(); o[3] = {DAT_BITMAP, bitmap_body(8, 16, 16)}; return o; }},
    };
    for (const shape_case &c : cases) {
        SCOPED_TRACE(c.name);
        const byte_vector bytes = datafile_bytes(c.objects());
        ASSERT_TRUE(scans(bytes)) << "the file itself is well formed";
        EXPECT_EQ(load_game_datafile(write(bytes).c_str()), nullptr);
    }
    DATAFILE *dat = load_game_datafile(write(datafile_bytes(game_objects())).c_str());
    EXPECT_NE(dat, nullptr);
    unload_datafile(dat);
}

TEST_F(DatafileTest, CharacterDatafileOfAnotherShapeIsRefused)
{
    const std::vector<shape_case> cases = {
        {"eight strips", [] { auto o = character_objects(); o.pop_back(); return o; }},
        {"idle strip one frame short",
         [] {
             auto o = character_objects();
             o[ANIM_IDLE].body = bitmap_body(8, FRAME_SIZE * anim_frames[ANIM_IDLE] - 1, FRAME_SIZE);
             return o;
         }},
        {"strips 149 high",
         [] {
             auto o = character_objects();
             o[ANIM_WALK].body = bitmap_body(8, FRAME_SIZE * 4, FRAME_SIZE - 1);
             return o;
         }},
        {"strips 151 high",
         [] {
             auto o = character_objects();
             o[ANIM_BLOCK].body = bitmap_body(8, FRAME_SIZE, FRAME_SIZE + 1);
             return o;
         }},
        {"16-bit strips", [] { return character_objects(16); }},
        {"a palette among the strips",
         [] { auto o = character_objects(); o[ANIM_KO] = {DAT_PALETTE, palette_body()}; return o; }},
        {"the game's datafile", [] { return game_objects(); }},
    };
    for (const shape_case &c : cases) {
        SCOPED_TRACE(c.name);
        const byte_vector bytes = datafile_bytes(c.objects());
        ASSERT_TRUE(scans(bytes)) << "the file itself is well formed";
        EXPECT_EQ(load_character_datafile(write(bytes).c_str()), nullptr);
    }
    std::vector<test_object> wide = character_objects();
    wide[ANIM_IDLE].body = bitmap_body(8, FRAME_SIZE * 9, FRAME_SIZE);
    wide.push_back({DAT_DATA, {1, 2, 3}});
    DATAFILE *dat = load_character_datafile(write(datafile_bytes(wide)).c_str());
    EXPECT_NE(dat, nullptr) << "wider strips and objects after the ninth are allowed";
    unload_datafile(dat);
}

TEST_F(DatafileTest, SixteenBitStripWouldLoadAsEightBit)
{
    // Why the stored depth is checked before loading: the library converts
    // the strip to the screen's depth, so afterwards it cannot be told apart.
    const std::string file = write(datafile_bytes(character_objects(16)));
    DATAFILE *dat = load_datafile(file.c_str());
    ASSERT_NE(dat, nullptr);
    EXPECT_EQ(bitmap_color_depth(static_cast<BITMAP *>(dat[0].dat)), 8);
    EXPECT_TRUE(character_datafile_ok(dat));
    unload_datafile(dat);
    EXPECT_EQ(load_character_datafile(file.c_str()), nullptr);
}

TEST_F(DatafileTest, OnlyRegularReadableFilesAreScanned)
{
    DATAFILE_LAYOUT layout;
    EXPECT_FALSE(scan_datafile_file((dir + "/missing.dat").c_str(), &layout));
    EXPECT_FALSE(scan_datafile_file(dir.c_str(), &layout)) << "a directory";
    EXPECT_FALSE(scan_datafile_file("/dev/zero", &layout));
    EXPECT_TRUE(scan_datafile_file(write(datafile_bytes(game_objects())).c_str(), &layout));
}

TEST_F(DatafileTest, CheckOfLoadedCharacterDatafile)
{
    DATAFILE *dat = make_test_character_datafile();
    EXPECT_TRUE(character_datafile_ok(dat));
    BITMAP *strip = static_cast<BITMAP *>(dat[ANIM_PUNCH].dat);
    dat[ANIM_PUNCH].dat = make_test_strip(anim_frames[ANIM_PUNCH] - 1, 1);
    EXPECT_FALSE(character_datafile_ok(dat));
    destroy_bitmap(static_cast<BITMAP *>(dat[ANIM_PUNCH].dat));
    dat[ANIM_PUNCH].dat = strip;
    dat[ANIM_KO].type = DAT_END;
    EXPECT_FALSE(character_datafile_ok(dat)) << "five objects";
    dat[ANIM_KO].type = DAT_BITMAP;
    free_test_datafile(dat);
}

} // namespace
