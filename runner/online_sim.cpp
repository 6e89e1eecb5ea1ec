// online_sim.cpp - see online_sim.h.
#include "online_sim.h"

#include "match.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Plays both ends of an online round in one process on a simulated clock in microseconds, then
// plays the same keys as a local round to compare. The machine whose frame is due first runs next:
// it takes its arrived packets, loads its own state, advances, saves the state and posts a packet
// to the other's inbox. As the machines share the game's globals, the load and save must enclose
// every advance. Confirmed ticks are gathered through watch_settled, and the last two functions
// judge the outcome. Keys and link draw from seeded DICE, so a seed and a profile give the same
// draws again.
constexpr std::int64_t FRAME_US = 1000000 / 60;
// Longer than any round, its end included, and any pause the profiles make.
constexpr std::int64_t GIVE_UP_US = 300LL * 1000000;
// Key streams as long as the longest round, with room for the ticks a
// machine runs ahead of the end it guesses.
constexpr int STREAM_TICKS = 8000;

// A small generator of the simulation's own (keys and link), apart from the
// game's random stream.
struct DICE {
    std::uint64_t state;

    // A SplitMix64 step: the state moves on by a fixed odd constant and only a copy is mixed, so a
    // seed of zero works as well as another.
    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

    // From 0 to n - 1.
    int below(int n) { return n > 0 ? static_cast<int>(next() % static_cast<std::uint64_t>(n)) : 0; }

    // below(100) gives 0 to 99, so 0 is never true and 100 always is. A number is drawn in either
    // case, which keeps later draws in step.
    bool percent(int p) { return below(100) < p; }
};

// What a player holds for a while: standing, walking, jumping, crouching,
// each blow, blocking; walks and blows more often, so that fighters meet
// and rounds end in knock-outs too.
constexpr std::array<int, 20> holds = {
    0,
    HELD_LEFT,
    HELD_RIGHT,
    HELD_RIGHT,
    HELD_LEFT,
    HELD_UP,
    HELD_UP | HELD_RIGHT,
    HELD_UP | HELD_LEFT,
    HELD_DOWN,
    HELD_PUNCH1,
    HELD_PUNCH2,
    HELD_PUNCH2,
    HELD_KICK1,
    HELD_KICK2,
    HELD_KICK2,
    HELD_BLOCK,
    HELD_RIGHT | HELD_PUNCH2,
    HELD_LEFT | HELD_KICK2,
    HELD_RIGHT | HELD_PUNCH1,
    HELD_LEFT | HELD_KICK1,
};

struct PACKET_ON_ITS_WAY {
    std::int64_t arrives_us;
    // Breaks ties between packets that arrive in the same microsecond.
    std::uint64_t order;
    int size;
    std::array<unsigned char, MAX_PACKET_BYTES> bytes;
};

// One machine: its half of the round, its state while the other runs, its
// player's keys and the packets on their way to it.
struct MACHINE {
    int side;
    ONLINE_ROUND online;
    // The machine's round between its frames. run_frame loads it before advancing and saves it
    // after.
    ROUND_STATE live;
    std::int64_t next_frame_us;
    std::int64_t frame_us;
    std::int64_t pause_from_us;
    std::int64_t pause_until_us;
    // Indexed by the tick on which the keys take effect, with the input delay already counted in.
    std::vector<std::uint16_t> keys;
    std::vector<PACKET_ON_ITS_WAY> inbox;
    int done;
    // What it settled: the trace of its confirmed ticks after each, and the
    // last state.
    std::uint64_t trace;
    // Entry t is the running hash over ticks 0 to t, so one entry stands for all the ticks up to
    // it.
    std::vector<std::uint64_t> traces;
    std::vector<std::uint64_t> checksums;
    std::vector<INPUT_RECORD> records;
    ROUND_STATE settled;
    int settled_ticks;
};

void watch_settled(void *context, int tick, const ROUND_STATE &state)
{
    MACHINE *m = static_cast<MACHINE *>(context);
    // Ticks are settled in order, each once: anything else is a fault of
    // the session, which no caller could go on from.
    if (tick != m->settled_ticks) {
        std::fprintf(stderr, "machine %d settled tick %d after %d ticks\n", m->side + 1, tick,
                     m->settled_ticks);
        std::abort();
    }
    m->trace = trace_tick(m->trace, state);
    m->traces.push_back(m->trace);
    m->checksums.push_back(checksum_round_state(state));
    m->records.push_back(read_session_record(&m->online.session, tick));
    m->settled = state;
    m->settled_ticks++;
}

struct LINK {
    LINK_PROFILE profile;
    DICE dice;
    std::uint64_t sent;
};

// Loss is drawn first, so a lost packet has no second copy. Each copy then draws its own jitter
// and delay, and the two may arrive far apart or swapped.
void send_over(LINK *link, MACHINE *to, const unsigned char *bytes, int size, std::int64_t now_us)
{
    const LINK_PROFILE &p = link->profile;
    if (link->dice.percent(p.loss_percent))
        return;
    const int copies = link->dice.percent(p.duplicate_percent) ? 2 : 1;
    for (int copy = 0; copy < copies; copy++) {
        // Half the round trip in microseconds: 100 ms gives 50000. With a jitter of 10, below(21)
        // - 10 then shifts it by -10 to 10 ms.
        std::int64_t way_us = p.rtt_ms * 500LL;
        if (p.jitter_ms > 0)
            way_us += (link->dice.below(2 * p.jitter_ms + 1) - p.jitter_ms) * 1000LL;
        // Holds the packet back 20 to 59 ms, more than a frame of about 17 ms, so one sent a frame
        // later can overtake it.
        if (link->dice.percent(p.reorder_percent))
            way_us += (20 + link->dice.below(40)) * 1000LL;
        PACKET_ON_ITS_WAY packet;
        // Jitter may exceed half the round trip; the floor of zero keeps a packet from arriving
        // before it was sent.
        packet.arrives_us = now_us + std::max<std::int64_t>(way_us, 0);
        packet.order = link->sent++;
        packet.size = size;
        std::copy(bytes, bytes + size, packet.bytes.begin());
        to->inbox.push_back(packet);
    }
}

void deliver(MACHINE *m, std::int64_t now_us)
{
    // std::sort is not stable, so the tie-break on order is what fixes the sequence of packets
    // with equal arrival times.
    std::sort(m->inbox.begin(), m->inbox.end(), [](const auto &a, const auto &b) {
        return a.arrives_us != b.arrives_us ? a.arrives_us < b.arrives_us : a.order < b.order;
    });
    std::size_t n = 0;
    while (n < m->inbox.size() && m->inbox[n].arrives_us <= now_us) {
        const PACKET_ON_ITS_WAY &p = m->inbox[n++];
        receive_online_packet(&m->online, p.bytes.data(), p.size, now_us / 1000);
    }
    m->inbox.erase(m->inbox.begin(), m->inbox.begin() + static_cast<std::ptrdiff_t>(n));
}

// One frame of one machine: what has arrived, its ticks (with its own state
// in place of the other's), and its packet sent.
void run_frame(MACHINE *m, MACHINE *other, LINK *link)
{
    const std::int64_t now_us = m->next_frame_us;
    // A paused machine does nothing at all: packets wait in its inbox and its state stays put. The
    // end of the pause is outside the range, so the frame moved there does run.
    if (now_us >= m->pause_from_us && now_us < m->pause_until_us) {
        m->next_frame_us = m->pause_until_us;
        return;
    }
    m->next_frame_us += m->frame_us;
    const std::int64_t now_ms = now_us / 1000;
    deliver(m, now_us);
    ONLINE_ROUND *o = &m->online;
    // Keys read now act input_delay ticks later: tick 10 with a delay of 3 reads keys[13]. Past
    // the end of the stream nothing is held.
    const int keyed = o->session.tick + o->session.input_delay;
    load_round(&o->round, m->live);
    advance_online_round(o, keyed < STREAM_TICKS ? m->keys[keyed] : 0, now_ms);
    save_round(&o->round, &m->live);
    unsigned char bytes[MAX_PACKET_BYTES];
    const int size = take_online_packet(o, bytes, now_ms);
    // No packet to send ends the machine's part only once its round has an ending; while it still
    // plays, it just means a silent frame.
    if (size > 0)
        send_over(link, other, bytes, size, now_us);
    else if (read_online_end(o).reason != ONLINE_PLAYING)
        m->done = 1;
}

// The records the machines settled: each side's keys from its input delay
// on.
std::vector<INPUT_RECORD> settled_records(const std::array<std::unique_ptr<MACHINE>, 2> &machines,
                                          int input_delay)
{
    // Records before input_delay stay empty, because run_frame never reads those keys. The local
    // round must see the same idle ticks at its start.
    std::vector<INPUT_RECORD> records(STREAM_TICKS);
    for (int t = input_delay; t < STREAM_TICKS; t++)
        records[t].held = {machines[0]->keys[t], machines[1]->keys[t]};
    return records;
}

} // namespace

std::vector<std::uint16_t> make_random_keys(std::uint64_t seed, int ticks)
{
    DICE dice = {seed};
    std::vector<std::uint16_t> keys;
    // The last hold can overshoot by at most 29 ticks, which the spare 64 cover without a new
    // allocation; the resize below cuts them off.
    keys.reserve(static_cast<std::size_t>(ticks) + 64);
    while (static_cast<int>(keys.size()) < ticks) {
        if (dice.percent(8)) {
            const int forward = dice.percent(50) ? HELD_RIGHT : HELD_LEFT;
            keys.push_back(static_cast<std::uint16_t>(HELD_DOWN | forward));
            keys.push_back(static_cast<std::uint16_t>(forward | HELD_PUNCH1));
            continue;
        }
        const int held = holds[dice.below(static_cast<int>(holds.size()))];
        // The inner draw picks the range first: 1 to 4 ticks in 30 of 100 cases, otherwise 1 to
        // 30.
        const int hold_ticks = 1 + dice.below(dice.percent(30) ? 4 : 30);
        keys.insert(keys.end(), hold_ticks, static_cast<std::uint16_t>(held));
    }
    keys.resize(static_cast<std::size_t>(ticks));
    return keys;
}

int parse_link_profile(const char *text, LINK_PROFILE *link)
{
    int values[3] = {0, 0, 0};
    const char *at = text;
    for (int count = 0;; count++) {
        char *end = nullptr;
        const long v = std::strtol(at, &end, 10);
        // The digit test refuses an empty field, a sign or a leading space, which strtol alone
        // would let through. "80:10:2" fills three values, "80" leaves the others 0, and "80:"
        // fails at its empty second field.
        if (count == 3 || *at < '0' || *at > '9' || v > 100000)
            return 0;
        values[count] = static_cast<int>(v);
        if (*end == '\0')
            break;
        if (*end != ':')
            return 0;
        at = end + 1;
    }
    if (values[2] > 100)
        return 0;
    *link = LINK_PROFILE{};
    link->rtt_ms = values[0];
    link->jitter_ms = values[1];
    link->loss_percent = values[2];
    return 1;
}

LINK_PROFILE draw_link_profile(std::uint64_t seed)
{
    // The constant sets these draws apart from others made with the plain seed. The order of the
    // draws below matters: adding one changes what later fields get from the same seed.
    DICE dice = {seed ^ 0x6c696e6bULL};
    LINK_PROFILE link;
    link.rtt_ms = dice.below(301);
    link.jitter_ms = dice.below(31);
    link.loss_percent = dice.below(11);
    link.duplicate_percent = dice.percent(30) ? dice.below(6) : 0;
    link.reorder_percent = dice.percent(30) ? dice.below(6) : 0;
    link.start_gap_ms = dice.percent(30) ? dice.below(200) : 0;
    link.fast_permille = dice.percent(20) ? dice.below(45) : 0;
    if (dice.percent(15)) {
        link.pause_side = dice.below(2);
        link.pause_at_ms = 1000 + dice.below(50000);
        link.pause_ms = 100 + dice.below(900);
    }
    return link;
}

std::string describe_link_profile(const LINK_PROFILE &link)
{
    char text[256];
    std::snprintf(text, sizeof text, "%d ms round trip, %d ms jitter, %d %% loss", link.rtt_ms,
                  link.jitter_ms, link.loss_percent);
    std::string d = text;
    if (link.duplicate_percent)
        d += ", " + std::to_string(link.duplicate_percent) + " % twice";
    if (link.reorder_percent)
        d += ", " + std::to_string(link.reorder_percent) + " % reordered";
    if (link.start_gap_ms)
        d += ", second starts " + std::to_string(link.start_gap_ms) + " ms later";
    if (link.fast_permille)
        d += ", second runs " + std::to_string(link.fast_permille) + " permille fast";
    if (link.pause_side >= 0)
        d += ", side " + std::to_string(link.pause_side + 1) + " pauses " +
             std::to_string(link.pause_ms) + " ms at " + std::to_string(link.pause_at_ms) + " ms";
    return d;
}

int simulate_online_round(const LINK_PROFILE &link, std::uint64_t seed, int input_delay,
                          SIMULATED_ROUND *result)
{
    if (!set_up_online_match()) {
        end_match();
        return 0;
    }
    std::array<std::unique_ptr<MACHINE>, 2> machines = {std::make_unique<MACHINE>(),
                                                        std::make_unique<MACHINE>()};
    for (int side = 0; side < 2; side++) {
        MACHINE *m = machines[side].get();
        m->side = side;
        // Seed 5 gives the streams 10 and 11, seed 6 gives 12 and 13, so neighbouring seeds share
        // no keys.
        m->keys = make_random_keys(seed * 2 + static_cast<std::uint64_t>(side), STREAM_TICKS);
        m->next_frame_us = side == 1 ? link.start_gap_ms * 1000LL : 0;
        // A fast_permille of 50 shortens the frame from 16666 to 15872 microseconds.
        m->frame_us = side == 1 ? FRAME_US * 1000 / (1000 + link.fast_permille) : FRAME_US;
        m->pause_from_us = m->pause_until_us = -1;
        if (link.pause_side == side) {
            m->pause_from_us = m->next_frame_us + link.pause_at_ms * 1000LL;
            m->pause_until_us = m->pause_from_us + link.pause_ms * 1000LL;
        }
        m->trace = TRACE_START;
        // Set before the round starts, so that the first settled tick already reaches
        // watch_settled.
        m->online.watch = watch_settled;
        m->online.watch_context = m;
        // Headless: nothing is drawn, so nothing to create that could fail.
        (void)start_online_round(&m->online, side, input_delay, round_unseen,
                                 m->next_frame_us / 1000);
        // Must come before the next machine starts, since that start works on the same globals.
        save_round(&m->online.round, &m->live);
    }
    // One link for each sender, each with its own dice, so traffic one way does not alter the luck
    // of the other.
    LINK links[2] = {{link, {seed ^ 0x1111}, 0}, {link, {seed ^ 0x2222}, 0}};
    std::int64_t now_us = 0;
    // A machine that is done still gets frames until the other is done too. The time limit ends a
    // round that would not finish.
    while (!(machines[0]->done && machines[1]->done) && now_us < GIVE_UP_US) {
        // Running the earlier frame first keeps the clock from going back; on a tie the first
        // machine runs.
        const int side = machines[0]->next_frame_us <= machines[1]->next_frame_us ? 0 : 1;
        now_us = machines[side]->next_frame_us;
        run_frame(machines[side].get(), machines[1 - side].get(), &links[side]);
    }
    for (int side = 0; side < 2; side++) {
        MACHINE *m = machines[side].get();
        result->endings[side] = read_online_end(&m->online);
        result->figures[side] = read_online_figures(&m->online, now_us / 1000);
        result->online[side] = summarise_round_state(m->settled, &vexia, &quillane);
        result->online[side].ticks = m->settled_ticks;
        result->online[side].trace = m->trace;
        end_online_round(&m->online);
    }
    // One machine may have settled more ticks, so the last common one is compared: with 900 and
    // 903 settled, entry 899 of each.
    const std::size_t both = std::min(machines[0]->traces.size(), machines[1]->traces.size());
    result->settled_apart = both > 0 && machines[0]->traces[both - 1] != machines[1]->traces[both - 1];
    result->seconds = now_us / 1e6;
    result->settled_records = machines[0]->records;
    result->settled_checksums = machines[0]->checksums;
    end_match();

    const KEY_SCRIPT script = script_from_records(settled_records(machines, input_delay));
    // The match is set up afresh, so the local round does not start from what the online one left
    // in the fighters.
    if (!set_up_online_match()) {
        end_match();
        return 0;
    }
    result->replay = play_headless_round(&vexia, &quillane, &script, nullptr);
    end_match();
    return 1;
}

int simulated_round_desynced(const SIMULATED_ROUND &round)
{
    return round.endings[0].reason == ONLINE_DESYNC || round.endings[1].reason == ONLINE_DESYNC ||
           round.settled_apart;
}

int simulated_round_agrees(const SIMULATED_ROUND &round)
{
    const ROUND_RESULT &a = round.online[0];
    const ROUND_RESULT &b = round.online[1];
    // The replay is held against the first machine only, as the two machines have already been
    // found equal.
    return round.endings[0].reason == ONLINE_OVER && round.endings[1].reason == ONLINE_OVER &&
           round.endings[0].tick == round.endings[1].tick && a.trace == b.trace &&
           a.ticks == b.ticks && a.trace == round.replay.trace && a.ticks == round.replay.ticks;
}
