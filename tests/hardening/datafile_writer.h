// datafile_writer.h - builds datafiles byte by byte for tests: well-formed
// ones of any shape, and damaged ones with a chosen field set to a chosen
// value. Numbers are big-endian as in the file format; the runs of deep RLE
// sprites are little-endian, as the library reads them.
#ifndef DATAFILE_WRITER_H
#define DATAFILE_WRITER_H

#include "zorvants.h"

#include <allegro.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

using byte_vector = std::vector<unsigned char>;

inline void put_be16(byte_vector *b, std::uint32_t v)
{
    b->push_back(static_cast<unsigned char>(v >> 8));
    b->push_back(static_cast<unsigned char>(v));
}

inline void put_be32(byte_vector *b, std::uint32_t v)
{
    put_be16(b, v >> 16);
    put_be16(b, v & 0xFFFF);
}

inline void put_le16(byte_vector *b, std::uint32_t v)
{
    b->push_back(static_cast<unsigned char>(v));
    b->push_back(static_cast<unsigned char>(v >> 8));
}

inline void put_le32(byte_vector *b, std::uint32_t v)
{
    put_le16(b, v & 0xFFFF);
    put_le16(b, v >> 16);
}

inline void put_bytes(byte_vector *b, const byte_vector &more)
{
    b->insert(b->end(), more.begin(), more.end());
}

inline void put_tag(byte_vector *b, const char *tag)
{
    for (int i = 0; i < 4; i++)
        b->push_back(static_cast<unsigned char>(tag[i]));
}

inline bool write_bytes(const std::string &path, const byte_vector &bytes)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

inline byte_vector read_bytes(const std::string &path)
{
    byte_vector bytes;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return bytes;
    unsigned char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    return bytes;
}

// A private temporary file name for the library's packer.
inline std::string temp_file_name()
{
    const char *dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/zorvants-pack-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd >= 0)
        close(fd);
    return name.data();
}

// The library's own LZSS packing of `plain`, without the file magic: what a
// packed file holds after its first four bytes, or a packed object's chunk.
inline byte_vector lzss_pack(const byte_vector &plain)
{
    const std::string path = temp_file_name();
    PACKFILE *f = pack_fopen(path.c_str(), F_WRITE_PACKED);
    if (!f)
        return {};
    pack_fwrite(plain.data(), static_cast<long>(plain.size()), f);
    pack_fclose(f);
    byte_vector packed = read_bytes(path);
    std::remove(path.c_str());
    if (packed.size() < 4)
        return {};
    return byte_vector(packed.begin() + 4, packed.end());
}

struct test_property {
    int type;
    std::string text;
};

struct test_object {
    test_object(int type_, byte_vector body_, std::vector<test_property> properties_ = {})
        : type(type_), body(std::move(body_)), properties(std::move(properties_))
    {
    }
    int type;
    byte_vector body;
    std::vector<test_property> properties;
    bool packed = false; // the body as an LZSS chunk
};

inline byte_vector object_bytes(const test_object &object)
{
    byte_vector b;
    for (const test_property &p : object.properties) {
        put_be32(&b, DAT_PROPERTY);
        put_be32(&b, static_cast<std::uint32_t>(p.type));
        put_be32(&b, static_cast<std::uint32_t>(p.text.size()));
        b.insert(b.end(), p.text.begin(), p.text.end());
    }
    put_be32(&b, static_cast<std::uint32_t>(object.type));
    if (object.packed) {
        const byte_vector packed = lzss_pack(object.body);
        put_be32(&b, static_cast<std::uint32_t>(packed.size()));
        put_be32(&b, static_cast<std::uint32_t>(-static_cast<std::int64_t>(object.body.size())));
        put_bytes(&b, packed);
    } else {
        put_be32(&b, static_cast<std::uint32_t>(object.body.size()));
        put_be32(&b, static_cast<std::uint32_t>(object.body.size()));
        put_bytes(&b, object.body);
    }
    return b;
}

// The body of a nested datafile, or of a whole one after its magic numbers.
inline byte_vector objects_bytes(const std::vector<test_object> &objects)
{
    byte_vector b;
    put_be32(&b, static_cast<std::uint32_t>(objects.size()));
    for (const test_object &object : objects)
        put_bytes(&b, object_bytes(object));
    return b;
}

// A whole datafile; `packed_file` packs all of it after the first magic.
inline byte_vector datafile_bytes(const std::vector<test_object> &objects, bool packed_file = false)
{
    byte_vector stream;
    put_be32(&stream, DAT_MAGIC);
    put_bytes(&stream, objects_bytes(objects));
    byte_vector file;
    put_be32(&file, packed_file ? F_PACK_MAGIC : F_NOPACK_MAGIC);
    put_bytes(&file, packed_file ? lzss_pack(stream) : stream);
    return file;
}

// A bitmap body of any stored depth, pixels counting up from `first` so that
// a test can tell one picture from another.
inline byte_vector bitmap_body(int bits, int w, int h, int first = 1)
{
    byte_vector b;
    put_be16(&b, static_cast<std::uint32_t>(bits) & 0xFFFF);
    put_be16(&b, static_cast<std::uint32_t>(w));
    put_be16(&b, static_cast<std::uint32_t>(h));
    const int pixel_bytes = bits == 8 ? 1 : (bits == 15 || bits == 16) ? 2 : bits == -32 ? 4 : 3;
    for (int i = 0; i < w * h; i++)
        for (int k = 0; k < pixel_bytes; k++)
            b.push_back(static_cast<unsigned char>(first + i + k));
    return b;
}

// A 3x1 RLE sprite of 8 bits: two solid pixels, a one-pixel gap, the end of
// the line.
inline byte_vector rle_sprite_body()
{
    byte_vector b;
    put_be16(&b, 8);
    put_be16(&b, 3);
    put_be16(&b, 1);
    put_be32(&b, 5);
    b.insert(b.end(), {0x02, 5, 6, 0xFF, 0x00});
    return b;
}

// A palette whose components count up within 0 to 63, with `entries` colours.
inline byte_vector palette_body(int entries = PAL_SIZE)
{
    byte_vector b;
    for (int i = 0; i < entries; i++) {
        b.push_back(static_cast<unsigned char>(i & 63));
        b.push_back(static_cast<unsigned char>((i >> 2) & 63));
        b.push_back(static_cast<unsigned char>((i * 7) & 63));
        b.push_back(0);
    }
    return b;
}

// A font of the current layout with one range of glyphs `w` x `h`: one bit
// per pixel when `colour_bits` is 0, else a colour font of that depth.
inline byte_vector font_body(int colour_bits = 0, std::uint32_t begin = ' ', std::uint32_t end = '~',
                             int w = 8, int h = 8)
{
    byte_vector b;
    put_be16(&b, 0);
    put_be16(&b, 1);
    b.push_back(static_cast<unsigned char>(colour_bits == 0 ? 1 : colour_bits));
    put_be32(&b, begin);
    put_be32(&b, end);
    const int pixel_bytes = colour_bits == 8 ? 1 : (colour_bits == 15 || colour_bits == 16) ? 2 : 3;
    const int glyph_bytes = colour_bits == 0 ? (w + 7) / 8 * h : w * h * pixel_bytes;
    for (std::uint32_t c = begin; c <= end; c++) {
        put_be16(&b, static_cast<std::uint32_t>(w));
        put_be16(&b, static_cast<std::uint32_t>(h));
        for (int i = 0; i < glyph_bytes; i++)
            b.push_back(static_cast<unsigned char>((c + i) & 0x55));
    }
    return b;
}

// The four objects of a good data.dat, small.
inline std::vector<test_object> game_objects()
{
    return {
        {DAT_BITMAP, bitmap_body(8, 32, 24), {{DAT_NAME, "BACKGROUND"}}},
        {DAT_FONT, font_body(), {{DAT_NAME, "FONT"}}},
        {DAT_BITMAP, bitmap_body(8, 40, 20, 7), {{DAT_NAME, "TITLE"}}},
        {DAT_PALETTE, palette_body(), {{DAT_NAME, "PALETTE"}}},
    };
}

// The nine strips of a good character datafile, each exactly as wide as its
// frames need.
inline std::vector<test_object> character_objects(int bits = 8)
{
    std::vector<test_object> objects;
    for (int i = 0; i < NUM_ANIMS; i++)
        objects.push_back({DAT_BITMAP, bitmap_body(bits, FRAME_SIZE * anim_frames[i], FRAME_SIZE, i)});
    return objects;
}

#endif
