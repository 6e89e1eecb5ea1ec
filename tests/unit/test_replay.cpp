// test_replay.cpp - a replay's bytes: what is written reads back as it was,
// compactly, and bytes from anyone that are not a replay of this game's
// rounds are refused with their reason, never read past their end.
#include "online/replay.h"
#include "round.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Ticks of keys like a player's: holds of a few to many ticks.
std::unique_ptr<REPLAY> make_replay(int ticks)
{
    auto replay = std::make_unique<REPLAY>();
    start_replay(replay.get(), 0, 2, 3);
    for (int t = 0; t < ticks; t++) {
        const int a = (t / 13) % 4 == 0 ? HELD_RIGHT | HELD_PUNCH1 : (t / 13) % 4 == 1 ? HELD_LEFT : 0;
        const int b = (t / 29) % 3 == 0 ? HELD_BLOCK : HELD_UP * ((t / 29) % 3 - 1);
        EXPECT_EQ(add_replay_tick(replay.get(),
                                  INPUT_RECORD{{static_cast<std::uint16_t>(a),
                                                static_cast<std::uint16_t>(b)}},
                                  0x1000u + static_cast<std::uint64_t>(t)),
                  1);
    }
    close_replay(replay.get(), 0xfeedu, 0xabcdef0123456789ULL);
    return replay;
}

std::vector<unsigned char> bytes_of(const REPLAY &replay)
{
    std::vector<unsigned char> bytes(MAX_REPLAY_BYTES);
    bytes.resize(static_cast<std::size_t>(write_replay(replay, bytes.data())));
    return bytes;
}

REPLAY_ERROR read(const std::vector<unsigned char> &bytes)
{
    auto replay = std::make_unique<REPLAY>();
    return read_replay(bytes.data(), static_cast<int>(bytes.size()), replay.get());
}

TEST(Replay, ReadsBackEveryRecordAndChecksumItWrote)
{
    const auto written = make_replay(2990);
    const std::vector<unsigned char> bytes = bytes_of(*written);
    auto read_back = std::make_unique<REPLAY>();
    ASSERT_EQ(read_replay(bytes.data(), static_cast<int>(bytes.size()), read_back.get()), REPLAY_OK);
    EXPECT_EQ(read_back->round_version, ROUND_VERSION);
    EXPECT_EQ(read_back->input_delay, 2);
    EXPECT_EQ(read_back->round_number, 3);
    ASSERT_EQ(read_back->ticks, 2990);
    for (int t = 0; t < 2990; t++)
        ASSERT_EQ(read_back->records[t], written->records[t]) << t;
    EXPECT_EQ(read_back->trace, 0xabcdef0123456789ULL);
    // Every 60th tick and the last, each with its own checksum.
    ASSERT_EQ(read_back->checksum_count, 2990 / 60 + 1);
    std::uint64_t checksum = 0;
    ASSERT_TRUE(find_replay_checksum(*read_back, 59, &checksum));
    EXPECT_EQ(checksum, 0x1000u + 59);
    ASSERT_TRUE(find_replay_checksum(*read_back, 2989, &checksum));
    EXPECT_EQ(checksum, 0xfeedu) << "the last tick's, as the round closed";
    EXPECT_FALSE(find_replay_checksum(*read_back, 60, &checksum));
    // Runs of unchanged ticks: a record a change, not a record a tick.
    EXPECT_LT(bytes.size(), 2990u);
}

TEST(Replay, HoldsNoMoreTicksThanARoundLasts)
{
    const auto full = make_replay(MAX_REPLAY_TICKS);
    EXPECT_EQ(add_replay_tick(full.get(), INPUT_RECORD{}, 0), 0);
    EXPECT_EQ(read(bytes_of(*full)), REPLAY_OK);
}

TEST(Replay, RefusesBytesThatAreNotOneOfThisGamesReplays)
{
    const std::vector<unsigned char> good = bytes_of(*make_replay(200));
    ASSERT_EQ(read(good), REPLAY_OK);
    // Offsets in the layout: format 4, round version 5, mode 7, input delay
    // 8, round number 9, ticks 11, runs 13, the first run 15.
    using EDIT = std::function<void(std::vector<unsigned char> &)>;
    const auto set16 = [](int at, int value) {
        return EDIT([at, value](std::vector<unsigned char> &b) {
            b[static_cast<std::size_t>(at)] = static_cast<unsigned char>(value & 0xff);
            b[static_cast<std::size_t>(at) + 1] = static_cast<unsigned char>(value >> 8);
        });
    };
    const struct {
        const char *what;
        EDIT edit;
        REPLAY_ERROR error;
    } cases[] = {
        {"nothing", [](auto &b) { b.clear(); }, REPLAY_NOT_A_REPLAY},
        {"another magic", [](auto &b) { b[0] = 'X'; }, REPLAY_NOT_A_REPLAY},
        {"another format", [](auto &b) { b[4] = REPLAY_FORMAT + 1; }, REPLAY_FORMAT_VERSION},
        {"another round version", set16(5, ROUND_VERSION + 1), REPLAY_ROUND_VERSION},
        {"a byte past its end", [](auto &b) { b.push_back(0); }, REPLAY_TOO_LONG},
        {"another mode", [](auto &b) { b[7] = 1; }, REPLAY_MALFORMED},
        {"an input delay past 10", [](auto &b) { b[8] = 11; }, REPLAY_MALFORMED},
        {"round 0", set16(9, 0), REPLAY_MALFORMED},
        {"more ticks than a round", set16(11, MAX_REPLAY_TICKS + 1), REPLAY_TOO_MANY_TICKS},
        {"more runs than a round", set16(13, 0xffff), REPLAY_TOO_MANY_TICKS},
        {"no tick", set16(11, 0), REPLAY_MALFORMED},
        {"runs short of the ticks", set16(11, 201), REPLAY_MALFORMED},
        {"runs past the ticks", set16(11, 199), REPLAY_MALFORMED},
        {"a run of no tick", set16(15, 0), REPLAY_MALFORMED},
        {"a tenth key", set16(17, 1 << 9), REPLAY_MALFORMED},
        {"a run as the one before", [](auto &b) { b[23] = b[17]; b[24] = b[18];
                                                  b[25] = b[19]; b[26] = b[20]; },
         REPLAY_MALFORMED},
    };
    for (const auto &c : cases) {
        std::vector<unsigned char> bytes = good;
        c.edit(bytes);
        EXPECT_EQ(read(bytes), c.error) << c.what;
        EXPECT_STRNE(replay_error_texts[c.error], "") << c.what;
    }
    // The checksums: a tick past the last, and ticks out of order.
    const std::size_t sums = good.size() - 8 - 10 * 4 - 1; // the count
    std::vector<unsigned char> bytes = good;
    bytes[sums + 1 + 30] = 0xff;
    bytes[sums + 1 + 31] = 0x7f;
    EXPECT_EQ(read(bytes), REPLAY_MALFORMED) << "a checksum's tick past the round";
    bytes = good;
    bytes[sums + 1 + 10] = 0;
    bytes[sums + 1 + 11] = 0;
    EXPECT_EQ(read(bytes), REPLAY_MALFORMED) << "checksums' ticks out of order";
    // Cut anywhere, it is refused, never read past its end.
    for (std::size_t size = 5; size < good.size(); size++) {
        const std::vector<unsigned char> cut(good.begin(), good.begin() + static_cast<long>(size));
        EXPECT_EQ(read(cut), REPLAY_TRUNCATED) << size;
    }
}

} // namespace
