// fade.cpp - see fade.h.
#include "fade.h"

#include "platform/platform.h"

namespace {

// The library steps a fade through 64 blends, a step every two retraces at
// speed 1.
constexpr int FADE_STEPS = 64;

} // namespace

int fade_palette(const RGB *from, const RGB *to, int speed)
{
    PALETTE blend;
    // With timers the steps follow the 70 Hz retrace count, as the library's
    // do; without them every step is shown once.
    const bool timed = timer_driver != nullptr;
    const int start = retrace_count;
    int shown = -1;
    for (;;) {
        // A request to leave, or a round against another machine, cuts the
        // fade short.
        if (quit_requested() || online_round_waiting())
            return 0;
        const int step = timed       ? (retrace_count - start) * speed / 2
                         : shown < 0 ? 0
                                     : shown + speed;
        if (step >= FADE_STEPS)
            break;
        if (step == shown) {
            // Sleeps where the library's fade spins.
            rest(1);
            continue;
        }
        fade_interpolate(from, to, blend, step, 0, PAL_SIZE - 1);
        // Waits for the next retrace, as the library's fade does.
        set_palette_range(blend, 0, PAL_SIZE - 1, TRUE);
        shown = step;
    }
    set_palette(to);
    return 1;
}

int fade_to_black(int speed)
{
    PALETTE current;
    get_palette(current);
    return fade_palette(current, black_palette, speed);
}
