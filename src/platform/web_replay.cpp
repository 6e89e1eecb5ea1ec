// web_replay.cpp - see web_replay.h. The replay's bytes are written and read
// by the game's own replay code (online/replay.h), also for the page: the
// page only packs and unpacks them (CompressionStream) and carries them.
#include "web_replay.h"

#include "headless_match.h"
#include "match.h"
#include "online/replay.h"
#include "round.h"
#include "window.h"

#include <allegro.h>
#include <emscripten.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace {

// What the page hands in (a replay's unpacked bytes), and the replay it
// holds: recorded from the online round, read from those bytes, or growing
// as a watched match's records arrive.
unsigned char input[MAX_REPLAY_BYTES];
unsigned char output[MAX_REPLAY_BYTES];
REPLAY replay;
int replay_complete;
int rounds_recorded;
std::uint64_t last_checksum;
std::uint64_t last_trace;

EM_JS(void, page_replay_made, (const unsigned char *bytes, int size, int ticks), {
    if (Module.replay)
        Module.replay.made(HEAPU8.slice(bytes, bytes + size), ticks);
});

EM_JS(int, page_replay_pending, (void), {
    return Module.replay && Module.replay.pending ? 1 : 0;
});

EM_JS(int, page_replay_take, (void), {
    return Module.replay ? Module.replay.take() : 0;
});

// How many ticks to run now (the page keeps the speed, the pauses and a
// watched match's delay), or -1 to end, -2 to go back to the start.
EM_JS(int, page_replay_steps, (int tick, int available, int complete, int over), {
    return Module.replay ? Module.replay.steps(tick, available, complete, over) : -1;
});

EM_JS(void, page_replay_tick, (int tick, const char *checksum, const char *trace, int agrees), {
    if (Module.replay)
        Module.replay.tick(tick, UTF8ToString(checksum), UTF8ToString(trace), agrees);
});

EM_JS(void, page_replay_over, (int tick, const char *trace, const char *expected, int checked,
                               int agreeing), {
    if (Module.replay)
        Module.replay.over(tick, UTF8ToString(trace), UTF8ToString(expected), checked, agreeing);
});

EM_JS(void, page_replay_closed, (void), {
    if (Module.replay)
        Module.replay.closed();
});

struct HEX {
    char text[17];
};

HEX hex_of(std::uint64_t value)
{
    HEX hex;
    std::snprintf(hex.text, sizeof hex.text, "%016" PRIx64, value);
    return hex;
}


// One replay played from its first tick: returns -2 when the page asks for
// the start again, -1 when it ends.
int play_from_start()
{
    if (!set_up_online_match()) {
        end_match();
        return -1;
    }
    ROUND round;
    const ROUND_VIEW in_the_page = {1, 0, show_frame};
    if (!start_round(&round, &vexia, &quillane, ROUND_ONLINE, in_the_page)) {
        end_match();
        return -1;
    }
    char held[KEY_MAX];
    std::copy(key, key + KEY_MAX, held);
    std::uint64_t trace = TRACE_START;
    int tick = 0;
    int checked = 0;
    int agreeing = 0;
    int over = 0;
    int asked = 0;
    draw_round_frame(&round);
    while (asked >= 0) {
        asked = page_replay_steps(tick, replay.ticks, replay_complete, over);
        if (asked < 0)
            break;
        // A round at its own end runs no further tick (a watched match's
        // end may come after its last record).
        const int steps = round_goes_on(&round) ? std::min(asked, replay.ticks - tick) : 0;
        for (int i = 0; i < steps && round_goes_on(&round); i++) {
            run_round_tick(&round, replay.records[static_cast<std::size_t>(tick)], i == steps - 1);
            ROUND_STATE state;
            save_round(&round, &state);
            trace = trace_tick(trace, state);
            const std::uint64_t checksum = checksum_round_state(state);
            std::uint64_t carried;
            int agrees = -1;
            if (find_replay_checksum(replay, tick, &carried)) {
                agrees = carried == checksum;
                checked++;
                agreeing += agrees;
            }
            page_replay_tick(tick, hex_of(checksum).text, hex_of(trace).text, agrees);
            tick++;
        }
        // Its own end, or the records' end (a player left the round), once
        // the replay is whole.
        if (!over && replay_complete && (!round_goes_on(&round) || tick >= replay.ticks)) {
            over = 1;
            page_replay_over(tick, hex_of(trace).text, hex_of(replay.trace).text, checked, agreeing);
        }
        if (steps > 0) {
            std::copy(held, held + KEY_MAX, key);
            draw_round_frame(&round);
        }
        rest(0);
    }
    std::copy(held, held + KEY_MAX, key);
    end_round(&round);
    end_match();
    return asked;
}

} // namespace

void begin_round_replay(int input_delay)
{
    start_replay(&replay, MODE_TWO_PLAYERS, input_delay, ++rounds_recorded);
    replay_complete = 0;
    last_checksum = 0;
    last_trace = 0;
}

void record_round_replay_tick(INPUT_RECORD record, std::uint64_t checksum, std::uint64_t trace)
{
    if (add_replay_tick(&replay, record, checksum)) {
        last_checksum = checksum;
        last_trace = trace;
    }
}

void end_round_replay(int kept)
{
    if (!kept || replay.ticks == 0)
        return;
    close_replay(&replay, last_checksum, last_trace);
    replay_complete = 1;
    page_replay_made(output, write_replay(replay, output), replay.ticks);
}

int page_replay_waiting()
{
    return page_replay_pending();
}

void play_page_replay()
{
    if (!page_replay_take())
        return;
    while (play_from_start() == -2) {
    }
    page_replay_closed();
}

// What the page calls, at any time: none of these waits.
extern "C" {

EMSCRIPTEN_KEEPALIVE unsigned char *zorvants_replay_input()
{
    return input;
}

EMSCRIPTEN_KEEPALIVE int zorvants_replay_max_bytes()
{
    return MAX_REPLAY_BYTES;
}

EMSCRIPTEN_KEEPALIVE int zorvants_replay_max_ticks()
{
    return MAX_REPLAY_TICKS;
}

EMSCRIPTEN_KEEPALIVE int zorvants_round_version()
{
    return ROUND_VERSION;
}

EMSCRIPTEN_KEEPALIVE const char *zorvants_replay_error_text(int error)
{
    return error > 0 && error < NUM_REPLAY_ERRORS ? replay_error_texts[error] : "";
}

// The `size` bytes of input as the replay to play: REPLAY_OK, or why not.
EMSCRIPTEN_KEEPALIVE int zorvants_read_replay(int size)
{
    if (size < 0 || size > MAX_REPLAY_BYTES)
        return REPLAY_TOO_LARGE;
    const REPLAY_ERROR error = read_replay(input, size, &replay);
    replay_complete = error == REPLAY_OK;
    if (error != REPLAY_OK)
        replay.ticks = 0;
    return error;
}

// The reader's errors that the page finds itself, unpacking.
EMSCRIPTEN_KEEPALIVE int zorvants_replay_too_large()
{
    return REPLAY_TOO_LARGE;
}

EMSCRIPTEN_KEEPALIVE int zorvants_replay_not_unpacked()
{
    return REPLAY_NOT_COMPRESSED;
}

// A match watched live: an empty replay that grows as the maker's page
// sends the settled records on.
EMSCRIPTEN_KEEPALIVE void zorvants_watch_replay()
{
    start_replay(&replay, MODE_TWO_PLAYERS, 0, 1);
    replay_complete = 0;
}

// `count` more ticks of one record: 0, with nothing kept, when the record
// or the length is out of range.
EMSCRIPTEN_KEEPALIVE int zorvants_watch_records(int count, int first, int second)
{
    if (replay_complete || count < 1 || count > MAX_REPLAY_TICKS - replay.ticks ||
        first < 0 || second < 0 || (first & ~HELD_EVERY_KEY) || (second & ~HELD_EVERY_KEY))
        return 0;
    const INPUT_RECORD record = {{static_cast<std::uint16_t>(first),
                                  static_cast<std::uint16_t>(second)}};
    for (int i = 0; i < count; i++)
        replay.records[static_cast<std::size_t>(replay.ticks++)] = record;
    return 1;
}

// A checksum the players settled, as two 32-bit halves, for a tick already
// sent and after the last one given.
EMSCRIPTEN_KEEPALIVE int zorvants_watch_checksum(int tick, unsigned high, unsigned low)
{
    if (tick < 0 || tick >= replay.ticks || replay.checksum_count >= MAX_REPLAY_CHECKSUMS ||
        (replay.checksum_count > 0 && replay.checksums[replay.checksum_count - 1].tick >= tick))
        return 0;
    replay.checksums[replay.checksum_count++] = {
        tick, (static_cast<std::uint64_t>(high) << 32) | low};
    return 1;
}

// The records' end, with the players' trace.
EMSCRIPTEN_KEEPALIVE void zorvants_watch_over(unsigned high, unsigned low)
{
    replay.trace = (static_cast<std::uint64_t>(high) << 32) | low;
    replay_complete = 1;
}

} // extern "C"
