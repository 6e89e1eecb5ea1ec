// web_replay.h - replays in a web page: each online round recorded as it is
// settled and handed to the page (replay.js) as a replay's bytes, and a
// replay the page asks for (a link, a file, a match watched live) played on
// the canvas with its picture and sound. The page meets the game through
// Module.replay and the exported zorvants_replay_* functions.
#ifndef WEB_REPLAY_H
#define WEB_REPLAY_H

#include "input_record.h"

#include <cstdint>

// The online round's recording: started with the round, a settled tick at
// a time, and handed to the page when the round ends (`kept`: 0 for a round
// whose two games parted, which no replay can show).
void begin_round_replay(int input_delay);
void record_round_replay_tick(INPUT_RECORD record, std::uint64_t checksum, std::uint64_t trace);
void end_round_replay(int kept);

// 1 when the page has a replay for the game to play: the local game gives
// way to it as to an online round.
int page_replay_waiting();

// Plays the page's replay until the player ends it (Escape, "Close").
void play_page_replay();

#endif
