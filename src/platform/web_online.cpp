// web_online.cpp - online play in a web page. The page's online.js makes or
// joins the match, carries the rollback session's packets over a WebRTC
// data channel and shows the round's figures; Module.online is where the two
// meet, every call here a question to it that returns at once. The round
// itself is the game's online round (online/online_round.h), driven one
// frame each 60th of a second by the page's clock, not by its display: a
// hidden page, which gets no display frames, is woken by the page's worker
// and keeps playing (its player's keys let go).
#include "platform.h"

#include "hands.h"
#include "headless_match.h"
#include "match.h"
#include "online/online_round.h"
#include "web_replay.h"
#include "window.h"

#include <allegro.h>
#include <emscripten.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>

namespace {

// `packet_bytes`: the longest packet the session writes, for the page to
// refuse longer ones as they arrive.
EM_JS(int, page_round_waiting, (int packet_bytes), {
    if (!Module.online)
        return 0;
    Module.online.packetBytes = packet_bytes;
    return Module.online.pending ? 1 : 0;
});

EM_JS(int, page_take_round, (int packet_bytes), {
    return Module.online ? Module.online.take(packet_bytes) : -1;
});

EM_JS(int, page_match_goes_on, (void), {
    return Module.online && Module.online.active() ? 1 : 0;
});

EM_JS(int, page_next_packet, (unsigned char *bytes, int size), {
    var incoming = Module.online ? Module.online.incoming : [];
    while (incoming.length) {
        var packet = incoming.shift();
        // Longer than the session's largest packet: not one of its own.
        if (packet.length > size)
            continue;
        HEAPU8.set(packet, bytes);
        return packet.length;
    }
    return 0;
});

EM_JS(void, page_send_packet, (const unsigned char *bytes, int size), {
    if (Module.online)
        Module.online.send(HEAPU8.slice(bytes, bytes + size));
});

// For tests and developers: 1, once, after the page asked this game to
// part from the other's (zorvantsOnline.disturb()).
EM_JS(int, page_wants_disturbance, (void), {
    if (!Module.online || !Module.online.disturb)
        return 0;
    Module.online.disturb = false;
    return 1;
});

// The key table shows the keys this page plays with during a round: the
// first key set, on `side` (-1: the round is over).
EM_JS(void, page_show_online_keys, (int side), {
    if (typeof window !== 'undefined' && window.zorvantsHands)
        window.zorvantsHands.showOnlineKeys(side);
});

EM_JS(int, page_round_must_end, (void), {
    return !Module.online || Module.online.leaving ? 1 : 0;
});

EM_JS(void, page_report_figures, (int rtt, int delay, int rollbacks, int deepest,
                                  int last_second, int deepest_last_second, int rerun,
                                  int stalls, int skipped, double sent, double received,
                                  int lead_limit, int fair_play_stalls, int deep_rollbacks,
                                  int leads_corrected), {
    if (Module.online)
        Module.online.report({rtt: rtt, inputDelay: delay, rollbacks: rollbacks,
                              deepestRollback: deepest, rollbacksLastSecond: last_second,
                              deepestLastSecond: deepest_last_second, ticksRerun: rerun,
                              stalls: stalls, ticksSkipped: skipped, sessionSent: sent,
                              sessionReceived: received, leadLimit: lead_limit,
                              fairPlayStalls: fair_play_stalls, deepRollbacks: deep_rollbacks,
                              leadsCorrected: leads_corrected});
});

EM_JS(void, page_confirm_tick, (int tick, const char *checksum, const char *trace, int first,
                                int second), {
    if (Module.online)
        Module.online.confirm(tick, UTF8ToString(checksum), UTF8ToString(trace), first, second);
});

EM_JS(void, page_round_ended, (const char *reason, int tick, const char *mine,
                               const char *theirs), {
    if (Module.online)
        Module.online.ended(UTF8ToString(reason), tick, UTF8ToString(mine), UTF8ToString(theirs));
});

// The page's names of the session's ends.
constexpr const char *end_names[NUM_ONLINE_ENDS] = {
    "playing", "over", "left", "opponent-left", "lost", "desync",
};

constexpr double FRAME_MS = 1000.0 / 60.0;
// A wake this close before a frame is due runs it: the display's frames and
// the page's clock keep the same pace, but not the same phase.
constexpr double EARLY_MS = 4.0;
// Frames run in one wake to catch up after a slow one; further behind, the
// clock starts afresh and the session's time sync evens out the rest.
constexpr int CATCH_UP_FRAMES = 4;

// A 64-bit value as the page shows it: 16 hex digits.
struct HEX {
    char text[17];
};

HEX hex_of(std::uint64_t value)
{
    HEX hex;
    std::snprintf(hex.text, sizeof hex.text, "%016" PRIx64, value);
    return hex;
}

std::int64_t now_ms()
{
    return static_cast<std::int64_t>(emscripten_get_now());
}

// One round's record: the session and its states are large, and kept here.
ONLINE_ROUND online;
// The trace of the confirmed ticks, as the runner hashes a round.
std::uint64_t confirmed_trace;

void report_confirmed(void *, int tick, const ROUND_STATE &state)
{
    confirmed_trace = trace_tick(confirmed_trace, state);
    const INPUT_RECORD record = read_session_record(&online.session, tick);
    page_confirm_tick(tick, hex_of(checksum_round_state(state)).text, hex_of(confirmed_trace).text,
                      record.held[0], record.held[1]);
    record_round_replay_tick(record, checksum_round_state(state), confirmed_trace);
}

void report_figures()
{
    const ONLINE_FIGURES f = read_online_figures(&online, now_ms());
    page_report_figures(f.rtt_ms, f.input_delay, f.rollbacks, f.deepest_rollback,
                        f.rollbacks_last_second, f.deepest_last_second, f.ticks_rerun, f.stalls,
                        f.ticks_skipped, static_cast<double>(f.bytes_sent),
                        static_cast<double>(f.bytes_received), f.lead_limit, f.fair_play_stalls,
                        f.deep_rollbacks, f.leads_corrected);
}

// Every packet that arrived, to the session.
void receive_packets()
{
    unsigned char bytes[MAX_PACKET_BYTES];
    int size;
    while ((size = page_next_packet(bytes, sizeof bytes)) > 0)
        receive_online_packet(&online, bytes, size, now_ms());
}

// What the session has to send: once a frame, whatever wakes the page
// between frames.
int send_packet()
{
    unsigned char bytes[MAX_PACKET_BYTES];
    const int size = take_online_packet(&online, bytes, now_ms());
    if (size > 0)
        page_send_packet(bytes, size);
    return size;
}

// The frames due by the page's clock, one session frame each; the newest
// tick drawn once and a packet sent. Returns the clock's next frame.
double run_due_frames(double next_frame)
{
    const double now = emscripten_get_now();
    int frames = 0;
    while (now >= next_frame - EARLY_MS && frames < CATCH_UP_FRAMES) {
        // The pads and touch controls pressed into the keys first, as a
        // local round reads them.
        read_hands();
        advance_online_round(&online, read_online_keys(), now_ms());
        next_frame += FRAME_MS;
        frames++;
    }
    if (now - next_frame > CATCH_UP_FRAMES * FRAME_MS)
        next_frame = now + FRAME_MS;
    if (frames) {
        draw_online_frame(&online);
        send_packet();
    }
    return next_frame;
}

// One round for this machine's `side`, from its start to its end, and the
// other side's last packets. Returns how it ended.
ONLINE_ENDING play_online_round(int side)
{
    ONLINE_ENDING ending = {};
    ending.reason = ONLINE_LEFT;
    if (!set_up_online_match()) {
        end_match();
        return ending;
    }
    online = {};
    online.watch = report_confirmed;
    confirmed_trace = TRACE_START;
    const ROUND_VIEW in_the_page = {1, 0, show_frame};
    if (!start_online_round(&online, side, DEFAULT_INPUT_DELAY, in_the_page, now_ms())) {
        end_match();
        return ending;
    }
    // This page plays the first key set, on its own side, with every device.
    set_hands_sides(side, -1);
    reset_hands();
    page_show_online_keys(side);
    begin_round_replay(DEFAULT_INPUT_DELAY);
    double next_frame = emscripten_get_now();
    int leaving = 0;
    while (read_online_end(&online).reason == ONLINE_PLAYING) {
        if (!leaving && page_round_must_end()) {
            leave_online_round(&online, now_ms());
            leaving = 1;
        }
        // A blow only this machine sees: the two states part, as a fault
        // would make them, and the session must notice.
        if (page_wants_disturbance() && vexia.health > 1)
            vexia.health--;
        receive_packets();
        next_frame = run_due_frames(next_frame);
        report_figures();
        rest(0);
    }
    // The other side may still lack this side's last records or its
    // goodbye: sent a frame apart until the session has nothing more to say.
    const std::int64_t give_up = now_ms() + SILENCE_MS;
    double next_send = emscripten_get_now();
    for (;;) {
        if (emscripten_get_now() >= next_send) {
            if (now_ms() >= give_up || send_packet() == 0)
                break;
            next_send += FRAME_MS;
        }
        rest(0);
        receive_packets();
    }
    report_figures();
    set_hands_sides(-1, -1);
    reset_hands();
    page_show_online_keys(-1);
    ending = read_online_end(&online);
    end_round_replay(ending.reason != ONLINE_DESYNC);
    end_online_round(&online);
    end_match();
    return ending;
}

} // namespace

int online_round_waiting()
{
    return page_round_waiting(MAX_PACKET_BYTES) || page_replay_waiting();
}

void play_online_match()
{
    if (page_replay_waiting()) {
        play_page_replay();
        return;
    }
    for (;;) {
        // The next round: at once for the first, after both players chose a
        // rematch for the next; none once the match has ended.
        int side = page_take_round(MAX_PACKET_BYTES);
        while (side < 0 && page_match_goes_on()) {
            rest(0);
            side = page_take_round(MAX_PACKET_BYTES);
        }
        if (side < 0)
            return;
        const ONLINE_ENDING ending = play_online_round(side);
        page_round_ended(end_names[ending.reason], ending.tick,
                         hex_of(ending.local_checksum).text, hex_of(ending.remote_checksum).text);
    }
}
