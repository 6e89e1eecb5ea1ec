// figures.cpp - the trials of a measurement and the figures printed from
// them: min, median, mean, p95, p99 and max, in ms and in 60 Hz frames, and
// the share of presses in each one-frame bucket.
#include "input_lag.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

// The caller keeps its place in the shuffled list in *trial. A slow press leaves that index alone,
// so the same trial comes up again and the balance of presses and controls holds.
double begin_trial(bool is_press, XKeySym key, std::size_t *trial, SAMPLES *s, bool *timed)
{
    // A control has no key to send, so its start is simply the present moment, and press_send_ms,
    // left from an earlier press, must not judge it.
    const double start = is_press ? press(key) : now_ms();
    *timed = !is_press || press_send_ms <= SLOW_SEND_MS;
    if (*timed)
        (*trial)++;
    else
        s->slow_sends++;
    return start;
}

// Nearest rank, with no interpolation: of 200 samples, p95 has rank 190 and reads index 189, and
// the median is the lower of the two middle values. `sorted` must be ascending and not empty,
// since size() - 1 would wrap round.
static double percentile(const std::vector<double> &sorted, double share)
{
    const std::size_t rank = std::size_t(std::ceil(share * double(sorted.size())));
    return sorted[std::min(sorted.size() - 1, rank ? rank - 1 : 0)];
}

void print_figures(const char *title, const SAMPLES &s, bool tick_wait)
{
    std::printf("\n%s\n", title);
    std::printf("  %zu presses, %d missed (nothing within %.0f ms)", s.ms.size(), s.missed, WATCH_MS);
    if (s.strange)
        std::printf(", %d showed a picture never seen in learning", s.strange);
    std::printf("; %d controls (no press), %d showed a reaction", s.controls, s.controls_moved);
    if (s.unprompted)
        std::printf("; %d reactions between trials, unpressed", s.unprompted);
    if (s.slow_sends)
        std::printf("; done again, sending took over %.0f ms (a busy machine): %d",
                    SLOW_SEND_MS, s.slow_sends);
    std::printf("\n");
    // The counts above still print with no samples; everything below needs at least one.
    if (s.ms.empty())
        return;
    std::vector<double> sorted = s.ms;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (double v : sorted)
        sum += v;
    const double mean = sum / double(sorted.size());
    const std::array<double, 6> figures = {sorted.front(),           percentile(sorted, 0.5),
                                           mean,                     percentile(sorted, 0.95),
                                           percentile(sorted, 0.99), sorted.back()};
    std::printf("  %-8s %8s %8s %8s %8s %8s %8s\n", "", "min", "median", "mean", "p95", "p99",
                "max");
    std::printf("  %-8s", "ms");
    for (double f : figures)
        std::printf(" %8.1f", f);
    std::printf("\n  %-8s", "frames");
    for (double f : figures)
        std::printf(" %8.2f", f / FRAME_MS);
    std::printf("\n");

    std::vector<int> buckets;
    for (double v : sorted) {
        // Truncation picks the bucket: 20 ms is 1.2 frames, so it lands in bucket 1, 16.7-33.3 ms.
        const std::size_t b = std::size_t(v / FRAME_MS);
        if (buckets.size() <= b)
            buckets.resize(b + 1, 0);
        buckets[b]++;
    }
    // On a tie the earliest bucket wins.
    const std::size_t modal = std::size_t(std::max_element(buckets.begin(), buckets.end()) - buckets.begin());
    std::printf("  one-frame buckets:");
    for (std::size_t b = 0; b < buckets.size(); b++)
        if (buckets[b])
            std::printf(" %.1f-%.1f ms %.0f%%;", b * FRAME_MS, (b + 1) * FRAME_MS,
                        100.0 * buckets[b] / double(sorted.size()));
    std::printf("\n  modal bucket %.1f-%.1f ms: %.0f%% of presses\n", modal * FRAME_MS,
                (modal + 1) * FRAME_MS, 100.0 * buckets[modal] / double(sorted.size()));
    // A press at a random moment waits half a frame on average, 8.3 ms, so a mean of 30.0 leaves
    // +21.7. Remainders under 0.05 become zero, lest a tiny negative one print as -0.0.
    if (tick_wait)
        std::printf("  of the mean, the wait for the next 60 Hz logic tick: %.1f ms (%.2f frames),"
                    " which no loop can remove; the rest: %+.1f ms\n",
                    FRAME_MS / 2, 0.5, std::fabs(mean - FRAME_MS / 2) < 0.05 ? 0.0 : mean - FRAME_MS / 2);
}

std::vector<bool> shuffled_trials(int presses, std::mt19937_64 &random)
{
    // One control for each press: 200 presses make 400 trials.
    std::vector<bool> trials(std::size_t(presses) * 2, false);
    std::fill(trials.begin(), trials.begin() + presses, true);
    std::shuffle(trials.begin(), trials.end(), random);
    return trials;
}

double random_wait(std::mt19937_64 &random)
{
    return std::uniform_real_distribution<double>(0.0, RANDOM_WAIT_MS)(random);
}

