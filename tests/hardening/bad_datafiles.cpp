// bad_datafiles.cpp - see bad_datafiles.h.
#include "bad_datafiles.h"

#include "datafile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>

namespace {

std::uint32_t get_be32(const byte_vector &b, std::size_t at)
{
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
           (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

std::uint32_t get_be16(const byte_vector &b, std::size_t at)
{
    return (std::uint32_t{b[at]} << 8) | b[at + 1];
}

byte_vector stored_file(const std::vector<stored_object> &objects)
{
    byte_vector b;
    put_be32(&b, F_NOPACK_MAGIC);
    put_be32(&b, DAT_MAGIC);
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
    const std::uint32_t w = get_be16(body, 2), h = get_be16(body, 4);
    byte_vector b;
    put_be16(&b, static_cast<std::uint32_t>(bits));
    put_be16(&b, w);
    put_be16(&b, h);
    for (std::size_t i = 6; i < body.size(); i++) {
        const unsigned index = body[i];
        const unsigned r = palette[index * 4], g = palette[index * 4 + 1],
                       bl = palette[index * 4 + 2];
        put_le16(&b, ((r >> 1) << 11) | (g << 5) | (bl >> 1));
    }
    return b;
}

// Keeps the left `new_w` columns and the top `new_h` rows of a bitmap body.
byte_vector crop_bitmap(const byte_vector &body, std::uint32_t new_w, std::uint32_t new_h)
{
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
    const std::uint32_t w = get_be16(body, 2), h = get_be16(body, 4);
    byte_vector runs;
    for (std::uint32_t y = 0; y < h; y++) {
        std::uint32_t x = 0;
        while (x < w) {
            const unsigned char *row = &body[6 + y * w];
            const bool solid = row[x] != 0;
            std::uint32_t n = 0;
            while (x + n < w && n < 127 && (row[x + n] != 0) == solid)
                n++;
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
    put_be32(&b, static_cast<std::uint32_t>(runs.size()));
    put_bytes(&b, runs);
    return b;
}

struct case_list {
    std::string target;
    std::vector<bad_case> *cases;

    void add(const std::string &name, bad_kind kind, byte_vector bytes, bool may_load = false)
    {
        cases->push_back({target + ": " + name, target, kind, std::move(bytes), may_load});
    }

    void add_bytes(const std::string &name, byte_vector bytes, bool may_load = false)
    {
        add(name, bad_kind::bytes, std::move(bytes), may_load);
    }

    void add_cut(const std::string &name, const byte_vector &whole, std::size_t size)
    {
        if (size < whole.size())
            add_bytes(name + " (" + std::to_string(size) + " of " + std::to_string(whole.size()) +
                          " bytes)",
                      byte_vector(whole.begin(), whole.begin() + size));
    }

    void add_flip(const std::string &name, const byte_vector &whole, std::size_t at,
                  unsigned char bit, bool may_load = false)
    {
        if (at >= whole.size())
            return;
        byte_vector b = whole;
        b[at] ^= bit;
        add_bytes(name + " (byte " + std::to_string(at) + " ^ " + std::to_string(bit) + ")", b,
                  may_load);
    }
};

void add_damaged(case_list &list, const byte_vector &good, const byte_vector &stored,
                 const std::vector<stored_object> &objects)
{
    list.add("missing", bad_kind::missing, {});
    list.add("a directory in its place", bad_kind::directory, {});
    list.add("no permission to read it", bad_kind::unreadable, good);
    list.add_bytes("empty", {});

    const std::size_t n = good.size();
    for (std::size_t size : {std::size_t{1}, std::size_t{3}, std::size_t{4}, std::size_t{7},
                             std::size_t{8}, std::size_t{12}, std::size_t{16}, std::size_t{64},
                             n / 4, n / 2, 3 * n / 4, n - 100, n - 7, n - 1})
        list.add_cut("truncated", good, size);

    // The stored form has every field at a known place: cut at each part of
    // the first, a middle and the last object.
    const std::size_t s = stored.size();
    for (std::size_t k : {std::size_t{0}, objects.size() / 2, objects.size() - 1}) {
        const stored_object &o = objects[k];
        const std::string which = "object " + std::to_string(k);
        list.add_cut("stored, cut before " + which, stored, o.offset);
        list.add_cut("stored, cut inside the sizes of " + which, stored, o.header + 6);
        list.add_cut("stored, cut after the sizes of " + which, stored, o.header + 12);
        list.add_cut("stored, cut after the picture size of " + which, stored, o.header + 18);
        list.add_cut("stored, cut in the middle of " + which, stored,
                     o.header + 12 + o.body.size() / 2);
    }
    list.add_cut("stored, last 7 bytes missing", stored, s - 7);
    list.add_cut("stored, last byte missing", stored, s - 1);

    // One bit of a field the loader trusts.
    list.add_flip("packfile magic flipped", stored, 3, 0x01);
    list.add_flip("datafile magic flipped", stored, 4, 0x01);
    list.add_flip("object count one more or less", stored, 11, 0x01);
    list.add_flip("object count negative", stored, 8, 0x80);
    for (std::size_t k : {std::size_t{0}, objects.size() - 1}) {
        const stored_object &o = objects[k];
        const std::string which = " of object " + std::to_string(k);
        list.add_flip("type changed" + which, stored, o.header + 1, 0x20);
        list.add_flip("type made the end marker" + which, stored, o.header, 0x80);
        list.add_flip("packed size changed" + which, stored, o.header + 7, 0x01);
        list.add_flip("size made negative (packed)" + which, stored, o.header + 8, 0x80);
        list.add_flip("size changed" + which, stored, o.header + 11, 0x02);
        if (o.type == DAT_BITMAP) {
            list.add_flip("colour depth changed" + which, stored, o.header + 13, 0x10);
            list.add_flip("width changed" + which, stored, o.header + 15, 0x01);
            list.add_flip("height changed" + which, stored, o.header + 17, 0x04);
        }
        if (o.type == DAT_PALETTE)
            list.add_flip("palette component out of range" + which, stored, o.header + 13, 0x40);
    }
    if (objects.size() > 1 && objects[1].type == DAT_FONT) {
        const std::size_t body = objects[1].header + 12;
        list.add_flip("font layout changed", stored, body + 1, 0x08);
        list.add_flip("font ranges changed", stored, body + 3, 0x02);
        list.add_flip("font range kind changed", stored, body + 4, 0x08);
        list.add_flip("font range end changed", stored, body + 12, 0x40);
        list.add_flip("font glyph height changed", stored, body + 16, 0x10);
    }

    // Random flips, packed and stored: these may land in pixels.
    std::mt19937 random(0x2A5D);
    for (int i = 0; i < 12; i++) {
        list.add_flip("random flip, packed", good, random() % n,
                      static_cast<unsigned char>(1u << (random() % 8)), true);
        list.add_flip("random flip, stored", stored, random() % s,
                      static_cast<unsigned char>(1u << (random() % 8)), true);
    }
}

} // namespace

byte_vector unpacked_datafile(const std::string &path)
{
    PACKFILE *f = pack_fopen(path.c_str(), F_READ_PACKED);
    if (!f)
        return {};
    byte_vector b;
    put_be32(&b, F_NOPACK_MAGIC);
    int c;
    while ((c = pack_getc(f)) != EOF)
        b.push_back(static_cast<unsigned char>(c));
    pack_fclose(f);
    return b;
}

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
        while (pos + 12 <= stored.size() && get_be32(stored, pos) == DAT_PROPERTY)
            pos += 12 + get_be32(stored, pos + 8);
        if (pos + 12 > stored.size())
            return {};
        o.properties.assign(stored.begin() + o.offset, stored.begin() + pos);
        o.header = pos;
        o.type = static_cast<int>(get_be32(stored, pos));
        const std::uint32_t size = get_be32(stored, pos + 8);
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
    if (data.size() < 4 || good_vexia.empty())
        return cases;
    const byte_vector &palette = data[DATA_PALETTE].body;

    case_list list{"data.dat", &cases};
    add_damaged(list, good_data, stored_data, data);
    {
        auto o = data;
        o.pop_back();
        list.add_bytes("three objects, no palette", stored_file(o));
        o = data;
        std::swap(o[0], o[1]);
        list.add_bytes("font and background swapped", stored_file(o));
        o = data;
        o[0].body = deepen_bitmap(o[0].body, 16, palette);
        list.add_bytes("16-bit background", stored_file(o));
        o = data;
        o[2].type = DAT_RLE_SPRITE;
        o[2].body = rle_from_bitmap(o[2].body);
        list.add_bytes("title as an RLE sprite", stored_file(o));
        o = data;
        o[3].body.resize(192 * 4);
        list.add_bytes("palette of 192 colours", stored_file(o));
        o = data;
        o[3].body[4 * 200 + 2] = 64;
        list.add_bytes("palette component of 64", stored_file(o));
        list.add_bytes("vexia.dat in its place", good_vexia);
    }

    for (const char *name : {"vexia.dat", "quillane.dat"}) {
        const std::string path = good_dir + "/" + name;
        const byte_vector good = read_bytes(path);
        const byte_vector stored = unpacked_datafile(path);
        const std::vector<stored_object> strips = split_datafile(stored);
        if (strips.size() < NUM_ANIMS)
            return {};
        case_list chars{name, &cases};
        add_damaged(chars, good, stored, strips);
        auto o = strips;
        o.pop_back();
        chars.add_bytes("eight strips", stored_file(o));
        o = strips;
        o[ANIM_IDLE].body = crop_bitmap(o[ANIM_IDLE].body,
                                        FRAME_SIZE * (anim_frames[ANIM_IDLE] - 1), FRAME_SIZE);
        chars.add_bytes("idle strip a frame short", stored_file(o));
        o = strips;
        o[ANIM_WALK].body = crop_bitmap(o[ANIM_WALK].body, FRAME_SIZE * anim_frames[ANIM_WALK],
                                        FRAME_SIZE - 1);
        chars.add_bytes("walk strip 149 high", stored_file(o));
        o = strips;
        for (stored_object &strip : o)
            strip.body = deepen_bitmap(strip.body, 16, palette);
        chars.add_bytes("16-bit strips", stored_file(o));
        o = strips;
        std::swap(o[ANIM_IDLE], o[ANIM_BLOCK]);
        chars.add_bytes("idle and block strips swapped", stored_file(o));
        o = strips;
        o[ANIM_KO].type = DAT_PALETTE;
        o[ANIM_KO].body = palette;
        chars.add_bytes("a palette in place of the knock-out strip", stored_file(o));
        chars.add_bytes("data.dat in its place", good_data);
    }
    return cases;
}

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
        return write_bytes(path, c.bytes) && chmod(path.c_str(), 0) == 0;
    }
    return false;
}

void remove_bad_case(const bad_case &c, const std::string &path)
{
    if (c.kind == bad_kind::directory)
        rmdir(path.c_str());
    else
        unlink(path.c_str());
}
