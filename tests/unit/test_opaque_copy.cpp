// The masked row copies behind the quick frame, checked against a byte at a
// time: both the kernels a build uses and the portable ones that stand in
// where SSE2 is missing, at every length around their block sizes and at
// every alignment, forwards and mirrored.
#include "opaque_copy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Copy = void (*)(unsigned char *, const unsigned char *, int);

struct Kernel {
    const char *name;
    Copy forwards;
    Copy mirrored;
};

const Kernel kernels[] = {
    {"built", copy_opaque_bytes, copy_opaque_bytes_mirrored},
    {"portable", copy_opaque_bytes_portable, copy_opaque_bytes_mirrored_portable},
};

// Source bytes with runs of see-through 0 of every length, and bytes with
// the top bit set, which a careless word trick takes for 0 or not-0 wrongly.
std::vector<unsigned char> make_source(int n, unsigned seed)
{
    std::vector<unsigned char> s(n);
    std::uint32_t x = seed * 2654435761u + 1;
    for (int i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        const unsigned r = (x >> 16) & 0xff;
        s[i] = (r % 3 == 0) ? 0 : static_cast<unsigned char>(r | ((r & 1) << 7));
    }
    return s;
}

TEST(OpaqueCopy, EveryKernelMatchesAByteAtATimeCopy)
{
    for (const Kernel &k : kernels) {
        for (int n = 0; n <= 70; n++) {
            for (int offset = 0; offset < 16; offset++) {
                const std::vector<unsigned char> src = make_source(n + 16, n * 31 + offset);
                const unsigned char *s = src.data() + offset % 8;
                std::vector<unsigned char> under(n + 32, 0x5a);
                for (std::size_t i = 0; i < under.size(); i++)
                    under[i] = static_cast<unsigned char>(0x40 + i);

                std::vector<unsigned char> want = under, got = under;
                for (int i = 0; i < n; i++)
                    if (s[i])
                        want[offset + i] = s[i];
                k.forwards(got.data() + offset, s, n);
                ASSERT_EQ(got, want) << k.name << " forwards, length " << n << ", at " << offset;

                want = under;
                got = under;
                for (int i = 0; i < n; i++)
                    if (s[n - 1 - i])
                        want[offset + i] = s[n - 1 - i];
                k.mirrored(got.data() + offset, s + n, n);
                ASSERT_EQ(got, want) << k.name << " mirrored, length " << n << ", at " << offset;
            }
        }
    }
}

TEST(OpaqueCopy, RowSpansBoundWhatIsNotSeeThrough)
{
    struct Case {
        std::vector<unsigned char> row;
        int begin, end;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, 4, 4},       // empty row: nothing between begin and end
        {{7, 0, 0, 0}, 0, 1},       // first pixel only
        {{0, 0, 0, 9}, 3, 4},       // last pixel only
        {{0, 5, 0, 6, 0}, 1, 4},    // holes inside count
        {{1, 2, 3}, 0, 3},          // full
    };
    for (const Case &c : cases) {
        std::vector<unsigned char> row = c.row;
        unsigned char *rows[] = {row.data()};
        std::int16_t spans[2];
        measure_rows(rows, static_cast<int>(row.size()), 1, spans);
        EXPECT_EQ(spans[0], c.begin);
        EXPECT_EQ(spans[1], c.end);
    }
}

} // namespace
