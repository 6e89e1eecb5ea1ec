// fuzz_packet.cpp - a libFuzzer target: any bytes as packets from the other
// machine. Whatever the reader takes it writes back to the very same bytes;
// a session fed the input, cut into packets, with frames between them,
// never crashes, never runs more than its guessed ticks ahead, never runs
// a tick from a record it did not have or guess, and settles ticks only in
// order. With -DPACKET_SEEDS it is instead a program that writes a corpus
// of good packets into the folder it is given.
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
    game.is_over = [](void *x) { return static_cast<COUNTER *>(x)->ticks >= 3000 ? 1 : 0; };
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
    return 0;
}

#endif
