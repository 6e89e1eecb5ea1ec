// replay_file.h - replay files in the runner: a round's replay (the game's
// own format, online/replay.h) compressed as the page compresses it (raw
// deflate), read back under a cap on what it unpacks to, and played again
// as the runner plays a round, drawn when pictures are asked for.
#ifndef RUNNER_REPLAY_FILE_H
#define RUNNER_REPLAY_FILE_H

#include "online/replay.h"
#include "options.h"
#include "output.h"

#include <cstdio>
#include <vector>

// Raw deflate, as the page's CompressionStream('deflate-raw') writes it.
std::vector<unsigned char> pack_replay(const REPLAY &replay);

// Unpacks `packed` into `bytes` (never more than MAX_REPLAY_BYTES: a bomb
// stops there) and reads them into `replay`.
REPLAY_ERROR unpack_replay(const std::vector<unsigned char> &packed, REPLAY *replay);

// Writes a replay file; 0 when it cannot be written.
[[nodiscard]] int write_replay_file(const char *path, const REPLAY &replay);

// Plays the replay file at o.replay: prints its round's line as --rounds
// prints one, then how its checksums and trace compare with those it
// carries. Returns the run's exit status: 1 when they differ. A file that
// cannot be read, or is refused, fails the run with the reason.
int play_replay_file(const OPTIONS &o, FRAME_SINK *sink);

#endif
