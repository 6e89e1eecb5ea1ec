// test_datafile.cpp - the walk over a datafile's bytes and the shape checks:
// good files in every packing load as the library loads them, each way the
// library's loader was seen to crash is refused before it runs, kinds of
// object the game never draws and files of the wrong shape never reach a
// round, and what loads is what was read, whatever the file on disk becomes.
#include "datafile.h"
#include "platform/library_internals.h"

#include "../hardening/datafile_writer.h"
#include "datafile_compare.h"
#include "headless.h"
#include "zorvants.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

class DatafileTest : public ::testing::Test {
public:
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

    // What the library's own loader makes of the bytes, by name, as the game
    // loaded its datafiles before they were checked.
    DATAFILE *library_load(const byte_vector &bytes) { return load_datafile(write(bytes).c_str()); }

    std::string dir;
};

DATAFILE *load_bytes(const byte_vector &bytes, const DATAFILE_SHAPE &shape = any_datafile_shape)
{
    return load_datafile_bytes(bytes.data(), bytes.size(), shape);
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

// The smallest well-formed object: a 2x2 bitmap.
byte_vector small_bitmap()
{
    return stored(DAT_BITMAP, bitmap_body(8, 2, 2));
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

// A packed object given as its raw LZSS stream and both sizes.
byte_vector packed_object(int type, const byte_vector &stream, std::uint32_t unpacked)
{
    return raw_object(static_cast<std::uint32_t>(type), static_cast<std::uint32_t>(stream.size()),
                      static_cast<std::uint32_t>(-static_cast<std::int64_t>(unpacked)), stream);
}

// An LZSS stream of a whole palette's 1024 bytes, every one copied from the
// ring at position `from` on: groups of a flag byte and eight 18-byte matches,
// the last match 16 bytes long.
byte_vector palette_copied_from_ring(unsigned from)
{
    byte_vector stream;
    int left = PAL_SIZE * 4;
    while (left > 0) {
        stream.push_back(0x00);
        for (int m = 0; m < 8 && left > 0; m++) {
            const int length = std::min(left, 18);
            stream.push_back(static_cast<unsigned char>(from & 0xFF));
            stream.push_back(static_cast<unsigned char>(((from >> 4) & 0xF0) | (length - 3)));
            left -= length;
        }
    }
    return stream;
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
         [] { return raw_datafile(2, small_bitmap()); }},
        {"negative object count (an array of no entries gets its end marker)",
         [] { return raw_datafile(0xFFFFFFFF, {}); }},
        {"object count larger than the file could hold",
         [] { return raw_datafile(0x7FFFFFFF, small_bitmap()); }},
        {"property of negative length (written before its block)",
         [] {
             byte_vector b;
             put_be32(&b, DAT_PROPERTY);
             put_be32(&b, DAT_NAME);
             put_be32(&b, 0xFFFFFFFF);
             put_bytes(&b, small_bitmap());
             return raw_datafile(1, b);
         }},
        {"property typed as the end marker (cuts the property list)",
         [] {
             byte_vector b;
             put_be32(&b, DAT_PROPERTY);
             put_be32(&b, 0xFFFFFFFF);
             put_be32(&b, 1);
             b.push_back('x');
             put_bytes(&b, small_bitmap());
             return raw_datafile(1, b);
         }},
        {"property longer than the file",
         [] {
             byte_vector b;
             put_be32(&b, DAT_PROPERTY);
             put_be32(&b, DAT_NAME);
             put_be32(&b, 1000);
             put_bytes(&b, small_bitmap());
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
             put_bytes(&b, small_bitmap());
             return raw_datafile(1, b);
         }},
        {"stored chunk whose two sizes disagree",
         [] { return raw_datafile(1, raw_object(DAT_BITMAP, 10, 9, bitmap_body(8, 2, 2))); }},
        {"chunk longer than the file",
         [] { return raw_datafile(1, raw_object(DAT_BITMAP, 100, 100, bitmap_body(8, 2, 2))); }},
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
        {"palette of 192 colours", [] { return single(DAT_PALETTE, palette_body(192)); }},
        {"palette component above 63",
         [] {
             byte_vector body = palette_body();
             body[4 * 10 + 1] = 64;
             return single(DAT_PALETTE, body);
         }},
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
         [] {
             const byte_vector plain = bitmap_body(8, 2, 2);
             return raw_datafile(1, packed_object(DAT_BITMAP, lzss_pack(plain),
                                                  static_cast<std::uint32_t>(plain.size() + 1)));
         }},
        {"packed object with a byte after its stream",
         [] {
             const byte_vector plain = bitmap_body(8, 2, 2);
             byte_vector stream = lzss_pack(plain);
             stream.push_back(0);
             return raw_datafile(1, packed_object(DAT_BITMAP, stream,
                                                  static_cast<std::uint32_t>(plain.size())));
         }},
        {"packed object claiming 48 MB from three bytes (the walk made room for it all)",
         [] { return raw_datafile(1, raw_object(DAT_BITMAP, 3, 0xFCFFFFFC, {0xFF, 0xFF, 0xFC})); }},
        {"packed object copying from ring bytes the library leaves unset",
         [] {
             return raw_datafile(1, packed_object(DAT_PALETTE, palette_copied_from_ring(4080),
                                                  PAL_SIZE * 4));
         }},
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
        EXPECT_EQ(load_bytes(bytes), nullptr);
        // Through the game's loaders, which would crash here if the library
        // were handed the file.
        const std::string file = write(bytes);
        EXPECT_EQ(load_game_datafile(file.c_str()), nullptr);
        EXPECT_EQ(load_character_datafile(file.c_str()), nullptr);
    }
}

// Well-formed objects the library loads, of kinds the game never draws with:
// refused wherever they would be loaded, so that no walk of theirs is needed,
// and never loaded after the objects the game uses.
TEST_F(DatafileTest, KindsTheGameNeverDrawsAreRefusedOrLeftUnloaded)
{
    byte_vector sample;
    put_be16(&sample, 8);
    put_be16(&sample, 11025);
    put_be32(&sample, 4);
    sample.insert(sample.end(), {0x80, 0x90, 0x80, 0x70});
    byte_vector midi;
    put_be16(&midi, 96);
    for (int t = 0; t < 32; t++)
        put_be32(&midi, t == 0 ? 4 : 0);
    midi.insert(midi.end(), {0x00, 0xFF, 0x2F, 0x00});
    const std::vector<std::pair<const char *, test_object>> kinds = {
        {"an RLE sprite", {DAT_RLE_SPRITE, rle_sprite_body()}},
        {"a compiled sprite", {DAT_C_SPRITE, bitmap_body(8, 4, 4)}},
        {"a sample", {DAT_SAMPLE, sample}},
        {"a MIDI tune", {DAT_MIDI, midi}},
        {"a nested datafile", {DAT_FILE, objects_bytes({{DAT_BITMAP, bitmap_body(8, 2, 2)}})}},
        {"a block of bytes", {DAT_DATA, {1, 2, 3}}},
        {"a 16-bit bitmap", {DAT_BITMAP, bitmap_body(16, 4, 4)}},
        {"a 32-bit bitmap", {DAT_BITMAP, bitmap_body(32, 4, 4)}},
        {"a font of 16-bit glyphs", {DAT_FONT, font_body(16, 'A', 'C', 3, 2)}},
    };
    for (const auto &[name, object] : kinds) {
        SCOPED_TRACE(name);
        for (std::size_t at : {std::size_t{0}, std::size_t{4}}) {
            std::vector<test_object> objects = game_objects();
            objects.insert(objects.begin() + static_cast<long>(at), object);
            const byte_vector bytes = datafile_bytes(objects);
            DATAFILE *library = library_load(bytes);
            ASSERT_NE(library, nullptr) << "the library loads it";
            EXPECT_EQ(load_bytes(bytes), nullptr) << "at " << at;
            DATAFILE *dat = load_bytes(bytes, game_datafile_shape);
            if (at == 4) {
                ASSERT_NE(dat, nullptr) << "after the four objects of data.dat";
                EXPECT_EQ(dat[4].type, DAT_END);
                EXPECT_EQ(datafile_difference(dat, library, 4), "");
            } else {
                EXPECT_EQ(dat, nullptr) << "in place of the background";
            }
            unload_datafile(dat);
            unload_datafile(library);
        }
    }
    // What is never loaded still has to fit in the file.
    byte_vector bytes = datafile_bytes(game_objects());
    bytes[11] = 5;
    put_bytes(&bytes, raw_object(DAT_SAMPLE, 100, 100, {8, 0, 1, 2}));
    EXPECT_EQ(load_bytes(bytes, game_datafile_shape), nullptr) << "a chunk longer than the file";
}

TEST_F(DatafileTest, RingBytesTheLibraryZeroesMayBeCopied)
{
    // The near relative of the unset-ring case: position 0 is zeroed, so the
    // same stream copying from there is good and gives a black palette.
    const byte_vector bytes =
        raw_datafile(1, packed_object(DAT_PALETTE, palette_copied_from_ring(0), PAL_SIZE * 4));
    DATAFILE *dat = load_bytes(bytes);
    ASSERT_NE(dat, nullptr);
    ASSERT_EQ(dat[0].size, PAL_SIZE * 4);
    EXPECT_EQ(byte_vector(static_cast<unsigned char *>(dat[0].dat),
                          static_cast<unsigned char *>(dat[0].dat) + PAL_SIZE * 4),
              byte_vector(PAL_SIZE * 4, 0));
    DATAFILE *library = library_load(bytes);
    EXPECT_EQ(datafile_difference(dat, library), "");
    unload_datafile(library);
    unload_datafile(dat);
}

TEST_F(DatafileTest, EveryPackingLoadsWhatTheLibraryLoads)
{
    std::vector<test_object> objects = game_objects();
    objects.push_back({DAT_FONT, font_body(8, 'a', 'z', 5, 7)});
    objects.push_back({DAT_FONT, font_body(0, 0x100, 0x17F, 9, 3)});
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
        DATAFILE *dat = load_bytes(bytes, game_datafile_shape);
        ASSERT_NE(dat, nullptr);
        const BITMAP *title = static_cast<const BITMAP *>(dat[DATA_TITLE].dat);
        ASSERT_EQ(title->w, 40);
        // Pixel values count up from 7 in the writer.
        EXPECT_EQ(getpixel(const_cast<BITMAP *>(title), 5, 1), (7 + 45) & 0xFF);
        EXPECT_EQ(static_cast<const RGB *>(dat[DATA_PALETTE].dat)[9].b, (9 * 7) & 63);
        unload_datafile(dat);
        dat = load_bytes(bytes);
        DATAFILE *library = library_load(bytes);
        EXPECT_EQ(datafile_difference(dat, library), "") << "all six objects";
        unload_datafile(library);
        unload_datafile(dat);
    }
}

TEST_F(DatafileTest, UnpackingAgreesWithTheLibraryOnAnyBytes)
{
    // Packed by the library, unpacked by the walk and by the loader: both
    // must come to the very bytes packed, here the pixels of a bitmap.
    std::uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int round = 0; round < 24; round++) {
        const int w = static_cast<int>(1 + next() % 20000);
        // From noise to long runs: matches of every length and distance.
        const unsigned alphabet = 1u << (round % 9);
        byte_vector body = bitmap_body(8, w, 1);
        for (std::size_t i = 6; i < body.size(); i++)
            body[i] = static_cast<unsigned char>(i > 46 && next() % 3 == 0 ? body[i - 1 - next() % 40]
                                                                            : next() % alphabet);
        test_object object{DAT_BITMAP, body};
        object.packed = true;
        SCOPED_TRACE(w);
        const byte_vector bytes = datafile_bytes({object}, round % 2 == 1);
        DATAFILE *dat = load_bytes(bytes);
        ASSERT_NE(dat, nullptr);
        const BITMAP *strip = static_cast<const BITMAP *>(dat[0].dat);
        ASSERT_EQ(strip->w, w);
        EXPECT_EQ(byte_vector(strip->line[0], strip->line[0] + w), byte_vector(body.begin() + 6, body.end()));
        DATAFILE *library = library_load(bytes);
        EXPECT_EQ(datafile_difference(dat, library), "");
        unload_datafile(library);
        unload_datafile(dat);
    }
}

struct shape_case {
    const char *name;
    std::function<std::vector<test_object>()> objects;
};

// Well-formed datafiles that the library loads, of a shape the game cannot use.
void expect_shape_refused(DatafileTest *test, const std::vector<shape_case> &cases,
                          const DATAFILE_SHAPE &shape)
{
    for (const shape_case &c : cases) {
        SCOPED_TRACE(c.name);
        const byte_vector bytes = datafile_bytes(c.objects());
        DATAFILE *dat = load_datafile(test->write(bytes).c_str());
        ASSERT_NE(dat, nullptr) << "the file itself is well formed";
        unload_datafile(dat);
        EXPECT_EQ(load_bytes(bytes, shape), nullptr);
    }
}

TEST_F(DatafileTest, GameDatafileOfAnotherShapeIsRefused)
{
    expect_shape_refused(
        this,
        {
            {"three objects", [] { auto o = game_objects(); o.pop_back(); return o; }},
            {"font where the background belongs",
             [] { auto o = game_objects(); std::swap(o[0], o[1]); return o; }},
            {"16-bit background",
             [] { auto o = game_objects(); o[0].body = bitmap_body(16, 32, 24); return o; }},
            {"RLE sprite as the title",
             [] {
                 auto o = game_objects();
                 o[2].type = DAT_RLE_SPRITE;
                 o[2].body = {0, 8, 0, 1, 0, 1, 0, 0, 0, 3, 0x01, 4, 0x00};
                 return o;
             }},
            {"palette of 192 colours",
             [] { auto o = game_objects(); o[3].body = palette_body(192); return o; }},
            {"palette component above 63",
             [] { auto o = game_objects(); o[3].body[4 * 10 + 1] = 64; return o; }},
            {"palette stored as a bitmap",
             [] { auto o = game_objects(); o[3] = {DAT_BITMAP, bitmap_body(8, 16, 16)}; return o; }},
        },
        game_datafile_shape);
    DATAFILE *dat = load_bytes(datafile_bytes(game_objects()), game_datafile_shape);
    EXPECT_NE(dat, nullptr);
    unload_datafile(dat);
}

TEST_F(DatafileTest, CharacterDatafileOfAnotherShapeIsRefused)
{
    expect_shape_refused(
        this,
        {
            {"eight strips", [] { auto o = character_objects(); o.pop_back(); return o; }},
            {"idle strip one frame short",
             [] {
                 auto o = character_objects();
                 o[ANIM_IDLE].body =
                     bitmap_body(8, FRAME_SIZE * anim_frames[ANIM_IDLE] - 1, FRAME_SIZE);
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
             [] {
                 auto o = character_objects();
                 o[ANIM_KO] = {DAT_PALETTE, palette_body()};
                 return o;
             }},
            {"the game's datafile", [] { return game_objects(); }},
        },
        character_datafile_shape);
    std::vector<test_object> wide = character_objects();
    wide[ANIM_IDLE].body = bitmap_body(8, FRAME_SIZE * 9, FRAME_SIZE);
    wide.push_back({DAT_DATA, {1, 2, 3}});
    DATAFILE *dat = load_bytes(datafile_bytes(wide), character_datafile_shape);
    ASSERT_NE(dat, nullptr) << "wider strips and anything after the ninth are allowed";
    EXPECT_EQ(dat[NUM_ANIMS].type, DAT_END) << "nine objects loaded";
    unload_datafile(dat);
}

TEST_F(DatafileTest, SixteenBitStripWouldLoadAsEightBit)
{
    // Why the stored depth is checked before loading: the library converts
    // the strip to the screen's depth, so afterwards it cannot be told apart.
    const byte_vector bytes = datafile_bytes(character_objects(16));
    DATAFILE *dat = library_load(bytes);
    ASSERT_NE(dat, nullptr);
    EXPECT_EQ(bitmap_color_depth(static_cast<BITMAP *>(dat[0].dat)), 8);
    unload_datafile(dat);
    EXPECT_EQ(load_bytes(bytes, character_datafile_shape), nullptr);
}

TEST_F(DatafileTest, OnlyRegularReadableFilesAreRead)
{
    byte_vector bytes;
    EXPECT_FALSE(read_datafile((dir + "/missing.dat").c_str(), &bytes));
    EXPECT_FALSE(read_datafile(dir.c_str(), &bytes)) << "a directory";
    EXPECT_FALSE(read_datafile("/dev/zero", &bytes));
    const byte_vector good = datafile_bytes(game_objects());
    ASSERT_TRUE(read_datafile(write(good).c_str(), &bytes));
    EXPECT_EQ(bytes, good);
}

// A file that would crash the library, with the good file's length, so
// that only its bytes tell the two apart.
byte_vector crashing_copy_of(const byte_vector &good)
{
    byte_vector bad = good;
    // The first object's type becomes the end marker.
    const std::size_t type_at = 12 + 12 + std::string("BACKGROUND").size();
    for (std::size_t i = 0; i < 4; i++)
        bad[type_at + i] = 0xFF;
    return bad;
}

TEST_F(DatafileTest, WhatLoadsIsWhatWasReadWhateverTheFileBecomes)
{
    // Read once: the file on disk replaced after that changes nothing of
    // what is checked and loaded, either way round.
    const byte_vector good = datafile_bytes(game_objects());
    const byte_vector bad = crashing_copy_of(good);
    ASSERT_EQ(load_bytes(bad), nullptr);

    byte_vector read;
    ASSERT_TRUE(read_datafile(write(good).c_str(), &read));
    write(bad);
    DATAFILE *dat = load_datafile_bytes(read.data(), read.size(), game_datafile_shape);
    ASSERT_NE(dat, nullptr) << "the good bytes that were read";
    DATAFILE *expected = library_load(good);
    EXPECT_EQ(datafile_difference(dat, expected), "");
    unload_datafile(expected);
    unload_datafile(dat);

    ASSERT_TRUE(read_datafile(write(bad).c_str(), &read));
    write(good);
    EXPECT_EQ(load_datafile_bytes(read.data(), read.size(), game_datafile_shape), nullptr)
        << "the damaged bytes that were read";
}

TEST_F(DatafileTest, GameLoadersOpenTheFileOnce)
{
    // One open is one look at the file: nothing reopens it by name after the
    // check, so nothing can swap it in between.
    const std::string file = write(datafile_bytes(character_objects()));
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Closes are watched too: the kernel merges an event into the one
    // before it when the two are the same.
    ASSERT_GE(inotify_add_watch(watch, file.c_str(), IN_OPEN | IN_CLOSE), 0);
    DATAFILE *dat = load_character_datafile(file.c_str());
    EXPECT_NE(dat, nullptr);
    unload_datafile(dat);
    int opens = 0;
    alignas(inotify_event) char events[4096];
    ssize_t n;
    while ((n = read(watch, events, sizeof events)) > 0)
        for (char *p = events; p < events + n;) {
            const inotify_event *e = reinterpret_cast<const inotify_event *>(p);
            opens += (e->mask & IN_OPEN) != 0;
            p += sizeof(inotify_event) + e->len;
        }
    close(watch);
    EXPECT_EQ(opens, 1);
}

// The library keeps an object of a type it has no loader for as a block of
// its bytes. Only a palette is its bytes: a bitmap or a font kept so would be
// read later as a structure it is not, so a library build without that
// loader makes the file refused, as a bad file is.
TEST_F(DatafileTest, WithoutItsLoaderOnlyAPaletteLoadsAsItsBytes)
{
#if defined(ZORVANTS_HAVE_DATAFILE_TYPE)
    const byte_vector bytes = datafile_bytes(game_objects());
    DATAFILE *whole = load_bytes(bytes, game_datafile_shape);
    ASSERT_NE(whole, nullptr) << "the file loads with every loader there";
    for (int type : {DAT_BITMAP, DAT_FONT}) {
        SCOPED_TRACE(type == DAT_BITMAP ? "no bitmap loader" : "no font loader");
        DATAFILE_TYPE *entry = nullptr;
        for (int i = 0; i < MAX_DATAFILE_TYPES; i++)
            if (_datafile_type[i].type == type)
                entry = &_datafile_type[i];
        ASSERT_NE(entry, nullptr);
        const DATAFILE_TYPE kept = *entry;
        entry->load = nullptr;
        DATAFILE *dat = load_bytes(bytes, game_datafile_shape);
        *entry = kept;
        EXPECT_EQ(dat, nullptr);
        if (dat)
            unload_datafile(dat);
    }
    // The palette, which has no loader, is its bytes.
    const byte_vector palette = palette_body();
    ASSERT_EQ(whole[DATA_PALETTE].size, static_cast<long>(palette.size()));
    EXPECT_EQ(std::memcmp(whole[DATA_PALETTE].dat, palette.data(), palette.size()), 0);
    unload_datafile(whole);
#else
    GTEST_SKIP() << "the library's loader table is out of reach in this build";
#endif
}

} // namespace
