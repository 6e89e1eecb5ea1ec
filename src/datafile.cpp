// datafile.cpp - loads the game's datafiles and refuses any whose bytes the
// library would misread, or whose objects are not what the game indexes
// blindly later.
//
// The walk below mirrors the library's loader: the same magic numbers, the
// same chunk sizes (the loader goes by the unpacked size and ignores the
// packed one, so the two must agree), the same LZSS unpacking and the same
// reads inside each object type. Every count and size has to fit in the bytes
// that are really there, so nothing the loader allocates can outgrow the file.
#include "datafile.h"

#include "zorvants.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// Far above the game's own art, far below what a crafted size could make the
// loader allocate.
constexpr std::size_t MAX_DATAFILE_BYTES = std::size_t{64} << 20;
// The loader recurses once per nested datafile.
constexpr int MAX_NESTING = 8;
constexpr std::uint32_t MAX_OBJECTS = 4096;
// The loader grows a property list one entry at a time and walks it each
// time, so a long list costs it quadratic time.
constexpr int MAX_PROPERTIES = 256;
constexpr std::uint32_t MAX_CODE_POINT = 0x10FFFF;
// Smallest object: its type and its two chunk sizes.
constexpr std::size_t MIN_OBJECT_BYTES = 12;
constexpr int MIDI_TRACK_COUNT = 32;

// The library's LZSS: a 4 KB ring, matches of 3 to 18 bytes. Its unpacker
// zeroes the ring but for the last 18 bytes, left as malloc gave them until
// the output first reaches them: a stream that copies from them would load
// differently from run to run.
constexpr unsigned RING_SIZE = 4096;
constexpr unsigned MAX_MATCH = 18;
constexpr unsigned MIN_MATCH = 3;
constexpr unsigned RING_START = RING_SIZE - MAX_MATCH;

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

// Reads `n` bytes as one number, most significant first unless `intel`.
bool read_number(byte_span *s, int n, bool intel, std::uint32_t *value)
{
    if (bytes_left(*s) < static_cast<std::size_t>(n))
        return false;
    std::uint32_t v = 0;
    for (int i = 0; i < n; i++) {
        const int at = intel ? n - 1 - i : i;
        v = (v << 8) | s->data[s->pos + at];
    }
    s->pos += n;
    *value = v;
    return true;
}

bool read_u8(byte_span *s, std::uint32_t *v)
{
    return read_number(s, 1, false, v);
}

bool read_be16(byte_span *s, std::uint32_t *v)
{
    return read_number(s, 2, false, v);
}

bool read_be32(byte_span *s, std::uint32_t *v)
{
    return read_number(s, 4, false, v);
}

int as_int16(std::uint32_t v)
{
    return v >= 0x8000 ? static_cast<int>(v) - 0x10000 : static_cast<int>(v);
}

std::int64_t as_int32(std::uint32_t v)
{
    return v >= 0x80000000u ? static_cast<std::int64_t>(v) - (std::int64_t{1} << 32)
                            : static_cast<std::int64_t>(v);
}

// Unpacks as the library does: with `want` 0 to the end of the input (a
// packed file, read lazily to wherever its reader stops), else until exactly
// `want` bytes came out (a packed object), `used` telling how much input that
// took.
// The most a stream can unpack to: a flag byte and its eight two-byte
// matches, 17 bytes, give at most eight matches of 18 bytes.
std::size_t max_unpacked_size(std::size_t packed)
{
    return (packed / 17 + 1) * 8 * MAX_MATCH;
}

bool unpack_lzss(byte_span in, std::size_t want, std::vector<unsigned char> *out,
                 std::size_t *used)
{
    // A size the input could never fill is refused before any room is made
    // for it: a few bytes may not claim megabytes.
    if (want > max_unpacked_size(bytes_left(in)))
        return false;
    std::array<unsigned char, RING_SIZE> ring{};
    unsigned r = RING_START;
    unsigned flags = 0;
    const std::size_t limit = want ? want : MAX_DATAFILE_BYTES;
    out->resize(want ? want : std::min(limit, max_unpacked_size(bytes_left(in))));
    std::size_t n = 0;

    // Appends one byte; false when the output would pass its limit.
    auto put = [&](unsigned char c) {
        if (n == out->size()) {
            if (n == limit)
                return false;
            out->resize(std::min(limit, n * 2));
        }
        (*out)[n++] = c;
        ring[r] = c;
        r = (r + 1) & (RING_SIZE - 1);
        return true;
    };

    for (;;) {
        if (want && n == want)
            break;
        flags >>= 1;
        if (!(flags & 256)) {
            if (!bytes_left(in))
                break;
            flags = in.data[in.pos++] | 0xFF00u;
        }
        if (flags & 1) {
            if (!bytes_left(in))
                break;
            if (!put(in.data[in.pos++]))
                return false;
            continue;
        }
        if (bytes_left(in) < 2) {
            in.pos = in.size;
            break;
        }
        const unsigned lo = in.data[in.pos];
        const unsigned hi = in.data[in.pos + 1];
        in.pos += 2;
        const unsigned from = lo | ((hi & 0xF0u) << 4);
        const unsigned length = (hi & 0x0Fu) + MIN_MATCH;
        for (unsigned k = 0; k < length && !(want && n == want); k++) {
            const unsigned p = (from + k) & (RING_SIZE - 1);
            if (p >= RING_START && p - RING_START >= n)
                return false;
            if (!put(ring[p]))
                return false;
        }
    }
    if (want && n != want)
        return false;
    out->resize(n);
    *used = in.pos;
    return true;
}

// Bytes per pixel of a stored bitmap as the loader reads it, 0 for a depth it
// cannot read: 32-bit pixels are stored as RGB, -32 ones as RGBA.
int stored_pixel_bytes(int bits)
{
    switch (bits) {
    case 8:
        return 1;
    case 15:
    case 16:
        return 2;
    case 24:
    case 32:
        return 3;
    case -32:
        return 4;
    default:
        return 0;
    }
}

bool scan_objects(byte_span *s, int depth, DATAFILE_LAYOUT *layout);

// A bitmap, or a compiled sprite, which is stored as one.
bool scan_bitmap(byte_span *s, DATAFILE_ENTRY *entry)
{
    std::uint32_t bits, w, h;
    if (!read_be16(s, &bits) || !read_be16(s, &w) || !read_be16(s, &h))
        return false;
    const int pixel_bytes = stored_pixel_bytes(as_int16(bits));
    if (pixel_bytes == 0 || w == 0 || h == 0)
        return false;
    entry->bits = as_int16(bits);
    entry->w = static_cast<int>(w);
    entry->h = static_cast<int>(h);
    return skip_bytes(s, std::uint64_t{w} * h * pixel_bytes) && bytes_left(*s) == 0;
}

// One line of an RLE sprite's runs: positive counts are solid pixels that
// follow, negative ones gaps, and the line must end with its marker after
// exactly `w` pixels, so that neither the loader nor drawing runs off it.
// Returns the units the loader writes for the line, or -1.
std::int64_t scan_rle_line(byte_span *s, int count_bytes, int pixel_bytes, std::uint32_t w)
{
    const std::uint32_t end_marker = count_bytes == 1 ? 0u
                                     : count_bytes == 2 ? std::uint32_t{MASK_COLOR_16}
                                                        : std::uint32_t{MASK_COLOR_32};
    std::uint64_t x = 0;
    std::int64_t units = 0;
    for (;;) {
        std::uint32_t raw;
        if (!read_number(s, count_bytes, count_bytes > 1, &raw))
            return -1;
        units++;
        if (raw == end_marker)
            return x == w ? units : -1;
        const std::int64_t run = count_bytes == 1 ? (raw >= 0x80 ? std::int64_t(raw) - 0x100 : raw)
                                 : count_bytes == 2 ? as_int16(raw)
                                                    : as_int32(raw);
        if (run > 0) {
            if (!skip_bytes(s, std::uint64_t(run) * pixel_bytes))
                return -1;
            units += run;
            x += static_cast<std::uint64_t>(run);
        } else {
            x += static_cast<std::uint64_t>(-run);
        }
        if (x > w)
            return -1;
    }
}

bool scan_rle_sprite(byte_span *s, DATAFILE_ENTRY *entry)
{
    std::uint32_t bits, w, h, size;
    if (!read_be16(s, &bits) || !read_be16(s, &w) || !read_be16(s, &h) || !read_be32(s, &size))
        return false;
    const int depth = as_int16(bits);
    if (stored_pixel_bytes(depth) == 0 || w == 0 || h == 0 || as_int32(size) < 0)
        return false;
    entry->bits = depth;
    entry->w = static_cast<int>(w);
    entry->h = static_cast<int>(h);
    // 8-bit runs are copied as stored; deeper ones are read count by count
    // into 16- or 32-bit units, pixels stored as 2, 3 or (RGBA) 4 bytes.
    const int count_bytes = depth == 8 ? 1 : (depth == 15 || depth == 16) ? 2 : 4;
    const int pixel_bytes = depth == 8 ? 1 : stored_pixel_bytes(depth);
    if (depth == 8 && bytes_left(*s) != size)
        return false;
    std::uint64_t units = 0;
    for (std::uint32_t y = 0; y < h; y++) {
        const std::int64_t line = scan_rle_line(s, count_bytes, pixel_bytes, w);
        if (line < 0)
            return false;
        units += static_cast<std::uint64_t>(line);
    }
    return units * count_bytes <= size && bytes_left(*s) == 0;
}

bool scan_font(byte_span *s)
{
    std::uint32_t height, ranges;
    // Only the font layout of this library version: older ones are not
    // written any more.
    if (!read_be16(s, &height) || height != 0 || !read_be16(s, &ranges) || ranges == 0)
        return false;
    // The loader gives the font the kind of its last range but links all
    // ranges into one list, so mono and colour ranges must not mix.
    bool mono_font = false;
    for (std::uint32_t r = 0; r < ranges; r++) {
        std::uint32_t kind, begin, end;
        if (!read_u8(s, &kind) || !read_be32(s, &begin) || !read_be32(s, &end))
            return false;
        const bool mono = kind == 1 || kind == 255;
        if (r == 0)
            mono_font = mono;
        else if (mono != mono_font)
            return false;
        const int pixel_bytes = mono ? 0 : stored_pixel_bytes(kind == 0 ? 8 : static_cast<int>(kind));
        if ((!mono && pixel_bytes == 0) || begin > end || end > MAX_CODE_POINT)
            return false;
        const std::uint64_t glyphs = std::uint64_t{end} - begin + 1;
        if (glyphs * 4 > bytes_left(*s))
            return false;
        for (std::uint64_t g = 0; g < glyphs; g++) {
            std::uint32_t w, h;
            if (!read_be16(s, &w) || !read_be16(s, &h))
                return false;
            const std::uint64_t bytes =
                mono ? std::uint64_t{(w + 7) / 8} * h : std::uint64_t{w} * h * pixel_bytes;
            if (!skip_bytes(s, bytes))
                return false;
        }
    }
    return bytes_left(*s) == 0;
}

bool scan_sample(byte_span *s)
{
    std::uint32_t bits, freq, length;
    if (!read_be16(s, &bits) || !read_be16(s, &freq) || !read_be32(s, &length))
        return false;
    const int depth = as_int16(bits);
    const int channels = depth < 0 ? 2 : 1;
    const int sample_bits = depth < 0 ? -depth : depth;
    if (sample_bits != 8 && sample_bits != 16)
        return false;
    return skip_bytes(s, std::uint64_t{length} * channels * (sample_bits / 8)) &&
           bytes_left(*s) == 0;
}

bool scan_midi(byte_span *s)
{
    std::uint32_t divisions;
    if (!read_be16(s, &divisions))
        return false;
    for (int t = 0; t < MIDI_TRACK_COUNT; t++) {
        std::uint32_t length;
        if (!read_be32(s, &length) || as_int32(length) < 0 || !skip_bytes(s, length))
            return false;
    }
    return bytes_left(*s) == 0;
}

bool scan_body(int type, byte_span body, int depth, DATAFILE_ENTRY *entry)
{
    switch (type) {
    case DAT_FILE:
        return depth < MAX_NESTING && scan_objects(&body, depth + 1, nullptr) &&
               bytes_left(body) == 0;
    case DAT_BITMAP:
    case DAT_C_SPRITE:
    case DAT_XC_SPRITE:
        return scan_bitmap(&body, entry);
    case DAT_RLE_SPRITE:
        return scan_rle_sprite(&body, entry);
    case DAT_FONT:
        return scan_font(&body);
    case DAT_SAMPLE:
        return scan_sample(&body);
    case DAT_MIDI:
        return scan_midi(&body);
    default:
        // Palettes and every other type are read as a block of bytes.
        return true;
    }
}

// Properties first, then the object's type and its chunk.
bool scan_object(byte_span *s, int depth, DATAFILE_ENTRY *entry)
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
    // The loader looks an end-marker type up among its unused loader slots
    // and calls a null function.
    const int type = static_cast<int>(as_int32(tag));
    if (type == DAT_END)
        return false;

    std::uint32_t packed_size, size;
    if (!read_be32(s, &packed_size) || !read_be32(s, &size))
        return false;
    const std::int64_t unpacked = as_int32(size);
    byte_span body{};
    std::vector<unsigned char> unpacked_bytes;
    if (unpacked >= 0) {
        if (packed_size != size || size > bytes_left(*s))
            return false;
        body = byte_span{s->data + s->pos, size, 0};
        s->pos += size;
    } else {
        const std::uint64_t want = static_cast<std::uint64_t>(-unpacked);
        if (want > MAX_DATAFILE_BYTES || packed_size > bytes_left(*s))
            return false;
        std::size_t used = 0;
        if (!unpack_lzss(byte_span{s->data + s->pos, packed_size, 0}, want, &unpacked_bytes,
                         &used) ||
            used != packed_size)
            return false;
        body = byte_span{unpacked_bytes.data(), unpacked_bytes.size(), 0};
        s->pos += packed_size;
    }
    *entry = DATAFILE_ENTRY{type, static_cast<long>(body.size), 0, 0, 0};
    return scan_body(type, body, depth, entry);
}

bool scan_objects(byte_span *s, int depth, DATAFILE_LAYOUT *layout)
{
    std::uint32_t count;
    if (!read_be32(s, &count) || count > MAX_OBJECTS ||
        std::uint64_t{count} * MIN_OBJECT_BYTES > bytes_left(*s))
        return false;
    if (layout)
        layout->count = static_cast<int>(count);
    for (std::uint32_t i = 0; i < count; i++) {
        DATAFILE_ENTRY entry{};
        if (!scan_object(s, depth, &entry))
            return false;
        if (layout && i < MAX_DATAFILE_ENTRIES)
            layout->entries[i] = entry;
    }
    return true;
}

bool is_8bit_bitmap(const DATAFILE &object)
{
    return object.type == DAT_BITMAP && object.dat &&
           bitmap_color_depth(static_cast<BITMAP *>(object.dat)) == 8;
}

bool is_8bit_bitmap_entry(const DATAFILE_ENTRY &entry)
{
    return entry.type == DAT_BITMAP && entry.bits == 8 && entry.w > 0 && entry.h > 0;
}

// The number of objects before the end marker, stopping at `limit`.
int count_objects(const DATAFILE *dat, int limit)
{
    int n = 0;
    while (n < limit && dat[n].type != DAT_END)
        n++;
    return n;
}

// Palette components run 0 to 63; the library's colour tables are indexed
// by them.
bool palette_ok(const DATAFILE &object)
{
    if (object.type != DAT_PALETTE || !object.dat || object.size != sizeof(PALETTE))
        return false;
    const RGB *pal = static_cast<const RGB *>(object.dat);
    for (int i = 0; i < PAL_SIZE; i++)
        if (pal[i].r > 63 || pal[i].g > 63 || pal[i].b > 63)
            return false;
    return true;
}

DATAFILE *load_checked(const char *filename, bool (*layout_ok)(const DATAFILE_LAYOUT *),
                       bool (*ok)(const DATAFILE *))
{
    DATAFILE_LAYOUT layout{};
    if (!scan_datafile_file(filename, &layout) || !layout_ok(&layout))
        return nullptr;
    DATAFILE *dat = load_datafile(filename);
    if (dat && !ok(dat)) {
        unload_datafile(dat);
        return nullptr;
    }
    return dat;
}

} // namespace

bool scan_datafile(const unsigned char *bytes, std::size_t size, DATAFILE_LAYOUT *layout)
{
    *layout = DATAFILE_LAYOUT{};
    if (!bytes || size > MAX_DATAFILE_BYTES)
        return false;
    byte_span file{bytes, size, 0};
    std::uint32_t magic;
    if (!read_be32(&file, &magic))
        return false;
    std::vector<unsigned char> unpacked;
    byte_span stream = file;
    if (magic == static_cast<std::uint32_t>(F_PACK_MAGIC)) {
        std::size_t used = 0;
        if (!unpack_lzss(file, 0, &unpacked, &used))
            return false;
        stream = byte_span{unpacked.data(), unpacked.size(), 0};
    } else if (magic != static_cast<std::uint32_t>(F_NOPACK_MAGIC)) {
        return false;
    }
    std::uint32_t datafile_magic;
    if (!read_be32(&stream, &datafile_magic) || as_int32(datafile_magic) != DAT_MAGIC)
        return false;
    // Nothing may follow the last object: the files the tools write end there,
    // and a damaged count would otherwise pass unseen.
    return scan_objects(&stream, 0, layout) && bytes_left(stream) == 0;
}

bool scan_datafile_file(const char *filename, DATAFILE_LAYOUT *layout)
{
    *layout = DATAFILE_LAYOUT{};
    // A directory or a device in the file's place would have the loader read
    // something that is not a file.
    struct stat info;
    if (stat(filename, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        static_cast<std::uint64_t>(info.st_size) > MAX_DATAFILE_BYTES)
        return false;
    std::FILE *file = std::fopen(filename, "rb");
    if (!file)
        return false;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(info.st_size) + 1);
    const std::size_t size = std::fread(bytes.data(), 1, bytes.size(), file);
    const bool read_error = std::ferror(file) != 0;
    std::fclose(file);
    // One byte more than stat promised means the file grew under us.
    if (read_error || size != static_cast<std::size_t>(info.st_size))
        return false;
    return scan_datafile(bytes.data(), size, layout);
}

bool game_layout_ok(const DATAFILE_LAYOUT *layout)
{
    const auto &e = layout->entries;
    return layout->count >= 4 && is_8bit_bitmap_entry(e[DATA_BACKGROUND]) &&
           e[DATA_FONT].type == DAT_FONT && is_8bit_bitmap_entry(e[DATA_TITLE]) &&
           e[DATA_PALETTE].type == DAT_PALETTE && e[DATA_PALETTE].size == sizeof(PALETTE);
}

bool character_layout_ok(const DATAFILE_LAYOUT *layout)
{
    if (layout->count < NUM_ANIMS)
        return false;
    for (int i = 0; i < NUM_ANIMS; i++) {
        const DATAFILE_ENTRY &strip = layout->entries[i];
        if (!is_8bit_bitmap_entry(strip) || strip.h != FRAME_SIZE ||
            strip.w < FRAME_SIZE * anim_frames[i])
            return false;
    }
    return true;
}

bool game_datafile_ok(const DATAFILE *dat)
{
    if (count_objects(dat, 4) != 4 || !is_8bit_bitmap(dat[DATA_BACKGROUND]) ||
        dat[DATA_FONT].type != DAT_FONT || !dat[DATA_FONT].dat ||
        !is_8bit_bitmap(dat[DATA_TITLE]) || !palette_ok(dat[DATA_PALETTE]))
        return false;
    // The background is stretched over the screen, so it needs a size.
    const BITMAP *background = static_cast<const BITMAP *>(dat[DATA_BACKGROUND].dat);
    return background->w > 0 && background->h > 0;
}

bool character_datafile_ok(const DATAFILE *dat)
{
    if (count_objects(dat, NUM_ANIMS) != NUM_ANIMS)
        return false;
    for (int i = 0; i < NUM_ANIMS; i++) {
        if (!is_8bit_bitmap(dat[i]))
            return false;
        const BITMAP *strip = static_cast<const BITMAP *>(dat[i].dat);
        if (strip->h != FRAME_SIZE || strip->w < FRAME_SIZE * anim_frames[i])
            return false;
    }
    return true;
}

DATAFILE *load_game_datafile(const char *filename)
{
    return load_checked(filename, game_layout_ok, game_datafile_ok);
}

DATAFILE *load_character_datafile(const char *filename)
{
    return load_checked(filename, character_layout_ok, character_datafile_ok);
}
