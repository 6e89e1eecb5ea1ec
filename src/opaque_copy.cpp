// opaque_copy.cpp - see opaque_copy.h.
#include "opaque_copy.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// 0xff in every byte of v that is not 0, 0 elsewhere.
std::uint64_t opaque_bytes(std::uint64_t v)
{
    constexpr std::uint64_t low7 = 0x7f7f7f7f7f7f7f7fULL;
    // Adding 0x7f to a byte's low seven bits carries into bit 7 when one of them is set, and
    // reaches at most 0xfe, so nothing spills into the next byte. The OR with v catches 0x80,
    // whose low bits are all 0: 0x7f | 0x80 has bit 7 set.
    const std::uint64_t top = (((v & low7) + low7) | v) & ~low7;
    // Each byte now holds 1 or 0, so the product is 0xff or 0 with no carry between bytes.
    return (top >> 7) * 0xff;
}

// p[7] lands in the lowest byte, which store_word writes first, so the eight bytes come out
// mirrored.
std::uint64_t load_word_reversed(const unsigned char *p)
{
    std::uint64_t v = 0;
    for (int i = 0; i < 8; i++)
        v |= std::uint64_t{p[7 - i]} << (8 * i);
    return v;
}

std::uint64_t load_word(const unsigned char *p)
{
    std::uint64_t v = 0;
    for (int i = 0; i < 8; i++)
        v |= std::uint64_t{p[i]} << (8 * i);
    return v;
}

void store_word(unsigned char *d, std::uint64_t v)
{
    for (int i = 0; i < 8; i++)
        d[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The masked copy of eight bytes, assembled in memory order whatever the
// processor's byte order.
void put_opaque_bytes8(unsigned char *d, std::uint64_t v)
{
    // A wholly see-through word leaves d neither read nor written.
    if (v == 0)
        return;
    const std::uint64_t m = opaque_bytes(v);
    // v needs no mask of its own: its see-through bytes are already 0.
    store_word(d, (load_word(d) & ~m) | v);
}

#if defined(__SSE2__)

// Bytes 15..0 of v as bytes 0..15.
__m128i reverse_bytes(__m128i v)
{
    // Reverses the four 32-bit lanes, then the 16-bit halves in each, then the bytes in each half:
    // the lowest lane goes from 12 13 14 15 to 14 15 12 13 to 15 14 13 12.
    v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
    v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
    v = _mm_shufflehi_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

// Branch-free: the edges of a figure come too often for branches on
// whether a block is see-through to pay.
void put_opaque_block(unsigned char *d, __m128i v)
{
    // 0xff where the source is 0, which keeps the byte under it; the unaligned load and store let
    // d start at any column.
    const __m128i clear = _mm_cmpeq_epi8(v, _mm_setzero_si128());
    const __m128i under = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_or_si128(_mm_and_si128(clear, under), v));
}

__m128i load_block(const unsigned char *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

#endif

} // namespace

void copy_opaque_bytes_portable(unsigned char *d, const unsigned char *s, int n)
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
        put_opaque_bytes8(d + i, load_word(s + i));
    // The last n % 8 bytes go singly, so nothing beyond n is read or written.
    for (; i < n; i++)
        if (s[i])
            d[i] = s[i];
}

void copy_opaque_bytes_mirrored_portable(unsigned char *d, const unsigned char *end, int n)
{
    int i = 0;
    // d[i] pairs with end[-1 - i], so the word for d + i starts at end - i - 8.
    for (; i + 8 <= n; i += 8)
        put_opaque_bytes8(d + i, load_word_reversed(end - i - 8));
    for (; i < n; i++)
        if (end[-1 - i])
            d[i] = end[-1 - i];
}

#if defined(__SSE2__)

// A row's last block may overlap the one before it: copying a byte twice
// from the same source changes nothing.
void copy_opaque_bytes(unsigned char *d, const unsigned char *s, int n)
{
    // The closing block starts at d + n - 16, which for a shorter row would lie before d.
    if (n < 16) {
        copy_opaque_bytes_portable(d, s, n);
        return;
    }
    for (int i = 0; i + 16 <= n; i += 16)
        put_opaque_block(d + i, load_block(s + i));
    // With n = 20 the loop copies bytes 0 to 15 and this block 4 to 19.
    if (n % 16)
        put_opaque_block(d + n - 16, load_block(s + n - 16));
}

void copy_opaque_bytes_mirrored(unsigned char *d, const unsigned char *end, int n)
{
    if (n < 16) {
        copy_opaque_bytes_mirrored_portable(d, end, n);
        return;
    }
    for (int i = 0; i + 16 <= n; i += 16)
        put_opaque_block(d + i, reverse_bytes(load_block(end - i - 16)));
    // The leftmost 16 source bytes, reversed, fill the last 16 of d: d[n - 1] comes from end[-n].
    if (n % 16)
        put_opaque_block(d + n - 16, reverse_bytes(load_block(end - n)));
}

#else

void copy_opaque_bytes(unsigned char *d, const unsigned char *s, int n)
{
    copy_opaque_bytes_portable(d, s, n);
}

void copy_opaque_bytes_mirrored(unsigned char *d, const unsigned char *end, int n)
{
    copy_opaque_bytes_mirrored_portable(d, end, n);
}

#endif

void measure_rows(unsigned char *const *rows, int w, int h, std::int16_t *spans)
{
    for (int y = 0; y < h; y++) {
        const unsigned char *row = rows[y];
        int begin = 0;
        int end = w;
        while (begin < w && !row[begin])
            begin++;
        // An empty row has begin at w already, so this loop does not run and the span is w, w.
        while (end > begin && !row[end - 1])
            end--;
        // Columns are kept in 16 bits, so w may be at most 32767.
        spans[2 * y] = static_cast<std::int16_t>(begin);
        spans[2 * y + 1] = static_cast<std::int16_t>(begin < end ? end : begin);
    }
}

void draw_opaque(BITMAP *bmp, unsigned char *const *rows, const std::int16_t *spans, int w, int h,
                 int x, int y, int mirrored)
{
    // The clip's left and top edges are inside it, its right and bottom edges outside.
    const int x0 = x > bmp->cl ? x : bmp->cl;
    const int x1 = x + w < bmp->cr ? x + w : bmp->cr;
    const int y0 = y > bmp->ct ? y : bmp->ct;
    const int y1 = y + h < bmp->cb ? y + h : bmp->cb;
    if (x0 >= x1 || y0 >= y1)
        return;
    for (int dy = y0; dy < y1; dy++) {
        int from = x0;
        int to = x1;
        if (spans) {
            const int begin = spans[2 * (dy - y)];
            const int end = spans[2 * (dy - y) + 1];
            // Mirroring puts column c at x + w - 1 - c, so the span's ends swap: with x = 100, w =
            // 10 and span [2, 5), pixels 105 to 107 are drawn.
            const int left = mirrored ? x + w - end : x + begin;
            const int right = mirrored ? x + w - begin : x + end;
            from = left > from ? left : from;
            to = right < to ? right : to;
            // An empty span has left == right, so its row is skipped here too.
            if (from >= to)
                continue;
        }
        // Source offsets count from x, not from the clipped edge. Mirrored, from = 105 in the
        // example above gives end = row + 5, and row[4] is read first.
        const unsigned char *row = rows[dy - y];
        unsigned char *d = bmp->line[dy] + from;
        if (mirrored)
            copy_opaque_bytes_mirrored(d, row + w - (from - x), to - from);
        else
            copy_opaque_bytes(d, row + (from - x), to - from);
    }
}
