// session.cpp - see session.h; the packets and the protocol are described in
// docs/online.md.
#include "online/session.h"

#include <algorithm>

const std::array<const char *, NUM_ONLINE_ENDS> online_end_texts = {
    "Playing",
    "The round is over",
    "You left",
    "Your opponent left",
    "Connection lost: nothing heard for 3 seconds",
    "The two games parted (desync)",
};

namespace {

// How far from this side's tick the other side's ticks can be, by the rules
// both play by: it runs at most MAX_ROLLBACK ticks beyond the records it
// has, and sends what is not acknowledged. Anything beyond is refused.
constexpr int FAR_AHEAD = 64;
constexpr int FAR_BEHIND = 256;
static_assert(FAR_AHEAD + MAX_ROLLBACK + 2 < SESSION_RECORDS, "records ahead fit beside those run again");

// Goodbyes go in this many packets, so that one is likely to arrive.
constexpr int BYE_PACKETS = 8;
// Each checksum rides in two packets: one lost packet loses no comparison.
constexpr int CHECKSUM_SENDS = 2;
// Packets taken are remembered this far back, to tell duplicates.
constexpr int SEQUENCE_MEMORY = 64;
// A round trip longer than this is no measurement.
constexpr int LONGEST_RTT_MS = 10000;
// One frame at 60 a second, in whole milliseconds.
constexpr int FRAME_MS = 1000 / 60;
// Frames of the other side's packets after which a round trip still
// unmeasured (no echo came back) counts as none.
constexpr int UNTIMED_FRAMES = 60;
// A lead may be this many ticks below what the sender's packets imply (a
// lost packet's frame is in its average, not in the receiver's).
constexpr int LEAD_SLACK = 1;
// Ticks of jitter a rollback may run deeper than the round trip explains
// before it is counted as deep.
constexpr int DEEP_SLACK = 1;

int record_slot(int tick)
{
    return tick % SESSION_RECORDS;
}

int state_slot(int tick)
{
    return tick % SESSION_STATE_SLOTS;
}

int sum_slot(int tick)
{
    return tick % CHECKSUM_HISTORY;
}

void end_session(ONLINE_SESSION *s, int reason, int tick, std::int64_t now_ms, int say_bye)
{
    s->ending.reason = reason;
    s->ending.tick = tick;
    s->ended_ms = now_ms;
    s->byes_left = say_bye ? BYE_PACKETS : 0;
}

void part(ONLINE_SESSION *s, int tick, std::uint64_t local, std::uint64_t remote,
          std::int64_t now_ms)
{
    s->ending.local_checksum = local;
    s->ending.remote_checksum = remote;
    s->ending.known = 3;
    end_session(s, ONLINE_DESYNC, tick, now_ms, 1);
}

// Compares a tick's checksums once both sides' are known; the first tick
// found to differ is the one reported.
void compare_checksums(ONLINE_SESSION *s, int tick, std::int64_t now_ms)
{
    const TICK_CHECKSUM &local = s->local_sums[sum_slot(tick)];
    const TICK_CHECKSUM &remote = s->remote_sums[sum_slot(tick)];
    if (s->ending.reason == ONLINE_PLAYING && local.tick == tick && remote.tick == tick &&
        local.checksum != remote.checksum)
        part(s, tick, local.checksum, remote.checksum, now_ms);
}

// The other side's record for `tick`: known, or guessed as its last.
std::uint16_t remote_record(const ONLINE_SESSION *s, int tick)
{
    if (tick < s->remote_next)
        return s->remote_records[record_slot(tick)];
    return s->remote_next > 0 ? s->remote_records[record_slot(s->remote_next - 1)] : 0;
}

void run_tick(ONLINE_SESSION *s, int tick, int audible)
{
    const std::uint16_t local = s->local_records[record_slot(tick)];
    const std::uint16_t remote = remote_record(s, tick);
    s->used_remote[state_slot(tick)] = remote;
    INPUT_RECORD record;
    record.held[s->side] = local;
    record.held[1 - s->side] = remote;
    s->game.run_tick(s->game.context, record, audible);
    s->over_after[state_slot(tick + 1)] = s->game.is_over(s->game.context);
    s->game.save(s->game.context, state_slot(tick + 1));
}

// The lead over the other side's records that the round trip explains: its
// records are written input_delay ticks before their tick, and arrive half
// a round trip and up to a frame later.
int explained_lead(const ONLINE_SESSION *s)
{
    const int one_way_ms = std::max(s->rtt_ms, 0) / 2;
    const int one_way = (one_way_ms + FRAME_MS - 1) / FRAME_MS;
    return std::max(0, one_way + 1 - s->input_delay);
}

// How far this side may run ahead of the other's records: MAX_ROLLBACK
// until the round trip can be known, then what it explains and a margin.
int lead_limit(const ONLINE_SESSION *s)
{
    if (s->rtt_ms < 0 && s->frames_heard < UNTIMED_FRAMES)
        return MAX_ROLLBACK;
    return std::min(MAX_ROLLBACK, explained_lead(s) + FAIR_PLAY_MARGIN);
}

int average_lead_quarters(const ONLINE_SESSION *s)
{
    const int n = std::min(s->lead_frames, LEAD_FRAMES);
    if (n == 0)
        return 0;
    int sum = 0;
    for (int i = 0; i < n; i++)
        sum += s->leads[i];
    return sum * 4 / n;
}

// A rollback deeper than the round trip explains, while time sync has no
// lead to even out: the other side's records come later than they should.
bool is_deep(const ONLINE_SESSION *s, int depth)
{
    const bool time_sync_pending = average_lead_quarters(s) - s->remote_lead >= 8;
    return s->rtt_ms >= 0 && !time_sync_pending && depth > explained_lead(s) + DEEP_SLACK;
}

void note_rollback(ONLINE_SESSION *s, int depth, std::int64_t now_ms)
{
    ONLINE_FIGURES &f = s->figures;
    f.rollbacks++;
    if (is_deep(s, depth))
        f.deep_rollbacks++;
    f.ticks_rerun += depth;
    f.deepest_rollback = std::max(f.deepest_rollback, depth);
    s->rollback_ms[s->rollback_next] = now_ms;
    s->rollback_depth[s->rollback_next] = depth;
    s->rollback_next = (s->rollback_next + 1) % ROLLBACK_MEMORY;
}

// Back to the first tick whose guess was wrong, and every tick since run
// again with what is known now; nothing of them is heard or drawn.
void roll_back(ONLINE_SESSION *s, std::int64_t now_ms)
{
    if (s->rollback_from < 0)
        return;
    const int from = s->rollback_from;
    s->rollback_from = -1;
    s->game.load(s->game.context, state_slot(from));
    for (int t = from; t < s->tick; t++)
        run_tick(s, t, 0);
    note_rollback(s, s->tick - from, now_ms);
}

// Settles every tick whose records both sides now know: its checksum is
// kept and compared, and a settled end of the round ends the session there.
void confirm_ticks(ONLINE_SESSION *s, std::int64_t now_ms)
{
    const int last = std::min(s->remote_next, s->tick) - 1;
    while (s->ending.reason == ONLINE_PLAYING && s->confirmed < last) {
        const int c = s->confirmed + 1;
        const int slot = state_slot(c + 1);
        s->local_sums[sum_slot(c)] = {c, s->game.confirm(s->game.context, c, slot), 0};
        s->confirmed = c;
        compare_checksums(s, c, now_ms);
        if (s->ending.reason == ONLINE_PLAYING && s->over_after[slot]) {
            // Guessed ticks past the end are taken back.
            if (s->tick != c + 1)
                s->game.load(s->game.context, slot);
            s->tick = c + 1;
            end_session(s, ONLINE_OVER, c, now_ms, 0);
        }
    }
}

// Time sync: each side runs some ticks ahead of the other's records, by the
// latency less the input delay; when both run alike, the two leads are equal.
// The side whose lead is larger by two ticks or more (one tick ahead of the
// other in time) gives up one tick, and waits for the answer to show before
// it gives up another.
bool should_slow_down(ONLINE_SESSION *s)
{
    if (s->frames_heard < LEAD_FRAMES)
        return false;
    const int rtt_frames = s->rtt_ms > 0 ? s->rtt_ms / FRAME_MS : 0;
    if (s->frames_since_skip < LEAD_FRAMES + rtt_frames)
        return false;
    const int balance_quarters = (average_lead_quarters(s) - s->remote_lead) / 2;
    return balance_quarters >= 4;
}

bool is_far(const ONLINE_SESSION *s, int tick)
{
    return tick > s->tick + FAR_AHEAD || tick < s->tick - FAR_BEHIND;
}

// Packets are taken in the order they were sent: a repeat, or one older than
// the newest taken, says nothing new.
PACKET_DROP check_sequence(const ONLINE_SESSION *s, std::uint16_t sequence)
{
    if (!s->have_sequence)
        return DROP_NONE;
    const int ahead = static_cast<std::int16_t>(static_cast<std::uint16_t>(sequence - s->top_sequence));
    if (ahead > 0)
        return DROP_NONE;
    const int back = -ahead;
    if (back < SEQUENCE_MEMORY && (back == 0 || (s->seen_sequences >> back) & 1))
        return DROP_DUPLICATE;
    return DROP_LATE;
}

void note_sequence(ONLINE_SESSION *s, std::uint16_t sequence)
{
    if (!s->have_sequence) {
        s->have_sequence = 1;
        s->top_sequence = sequence;
        s->seen_sequences = 1;
        return;
    }
    const int ahead = static_cast<std::int16_t>(static_cast<std::uint16_t>(sequence - s->top_sequence));
    s->seen_sequences = ahead >= SEQUENCE_MEMORY ? 1 : (s->seen_sequences << ahead) | 1;
    s->top_sequence = sequence;
}

PACKET_DROP check_keys(const ONLINE_SESSION *s, const PACKET &p)
{
    if (is_far(s, p.tick) || p.ack > s->local_next)
        return DROP_FAR_TICK;
    if (p.record_count > 0 && (is_far(s, p.first_record) ||
                               is_far(s, p.first_record + p.record_count - 1) ||
                               p.first_record > s->remote_next))
        return DROP_FAR_TICK;
    if (p.checksum_count > 0 && (is_far(s, p.first_checksum) ||
                                 is_far(s, p.first_checksum + p.checksum_count - 1)))
        return DROP_FAR_TICK;
    return DROP_NONE;
}

void take_time(ONLINE_SESSION *s, const PACKET &p, std::int64_t now_ms)
{
    if (p.echo_age_ms < 255) {
        const int trip = static_cast<std::uint16_t>(static_cast<std::uint16_t>(now_ms) - p.echo_ms);
        const int sample = trip - p.echo_age_ms;
        if (sample >= 0 && sample < LONGEST_RTT_MS)
            s->rtt_ms = s->rtt_ms < 0 ? sample : (7 * s->rtt_ms + sample) / 8;
    }
    s->have_echo = 1;
    s->echo_ms = p.sent_ms;
    s->echo_received_ms = now_ms;
}

void take_records(ONLINE_SESSION *s, const PACKET &p, std::int64_t now_ms)
{
    for (int i = 0; i < p.record_count; i++) {
        const int t = p.first_record + i;
        if (t < s->remote_next)
            continue;
        const std::uint16_t record = p.records[i];
        s->remote_records[record_slot(t)] = record;
        // A tick run on a guess that proves wrong is run again.
        if (t < s->tick && s->used_remote[state_slot(t)] != record &&
            (s->rollback_from < 0 || t < s->rollback_from))
            s->rollback_from = t;
        s->remote_next = t + 1;
        s->last_record_ms = now_ms;
    }
}

// The other side's lead, as it says, but never less than its ticks and the
// records it acknowledged imply: it has run at least as far as the records
// it sent show, and lacks none of this side's before its acknowledgement.
// Its lead is an average over LEAD_FRAMES frames, and so is what its
// packets imply, less LEAD_SLACK for the frames whose packets were lost. A
// lead said lower would have this side give up ticks it need not.
void take_lead(ONLINE_SESSION *s, const PACKET &p)
{
    const int their_tick = std::max(int{p.tick}, s->remote_next - s->input_delay);
    s->implied_leads[s->implied_count % LEAD_FRAMES] = their_tick - 1 - int{p.ack};
    s->implied_count++;
    const int n = std::min(s->implied_count, LEAD_FRAMES);
    int sum = 0;
    for (int i = 0; i < n; i++)
        sum += s->implied_leads[i];
    const int least = sum * 4 / n - 4 * LEAD_SLACK;
    s->remote_lead = p.lead;
    if (p.lead < least) {
        s->remote_lead = least;
        s->figures.leads_corrected++;
    }
}

void take_checksums(ONLINE_SESSION *s, const PACKET &p, std::int64_t now_ms)
{
    for (int i = 0; i < p.checksum_count; i++) {
        const int t = p.first_checksum + i;
        s->remote_sums[sum_slot(t)] = {t, p.checksums[i], 0};
        compare_checksums(s, t, now_ms);
    }
}

void take_keys(ONLINE_SESSION *s, const PACKET &p, std::int64_t now_ms)
{
    take_time(s, p, now_ms);
    s->remote_acked = std::max(s->remote_acked, int{p.ack});
    if (s->ending.reason != ONLINE_PLAYING)
        return;
    take_records(s, p, now_ms);
    take_lead(s, p);
    take_checksums(s, p, now_ms);
}

void take_bye(ONLINE_SESSION *s, const PACKET &p, std::int64_t now_ms)
{
    if (s->ending.reason != ONLINE_PLAYING)
        return;
    if (p.bye_reason == BYE_LEFT) {
        end_session(s, ONLINE_OPPONENT_LEFT, s->tick, now_ms, 0);
    } else if (p.bye_reason == BYE_LOST) {
        end_session(s, ONLINE_LOST, s->tick, now_ms, 0);
    } else {
        s->ending.remote_checksum = p.bye_checksum;
        s->ending.known = 2;
        std::uint64_t local = 0;
        if (find_session_checksum(s, p.bye_tick, &local)) {
            s->ending.local_checksum = local;
            s->ending.known |= 1;
        }
        end_session(s, ONLINE_DESYNC, p.bye_tick, now_ms, 0);
    }
}

void fill_records(const ONLINE_SESSION *s, PACKET *p)
{
    // Everything the other side has not acknowledged, as far as the ring
    // still holds it.
    const int from = std::max(s->remote_acked, s->local_next - SESSION_RECORDS + 1);
    p->first_record = static_cast<std::uint16_t>(from);
    p->record_count = std::min(s->local_next - from, MAX_PACKET_RECORDS);
    for (int i = 0; i < p->record_count; i++)
        p->records[i] = s->local_records[record_slot(from + i)];
}

void fill_checksums(ONLINE_SESSION *s, PACKET *p)
{
    s->checksum_send_from = std::max(s->checksum_send_from, s->confirmed - CHECKSUM_HISTORY + 1);
    while (s->checksum_send_from <= s->confirmed &&
           s->local_sums[sum_slot(s->checksum_send_from)].sends >= CHECKSUM_SENDS)
        s->checksum_send_from++;
    const int from = s->checksum_send_from;
    p->first_checksum = static_cast<std::uint16_t>(from);
    p->checksum_count = std::max(0, std::min(s->confirmed - from + 1, MAX_PACKET_CHECKSUMS));
    for (int i = 0; i < p->checksum_count; i++) {
        TICK_CHECKSUM &sum = s->local_sums[sum_slot(from + i)];
        p->checksums[i] = sum.checksum;
        sum.sends++;
    }
}

int write_keys_packet(ONLINE_SESSION *s, unsigned char *bytes, std::int64_t now_ms)
{
    PACKET p = {};
    p.kind = PACKET_KEYS;
    p.side = s->side;
    p.sequence = s->next_sequence++;
    p.tick = static_cast<std::uint16_t>(s->tick);
    p.lead = std::clamp(average_lead_quarters(s), -128, 127);
    p.ack = static_cast<std::uint16_t>(s->remote_next);
    p.sent_ms = static_cast<std::uint16_t>(now_ms);
    p.echo_ms = s->echo_ms;
    p.echo_age_ms = s->have_echo ? static_cast<int>(std::min<std::int64_t>(
                                       now_ms - s->echo_received_ms, 255))
                                 : 255;
    fill_records(s, &p);
    fill_checksums(s, &p);
    return write_packet(p, bytes);
}

int write_bye_packet(ONLINE_SESSION *s, unsigned char *bytes)
{
    PACKET p = {};
    p.kind = PACKET_BYE;
    p.side = s->side;
    p.sequence = s->next_sequence++;
    const int reason = s->ending.reason;
    p.bye_reason = reason == ONLINE_LEFT ? BYE_LEFT : reason == ONLINE_LOST ? BYE_LOST : BYE_DESYNC;
    p.bye_tick = static_cast<std::uint16_t>(std::max(s->ending.tick, 0));
    p.bye_checksum = s->ending.local_checksum;
    return write_packet(p, bytes);
}

// After a settled end, the other side may still lack the records it needs
// to settle the same end: they are sent until it says it has them, or for
// as long as the silence rule would wait for it.
bool still_owes_records(const ONLINE_SESSION *s, std::int64_t now_ms)
{
    return s->ending.reason == ONLINE_OVER && s->remote_acked <= s->ending.tick &&
           now_ms - s->ended_ms < SILENCE_MS;
}

} // namespace

void start_session(ONLINE_SESSION *s, ONLINE_GAME game, int side, int input_delay,
                   std::int64_t now_ms)
{
    *s = {};
    s->game = game;
    s->side = side ? 1 : 0;
    s->input_delay = std::clamp(input_delay, 0, MAX_INPUT_DELAY);
    s->ending = {ONLINE_PLAYING, -1, 0, 0, 0};
    // The first ticks, before the delay lets this side's keys in, hold no
    // key; they are sent like any other record.
    s->local_next = s->input_delay;
    s->confirmed = -1;
    s->rollback_from = -1;
    s->remote_lead = 0;
    s->last_heard_ms = now_ms;
    s->last_record_ms = now_ms;
    s->rtt_ms = -1;
    for (TICK_CHECKSUM &sum : s->local_sums)
        sum.tick = -1;
    for (TICK_CHECKSUM &sum : s->remote_sums)
        sum.tick = -1;
    s->figures.confirmed_tick = -1;
    s->game.save(s->game.context, state_slot(0));
}

void receive_session_packet(ONLINE_SESSION *s, const unsigned char *bytes, int size,
                            std::int64_t now_ms)
{
    ONLINE_FIGURES &f = s->figures;
    f.bytes_received += size > 0 ? size : 0;
    f.packets_received++;
    PACKET p;
    PACKET_DROP drop = read_packet(bytes, size, &p);
    if (drop == DROP_NONE && p.side == s->side)
        drop = DROP_SIDE;
    if (drop == DROP_NONE)
        drop = check_sequence(s, p.sequence);
    if (drop == DROP_NONE && p.kind == PACKET_KEYS)
        drop = check_keys(s, p);
    if (drop == DROP_NONE && p.kind == PACKET_BYE && p.bye_reason == BYE_DESYNC &&
        is_far(s, p.bye_tick))
        drop = DROP_FAR_TICK;
    if (drop != DROP_NONE) {
        f.dropped[drop]++;
        return;
    }
    note_sequence(s, p.sequence);
    if (s->frames_heard == 0)
        s->frames_heard = 1;
    s->last_heard_ms = now_ms;
    if (p.kind == PACKET_KEYS)
        take_keys(s, p, now_ms);
    else
        take_bye(s, p, now_ms);
}

void advance_session(ONLINE_SESSION *s, int local_keys, std::int64_t now_ms)
{
    if (s->ending.reason != ONLINE_PLAYING)
        return;
    // Packets that bring no new record keep no round going.
    if (now_ms - s->last_heard_ms > SILENCE_MS || now_ms - s->last_record_ms > SILENCE_MS) {
        end_session(s, ONLINE_LOST, s->tick, now_ms, 1);
        return;
    }
    roll_back(s, now_ms);
    confirm_ticks(s, now_ms);
    if (s->ending.reason != ONLINE_PLAYING)
        return;

    const int lead = s->tick - s->remote_next;
    s->leads[s->lead_frames % LEAD_FRAMES] = lead;
    s->lead_frames++;
    s->frames_since_skip++;
    if (s->frames_heard > 0)
        s->frames_heard++;

    // A guessed end waits for the other side's records to settle it.
    if (s->tick > 0 && s->over_after[state_slot(s->tick)])
        return;
    if (lead >= lead_limit(s)) {
        s->figures.stalls++;
        if (lead < MAX_ROLLBACK)
            s->figures.fair_play_stalls++;
        return;
    }
    if (should_slow_down(s)) {
        s->figures.ticks_skipped++;
        s->frames_since_skip = 0;
        return;
    }
    const int keyed = s->tick + s->input_delay;
    s->local_records[record_slot(keyed)] = static_cast<std::uint16_t>(local_keys & HELD_EVERY_KEY);
    s->local_next = keyed + 1;
    run_tick(s, s->tick, 1);
    s->tick++;
    confirm_ticks(s, now_ms);
}

int take_session_packet(ONLINE_SESSION *s, unsigned char *bytes, std::int64_t now_ms)
{
    int size = 0;
    if (s->byes_left > 0) {
        s->byes_left--;
        size = write_bye_packet(s, bytes);
    } else if (s->ending.reason == ONLINE_PLAYING || still_owes_records(s, now_ms)) {
        size = write_keys_packet(s, bytes, now_ms);
    }
    if (size > 0) {
        s->figures.bytes_sent += size;
        s->figures.packets_sent++;
    }
    return size;
}

void leave_session(ONLINE_SESSION *s, std::int64_t now_ms)
{
    if (s->ending.reason == ONLINE_PLAYING)
        end_session(s, ONLINE_LEFT, s->tick, now_ms, 1);
}

ONLINE_FIGURES read_session_figures(const ONLINE_SESSION *s, std::int64_t now_ms)
{
    ONLINE_FIGURES f = s->figures;
    f.tick = s->tick;
    f.confirmed_tick = s->confirmed;
    f.rtt_ms = s->rtt_ms;
    f.input_delay = s->input_delay;
    f.lead_limit = lead_limit(s);
    f.rollbacks_last_second = 0;
    f.deepest_last_second = 0;
    for (int i = 0; i < ROLLBACK_MEMORY; i++)
        if (s->rollback_depth[i] > 0 && now_ms - s->rollback_ms[i] < 1000) {
            f.rollbacks_last_second++;
            f.deepest_last_second = std::max(f.deepest_last_second, s->rollback_depth[i]);
        }
    return f;
}

int find_session_checksum(const ONLINE_SESSION *s, int tick, std::uint64_t *checksum)
{
    if (tick < 0)
        return 0;
    const TICK_CHECKSUM &sum = s->local_sums[sum_slot(tick)];
    if (sum.tick != tick)
        return 0;
    *checksum = sum.checksum;
    return 1;
}

INPUT_RECORD read_session_record(const ONLINE_SESSION *s, int tick)
{
    INPUT_RECORD record;
    record.held[s->side] = s->local_records[record_slot(tick)];
    record.held[1 - s->side] = s->remote_records[record_slot(tick)];
    return record;
}
