// lzss.h - the library's LZSS unpacking, as its packfile reader does it,
// with every size held to the bytes that are really there: a datafile packed
// whole and each packed object in one are unpacked here before they are
// checked.
#ifndef LZSS_H
#define LZSS_H

#include <cstddef>
#include <vector>

// The most `packed` bytes can unpack to: a flag byte and its eight two-byte
// matches, 17 bytes, give at most eight matches of 18 bytes.
std::size_t max_unpacked_size(std::size_t packed);

// Unpacks `size` bytes at `packed` into `out` as the library does: with
// `want` 0 to the end of the input (a packed file, read lazily to wherever
// its reader stops) and to no more than `limit` bytes, else until exactly
// `want` bytes came out (a packed object), `used` telling how much input
// that took. False when the input cannot give what is asked, or when a match
// copies from the part of the ring the library leaves as malloc gave it.
[[nodiscard]] bool unpack_lzss(const unsigned char *packed, std::size_t size, std::size_t want,
                               std::size_t limit, std::vector<unsigned char> *out,
                               std::size_t *used);

#endif
