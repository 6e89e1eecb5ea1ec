// replay.cpp - see replay.h.
#include "online/replay.h"

#include "match.h"
#include "round.h"

// Records a round as the keys held on each tick, with checksums at intervals, and stores it as a
// compact run of bytes. A recording goes through start_replay(), add_replay_tick() once per tick,
// then close_replay(), and only then write_replay(). read_replay() takes the bytes back in the
// same order and checks each count before using it as a bound. The texts here are indexed by
// REPLAY_ERROR, so the two must keep the same order.
const std::array<const char *, NUM_REPLAY_ERRORS> replay_error_texts = {
    "",
    "This is not a ZORVANTS replay.",
    "This replay was written by another version of the game, in a form this one cannot read.",
    "This replay was made by a version of the game whose rounds play differently: this one "
    "cannot show it.",
    "This replay is damaged: it ends too soon.",
    "This replay is damaged: it has bytes past its end.",
    "This replay is damaged: it holds more ticks than a round lasts.",
    "This replay is damaged: its records do not add up.",
    "This replay is damaged: it unpacks to more than a round can hold.",
    "This replay is damaged: it cannot be unpacked.",
};

namespace {

constexpr int MAX_INPUT_DELAY = 10;

struct WRITER {
    unsigned char *at;

    void u8(int v) { *at++ = static_cast<unsigned char>(v); }
    void u16(unsigned v)
    {
        u8(v & 0xff);
        u8((v >> 8) & 0xff);
    }
    void u64(std::uint64_t v)
    {
        for (int i = 0; i < 8; i++)
            u8(static_cast<int>((v >> (8 * i)) & 0xff));
    }
};

// Reads within `end` only; past it every read gives 0 and `short_by` says
// so.
struct READER {
    const unsigned char *at;
    const unsigned char *end;
    bool short_by = false;

    bool take(int n)
    {
        // A number is read whole or not at all: with one byte left, u16() gives 0 and leaves `at`
        // where it was. Once set, `short_by` makes later reads fail too, so a caller may read
        // several fields and test it once.
        if (short_by || end - at < n) {
            short_by = true;
            return false;
        }
        return true;
    }
    int u8()
    {
        if (!take(1))
            return 0;
        return *at++;
    }
    int u16()
    {
        if (!take(2))
            return 0;
        const int v = at[0] | (at[1] << 8);
        at += 2;
        return v;
    }
    std::uint64_t u64()
    {
        if (!take(8))
            return 0;
        std::uint64_t v = 0;
        for (int i = 0; i < 8; i++)
            v |= static_cast<std::uint64_t>(at[i]) << (8 * i);
        at += 8;
        return v;
    }
};

// The runs of unchanged ticks: each its length and the record it holds.
int count_runs(const REPLAY &replay)
{
    int runs = 0;
    // The test for tick 0 comes first and keeps records[t - 1] inside the array. Records A A B
    // count as two runs.
    for (int t = 0; t < replay.ticks; t++)
        runs += t == 0 || replay.records[t] != replay.records[t - 1];
    return runs;
}

bool is_record(int held)
{
    return (held & ~HELD_EVERY_KEY) == 0;
}

} // namespace

// Old records and checksums are not cleared; the two counts at 0 are what make them void.
void start_replay(REPLAY *replay, int mode, int input_delay, int round_number)
{
    replay->round_version = ROUND_VERSION;
    replay->mode = mode;
    replay->input_delay = input_delay;
    replay->round_number = round_number;
    replay->ticks = 0;
    replay->checksum_count = 0;
    replay->trace = 0;
}

int add_replay_tick(REPLAY *replay, INPUT_RECORD record, std::uint64_t checksum)
{
    // A full replay drops the tick and returns 0, leaving what it already holds unchanged.
    if (replay->ticks >= MAX_REPLAY_TICKS)
        return 0;
    const int tick = replay->ticks++;
    replay->records[tick] = record;
    // Keeps the checksum of the last tick in each block of REPLAY_CHECKSUM_EVERY, so the first one
    // kept belongs to tick REPLAY_CHECKSUM_EVERY - 1, not to tick 0.
    if (tick % REPLAY_CHECKSUM_EVERY == REPLAY_CHECKSUM_EVERY - 1)
        replay->checksums[replay->checksum_count++] = {tick, checksum};
    return 1;
}

// Makes sure the final tick has a checksum, wherever the round stopped. A replay without ticks
// gets only its trace.
void close_replay(REPLAY *replay, std::uint64_t last_checksum, std::uint64_t trace)
{
    replay->trace = trace;
    const int last = replay->ticks - 1;
    if (last < 0)
        return;
    const int kept = replay->checksum_count;
    // The last tick may have closed a block and been stored already. A second entry for it would
    // break the rising order that read_replay() demands.
    if (kept > 0 && replay->checksums[kept - 1].tick == last)
        return;
    replay->checksums[replay->checksum_count++] = {last, last_checksum};
}

// Checks no bounds, so `bytes` must have room for the whole replay. Returns the number of bytes
// written.
int write_replay(const REPLAY &replay, unsigned char *bytes)
{
    WRITER w = {bytes};
    for (unsigned char c : REPLAY_MAGIC)
        w.u8(c);
    w.u8(REPLAY_FORMAT);
    w.u16(static_cast<unsigned>(replay.round_version));
    w.u8(replay.mode);
    w.u8(replay.input_delay);
    w.u16(static_cast<unsigned>(replay.round_number));
    w.u16(static_cast<unsigned>(replay.ticks));
    w.u16(static_cast<unsigned>(count_runs(replay)));
    // Each pass writes one run in six bytes: its length and the keys of both sides. Records A A A
    // B B become lengths 3 and 2, twelve bytes in all. The split must agree with count_runs(),
    // whose result has already been written.
    for (int t = 0; t < replay.ticks;) {
        int end = t + 1;
        while (end < replay.ticks && replay.records[end] == replay.records[t])
            end++;
        w.u16(static_cast<unsigned>(end - t));
        w.u16(replay.records[t].held[0]);
        w.u16(replay.records[t].held[1]);
        t = end;
    }
    w.u8(replay.checksum_count);
    for (int i = 0; i < replay.checksum_count; i++) {
        w.u16(static_cast<unsigned>(replay.checksums[i].tick));
        w.u64(replay.checksums[i].checksum);
    }
    w.u64(replay.trace);
    return static_cast<int>(w.at - bytes);
}

// Fills `replay` as it goes, so after any result but REPLAY_OK it may be half written and must not
// be used.
REPLAY_ERROR read_replay(const unsigned char *bytes, int size, REPLAY *replay)
{
    if (!bytes || size < 0)
        return REPLAY_TRUNCATED;
    READER r = {bytes, bytes + size};
    for (unsigned char c : REPLAY_MAGIC)
        if (r.u8() != c)
            return REPLAY_NOT_A_REPLAY;
    // A missing byte reads as 0 and looks like another format; `short_by` tells the two apart.
    if (r.u8() != REPLAY_FORMAT)
        return r.short_by ? REPLAY_TRUNCATED : REPLAY_FORMAT_VERSION;
    replay->round_version = r.u16();
    if (r.short_by)
        return REPLAY_TRUNCATED;
    if (replay->round_version != ROUND_VERSION)
        return REPLAY_ROUND_VERSION;
    replay->mode = r.u8();
    replay->input_delay = r.u8();
    replay->round_number = r.u16();
    replay->ticks = r.u16();
    const int runs = r.u16();
    if (r.short_by)
        return REPLAY_TRUNCATED;
    if (replay->mode != MODE_TWO_PLAYERS || replay->input_delay > MAX_INPUT_DELAY ||
        replay->round_number < 1)
        return REPLAY_MALFORMED;
    // `ticks` bounds every later write into `records`, so it is held to the array's size here.
    if (replay->ticks > MAX_REPLAY_TICKS || runs > MAX_REPLAY_TICKS)
        return REPLAY_TOO_MANY_TICKS;
    // A run covers at least one tick, so there can never be more runs than ticks.
    if (replay->ticks < 1 || runs < 1 || runs > replay->ticks)
        return REPLAY_MALFORMED;
    int tick = 0;
    for (int i = 0; i < runs; i++) {
        const int length = r.u16();
        const int first = r.u16();
        const int second = r.u16();
        if (r.short_by)
            return REPLAY_TRUNCATED;
        // Compared with the ticks still open, which keeps the copy below in bounds: with 10 ticks
        // and 7 filled, a length of 4 is refused because only 3 remain.
        if (length < 1 || length > replay->ticks - tick || !is_record(first) || !is_record(second))
            return REPLAY_MALFORMED;
        const INPUT_RECORD record = {{static_cast<std::uint16_t>(first),
                                      static_cast<std::uint16_t>(second)}};
        // Two runs of one record are one run: a replay has one way to be
        // written.
        if (tick > 0 && record == replay->records[tick - 1])
            return REPLAY_MALFORMED;
        for (int n = 0; n < length; n++)
            replay->records[tick++] = record;
    }
    // No run can overshoot, so a difference here means the runs ended before every tick had its
    // record.
    if (tick != replay->ticks)
        return REPLAY_MALFORMED;
    replay->checksum_count = r.u8();
    if (r.short_by)
        return REPLAY_TRUNCATED;
    if (replay->checksum_count > MAX_REPLAY_CHECKSUMS)
        return REPLAY_MALFORMED;
    for (int i = 0; i < replay->checksum_count; i++) {
        const int at = r.u16();
        const std::uint64_t checksum = r.u64();
        if (r.short_by)
            return REPLAY_TRUNCATED;
        // Ticks must lie within the round and rise strictly, so no tick has two checksums and
        // find_replay_checksum() has one answer at most.
        if (at >= replay->ticks || (i > 0 && at <= replay->checksums[i - 1].tick))
            return REPLAY_MALFORMED;
        replay->checksums[i] = {at, checksum};
    }
    replay->trace = r.u64();
    if (r.short_by)
        return REPLAY_TRUNCATED;
    if (r.at != r.end)
        return REPLAY_TOO_LONG;
    return REPLAY_OK;
}

// Most ticks may have no checksum of their own; for those it returns 0 and leaves `*checksum` as
// it was.
int find_replay_checksum(const REPLAY &replay, int tick, std::uint64_t *checksum)
{
    for (int i = 0; i < replay.checksum_count; i++)
        if (replay.checksums[i].tick == tick) {
            *checksum = replay.checksums[i].checksum;
            return 1;
        }
    return 0;
}
