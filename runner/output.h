// output.h - what the runner writes besides its round lines: the frames as
// PNG files, the animated GIF of the first round, and the window's frame
// rate. Whatever could only fail after a whole round is played is checked
// before the first one.
#ifndef RUNNER_OUTPUT_H
#define RUNNER_OUTPUT_H

#include "options.h"

#include <allegro.h>

#include <string>
#include <vector>

// Where the frames of one round go, and how long drawing them took.
struct FRAME_SINK {
    const OPTIONS *options;
    const RGB *palette;
    int round_number;
    std::vector<std::string> gif_frames;
    long frames_drawn;
    double seconds_drawing;
};

// Makes the frames' folder and the GIF's name absolute (before --data
// changes the working directory) and fails now where they cannot be written
// or ImageMagick is missing.
void check_outputs(OPTIONS *o);

// The private folder the GIF's frames wait in, removed however the run ends.
void prepare_gif_frames(const OPTIONS &o);

// Keeps the frame drawn after tick `tick` as the options ask (every Nth, as
// a PNG file and for the GIF).
void keep_frame(FRAME_SINK *sink, BITMAP *back, int tick);

// Ends the run as a stop signal would have, its frames removed first. The
// signals are caught only while frames wait: otherwise one ends the run as
// it comes.
void stop_if_signalled();

// After the last round: the GIF joined from its frames, and the window's
// frame rate.
void finish_outputs(const OPTIONS &o, const FRAME_SINK &sink);

#endif
