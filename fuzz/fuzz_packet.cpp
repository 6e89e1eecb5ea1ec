// fuzz_packet.cpp - a libFuzzer target: any bytes as packets from the other
// machine. Whatever the reader takes it writes back to the very same bytes;
// a session fed the input, cut into packets, with frames between them,
// never crashes, never runs more than its guessed ticks ahead, never runs
// a tick from a record it did not have or guess, and settles ticks only in
// order. And the input as what a hostile peer does to its own packets in a
// round between two sessions (dropped, changed, forged, repeated): the
// honest side keeps those rules, and its round still ends once the peer
// plays straight or goes quiet. With -DPACKET_SEEDS it is instead a program
// that writes a corpus of good packets into the folder it is given.
#include "online/packet.h"
#include "online/session.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_packet: %s\n", what);
    std::abort();
}

#if !defined(PACKET_SEEDS)

// A game that only counts its ticks, for the session to run.
struct COUNTER {
    int ticks;
    int slots[SESSION_STATE_SLOTS];
    int settled;
    int length;
};

ONLINE_GAME counter_game(COUNTER *c)
{
    ONLINE_GAME game;
    game.context = c;
    game.save = [](void *x, int slot) {
        COUNTER *c = static_cast<COUNTER *>(x);
        c->slots[slot] = c->ticks;
    };
    game.load = [](void *x, int slot) {
        COUNTER *c = static_cast<COUNTER *>(x);
        c->ticks = c->slots[slot];
    };
    game.run_tick = [](void *x, INPUT_RECORD record, int) {
        if ((record.held[0] | record.held[1]) & ~HELD_EVERY_KEY)
            fail("a tick ran with keys no key set has");
        static_cast<COUNTER *>(x)->ticks++;
    };
    game.is_over = [](void *x) {
        const COUNTER *c = static_cast<COUNTER *>(x);
        return c->ticks >= c->length ? 1 : 0;
    };
    game.confirm = [](void *x, int tick, int slot) {
        COUNTER *c = static_cast<COUNTER *>(x);
        if (tick != c->settled++ || c->slots[slot] != tick + 1)
            fail("a tick was settled out of order");
        return static_cast<std::uint64_t>(tick);
    };
    return game;
}

void check_round_trip(const std::uint8_t *data, std::size_t size)
{
    PACKET p;
    if (read_packet(data, static_cast<int>(size), &p) != DROP_NONE)
        return;
    unsigned char again[MAX_PACKET_BYTES];
    const int n = write_packet(p, again);
    if (n != static_cast<int>(size) || std::memcmp(again, data, size) != 0)
        fail("a packet read does not write back to its bytes");
}

// The input as packets, each after a length byte, a frame between them.
void feed_session(const std::uint8_t *data, std::size_t size)
{
    static COUNTER counter;
    static ONLINE_SESSION session;
    counter = {};
    counter.length = 3000;
    start_session(&session, counter_game(&counter), 0, DEFAULT_INPUT_DELAY, 0);
    std::int64_t now = 0;
    std::size_t at = 0;
    while (at < size) {
        const std::size_t length = data[at++];
        const std::size_t n = std::min(length, size - at);
        receive_session_packet(&session, data + at, static_cast<int>(n), now);
        at += n;
        now += 16;
        advance_session(&session, static_cast<int>(at & HELD_EVERY_KEY), now);
        unsigned char out[MAX_PACKET_BYTES];
        take_session_packet(&session, out, now);
        if (session.tick - session.remote_next > MAX_ROLLBACK || counter.ticks != session.tick)
            fail("the session ran past its guesses");
    }
}

// The pair's round: short, so that it is played out after every input.
constexpr int PAIR_ROUND_TICKS = 240;
// Frames the honest side may take to end once the peer plays straight or
// goes quiet: the round, its stalls and the silence rules, with room.
constexpr int PAIR_END_FRAMES = PAIR_ROUND_TICKS + 4 * (SILENCE_MS / 16) + 120;

struct PAIR_SIDE {
    COUNTER counter;
    ONLINE_SESSION session;
    unsigned char out[MAX_PACKET_BYTES];
    int out_size;
};

void check_honest_side(const PAIR_SIDE &side)
{
    const ONLINE_SESSION &s = side.session;
    if (s.tick - s.remote_next > MAX_ROLLBACK || side.counter.ticks != s.tick)
        fail("the honest side ran past its guesses");
}

// One frame of both sides: each hears what the other sent the frame before
// (the peer's packet as `forge` made it), runs, and sends.
template <typename FORGE>
void step_pair(PAIR_SIDE *sides, std::int64_t now, int frame, FORGE forge)
{
    forge(&sides[1]);
    for (int k = 0; k < 2; k++) {
        PAIR_SIDE &me = sides[k];
        const PAIR_SIDE &other = sides[1 - k];
        if (k == 0 || other.out_size > 0)
            receive_session_packet(&me.session, other.out, other.out_size, now);
        advance_session(&me.session, (frame * (3 + 4 * k) / 7) & HELD_EVERY_KEY, now);
    }
    for (int k = 0; k < 2; k++)
        sides[k].out_size = take_session_packet(&sides[k].session, sides[k].out, now);
    check_honest_side(sides[0]);
}

// The input as the peer's doing, frame by frame: an operation byte, then
// what it needs.
void feed_pair(const std::uint8_t *data, std::size_t size)
{
    static PAIR_SIDE sides[2];
    for (int k = 0; k < 2; k++) {
        sides[k].counter = {};
        sides[k].counter.length = PAIR_ROUND_TICKS;
        sides[k].out_size = 0;
        start_session(&sides[k].session, counter_game(&sides[k].counter), k, DEFAULT_INPUT_DELAY, 0);
    }
    std::size_t at = 0;
    const auto next = [&]() { return at < size ? data[at++] : 0; };
    std::int64_t now = 0;
    int frame = 0;
    while (at < size) {
        const int op = next() % 8;
        step_pair(sides, now, frame, [&](PAIR_SIDE *peer) {
            PACKET p;
            switch (op) {
            case 0: // sent as it is
                break;
            case 1: // lost
                peer->out_size = 0;
                break;
            case 2: { // a byte changed
                const int where = next();
                const int value = next();
                if (peer->out_size > 0)
                    peer->out[where % peer->out_size] ^= static_cast<unsigned char>(value | 1);
                break;
            }
            case 3: { // bytes of its own, any length the channel carries
                const std::size_t n = std::min<std::size_t>(next(), size - at);
                std::memcpy(peer->out, data + at, std::min<std::size_t>(n, MAX_PACKET_BYTES));
                peer->out_size = static_cast<int>(std::min<std::size_t>(n, MAX_PACKET_BYTES));
                at += n;
                break;
            }
            default: // fields forged: its lead, its tick, its acknowledgement, records held back
                if (peer->out_size > 0 && read_packet(peer->out, peer->out_size, &p) == DROP_NONE &&
                    p.kind == PACKET_KEYS) {
                    p.lead = static_cast<std::int8_t>(next());
                    p.tick = static_cast<std::uint16_t>(p.tick + static_cast<std::int8_t>(next()));
                    p.ack = static_cast<std::uint16_t>(p.ack + static_cast<std::int8_t>(next()) % 4);
                    p.record_count = std::max(0, p.record_count - next() % 16);
                    peer->out_size = write_packet(p, peer->out);
                }
                break;
            }
        });
        now += 16;
        frame++;
    }
    // Then the peer plays straight, says nothing more, or holds back its
    // newest records (all of them: packets with none): the honest side ends
    // its round whichever it does.
    const int last = size > 0 ? data[size - 1] : 0;
    const bool quiet = last & 1;
    const int held = last >> 2;
    for (int i = 0; i < PAIR_END_FRAMES && sides[0].session.ending.reason == ONLINE_PLAYING; i++) {
        step_pair(sides, now, frame, [&](PAIR_SIDE *peer) {
            PACKET p;
            if (quiet)
                peer->out_size = 0;
            else if (held > 0 && peer->out_size > 0 &&
                     read_packet(peer->out, peer->out_size, &p) == DROP_NONE && p.kind == PACKET_KEYS) {
                p.record_count = std::max(0, p.record_count - held);
                peer->out_size = write_packet(p, peer->out);
            }
        });
        now += 16;
        frame++;
    }
    if (sides[0].session.ending.reason == ONLINE_PLAYING)
        fail("the honest side's round never ended");
}

#endif

} // namespace

#if defined(PACKET_SEEDS)

// Good packets of every kind, as a session writes them, for the corpus.
int main(int argc, char **argv)
{
    if (argc != 2)
        fail("usage: write_packet_seeds FOLDER");
    int written = 0;
    const auto write = [&](const PACKET &p) {
        unsigned char bytes[MAX_PACKET_BYTES + 1];
        const int n = write_packet(p, bytes + 1);
        bytes[0] = static_cast<unsigned char>(n);
        const std::string path = std::string(argv[1]) + "/packet-" + std::to_string(written++);
        std::FILE *f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(bytes, 1, n + 1, f) != static_cast<std::size_t>(n + 1) || std::fclose(f))
            fail("cannot write a seed");
    };
    for (int records : {0, 3, MAX_PACKET_RECORDS})
        for (int sums : {0, 1, MAX_PACKET_CHECKSUMS}) {
            PACKET p = {};
            p.kind = PACKET_KEYS;
            p.side = 1;
            p.sequence = static_cast<std::uint16_t>(records + sums);
            p.tick = 4;
            p.ack = 2;
            p.echo_age_ms = 255;
            p.record_count = records;
            for (int i = 0; i < records; i++)
                p.records[i] = static_cast<std::uint16_t>(i % 3 ? HELD_RIGHT : HELD_PUNCH1);
            p.checksum_count = sums;
            write(p);
        }
    for (int reason = BYE_LEFT; reason < NUM_BYE_REASONS; reason++) {
        PACKET p = {};
        p.kind = PACKET_BYE;
        p.side = 1;
        p.bye_reason = reason;
        write(p);
    }
    std::printf("%d seeds\n", written);
    return 0;
}

#else

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    check_round_trip(data, size);
    feed_session(data, size);
    feed_pair(data, size);
    return 0;
}

#endif
