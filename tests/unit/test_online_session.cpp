// test_online_session.cpp - the rollback session between two machines, on a
// small game of its own whose every tick folds both records into a number:
// the same ticks on both sides whatever the delays, the input delay, a
// wrong guess run again from its tick, the stall beyond eight guessed
// ticks, time sync, every way a session ends, and packets that are hostile,
// repeated or late. The real round over simulated links is in
// test_online_link.cpp.
#include "online/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <vector>

namespace {

constexpr std::int64_t FRAME_MS = 16;

// A game whose state is a number that every tick mixes both records into;
// it is over after `length` ticks. It notes each tick it runs, and whether
// it was heard.
struct TOY_STATE {
    std::uint64_t value;
    int ticks;
};

struct TOY {
    TOY_STATE live{0x1234, 0};
    std::array<TOY_STATE, SESSION_STATE_SLOTS> slots{};
    int length = 600;
    // From this tick on the game runs differently on this machine.
    int parts_at = -1;
    std::vector<int> heard;      // ticks run as the newest, in order
    std::vector<INPUT_RECORD> records; // the records each tick was last run with
    std::vector<std::uint64_t> confirmed; // checksums of the settled ticks
};

TOY *toy_of(void *context)
{
    return static_cast<TOY *>(context);
}

std::uint64_t mix(std::uint64_t value, std::uint64_t word)
{
    value = (value ^ word) * 0x9e3779b97f4a7c15ULL;
    return value ^ (value >> 29);
}

ONLINE_GAME toy_game(TOY *toy)
{
    ONLINE_GAME game;
    game.context = toy;
    game.save = [](void *c, int slot) { toy_of(c)->slots[slot] = toy_of(c)->live; };
    game.load = [](void *c, int slot) { toy_of(c)->live = toy_of(c)->slots[slot]; };
    game.run_tick = [](void *c, INPUT_RECORD record, int audible) {
        TOY *t = toy_of(c);
        const int tick = t->live.ticks;
        t->live.value = mix(t->live.value, record.held[0] | record.held[1] << 16);
        if (t->parts_at >= 0 && tick >= t->parts_at)
            t->live.value = mix(t->live.value, 7);
        t->live.ticks++;
        if (audible)
            t->heard.push_back(tick);
        if (static_cast<int>(t->records.size()) <= tick)
            t->records.resize(tick + 1);
        t->records[tick] = record;
    };
    game.is_over = [](void *c) { return toy_of(c)->live.ticks >= toy_of(c)->length ? 1 : 0; };
    game.confirm = [](void *c, int tick, int slot) {
        TOY *t = toy_of(c);
        EXPECT_EQ(tick, static_cast<int>(t->confirmed.size())) << "ticks are settled in order";
        const std::uint64_t sum = mix(t->slots[slot].value, static_cast<std::uint64_t>(tick));
        t->confirmed.push_back(sum);
        return sum;
    };
    return game;
}

// What a player holds at each frame: keys that change every few frames.
int keys_at(int side, int frame)
{
    return ((frame / (7 + 4 * side)) * (side ? 37 : 11) + side) & HELD_EVERY_KEY;
}

struct IN_FLIGHT {
    std::int64_t arrives;
    std::vector<unsigned char> bytes;
};

// Two sessions and the link between them, frame by frame. Each way delays
// packets by a number of frames, and may lose, repeat or reorder them.
struct PAIR {
    std::array<TOY, 2> toys;
    std::array<ONLINE_SESSION, 2> sessions;
    std::array<std::deque<IN_FLIGHT>, 2> inbox; // to each side
    std::array<int, 2> delay_frames{0, 0};      // from each side
    std::array<bool, 2> silent{false, false};   // a side that neither sends nor runs
    bool repeat_every_packet = false;
    bool swap_pairs = false;  // every two packets arrive the wrong way round
    int lose_every = 0;       // every nth packet is lost
    std::array<int, 2> frames{0, 0};  // each side's, from its start
    std::array<int, 2> starts{0, 0};  // when each side starts, in frames of the pair's clock
    std::array<int, 2> sent{0, 0}; // by each side
    int input_delay = DEFAULT_INPUT_DELAY;
    // A side that changes its keys packets before they leave (a cheat).
    std::array<void (*)(PACKET *p, int frame), 2> tamper{nullptr, nullptr};
    // The deepest the other side's records lagged each side's tick.
    std::array<int, 2> deepest_lead{0, 0};

    void start()
    {
        for (int side = 0; side < 2; side++)
            start_session(&sessions[side], toy_game(&toys[side]), side, input_delay, now(side));
    }

    // One clock for both: a side's frames begin when it starts.
    std::int64_t now(int side) const { return (starts[side] + frames[side]) * FRAME_MS; }

    void deliver(int side)
    {
        std::deque<IN_FLIGHT> &box = inbox[side];
        std::stable_sort(box.begin(), box.end(),
                         [](const IN_FLIGHT &a, const IN_FLIGHT &b) { return a.arrives < b.arrives; });
        while (!box.empty() && box.front().arrives <= now(side)) {
            receive_session_packet(&sessions[side], box.front().bytes.data(),
                                   static_cast<int>(box.front().bytes.size()), now(side));
            box.pop_front();
        }
    }

    void send(int from, const unsigned char *bytes, int size)
    {
        unsigned char changed[MAX_PACKET_BYTES];
        PACKET keys;
        if (tamper[from] && read_packet(bytes, size, &keys) == DROP_NONE && keys.kind == PACKET_KEYS) {
            tamper[from](&keys, frames[from]);
            size = write_packet(keys, changed);
            bytes = changed;
        }
        const int n = ++sent[from];
        if (lose_every && n % lose_every == 0)
            return;
        IN_FLIGHT p{now(from) + delay_frames[from] * FRAME_MS, std::vector<unsigned char>(bytes, bytes + size)};
        // Held back behind the packet that follows it.
        if (swap_pairs && n % 2 == 1)
            p.arrives += FRAME_MS + 1;
        inbox[1 - from].push_back(p);
        if (repeat_every_packet)
            inbox[1 - from].push_back(p);
    }

    void frame(int side)
    {
        if (!silent[side]) {
            deliver(side);
            advance_session(&sessions[side], keys_at(side, frames[side]), now(side));
            deepest_lead[side] = std::max(deepest_lead[side],
                                          sessions[side].tick - sessions[side].remote_next);
            unsigned char bytes[MAX_PACKET_BYTES];
            if (const int size = take_session_packet(&sessions[side], bytes, now(side)))
                send(side, bytes, size);
        }
        frames[side]++;
    }

    // One frame of the pair's clock: each side that has started runs one.
    void step()
    {
        for (int side = 0; side < 2; side++)
            if (starts[side] + frames[side] <= clock)
                frame(side);
        clock++;
    }

    int clock = 0;

    bool ended(int side) const { return sessions[side].ending.reason != ONLINE_PLAYING; }

    // Frames until both have ended and said all they had to say.
    void run_out(int most = 100000)
    {
        for (int i = 0; i < most; i++) {
            step();
            if (ended(0) && ended(1) && inbox[0].empty() && inbox[1].empty())
                return;
        }
    }

    ONLINE_FIGURES figures(int side) const { return read_session_figures(&sessions[side], now(side)); }
};

// What a game from the same start, run straight from these records, ends at.
std::uint64_t straight_value(const std::vector<INPUT_RECORD> &records, int ticks)
{
    std::uint64_t value = TOY{}.live.value;
    for (int t = 0; t < ticks; t++)
        value = mix(value, records[t].held[0] | records[t].held[1] << 16);
    return value;
}

TEST(OnlineSession, BothSidesSettleTheSameTicksWhateverTheDelays)
{
    // One-way delays from none to about 200 ms, the same both ways or not.
    const std::array<int, 2> delays[] = {{0, 0}, {1, 1}, {3, 3}, {6, 2}, {9, 9}, {12, 12}, {0, 10}};
    for (const auto &delay : delays) {
        SCOPED_TRACE(::testing::Message() << delay[0] << " and " << delay[1] << " frames");
        PAIR pair;
        pair.delay_frames = delay;
        pair.start();
        pair.run_out();
        for (int side = 0; side < 2; side++) {
            const ONLINE_ENDING end = pair.sessions[side].ending;
            EXPECT_EQ(end.reason, ONLINE_OVER);
            EXPECT_EQ(end.tick, 599);
            EXPECT_EQ(pair.toys[side].live.ticks, 600) << "guessed ticks past the end are taken back";
            const ONLINE_FIGURES f = pair.figures(side);
            EXPECT_LE(f.deepest_rollback, MAX_ROLLBACK);
            EXPECT_EQ(f.dropped, (std::array<int, NUM_PACKET_DROPS>{}));
            if (delay[0] + delay[1] == 0) {
                EXPECT_EQ(f.rollbacks, 0);
            }
        }
        EXPECT_EQ(pair.toys[0].confirmed, pair.toys[1].confirmed);
        EXPECT_EQ(pair.toys[0].records, pair.toys[1].records);
        EXPECT_EQ(pair.toys[0].live.value, pair.toys[1].live.value);
        EXPECT_EQ(pair.toys[0].live.value, straight_value(pair.toys[0].records, 600));
    }
}

TEST(OnlineSession, EachSidesKeysDriveItsOwnKeySetAfterTheInputDelay)
{
    for (int delay : {0, 2, 5}) {
        SCOPED_TRACE(delay);
        PAIR pair;
        pair.input_delay = delay;
        pair.start();
        pair.run_out();
        ASSERT_EQ(pair.sessions[0].ending.reason, ONLINE_OVER);
        // No frame stalled or was given up here, so tick t ran in frame t
        // on both sides, with the keys of frame t - delay.
        ASSERT_EQ(pair.figures(0).stalls + pair.figures(0).ticks_skipped, 0);
        const std::vector<INPUT_RECORD> &records = pair.toys[0].records;
        for (int t = 0; t < 600; t++)
            for (int side = 0; side < 2; side++)
                ASSERT_EQ(records[t].held[side], t < delay ? 0 : keys_at(side, t - delay))
                    << "tick " << t << ", side " << side;
    }
}

TEST(OnlineSession, AWrongGuessIsRunAgainFromItsTickAndEveryTickIsHeardOnce)
{
    // Side 1's keys reach side 0 six frames late: side 0 guesses, and each
    // change of them sends it back to the tick of the change.
    PAIR pair;
    pair.delay_frames = {0, 6};
    pair.start();
    pair.run_out();
    const ONLINE_FIGURES f = pair.figures(0);
    EXPECT_GT(f.rollbacks, 10);
    EXPECT_LE(f.deepest_rollback, 6 - DEFAULT_INPUT_DELAY + 1);
    EXPECT_GE(f.ticks_rerun, f.rollbacks);
    // A tick run again is silent: every tick was heard once, in order.
    for (int side = 0; side < 2; side++) {
        const std::vector<int> &heard = pair.toys[side].heard;
        ASSERT_EQ(heard.size(), 600u);
        for (int t = 0; t < 600; t++)
            ASSERT_EQ(heard[t], t);
    }
    EXPECT_EQ(pair.toys[0].confirmed, pair.toys[1].confirmed);
}

TEST(OnlineSession, ItStallsRatherThanGuessMoreThanEightTicks)
{
    // Side 1 is held up for a second: side 0 runs at most eight ticks past
    // the last record it has of it, then waits, and both go on after.
    PAIR pair;
    pair.start();
    for (int i = 0; i < 100; i++)
        pair.step();
    const int before = pair.sessions[0].tick;
    pair.silent[1] = true;
    for (int i = 0; i < 60; i++) {
        pair.step();
        ASSERT_LE(pair.sessions[0].tick - pair.sessions[0].remote_next, MAX_ROLLBACK);
    }
    EXPECT_LE(pair.sessions[0].tick, before + DEFAULT_INPUT_DELAY + MAX_ROLLBACK + 1);
    EXPECT_GE(pair.figures(0).stalls, 45);
    pair.silent[1] = false;
    pair.run_out();
    EXPECT_EQ(pair.sessions[0].ending.reason, ONLINE_OVER);
    EXPECT_EQ(pair.sessions[1].ending.reason, ONLINE_OVER);
    EXPECT_EQ(pair.toys[0].confirmed, pair.toys[1].confirmed);
}

TEST(OnlineSession, TheSideThatRunsAheadGivesUpSingleTicks)
{
    // Side 1 starts 20 frames late, with a 4-frame delay each way. Side 0
    // runs its eight guessed ticks and stalls; then, rather than guess the
    // other's keys for the whole round, it gives up single ticks until the
    // two run the same tick at the same moment.
    PAIR pair;
    pair.delay_frames = {4, 4};
    pair.starts = {0, 20};
    pair.start();
    for (int i = 0; i < 300; i++)
        pair.step();
    const ONLINE_FIGURES ahead = pair.figures(0);
    const ONLINE_FIGURES behind = pair.figures(1);
    EXPECT_EQ(pair.sessions[0].tick, pair.sessions[1].tick);
    EXPECT_GE(ahead.ticks_skipped, 2);
    EXPECT_NEAR(ahead.stalls + ahead.ticks_skipped, 20, 2);
    EXPECT_EQ(behind.ticks_skipped, 0);
    EXPECT_EQ(behind.stalls, 0);
    pair.run_out();
    EXPECT_EQ(pair.sessions[0].ending.reason, ONLINE_OVER);
    EXPECT_EQ(pair.toys[0].confirmed, pair.toys[1].confirmed);
}

TEST(OnlineSession, EveryEndIsReportedOnBothSidesAndNoneHangs)
{
    // Leaving: the other side is told at once.
    {
        PAIR pair;
        pair.delay_frames = {3, 3};
        pair.start();
        for (int i = 0; i < 200; i++)
            pair.step();
        leave_session(&pair.sessions[1], pair.now(1));
        int frames_to_know = 0;
        while (!pair.ended(0) && frames_to_know < 100) {
            pair.step();
            frames_to_know++;
        }
        EXPECT_EQ(pair.sessions[1].ending.reason, ONLINE_LEFT);
        EXPECT_EQ(pair.sessions[0].ending.reason, ONLINE_OPPONENT_LEFT);
        EXPECT_LE(frames_to_know, 3 + 1);
    }
    // Silence: a side that stops for good is lost to the other after 3 s;
    // a side that comes back after 5 s hears the other's goodbye.
    {
        PAIR pair;
        pair.start();
        for (int i = 0; i < 100; i++)
            pair.step();
        pair.silent[1] = true;
        int frames_to_lost = 0;
        while (!pair.ended(0)) {
            pair.step();
            frames_to_lost++;
        }
        EXPECT_EQ(pair.sessions[0].ending.reason, ONLINE_LOST);
        EXPECT_NEAR(frames_to_lost * FRAME_MS, SILENCE_MS, 3 * FRAME_MS);
        for (int i = 0; i < 120; i++)
            pair.step();
        pair.silent[1] = false;
        pair.run_out(10);
        EXPECT_EQ(pair.sessions[1].ending.reason, ONLINE_LOST);
    }
    // Never a word from the other side: lost after 3 s too.
    {
        PAIR pair;
        pair.silent[1] = true;
        pair.start();
        for (int i = 0; i < 200 && !pair.ended(0); i++)
            pair.step();
        EXPECT_EQ(pair.sessions[0].ending.reason, ONLINE_LOST);
    }
    // A desync: from tick 250 side 1's game runs differently. Both sides
    // stop, naming tick 250 and both checksums of it.
    {
        PAIR pair;
        pair.delay_frames = {2, 5};
        pair.toys[1].parts_at = 250;
        pair.start();
        pair.run_out(1000);
        for (int side = 0; side < 2; side++) {
            const ONLINE_ENDING end = pair.sessions[side].ending;
            SCOPED_TRACE(side);
            EXPECT_EQ(end.reason, ONLINE_DESYNC);
            EXPECT_EQ(end.tick, 250);
            EXPECT_EQ(end.known, 3);
            EXPECT_EQ(end.local_checksum, pair.toys[side].confirmed[250]);
            EXPECT_EQ(end.remote_checksum, pair.toys[1 - side].confirmed[250]);
            EXPECT_LT(pair.sessions[side].tick, 270);
        }
    }
}

TEST(OnlineSession, RepeatedLateAndLostPacketsChangeNothing)
{
    // Every packet twice, every other pair swapped, one in seven lost.
    PAIR pair;
    pair.delay_frames = {3, 2};
    pair.repeat_every_packet = true;
    pair.swap_pairs = true;
    pair.lose_every = 7;
    pair.start();
    pair.run_out();
    for (int side = 0; side < 2; side++) {
        EXPECT_EQ(pair.sessions[side].ending.reason, ONLINE_OVER);
        const ONLINE_FIGURES f = pair.figures(side);
        EXPECT_GT(f.dropped[DROP_DUPLICATE], 100);
        EXPECT_GT(f.dropped[DROP_LATE], 50);
    }
    EXPECT_EQ(pair.toys[0].confirmed, pair.toys[1].confirmed);
}

// A peer that plays by the packets' rules but not fairly: side 1 changes
// each keys packet it sends; side 0 plays honestly and must neither let it
// see ahead unchecked, nor be held for ever, nor give its ticks away.
TEST(OnlineSession, APeerThatCheatsIsHeldToWhatTheRoundTripExplains)
{
    // Eight ticks of records held back, but the last ones handed over for
    // the round to end.
    const auto hold_back = [](PACKET *p, int) {
        if (p->tick < 590)
            p->record_count = std::max(0, p->record_count - 8);
    };
    struct Case {
        const char *what;
        std::array<int, 2> delay_frames;
        void (*tamper)(PACKET *p, int frame);
        int end_reason;   // side 0's
        int fair_stalls;  // side 0 stalls where the round trip explains no lag: 1, 0, -1 either
        bool deep;        // rollbacks deeper than the round trip explains
        bool corrected;   // side 1's lead not believed
        int most_skipped; // ticks side 0 gives up for time sync, at most
    };
    const Case cases[] = {
        {"honest, near", {1, 1}, nullptr, ONLINE_OVER, 0, false, false, 0},
        {"honest, 200 ms round trip", {6, 6}, nullptr, ONLINE_OVER, 0, false, false, 0},
        {"honest, one way slow", {0, 10}, nullptr, ONLINE_OVER, 0, false, false, 3},
        // Side 1 sees side 0's keys of a tick before it chooses its own.
        // Near, side 0 stalls rather than run on; far, where the round trip
        // allows all eight guessed ticks, the deep rollbacks show it.
        {"records held back", {1, 1}, hold_back, ONLINE_OVER, 1, true, false, 3},
        {"records held back, 200 ms round trip", {6, 6}, hold_back, ONLINE_OVER, 0, true, false,
         3},
        // Packets keep coming, but from frame 200 with no new record.
        {"a frozen record stream", {2, 2},
         [](PACKET *p, int frame) {
             if (frame >= 200)
                 p->record_count = 0;
         },
         ONLINE_LOST, -1, false, false, 0},
        // It says it trails side 0 by 32 ticks, so that side 0 gives up
        // ticks for it to catch up.
        {"a false lead", {2, 2}, [](PACKET *p, int) { p->lead = -128; }, ONLINE_OVER, 0, false,
         true, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PAIR pair;
        pair.delay_frames = c.delay_frames;
        pair.tamper[1] = c.tamper;
        pair.start();
        pair.run_out(5000);
        ASSERT_TRUE(pair.ended(0)) << "the round never ended";
        const ONLINE_FIGURES f = pair.figures(0);
        EXPECT_EQ(pair.sessions[0].ending.reason, c.end_reason);
        if (c.end_reason == ONLINE_LOST) {
            // Lost 3 s after the last new record, and the cheat told so.
            EXPECT_NEAR(pair.sessions[0].ended_ms, 200 * FRAME_MS + SILENCE_MS, 10 * FRAME_MS);
            EXPECT_EQ(pair.sessions[1].ending.reason, ONLINE_LOST);
        } else {
            EXPECT_EQ(pair.toys[0].confirmed, pair.toys[1].confirmed);
        }
        // Never further ahead of the other's records than the rule allows.
        EXPECT_LE(pair.deepest_lead[0], f.lead_limit);
        if (c.fair_stalls >= 0) {
            EXPECT_EQ(f.fair_play_stalls > 0, c.fair_stalls == 1) << f.fair_play_stalls;
        }
        EXPECT_EQ(f.deep_rollbacks > 0, c.deep) << f.deep_rollbacks;
        EXPECT_EQ(f.leads_corrected > 0, c.corrected) << f.leads_corrected;
        EXPECT_LE(f.ticks_skipped, c.most_skipped);
        if (!c.tamper) {
            EXPECT_EQ(pair.figures(1).leads_corrected, 0);
            EXPECT_EQ(pair.figures(1).deep_rollbacks, 0);
        }
    }
}

// A keys packet as side 1 would send it at the start, for a hostile change.
PACKET first_keys_packet()
{
    PACKET p = {};
    p.kind = PACKET_KEYS;
    p.side = 1;
    p.sequence = 0;
    p.echo_age_ms = 255;
    p.record_count = 3;
    p.records = {HELD_LEFT, HELD_LEFT, HELD_PUNCH1};
    return p;
}

TEST(OnlineSession, HostilePacketsAreDroppedByReasonAndChangeNothing)
{
    // Side 1's first packet, changed before it is written or after.
    struct Case {
        const char *what;
        PACKET_DROP reason;
        void (*change_packet)(PACKET *p);
        void (*change_bytes)(std::vector<unsigned char> *bytes);
    };
    using BYTES = std::vector<unsigned char>;
    const Case cases[] = {
        {"empty", DROP_TRUNCATED, nullptr, [](BYTES *b) { b->clear(); }},
        {"cut short", DROP_TRUNCATED, nullptr, [](BYTES *b) { b->pop_back(); }},
        {"a byte too many", DROP_TOO_LONG, nullptr, [](BYTES *b) { b->push_back(0); }},
        {"version 2", DROP_VERSION, nullptr, [](BYTES *b) { (*b)[0] = 2; }},
        {"kind 9", DROP_MALFORMED, nullptr, [](BYTES *b) { (*b)[1] = 9; }},
        {"a tenth key", DROP_MALFORMED, [](PACKET *p) { p->records[1] = 1 << 9; }, nullptr},
        {"255 records", DROP_COUNT, nullptr, [](BYTES *b) { (*b)[16] = 255; }},
        {"as this side", DROP_SIDE, [](PACKET *p) { p->side = 0; }, nullptr},
        {"records far ahead", DROP_FAR_TICK, [](PACKET *p) { p->first_record = 40000; }, nullptr},
        {"a tick far ahead", DROP_FAR_TICK, [](PACKET *p) { p->tick = 500; }, nullptr},
        {"records never sent acknowledged", DROP_FAR_TICK, [](PACKET *p) { p->ack = 300; }, nullptr},
        {"checksums far ahead", DROP_FAR_TICK,
         [](PACKET *p) {
             p->checksum_count = 1;
             p->first_checksum = 9000;
         },
         nullptr},
        {"a desync far ahead", DROP_FAR_TICK,
         [](PACKET *p) {
             p->kind = PACKET_BYE;
             p->bye_reason = BYE_DESYNC;
             p->bye_tick = 60000;
         },
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PAIR pair;
        pair.start();
        PACKET p = first_keys_packet();
        if (c.change_packet)
            c.change_packet(&p);
        BYTES bytes(MAX_PACKET_BYTES);
        bytes.resize(write_packet(p, bytes.data()));
        if (c.change_bytes)
            c.change_bytes(&bytes);
        receive_session_packet(&pair.sessions[0], bytes.data(), static_cast<int>(bytes.size()), 0);
        EXPECT_EQ(pair.figures(0).dropped[c.reason], 1);
        // Nothing of it was taken: the round goes on and ends alike.
        pair.run_out();
        EXPECT_EQ(pair.sessions[0].ending.reason, ONLINE_OVER);
        EXPECT_EQ(pair.toys[0].confirmed, pair.toys[1].confirmed);
    }
}

TEST(OnlinePacket, WrittenPacketsReadBackAsTheyWereAndNoShorterCopyReads)
{
    PACKET full = {};
    full.kind = PACKET_KEYS;
    full.side = 1;
    full.sequence = 65535;
    full.tick = 65535;
    full.lead = -128;
    full.ack = 4321;
    full.sent_ms = 65535;
    full.echo_ms = 1;
    full.echo_age_ms = 255;
    full.first_record = 60000;
    full.record_count = MAX_PACKET_RECORDS;
    for (int i = 0; i < MAX_PACKET_RECORDS; i++)
        full.records[i] = static_cast<std::uint16_t>((i * 97) & HELD_EVERY_KEY);
    full.first_checksum = 59990;
    full.checksum_count = MAX_PACKET_CHECKSUMS;
    full.checksums = {0, ~0ULL, 0x0123456789abcdefULL, 1ULL << 63};
    PACKET empty = {};
    empty.kind = PACKET_KEYS;
    empty.lead = 127;
    std::vector<PACKET> packets = {full, empty};
    for (int reason = BYE_LEFT; reason < NUM_BYE_REASONS; reason++) {
        PACKET bye = {};
        bye.kind = PACKET_BYE;
        bye.side = reason % 2;
        bye.sequence = static_cast<std::uint16_t>(reason);
        bye.bye_reason = reason;
        bye.bye_tick = 3599;
        bye.bye_checksum = 0xfedcba9876543210ULL;
        packets.push_back(bye);
    }
    for (const PACKET &p : packets) {
        unsigned char bytes[MAX_PACKET_BYTES];
        const int size = write_packet(p, bytes);
        ASSERT_LE(size, MAX_PACKET_BYTES);
        PACKET read = {};
        ASSERT_EQ(read_packet(bytes, size, &read), DROP_NONE);
        // Written again, it is the same bytes.
        unsigned char again[MAX_PACKET_BYTES];
        ASSERT_EQ(write_packet(read, again), size);
        EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + size),
                  std::vector<unsigned char>(again, again + size));
        EXPECT_EQ(read.kind, p.kind);
        EXPECT_EQ(read.side, p.side);
        EXPECT_EQ(read.sequence, p.sequence);
        if (p.kind == PACKET_KEYS) {
            EXPECT_EQ(read.lead, p.lead);
            EXPECT_EQ(read.records, p.records);
            EXPECT_EQ(read.checksums, p.checksums);
        } else {
            EXPECT_EQ(read.bye_reason, p.bye_reason);
            EXPECT_EQ(read.bye_checksum, p.bye_checksum);
        }
        for (int cut = 0; cut < size; cut++)
            ASSERT_EQ(read_packet(bytes, cut, &read), DROP_TRUNCATED) << cut << " of " << size;
    }
    EXPECT_EQ(write_packet(full, std::array<unsigned char, MAX_PACKET_BYTES>{}.data()), MAX_PACKET_BYTES);
}

TEST(OnlineSession, FiguresCountWhatWentOn)
{
    PAIR pair;
    pair.delay_frames = {5, 5};
    pair.start();
    pair.run_out();
    const ONLINE_FIGURES f = pair.figures(0);
    // Ten frames of 16 ms there and back, and up to a frame waiting to be
    // answered.
    EXPECT_GE(f.rtt_ms, 10 * FRAME_MS - 2);
    EXPECT_LE(f.rtt_ms, 12 * FRAME_MS);
    EXPECT_EQ(f.input_delay, DEFAULT_INPUT_DELAY);
    EXPECT_EQ(f.confirmed_tick, 599);
    EXPECT_EQ(f.bytes_sent, pair.figures(1).bytes_received);
    EXPECT_GT(f.packets_sent, 600);
    std::uint64_t sum = 0;
    EXPECT_EQ(find_session_checksum(&pair.sessions[0], 599, &sum), 1);
    EXPECT_EQ(sum, pair.toys[0].confirmed[599]);
    EXPECT_EQ(find_session_checksum(&pair.sessions[0], 599 - CHECKSUM_HISTORY, &sum), 0);
    EXPECT_EQ(find_session_checksum(&pair.sessions[0], 600, &sum), 0);
}

} // namespace
