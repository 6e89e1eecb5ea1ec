// datafile.cpp - reads a datafile once, walks its bytes as the library's
// loader would, checks what it found against the file's shape, and has the
// library's own object loaders read exactly the bytes that were walked.
//
// The walk keeps to the library's format: the same magic numbers, the same
// chunk sizes (the loader goes by the unpacked size and ignores the packed
// one, so the two must agree) and the same LZSS unpacking (lzss.cpp). It accepts only the
// kinds of object the game draws with, and every count and size in them has
// to fit in the bytes that are really there.
#include "datafile.h"

#include "lzss.h"
#include "zorvants.h"

// The library's table of object loaders, the ones load_datafile calls.
#include "platform/library_internals.h"
#include "platform/platform.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Far above the game's own art, far below what a crafted size could make the
// loader allocate.
constexpr std::size_t MAX_DATAFILE_BYTES = std::size_t{64} << 20;
constexpr std::uint32_t MAX_OBJECTS = 4096;
// The loader grows a property list one entry at a time and walks it each
// time, so a long list costs it quadratic time.
constexpr int MAX_PROPERTIES = 256;
constexpr std::uint32_t MAX_CODE_POINT = 0x10FFFF;
// Smallest object: its type and its two chunk sizes.
constexpr std::size_t MIN_OBJECT_BYTES = 12;
// Palette components run 0 to 63; the library's colour tables are indexed
// by them.
constexpr unsigned MAX_COMPONENT = 63;

constexpr std::array<OBJECT_RULE, NUM_DATA_OBJECTS> game_rules = [] {
    std::array<OBJECT_RULE, NUM_DATA_OBJECTS> rules{};
    for (int i = 0; i < NUM_DATA_OBJECTS; i++)
        rules[i] = {data_objects[i].type, 0, 0};
    return rules;
}();

constexpr std::array<OBJECT_RULE, NUM_ANIMS> character_rules = [] {
    std::array<OBJECT_RULE, NUM_ANIMS> rules{};
    for (int i = 0; i < NUM_ANIMS; i++)
        rules[i] = {DAT_BITMAP, FRAME_SIZE * anim_frames[i], FRAME_SIZE};
    return rules;
}();

struct byte_span {
    const unsigned char *data;
    std::size_t size;
    std::size_t pos;
};

std::size_t bytes_left(const byte_span &s)
{
    return s.size - s.pos;
}

bool skip_bytes(byte_span *s, std::uint64_t n)
{
    if (n > bytes_left(*s))
        return false;
    s->pos += static_cast<std::size_t>(n);
    return true;
}

// Reads `n` bytes as one number, most significant first.
bool read_number(byte_span *s, int n, std::uint32_t *value)
{
    if (bytes_left(*s) < static_cast<std::size_t>(n))
        return false;
    std::uint32_t v = 0;
    for (int i = 0; i < n; i++)
        v = (v << 8) | s->data[s->pos + i];
    s->pos += n;
    *value = v;
    return true;
}

bool read_u8(byte_span *s, std::uint32_t *v)
{
    return read_number(s, 1, v);
}

bool read_be16(byte_span *s, std::uint32_t *v)
{
    return read_number(s, 2, v);
}

bool read_be32(byte_span *s, std::uint32_t *v)
{
    return read_number(s, 4, v);
}

std::int64_t as_int32(std::uint32_t v)
{
    return v >= 0x80000000u ? static_cast<std::int64_t>(v) - (std::int64_t{1} << 32)
                            : static_cast<std::int64_t>(v);
}

// One top-level object as walked: its type and the bytes the library's
// loader for that type will be given, unpacked.
struct walked_object {
    int type;
    const unsigned char *body;
    std::size_t size;
    int w, h; // a bitmap's size, else 0
};

// A walked datafile. Bodies point into the bytes walked or into the unpacked
// copies kept here (a vector's buffer stays put when the vector moves).
struct walked_datafile {
    std::vector<walked_object> objects;
    std::vector<unsigned char> unpacked_file;
    std::vector<std::vector<unsigned char>> unpacked_objects;
};

// An 8-bit bitmap: its depth, width and height, then exactly its pixels. A
// deeper one the library would convert to the screen's depth, after which it
// could not be told from a strip drawn in the game palette.
bool check_bitmap(byte_span s, walked_object *object)
{
    std::uint32_t bits, w, h;
    if (!read_be16(&s, &bits) || !read_be16(&s, &w) || !read_be16(&s, &h))
        return false;
    if (bits != 8 || w == 0 || h == 0 || bytes_left(s) != std::uint64_t{w} * h)
        return false;
    object->w = static_cast<int>(w);
    object->h = static_cast<int>(h);
    return true;
}

// A font of this library version's layout, with glyphs of one bit or one
// palette index a pixel, as the library's tools make them: ranges in rising
// order with no character in two of them, and every glyph at least a pixel
// each way (one of no width or no height has no bytes that could say how far
// it reaches the other way, yet would still size the text drawn with it) and
// no larger than the window.
bool check_font(byte_span s)
{
    std::uint32_t height, ranges;
    if (!read_be16(&s, &height) || height != 0 || !read_be16(&s, &ranges) || ranges == 0)
        return false;
    // The loader gives the font the kind of its last range but links all
    // ranges into one list, so mono and colour ranges must not mix.
    bool mono_font = false;
    std::int64_t last_end = -1;
    for (std::uint32_t r = 0; r < ranges; r++) {
        std::uint32_t kind, begin, end;
        if (!read_u8(&s, &kind) || !read_be32(&s, &begin) || !read_be32(&s, &end))
            return false;
        // The grabber writes 8-bit glyphs as kind 0, which the loader reads
        // as 8.
        const bool mono = kind == 1 || kind == 255;
        if (!mono && kind != 0 && kind != 8)
            return false;
        if (r == 0)
            mono_font = mono;
        else if (mono != mono_font)
            return false;
        if (begin > end || end > MAX_CODE_POINT || begin <= last_end)
            return false;
        last_end = end;
        const std::uint64_t glyphs = std::uint64_t{end} - begin + 1;
        if (glyphs * 4 > bytes_left(s))
            return false;
        for (std::uint64_t g = 0; g < glyphs; g++) {
            std::uint32_t w, h;
            if (!read_be16(&s, &w) || !read_be16(&s, &h) || w == 0 || h == 0 ||
                w > MAX_GLYPH_W || h > MAX_GLYPH_H)
                return false;
            const std::uint64_t bytes = mono ? std::uint64_t{(w + 7) / 8} * h : std::uint64_t{w} * h;
            if (!skip_bytes(&s, bytes))
                return false;
        }
    }
    return bytes_left(s) == 0;
}

// A whole palette, every component within the library's range.
bool check_palette(byte_span s)
{
    if (s.size != sizeof(PALETTE))
        return false;
    for (std::size_t i = 0; i < s.size; i += sizeof(RGB))
        if (s.data[i] > MAX_COMPONENT || s.data[i + 1] > MAX_COMPONENT ||
            s.data[i + 2] > MAX_COMPONENT)
            return false;
    return true;
}

// Properties first, then the object's type and its chunk. An object to be
// loaded is walked to its last byte; any other only as far as its chunk
// sizes, since nothing ever reads it.
bool walk_object(byte_span *s, bool loaded, walked_datafile *file)
{
    std::uint32_t tag;
    int properties = 0;
    for (;;) {
        if (!read_be32(s, &tag))
            return false;
        if (as_int32(tag) != DAT_PROPERTY)
            break;
        std::uint32_t property_type, length;
        // A property typed as the end marker would cut the object's list.
        if (++properties > MAX_PROPERTIES || !read_be32(s, &property_type) ||
            as_int32(property_type) == DAT_END || !read_be32(s, &length) ||
            as_int32(length) < 0 || !skip_bytes(s, length))
            return false;
    }
    const int type = static_cast<int>(as_int32(tag));
    if (loaded && type != DAT_BITMAP && type != DAT_FONT && type != DAT_PALETTE)
        return false;

    std::uint32_t packed_size, size;
    if (!read_be32(s, &packed_size) || !read_be32(s, &size))
        return false;
    const std::int64_t unpacked = as_int32(size);
    if (unpacked >= 0 && packed_size != size)
        return false;
    if (!loaded)
        return skip_bytes(s, packed_size);
    walked_object object{type, nullptr, 0, 0, 0};
    if (unpacked >= 0) {
        if (size > bytes_left(*s))
            return false;
        object.body = s->data + s->pos;
        object.size = size;
        s->pos += size;
    } else {
        const std::uint64_t want = static_cast<std::uint64_t>(-unpacked);
        if (want > MAX_DATAFILE_BYTES || packed_size > bytes_left(*s))
            return false;
        std::vector<unsigned char> body;
        std::size_t used = 0;
        if (!unpack_lzss(s->data + s->pos, packed_size, want, want, &body, &used) ||
            used != packed_size)
            return false;
        s->pos += packed_size;
        object.body = body.data();
        object.size = body.size();
        file->unpacked_objects.push_back(std::move(body));
    }
    const byte_span body{object.body, object.size, 0};
    const bool ok = type == DAT_BITMAP ? check_bitmap(body, &object)
                    : type == DAT_FONT ? check_font(body)
                                       : check_palette(body);
    if (ok)
        file->objects.push_back(object);
    return ok;
}

// Walks a whole datafile, packed or not, the first `loaded` objects of it in
// full (-1 for all). True when the library's loaders can read each of those
// without passing an end or trusting a size that does not fit.
bool walk_datafile(const unsigned char *bytes, std::size_t size, int loaded,
                   walked_datafile *file)
{
    if (!bytes || size > MAX_DATAFILE_BYTES)
        return false;
    byte_span stream{bytes, size, 0};
    std::uint32_t magic;
    if (!read_be32(&stream, &magic))
        return false;
    if (magic == static_cast<std::uint32_t>(F_PACK_MAGIC)) {
        std::size_t used = 0;
        if (!unpack_lzss(stream.data + stream.pos, bytes_left(stream), 0, MAX_DATAFILE_BYTES,
                         &file->unpacked_file, &used))
            return false;
        stream = byte_span{file->unpacked_file.data(), file->unpacked_file.size(), 0};
    } else if (magic != static_cast<std::uint32_t>(F_NOPACK_MAGIC)) {
        return false;
    }
    std::uint32_t datafile_magic, count;
    if (!read_be32(&stream, &datafile_magic) || as_int32(datafile_magic) != DAT_MAGIC ||
        !read_be32(&stream, &count) || count > MAX_OBJECTS ||
        std::uint64_t{count} * MIN_OBJECT_BYTES > bytes_left(stream) ||
        (loaded >= 0 && count < static_cast<std::uint32_t>(loaded)))
        return false;
    const std::uint32_t walked = loaded >= 0 ? static_cast<std::uint32_t>(loaded) : count;
    file->objects.reserve(walked);
    for (std::uint32_t i = 0; i < count; i++)
        if (!walk_object(&stream, i < walked, file))
            return false;
    // Nothing may follow the last object: the files the tools write end there,
    // and a damaged count would otherwise pass unseen.
    return bytes_left(stream) == 0;
}

bool has_shape(const walked_datafile &file, const DATAFILE_SHAPE &shape)
{
    if (!shape.rules)
        return true;
    for (int i = 0; i < shape.count; i++) {
        const OBJECT_RULE &rule = shape.rules[i];
        const walked_object &object = file.objects[i];
        if (object.type != rule.type || object.w < rule.min_w || (rule.h && object.h != rule.h))
            return false;
    }
    return true;
}

// One walked object as the library's loaders read a packfile: a read past
// its end gives EOF, so not even a loader that misread a size could reach
// beyond the bytes that were checked.
struct object_reader {
    const unsigned char *data;
    std::size_t size;
    std::size_t pos;
};

object_reader &reader_of(void *userdata)
{
    return *static_cast<object_reader *>(userdata);
}

// In the vtable's order: close, getc, ungetc, fread, putc, fwrite, fseek,
// feof, ferror. Nothing is ever written.
const PACKFILE_VTABLE object_vtable = {
    [](void *) { return 0; },
    [](void *u) {
        object_reader &r = reader_of(u);
        return r.pos < r.size ? static_cast<int>(r.data[r.pos++]) : EOF;
    },
    // Only the byte just read can be put back: the bytes do not change.
    [](int c, void *u) {
        object_reader &r = reader_of(u);
        if (r.pos == 0 || r.data[r.pos - 1] != static_cast<unsigned char>(c))
            return EOF;
        r.pos--;
        return c;
    },
    [](void *p, long n, void *u) {
        object_reader &r = reader_of(u);
        const std::size_t count = std::min<std::size_t>(n > 0 ? n : 0, r.size - r.pos);
        if (count)
            std::memcpy(p, r.data + r.pos, count);
        r.pos += count;
        return static_cast<long>(count);
    },
    [](int, void *) { return EOF; },
    [](const void *, long, void *) { return 0L; },
    [](void *u, int offset) {
        object_reader &r = reader_of(u);
        if (offset < 0 || static_cast<std::size_t>(offset) > r.size - r.pos)
            return -1;
        r.pos += static_cast<std::size_t>(offset);
        return 0;
    },
    [](void *u) {
        const object_reader &r = reader_of(u);
        return r.pos >= r.size ? 1 : 0;
    },
    [](void *) { return 0; },
};

using object_loader = void *(*)(PACKFILE *f, long size);

// The library's loader for a type, or null when it has none (a palette) or
// its table is out of the game's reach.
object_loader loader_for(int type)
{
#if defined(ZORVANTS_HAVE_DATAFILE_TYPE)
    for (int i = 0; i < MAX_DATAFILE_TYPES; i++)
        if (_datafile_type[i].type == type && _datafile_type[i].load)
            return _datafile_type[i].load;
#else
    static_cast<void>(type);
#endif
    return nullptr;
}

// The object as load_datafile makes it: through the library's loader for its
// type or, for a type it has none for, as a block of its bytes. Those bytes
// are the object only for a palette: a bitmap or a font kept so would later
// be read as a structure it is not, so without its loader it is refused, as
// a bad file is.
void *load_object(const walked_object &object, PACKFILE *f, object_reader *reader)
{
    *reader = object_reader{object.body, object.size, 0};
    if (const object_loader load = loader_for(object.type))
        return load(f, static_cast<long>(object.size));
    if (object.type != DAT_PALETTE)
        return nullptr;
    void *block = std::malloc(object.size);
    if (block)
        std::memcpy(block, object.body, object.size);
    return block;
}

// The library converts a bitmap to the colour depth set at the time; the game
// draws only in 8 bits.
bool loaded_as_walked(const DATAFILE &loaded, const walked_object &object)
{
    if (object.type != DAT_BITMAP)
        return true;
    const BITMAP *bmp = static_cast<const BITMAP *>(loaded.dat);
    return bitmap_color_depth(const_cast<BITMAP *>(bmp)) == 8 && bmp->w == object.w &&
           bmp->h == object.h;
}

// A DATAFILE as load_datafile lays it out, but of the walked objects only
// and without their properties, which the game never reads: the library's
// unload_datafile frees it.
DATAFILE *load_walked(const walked_datafile &file)
{
    const std::size_t count = file.objects.size();
    DATAFILE *dat = static_cast<DATAFILE *>(std::calloc(count + 1, sizeof(DATAFILE)));
    if (!dat)
        return nullptr;
    for (std::size_t i = 0; i <= count; i++)
        dat[i].type = DAT_END;
    object_reader reader{};
    PACKFILE *f = pack_fopen_vtable(&object_vtable, &reader);
    bool ok = f != nullptr;
    for (std::size_t i = 0; ok && i < count; i++) {
        const walked_object &object = file.objects[i];
        void *loaded = load_object(object, f, &reader);
        if (!loaded) {
            ok = false;
            break;
        }
        dat[i] = DATAFILE{loaded, object.type, static_cast<long>(object.size), nullptr};
        ok = loaded_as_walked(dat[i], object);
    }
    if (f)
        pack_fclose(f);
    if (!ok) {
        unload_datafile(dat);
        return nullptr;
    }
    return dat;
}

#if !defined(ZORVANTS_HAVE_DATAFILE_TYPE)
// Without the library's loader table the checked bytes cannot be handed to
// its loaders, so the library reads the file again by name. What is lost is
// that the check covers exactly what is loaded; what is kept: every object
// must pass the walk in full, so no unchecked object reaches a loader, and
// what the library loaded must be what was walked.
DATAFILE *load_checked_file(const char *filename, const std::vector<unsigned char> &bytes,
                            const DATAFILE_SHAPE &shape)
{
    walked_datafile file;
    if (!walk_datafile(bytes.data(), bytes.size(), -1, &file) || !has_shape(file, shape))
        return nullptr;
    DATAFILE *dat = load_datafile(filename);
    if (!dat)
        return nullptr;
    bool same = true;
    std::size_t i = 0;
    for (const walked_object &object : file.objects) {
        const DATAFILE &loaded = dat[i++];
        // A walked object is never DAT_END, so a shorter list stops here.
        same = loaded.type == object.type && loaded.dat && loaded_as_walked(loaded, object) &&
               (object.type != DAT_PALETTE ||
                (static_cast<std::size_t>(loaded.size) == object.size &&
                 std::memcmp(loaded.dat, object.body, object.size) == 0));
        if (!same)
            break;
    }
    if (!same || dat[i].type != DAT_END) {
        unload_datafile(dat);
        return nullptr;
    }
    return dat;
}
#endif

} // namespace

const DATAFILE_SHAPE game_datafile_shape = {game_rules.data(), static_cast<int>(game_rules.size())};
const DATAFILE_SHAPE character_datafile_shape = {character_rules.data(),
                                                 static_cast<int>(character_rules.size())};
const DATAFILE_SHAPE any_datafile_shape = {nullptr, -1};

DATAFILE *load_datafile_bytes(const unsigned char *bytes, std::size_t size,
                              const DATAFILE_SHAPE &shape)
{
    walked_datafile file;
    if (!walk_datafile(bytes, size, shape.count, &file) || !has_shape(file, shape))
        return nullptr;
    return load_walked(file);
}

bool read_datafile(const char *filename, std::vector<unsigned char> *bytes)
{
    return read_whole_file(filename, MAX_DATAFILE_BYTES, bytes);
}

DATAFILE *load_datafile_file(const char *filename, const DATAFILE_SHAPE &shape)
{
    std::vector<unsigned char> bytes;
    if (!read_datafile(filename, &bytes))
        return nullptr;
#if defined(ZORVANTS_HAVE_DATAFILE_TYPE)
    return load_datafile_bytes(bytes.data(), bytes.size(), shape);
#else
    return load_checked_file(filename, bytes, shape);
#endif
}

DATAFILE *load_game_datafile(const char *filename)
{
    return load_datafile_file(filename, game_datafile_shape);
}

DATAFILE *load_character_datafile(const char *filename)
{
    return load_datafile_file(filename, character_datafile_shape);
}
