// replay_file.cpp - see replay_file.h.
#include "replay_file.h"

#include "headless_match.h"
#include "match.h"
#include "rounds.h"

#if defined(ZORVANTS_RUNNER_REPLAYS)
#include <zlib.h>
#endif

#include <cinttypes>
#include <memory>
#include <string>

namespace {

// Raw deflate can grow its input by a few bytes a block: a file larger than
// this cannot unpack to a replay, and is not read whole.
constexpr int MAX_PACKED_BYTES = MAX_REPLAY_BYTES + 1024;

} // namespace

#if defined(ZORVANTS_RUNNER_REPLAYS)
std::vector<unsigned char> pack_replay(const REPLAY &replay)
{
    std::vector<unsigned char> bytes(MAX_REPLAY_BYTES);
    bytes.resize(static_cast<std::size_t>(write_replay(replay, bytes.data())));
    z_stream z = {};
    std::vector<unsigned char> packed(MAX_PACKED_BYTES);
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    z.next_in = bytes.data();
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = packed.data();
    z.avail_out = static_cast<uInt>(packed.size());
    const int done = deflate(&z, Z_FINISH);
    packed.resize(z.total_out);
    deflateEnd(&z);
    return done == Z_STREAM_END ? packed : std::vector<unsigned char>{};
}

REPLAY_ERROR unpack_replay(const std::vector<unsigned char> &packed, REPLAY *replay)
{
    if (packed.size() > MAX_PACKED_BYTES)
        return REPLAY_TOO_LARGE;
    // One byte more than a replay can hold: filled, the input is a bomb.
    std::vector<unsigned char> bytes(MAX_REPLAY_BYTES + 1);
    z_stream z = {};
    if (inflateInit2(&z, -15) != Z_OK)
        return REPLAY_NOT_COMPRESSED;
    z.next_in = const_cast<unsigned char *>(packed.data());
    z.avail_in = static_cast<uInt>(packed.size());
    z.next_out = bytes.data();
    z.avail_out = static_cast<uInt>(bytes.size());
    const int status = inflate(&z, Z_FINISH);
    const uLong size = z.total_out;
    const uInt left_over = z.avail_in;
    inflateEnd(&z);
    if (size > MAX_REPLAY_BYTES)
        return REPLAY_TOO_LARGE;
    // A stream cut short, damaged, or followed by more bytes.
    if (status != Z_STREAM_END || left_over != 0)
        return REPLAY_NOT_COMPRESSED;
    return read_replay(bytes.data(), static_cast<int>(size), replay);
}
#else
// Without zlib (the runner under node): --replay and --save-replay are
// refused before anything is played.
std::vector<unsigned char> pack_replay(const REPLAY &)
{
    return {};
}

REPLAY_ERROR unpack_replay(const std::vector<unsigned char> &, REPLAY *)
{
    return REPLAY_NOT_COMPRESSED;
}
#endif

int write_replay_file(const char *path, const REPLAY &replay)
{
    const std::vector<unsigned char> packed = pack_replay(replay);
    std::FILE *out = std::fopen(path, "wb");
    if (!out)
        return 0;
    const bool written = !packed.empty() &&
                         std::fwrite(packed.data(), 1, packed.size(), out) == packed.size();
    return std::fclose(out) == 0 && written;
}

int play_replay_file(const OPTIONS &o, FRAME_SINK *sink)
{
    std::FILE *in = std::fopen(o.replay, "rb");
    if (!in)
        fail(std::string("cannot read ") + o.replay);
    std::vector<unsigned char> packed(MAX_PACKED_BYTES + 1);
    packed.resize(std::fread(packed.data(), 1, packed.size(), in));
    std::fclose(in);
    auto replay = std::make_unique<REPLAY>();
    const REPLAY_ERROR error = unpack_replay(packed, replay.get());
    if (error == REPLAY_ROUND_VERSION)
        fail(std::string(o.replay) + ": " + replay_error_texts[error] + " (its rounds are version " +
             std::to_string(replay->round_version) + ", this game's " +
             std::to_string(ROUND_VERSION) + ")");
    if (error != REPLAY_OK)
        fail(std::string(o.replay) + ": " + replay_error_texts[error]);

    if (!set_up_online_match()) {
        end_match();
        fail(std::string("cannot load ") + vexia.datafile_name + " and " + quillane.datafile_name);
    }
    // Played as the page plays it: a round from records (its sound drawing
    // its random numbers by the ticks, as on the players' machines), so
    // that every checksum it carries can be compared.
    const ROUND_VIEW view = draws_frames(o) ? ROUND_VIEW{1, o.literal, nullptr} : round_unseen;
    ROUND round;
    if (!start_round(&round, &vexia, &quillane, ROUND_ONLINE, view))
        fail("not enough memory for the round's pictures");
    sink->round_number = 1;
    std::uint64_t trace_hash = TRACE_START;
    ROUND_STATE state;
    int checked = 0;
    int agreeing = 0;
    int first_apart = -1;
    do {
        stop_if_signalled();
        const int tick = round.ticks;
        run_round_tick(&round, replay->records[static_cast<std::size_t>(tick)], 1);
        save_round(&round, &state);
        trace_hash = trace_tick(trace_hash, state);
        std::uint64_t carried;
        if (find_replay_checksum(*replay, tick, &carried)) {
            checked++;
            if (checksum_round_state(state) == carried)
                agreeing++;
            else if (first_apart < 0)
                first_apart = tick;
        }
        if (view.drawn) {
            BITMAP *frame = draw_round_frame(&round);
            if (frame) {
                sink->frames_drawn++;
                keep_frame(sink, frame, round.ticks);
            }
        }
    } while (round_goes_on(&round) && round.ticks < replay->ticks);
    // Records that stop before the round's own end: a player left it.
    const int cut_short = round_goes_on(&round);
    const int ended_early = round.ticks < replay->ticks;
    end_round(&round);
    ROUND_RESULT result = summarise_round_state(state, &vexia, &quillane);
    result.trace = trace_hash;
    result.escaped = cut_short;
    end_match();
    print_round_result(stdout, 1, result);
    const bool trace_agrees = result.trace == replay->trace;
    std::printf("replay check: %d of %d checksums agree, trace %s the replay's %016" PRIx64 "%s\n",
                agreeing, replay->checksum_count,
                trace_agrees ? "equals" : "differs from", replay->trace,
                ended_early ? ", the round ended before its last record" : "");
    if (first_apart >= 0)
        std::printf("replay check: the round parts from its replay at tick %d\n", first_apart);
    return first_apart < 0 && trace_agrees && !ended_early && checked == replay->checksum_count
               ? 0
               : 1;
}
