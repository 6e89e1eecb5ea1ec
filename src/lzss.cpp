// lzss.cpp - see lzss.h.
#include "lzss.h"

#include <algorithm>
#include <array>

namespace {

// The library's LZSS: a 4 KB ring, matches of 3 to 18 bytes. Its unpacker
// zeroes the ring but for the last 18 bytes, left as malloc gave them until
// the output first reaches them: a stream that copies from them would load
// differently from run to run.
constexpr unsigned RING_SIZE = 4096;
constexpr unsigned MAX_MATCH = 18;
constexpr unsigned MIN_MATCH = 3;
constexpr unsigned RING_START = RING_SIZE - MAX_MATCH;

} // namespace

std::size_t max_unpacked_size(std::size_t packed)
{
    return (packed / 17 + 1) * 8 * MAX_MATCH;
}

bool unpack_lzss(const unsigned char *packed, std::size_t size, std::size_t want,
                 std::size_t limit, std::vector<unsigned char> *out, std::size_t *used)
{
    // A size the input could never fill is refused before any room is made
    // for it: a few bytes may not claim megabytes.
    if (want > max_unpacked_size(size))
        return false;
    std::array<unsigned char, RING_SIZE> ring{};
    unsigned r = RING_START;
    unsigned flags = 0;
    if (want)
        limit = want;
    out->resize(want ? want : std::min(limit, max_unpacked_size(size)));
    std::size_t n = 0;
    std::size_t pos = 0;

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
            if (pos == size)
                break;
            flags = packed[pos++] | 0xFF00u;
        }
        if (flags & 1) {
            if (pos == size)
                break;
            if (!put(packed[pos++]))
                return false;
            continue;
        }
        if (size - pos < 2) {
            pos = size;
            break;
        }
        const unsigned lo = packed[pos];
        const unsigned hi = packed[pos + 1];
        pos += 2;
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
    *used = pos;
    return true;
}
