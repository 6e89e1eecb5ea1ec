// bad_datafiles.cpp - see bad_datafiles.h.
#include "bad_datafiles.h"

#include "datafile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>

namespace {

// Reads four bytes with the highest first, as put_be32 writes them. Nothing checks the range, so
// the caller must know that at + 3 lies inside `b`.
std::uint32_t get_be32(const byte_vector &b, std::size_t at)
{
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
           (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// The result is 32 bits wide, so width and height products in the bitmap helpers are unsigned
// 32-bit arithmetic. As in get_be32, the caller checks the range.
std::uint32_t get_be16(const byte_vector &b, std::size_t at)
{
    return (std::uint32_t{b[at]} << 8) | b[at + 1];
}

// The inverse of split_datafile: it writes properties, type and body in vector order and ignores
// the recorded `offset` and `header`. Both sizes are taken afresh from the body, so an object
// edited by a test still gives a well-formed file whose shape alone is wrong.
byte_vector stored_file(const std::vector<stored_object> &objects)
{
    byte_vector b;
    put_be32(&b, F_NOPACK_MAGIC);
    put_be32(&b, DAT_MAGIC);
    // The count comes from the vector, so dropping an object leaves count and contents in
    // agreement.
    put_be32(&b, static_cast<std::uint32_t>(objects.size()));
    for (const stored_object &o : objects) {
        put_bytes(&b, o.properties);
        put_be32(&b, static_cast<std::uint32_t>(o.type));
        put_be32(&b, static_cast<std::uint32_t>(o.body.size()));
        put_be32(&b, static_cast<std::uint32_t>(o.body.size()));
        put_bytes(&b, o.body);
    }
    return b;
}

// An 8-bit bitmap body turned into `bits` through `palette` (a palette body),
// pixels little-endian as the library reads deep ones.
byte_vector deepen_bitmap(const byte_vector &body, int bits, const byte_vector &palette)
{
    // The body starts with depth, width and height, two bytes each, which puts the first pixel at
    // offset 6.
    const std::uint32_t w = get_be16(body, 2), h = get_be16(body, 4);
    byte_vector b;
    put_be16(&b, static_cast<std::uint32_t>(bits));
    put_be16(&b, w);
    put_be16(&b, h);
    for (std::size_t i = 6; i < body.size(); i++) {
        const unsigned index = body[i];
        // A palette entry takes four bytes, of which the first three are used. The palette must
        // reach as far as the highest index in the picture: index 255 needs 1024 bytes.
        const unsigned r = palette[index * 4], g = palette[index * 4 + 1],
                       bl = palette[index * 4 + 2];
        // Components run from 0 to 63, six bits. Green keeps all six, red and blue drop their
        // lowest to fit 5-6-5. For example (20, 10, 5) gives 10 << 11 | 10 << 5 | 2 = 0x5142,
        // written as 42 51.
        put_le16(&b, ((r >> 1) << 11) | (g << 5) | (bl >> 1));
    }
    return b;
}

// Keeps the left `new_w` columns and the top `new_h` rows of a bitmap body.
byte_vector crop_bitmap(const byte_vector &body, std::uint32_t new_w, std::uint32_t new_h)
{
    // The old width is the distance between rows in the source, at one byte per pixel. new_w and
    // new_h must not exceed the old size, or the copy would run into the next row or past the
    // body.
    const std::uint32_t w = get_be16(body, 2);
    byte_vector b;
    put_be16(&b, get_be16(body, 0));
    put_be16(&b, new_w);
    put_be16(&b, new_h);
    for (std::uint32_t y = 0; y < new_h; y++)
        b.insert(b.end(), body.begin() + 6 + y * w, body.begin() + 6 + y * w + new_w);
    return b;
}

// The same picture as an 8-bit RLE sprite, colour 0 see-through.
byte_vector rle_from_bitmap(const byte_vector &body)
{
    // Each row becomes runs of a signed count byte: positive for that many solid pixels, which
    // follow, and negative for a gap, which has no pixels after it. A row 5 5 0 0 0 becomes 02 05
    // 05 FD 00.
    const std::uint32_t w = get_be16(body, 2), h = get_be16(body, 4);
    byte_vector runs;
    for (std::uint32_t y = 0; y < h; y++) {
        std::uint32_t x = 0;
        while (x < w) {
            const unsigned char *row = &body[6 + y * w];
            const bool solid = row[x] != 0;
            // A run stops at 127, the largest positive signed byte, so 200 solid pixels become
            // runs of 127 and 73. The first pixel matches itself, so n is at least 1: the loop
            // advances, and no run can be mistaken for the zero that ends a line.
            std::uint32_t n = 0;
            while (x + n < w && n < 127 && (row[x + n] != 0) == solid)
                n++;
            // 256 - n is -n as a byte: a gap of 3 is stored as 253.
            runs.push_back(static_cast<unsigned char>(solid ? n : 256 - n));
            if (solid)
                runs.insert(runs.end(), row + x, row + x + n);
            x += n;
        }
        runs.push_back(0);
    }
    byte_vector b;
    put_be16(&b, 8);
    put_be16(&b, w);
    put_be16(&b, h);
    // The length of the run data goes in front of it, which is why the runs are built in a buffer
    // of their own first.
    put_be32(&b, static_cast<std::uint32_t>(runs.size()));
    put_bytes(&b, runs);
    return b;
}

// Gathers the cases for one target file. `cases` points at the caller's vector, so several lists
// can append to the same one, and that vector must outlive them.
struct case_list {
    std::string target;
    std::vector<bad_case> *cases;

    // `loads` is false unless a caller says otherwise, so a new case is expected to be refused by
    // default.
    void add(const std::string &name, bad_kind kind, byte_vector bytes, const std::string &why,
             bool loads = false)
    {
        cases->push_back({target + ": " + name, target, kind, std::move(bytes), loads, why});
    }

    void add_bytes(const std::string &name, byte_vector bytes, const std::string &why,
                   bool loads = false)
    {
        add(name, bad_kind::bytes, std::move(bytes), why, loads);
    }

    // Keeps the first `size` bytes of `whole`. A size that would remove nothing is skipped, and so
    // is one computed by subtracting too much: for a 60-byte file, n - 100 wraps to a huge
    // unsigned number and adds no case.
    void add_cut(const std::string &name, const byte_vector &whole, std::size_t size,
                 const std::string &why)
    {
        if (size < whole.size())
            add_bytes(name + " (" + std::to_string(size) + " of " + std::to_string(whole.size()) +
                          " bytes)",
                      byte_vector(whole.begin(), whole.begin() + size), why);
    }

    // Works on a copy, so the good bytes can be reused for the next case. An offset past the end
    // adds nothing.
    void add_flip(const std::string &name, const byte_vector &whole, std::size_t at,
                  unsigned char bit, const std::string &why, bool loads = false)
    {
        if (at >= whole.size())
            return;
        byte_vector b = whole;
        b[at] ^= bit;
        add_bytes(name + " (byte " + std::to_string(at) + " ^ " + std::to_string(bit) + ")", b, why,
                  loads);
    }
};

// Where the pixels of every bitmap lie in the stored form: [from, to).
std::vector<std::pair<std::size_t, std::size_t>> pixel_ranges(const std::vector<stored_object> &objects)
{
    // Twelve bytes of type and sizes and six of bitmap header precede the pixels. A 32 x 24
    // picture whose type is at offset 12 has its 768 pixels in [30, 798). Ranges follow file order
    // and do not overlap.
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    for (const stored_object &o : objects)
        if (o.type == DAT_BITMAP && o.body.size() > 6)
            ranges.emplace_back(o.header + 12 + 6, o.header + 12 + o.body.size());
    return ranges;
}

bool in_ranges(const std::vector<std::pair<std::size_t, std::size_t>> &ranges, std::size_t at)
{
    for (const auto &[from, to] : ranges)
        if (at >= from && at < to)
            return true;
    return false;
}

// The library's own LZSS unpacking of a packed file's bytes, read through
// its packfile reader (which trusts no size), in the stored form.
byte_vector unpack_bytes(const byte_vector &packed)
{
    // The library reads from a path, so the bytes take a detour through a temporary file, removed
    // whether or not the write worked. A failure gives an empty vector, which add_pixel_flips then
    // rejects by its size.
    const std::string path = temp_file_name();
    const byte_vector stored = write_bytes(path, packed) ? unpacked_datafile(path) : byte_vector{};
    std::remove(path.c_str());
    return stored;
}

// Where each literal byte of a packed file's LZSS stream lands in the stored
// form: pairs of (offset in the packed file, offset in the stored form).
std::vector<std::pair<std::size_t, std::size_t>> lzss_literals(const byte_vector &packed)
{
    std::vector<std::pair<std::size_t, std::size_t>> literals;
    std::size_t in = 4, out = 4; // both forms start with a magic number
    unsigned flags = 0;
    while (in < packed.size()) {
        flags >>= 1;
        if (!(flags & 256)) {
            flags = packed[in++] | 0xFF00u;
            continue;
        }
        if (flags & 1) {
            literals.emplace_back(in++, out++);
        } else {
            if (in + 2 > packed.size())
                break;
            // The low four bits of a pair's second byte hold the copy length less 3, so a pair
            // stands for 3 to 18 bytes. A second byte of 0x25 gives 5 + 3 = 8.
            out += (packed[in + 1] & 0x0Fu) + 3;
            in += 2;
        }
    }
    return literals;
}

// Flips of a single pixel at places drawn from `random`: in a stored file
// any byte of a bitmap's pixels, in a packed one a literal byte of its
// stream whose every copy once unpacked is a pixel too.
void add_pixel_flips(case_list &list, const std::string &name, const byte_vector &file,
                     const byte_vector &stored, const std::vector<stored_object> &objects,
                     std::mt19937 &random, int count)
{
    // These ranges are offsets into the stored form. They serve directly for `file` when it is not
    // packed, which requires it to have the same layout as `stored`. At least one bitmap with
    // pixels is needed, since their total is a divisor below.
    const auto pixels = pixel_ranges(objects);
    const std::string why = "only a pixel changed: any byte is a colour";
    const bool packed = file.size() >= 4 && get_be32(file, 0) == static_cast<std::uint32_t>(F_PACK_MAGIC);
    const auto literals = packed ? lzss_literals(file) : decltype(lzss_literals(file)){};
    // Rejected draws count as tries too, so the loop ends even if few places qualify. It may then
    // add fewer than `count` cases without saying so.
    for (int added = 0, tries = 0; added < count && tries < 1000; tries++) {
        const unsigned char bit = static_cast<unsigned char>(1u << (random() % 8));
        if (!packed) {
            std::size_t total = 0;
            for (const auto &[from, to] : pixels)
                total += to - from;
            // Draws one number over all pixels laid end to end, then walks the ranges to turn it
            // into an offset, so a big picture gets proportionally more flips. With ranges [30,
            // 40) and [60, 65), a draw of 12 passes the first ten and becomes 2 + 60 = 62.
            std::size_t at = random() % total;
            for (const auto &[from, to] : pixels) {
                if (at < to - from) {
                    at += from;
                    break;
                }
                at -= to - from;
            }
            list.add_flip(name, file, at, bit, why, true);
            added++;
            continue;
        }
        // A first, cheap test of where the literal lands, before the cost of unpacking a whole
        // file.
        const auto &[at, lands] = literals[random() % literals.size()];
        if (!in_ranges(pixels, lands))
            continue;
        byte_vector flipped = file;
        flipped[at] ^= bit;
        // The unpacker can copy a literal again later, so one flipped bit may change several
        // places. Unpacking the flipped file and comparing it with the stored form shows them all;
        // a difference outside the pixels, or another length, rejects the flip.
        const byte_vector unpacked = unpack_bytes(flipped);
        bool pixels_only = unpacked.size() == stored.size();
        for (std::size_t i = 0; pixels_only && i < stored.size(); i++)
            pixels_only = unpacked[i] == stored[i] || in_ranges(pixels, i);
        if (!pixels_only)
            continue;
        list.add_flip(name, file, at, bit, why, true);
        added++;
    }
}

// Adds the damage that suits any datafile. `good` is the file as built, `stored` its unpacked form
// and `objects` the split of `stored`, which must not be empty. Field offsets come from `objects`,
// so they are valid in `stored` but not in a packed `good`.
void add_damaged(case_list &list, const byte_vector &good, const byte_vector &stored,
                 const std::vector<stored_object> &objects, std::mt19937 &random)
{
    list.add("missing", bad_kind::missing, {}, "nothing to read");
    list.add("a directory in its place", bad_kind::directory, {}, "not a regular file");
    list.add("no permission to read it", bad_kind::unreadable, good, "it cannot be opened");
    list.add_bytes("empty", {}, "no magic number");

    const std::string short_file = "the bytes end before the objects the file promises";
    // For a small file some of these sizes wrap below zero or reach past the end; add_cut drops
    // them.
    const std::size_t n = good.size();
    for (std::size_t size : {std::size_t{1}, std::size_t{3}, std::size_t{4}, std::size_t{7},
                             std::size_t{8}, std::size_t{12}, std::size_t{16}, std::size_t{64},
                             n / 4, n / 2, 3 * n / 4, n - 100, n - 7, n - 1})
        list.add_cut("truncated", good, size, short_file);

    // The stored form has every field at a known place: cut at each part of
    // the first, a middle and the last object.
    const std::size_t s = stored.size();
    // With four objects these are 0, 2 and 3, with nine they are 0, 4 and 8.
    for (std::size_t k : {std::size_t{0}, objects.size() / 2, objects.size() - 1}) {
        const stored_object &o = objects[k];
        const std::string which = "object " + std::to_string(k);
        list.add_cut("stored, cut before " + which, stored, o.offset, short_file);
        // Two bytes into the packed size, which follows the four-byte type.
        list.add_cut("stored, cut inside the sizes of " + which, stored, o.header + 6, short_file);
        list.add_cut("stored, cut after the sizes of " + which, stored, o.header + 12, short_file);
        // For a bitmap this is just before the first pixel. For another kind, such as the palette
        // that ends data.dat, it is simply six bytes into the body.
        list.add_cut("stored, cut after the picture size of " + which, stored, o.header + 18,
                     short_file);
        list.add_cut("stored, cut in the middle of " + which, stored,
                     o.header + 12 + o.body.size() / 2, short_file);
    }
    list.add_cut("stored, last 7 bytes missing", stored, s - 7, short_file);
    list.add_cut("stored, last byte missing", stored, s - 1, short_file);

    // One bit of a field the loader trusts.
    list.add_flip("packfile magic flipped", stored, 3, 0x01, "no packfile magic");
    list.add_flip("datafile magic flipped", stored, 4, 0x01, "no datafile magic");
    // The lowest byte of the big-endian count at offset 8: a count of 4 becomes 5, while 9 becomes
    // 8.
    list.add_flip("object count one more or less", stored, 11, 0x01,
                  "the count and the objects disagree");
    // The sign bit of the same count: 4 becomes 0x80000004.
    list.add_flip("object count negative", stored, 8, 0x80, "a count no file could hold");
    for (std::size_t k : {std::size_t{0}, objects.size() - 1}) {
        const stored_object &o = objects[k];
        const std::string which = " of object " + std::to_string(k);
        // The second byte of the type is a letter, and 0x20 switches its case: the M of a bitmap's
        // type becomes m.
        list.add_flip("type changed" + which, stored, o.header + 1, 0x20,
                      "a type the game never loads");
        list.add_flip("type made the end marker" + which, stored, o.header, 0x80,
                      "a type the game never loads");
        // The lowest byte of the first size, so the two sizes differ by one.
        list.add_flip("packed size changed" + which, stored, o.header + 7, 0x01,
                      "the two sizes of a stored chunk disagree");
        // A negative second size marks an LZSS chunk, as object_bytes writes it. The sign bit
        // alone makes the loader take plain bytes for packed ones.
        list.add_flip("size made negative (packed)" + which, stored, o.header + 8, 0x80,
                      "a packed chunk its bytes do not unpack to");
        // The lowest byte of the second size this time: 774 becomes 772 while the first size
        // stays.
        list.add_flip("size changed" + which, stored, o.header + 11, 0x02,
                      "the two sizes of a stored chunk disagree");
        if (o.type == DAT_BITMAP) {
            // 8 ^ 16 gives a depth of 24, with pixels for only 8 bits.
            list.add_flip("colour depth changed" + which, stored, o.header + 13, 0x10,
                          "a bitmap that is not 8-bit");
            list.add_flip("width changed" + which, stored, o.header + 15, 0x01,
                          "the pixels do not fill the bitmap's size");
            // A height of 150 becomes 146.
            list.add_flip("height changed" + which, stored, o.header + 17, 0x04,
                          "the pixels do not fill the bitmap's size");
        }
        // Byte 13 is the second component of colour 0. Good components stay below 64, so the flip
        // adds 64: 10 becomes 74.
        if (o.type == DAT_PALETTE)
            list.add_flip("palette component out of range" + which, stored, o.header + 13, 0x40,
                          "a palette component above 63");
    }
    // True for data.dat, whose second object is the font; the character files hold strips there.
    // The offsets follow the layout font_body writes: a zero word, the range count, then for the
    // first range its kind, first and last character, and the first glyph's width and height.
    if (objects.size() > 1 && objects[1].type == DAT_FONT) {
        const std::size_t body = objects[1].header + 12;
        list.add_flip("font layout changed", stored, body + 1, 0x08,
                      "a font of an older layout");
        list.add_flip("font ranges changed", stored, body + 3, 0x02,
                      "a range count the font's bytes do not match");
        // Either valid kind turns invalid: 1 becomes 9 and 8 becomes 0.
        list.add_flip("font range kind changed", stored, body + 4, 0x08,
                      "glyphs neither of one bit nor 8-bit");
        list.add_flip("font range end changed", stored, body + 12, 0x40,
                      "a glyph count the font's bytes do not match");
        list.add_flip("font glyph height changed", stored, body + 16, 0x10,
                      "glyph sizes that do not fit the font's bytes");
    }

    // Single pixels, as built and stored: the file still serves.
    add_pixel_flips(list, "random pixel flip, as built", good, stored, objects, random, 12);
    add_pixel_flips(list, "random pixel flip, stored", stored, stored, objects, random, 12);
}

} // namespace

// Neither 'B' nor 'C' has a byte of its own, yet one sets the font's height
// and the other a width: drawing 'C' at that height asked for 4 GB.
const byte_vector fuzzed_font = {
    0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00, 0x44, 0x00,
    0x06, 0x00, 0x02, 0x41, 0x40, 0x41, 0x44, 0x45, 0xff, 0x00, 0x03, 0x00, 0x02, 0x40,
    0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0x95, 0x00, 0x00, 0x00, 0x06, 0x00, 0x02, 0x41,
    0x40, 0x41, 0x44, 0x45, 0xff, 0x00, 0x45, 0x3f, 0x32, 0x34, 0x00,
};

byte_vector unpacked_datafile(const std::string &path)
{
    // The library detects from the magic number whether the file is packed and consumes it, so a
    // stored file can be read this way too.
    PACKFILE *f = pack_fopen(path.c_str(), F_READ_PACKED);
    if (!f)
        return {};
    byte_vector b;
    // Puts back the four bytes the reader consumed. Without them every offset here would be four
    // short of its place in a stored file on disk.
    put_be32(&b, F_NOPACK_MAGIC);
    // An int, so that a data byte of 0xFF is not taken for EOF.
    int c;
    while ((c = pack_getc(f)) != EOF)
        b.push_back(static_cast<unsigned char>(c));
    pack_fclose(f);
    return b;
}

// An empty result means the bytes are not a plain stored datafile, or hold no objects. A partial
// split is never returned, so callers can check the size alone before indexing.
std::vector<stored_object> split_datafile(const byte_vector &stored)
{
    std::vector<stored_object> objects;
    if (stored.size() < 12)
        return objects;
    const std::uint32_t count = get_be32(stored, 8);
    std::size_t pos = 12;
    for (std::uint32_t i = 0; i < count; i++) {
        stored_object o;
        o.offset = pos;
        // Properties come before the object they describe, each with a 12-byte header and its
        // text. One holding BACKGROUND takes 12 + 10 = 22 bytes, so an object at offset 12 has its
        // type at 34.
        while (pos + 12 <= stored.size() && get_be32(stored, pos) == DAT_PROPERTY)
            pos += 12 + get_be32(stored, pos + 8);
        // Also catches a property whose length led past the end.
        if (pos + 12 > stored.size())
            return {};
        o.properties.assign(stored.begin() + o.offset, stored.begin() + pos);
        o.header = pos;
        o.type = static_cast<int>(get_be32(stored, pos));
        const std::uint32_t size = get_be32(stored, pos + 8);
        // An object packed on its own has a negative second size, so it fails this comparison and
        // the whole split with it.
        if (get_be32(stored, pos + 4) != size || pos + 12 + size > stored.size())
            return {};
        o.body.assign(stored.begin() + pos + 12, stored.begin() + pos + 12 + size);
        pos += 12 + size;
        objects.push_back(std::move(o));
    }
    return objects;
}

std::vector<bad_case> make_bad_cases(const std::string &good_dir)
{
    std::vector<bad_case> cases;
    const byte_vector good_data = read_bytes(good_dir + "/data.dat");
    const byte_vector stored_data = unpacked_datafile(good_dir + "/data.dat");
    const std::vector<stored_object> data = split_datafile(stored_data);
    const byte_vector good_vexia = read_bytes(good_dir + "/vexia.dat");
    // The cases below index objects 0 to 3. An empty list tells the tests that the good files were
    // not usable.
    if (data.size() < 4 || good_vexia.empty())
        return cases;
    // Refers into `data`, which stays untouched: each edit below is made on a fresh copy `o`. The
    // character files use this palette too.
    const byte_vector &palette = data[DATA_PALETTE].body;
    // One generator serves all the files in turn, so an added or removed draw changes the flips of
    // those that come later. The standard fixes this engine's output for a given seed.
    std::mt19937 random(0x2A5D);

    case_list list{"data.dat", &cases};
    add_damaged(list, good_data, stored_data, data, random);
    {
        auto o = data;
        o.pop_back();
        list.add_bytes("three objects, no palette", stored_file(o), "no palette at 3");
        o = data;
        std::swap(o[0], o[1]);
        list.add_bytes("font and background swapped", stored_file(o),
                       "a font where the background belongs");
        o = data;
        o[0].body = deepen_bitmap(o[0].body, 16, palette);
        list.add_bytes("16-bit background", stored_file(o), "a bitmap that is not 8-bit");
        o = data;
        // Type and body change together, so the object is a valid sprite and just the wrong kind.
        o[2].type = DAT_RLE_SPRITE;
        o[2].body = rle_from_bitmap(o[2].body);
        list.add_bytes("title as an RLE sprite", stored_file(o), "a kind the game never loads");
        o = data;
        o[3].body.resize(192 * 4);
        list.add_bytes("palette of 192 colours", stored_file(o), "a palette short of 256 colours");
        o = data;
        // Byte 802, the third component of colour 200, set to the first value above the limit. It
        // lies deep in the palette, so a check of the first colours would not see it.
        o[3].body[4 * 200 + 2] = 64;
        list.add_bytes("palette component of 64", stored_file(o), "a palette component above 63");
        list.add_bytes("vexia.dat in its place", good_vexia, "strips where the font belongs");

        o = data;
        o[1].body = fuzzed_font;
        list.add_bytes("font found by fuzzing (glyphs 0 x 65535 and 65429 x 0)", stored_file(o),
                       "glyphs of no width or no height");
    }

    for (int character = DATAFILE_VEXIA; character < NUM_DATAFILES; character++) {
        const char *name = datafile_names[character];
        const std::string path = good_dir + "/" + name;
        const byte_vector good = read_bytes(path);
        const byte_vector stored = unpacked_datafile(path);
        const std::vector<stored_object> strips = split_datafile(stored);
        // Drops the cases already gathered for the other files as well, so an unusable character
        // file shows up as an empty list and not as a shorter run.
        if (strips.size() < NUM_ANIMS)
            return {};
        case_list chars{name, &cases};
        add_damaged(chars, good, stored, strips, random);
        auto o = strips;
        o.pop_back();
        chars.add_bytes("eight strips", stored_file(o), "no strip for the last animation");
        o = strips;
        // Five frames of 150 make 750 columns, of which 600 are kept. The height stays right, so
        // the width is the one thing wrong.
        o[ANIM_IDLE].body = crop_bitmap(o[ANIM_IDLE].body,
                                        FRAME_SIZE * (anim_frames[ANIM_IDLE] - 1), FRAME_SIZE);
        chars.add_bytes("idle strip a frame short", stored_file(o),
                        "a strip narrower than its frames");
        o = strips;
        o[ANIM_WALK].body = crop_bitmap(o[ANIM_WALK].body, FRAME_SIZE * anim_frames[ANIM_WALK],
                                        FRAME_SIZE - 1);
        chars.add_bytes("walk strip 149 high", stored_file(o), "a strip not 150 high");
        o = strips;
        for (stored_object &strip : o)
            strip.body = deepen_bitmap(strip.body, 16, palette);
        chars.add_bytes("16-bit strips", stored_file(o), "bitmaps that are not 8-bit");
        o = strips;
        // Both are sound 8-bit strips of the same height; the width alone tells them apart.
        std::swap(o[ANIM_IDLE], o[ANIM_BLOCK]);
        chars.add_bytes("idle and block strips swapped", stored_file(o),
                        "the one-frame block strip where five idle frames belong");
        o = strips;
        o[ANIM_KO].type = DAT_PALETTE;
        o[ANIM_KO].body = palette;
        chars.add_bytes("a palette in place of the knock-out strip", stored_file(o),
                        "a palette where a strip belongs");
        chars.add_bytes("data.dat in its place", good_data, "the game's datafile: no strips at all");
    }
    return cases;
}

// Returns false if the case could not be set up. The path must be free: a leftover file would make
// `missing` and `directory` fail.
bool place_bad_case(const bad_case &c, const std::string &path)
{
    switch (c.kind) {
    case bad_kind::missing:
        return access(path.c_str(), F_OK) != 0;
    case bad_kind::directory:
        return mkdir(path.c_str(), 0755) == 0;
    case bad_kind::bytes:
        return write_bytes(path, c.bytes);
    case bad_kind::unreadable:
        // The bytes go in first, since a file of mode 000 could no longer be opened for writing.
        return write_bytes(path, c.bytes) && chmod(path.c_str(), 0) == 0;
    }
    return false;
}

// Errors are ignored, as a `missing` case leaves nothing to remove. Unlinking depends on the
// directory's permissions, so a mode 000 file goes as well; rmdir needs the directory to be empty.
void remove_bad_case(const bad_case &c, const std::string &path)
{
    if (c.kind == bad_kind::directory)
        rmdir(path.c_str());
    else
        unlink(path.c_str());
}
