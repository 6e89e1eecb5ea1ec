// e2e_sound.cpp - the sound a round makes, captured from the game's sound
// device: the held-value buzz of the noise stream, at the volume set in the
// menu, and silence at volume 0.
//
// The capturing device plays 8-bit unsigned stereo at the stream's own rate
// of 11025 Hz, so every stream sample is one output frame, scaled by the
// volume around the midpoint 128. It runs ahead of real time, so the output
// of a round is found between the file's sizes when the round began and when
// the menu came back.
#include "harness.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <vector>

namespace {

// The three cycles every seed of the stream falls into, as the game's noise
// iteration produces them; each value is held for 8 samples.
const std::vector<std::vector<int>> cycles = {
    {7, 219, 41, 60, 142, 157, 230, 213, 64, 212, 190, 193, 186},
    {3, 251, 101, 126, 161, 112, 76, 246, 29, 38, 15, 67, 117, 74},
    {27, 137, 128, 218, 177, 124, 98, 149, 122},
};
constexpr int HOLD = 8;
constexpr size_t BUFFER = 2048;
// A seed reaches its cycle within 21 values; the rest of a buffer cycles.
constexpr size_t SETTLE = 1 + 21 * HOLD;

long file_size(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? (long)info.st_size : 0;
}

// What a round sounded like, buffer by buffer.
struct RoundSound {
    int buffers = 0;             // stream buffers found, not counting constant ones
    int held_exactly = 0;        // buffers of 1 + 255 x 8 + 7 samples
    std::map<int, int> periods;  // best autocorrelation lag -> buffers
    std::vector<double> scales;  // fitted output / stream scale, per buffer
    int loudest = 0;             // largest distance from the midpoint
};

// The lag between 40 and 160 samples at which s[start, start + n) best
// matches itself; of near-equal peaks the shortest (a 9-value cycle also
// matches at twice its period). 0 when nothing repeats.
int best_lag(const std::vector<int> &s, size_t start, size_t n)
{
    double mean = 0;
    for (size_t i = start; i < start + n; i++)
        mean += s[i];
    mean /= n;
    std::array<double, 161> corr{};
    double best = 0;
    for (int lag = 40; lag <= 160; lag++) {
        double sum = 0, a2 = 0, b2 = 0;
        for (size_t i = start; i + lag < start + n; i++) {
            const double a = s[i] - mean, b = s[i + lag] - mean;
            sum += a * b;
            a2 += a * a;
            b2 += b * b;
        }
        corr[lag] = (a2 > 0 && b2 > 0) ? sum / std::sqrt(a2 * b2) : 0;
        best = std::max(best, corr[lag]);
    }
    for (int lag = 40; lag <= 160; lag++)
        if (best > 0.5 && corr[lag] >= 0.97 * best)
            return lag;
    return 0;
}

// Fits one period of held levels, read from the level boundary at `at`, to a
// rotation of the cycle of that length: level - 128 = scale * (value - 128).
// Returns the scale when every level lies within rounding of the fit.
std::optional<double> fit_cycle(const std::vector<int> &s, size_t at, int lag)
{
    std::vector<int> levels;
    for (int i = 0; i < lag / HOLD && at + i * HOLD < s.size(); i++)
        levels.push_back(s[at + i * HOLD + HOLD / 2]);
    for (const std::vector<int> &cycle : cycles) {
        if (cycle.size() != levels.size())
            continue;
        for (size_t r = 0; r < cycle.size(); r++) {
            double num = 0, den = 0;
            for (size_t i = 0; i < levels.size(); i++) {
                const double v = cycle[(i + r) % cycle.size()] - 128;
                num += (levels[i] - 128) * v;
                den += v * v;
            }
            const double scale = num / den;
            double worst = 0;
            for (size_t i = 0; i < levels.size(); i++)
                worst = std::max(worst, std::fabs(levels[i] - 128 -
                                                  scale * (cycle[(i + r) % cycle.size()] - 128)));
            if (scale > 0 && worst <= 1.5)
                return scale;
        }
    }
    return std::nullopt;
}

// Frames [from, to) of the capture, cut into the stream's buffers: each
// begins with one sample at the midpoint, which no held value gives.
RoundSound analyse(const std::vector<int> &s, size_t from, size_t to)
{
    RoundSound sound;
    to = std::min(to, s.size());
    for (size_t i = from; i < to; i++)
        sound.loudest = std::max(sound.loudest, std::abs(s[i] - 128));
    for (size_t b = std::max<size_t>(from, 1); b + BUFFER <= to; b++) {
        if (s[b] != 128 || s[b - 1] == 128 || s[b + 1] == 128)
            continue;
        size_t end = b + 1;
        while (end < b + BUFFER && s[end] == s[b + 1])
            end++;
        if (end == b + BUFFER)
            continue; // a seed of 0 or 1: one level throughout
        sound.buffers++;

        // The hold: runs of 8, the last value's run cut to 7 by the buffer's
        // end. Neighbouring values that scale to the same level merge.
        std::vector<size_t> runs;
        for (size_t i = b + 1; i < b + BUFFER;) {
            size_t j = i;
            while (j < b + BUFFER && s[j] == s[i])
                j++;
            runs.push_back(j - i);
            i = j;
        }
        bool held = runs.back() % HOLD == HOLD - 1;
        for (size_t r = 0; r + 1 < runs.size(); r++)
            held = held && runs[r] % HOLD == 0;
        sound.held_exactly += held;

        const int lag = best_lag(s, b + SETTLE, BUFFER - SETTLE);
        sound.periods[lag]++;
        if (lag)
            for (size_t at = b + SETTLE; at + lag < b + BUFFER; at += HOLD)
                if (const std::optional<double> scale = fit_cycle(s, at, lag)) {
                    sound.scales.push_back(*scale);
                    break;
                }
        b += BUFFER - 1;
    }
    return sound;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

class Sound : public GameTest {
protected:
    // Plays a two-player round of two clock seconds with no key pressed and
    // returns the span of the capture it wrote, in frames.
    std::pair<size_t, size_t> play_round(Player &p)
    {
        std::pair<size_t, size_t> span{0, 0};
        EXPECT_TRUE(select_entry(p, 0));
        span.first = file_size(p.process.sound_file()) / 2;
        EXPECT_TRUE(start_round(p, 0)) << "no round after Enter";
        EXPECT_TRUE(p.wait_for_picture([&](const Image &i) { return read_clock(i, *art) == 58; }, 10))
            << "the round's clock did not run";
        EXPECT_TRUE(leave_round(p)) << "no menu after Escape";
        span.second = file_size(p.process.sound_file()) / 2;
        return span;
    }

    // Holds Left or Right on the sound entry until the volume passes `until`
    // and returns the volume the menu shows once the game has seen the key
    // let go.
    int hold_volume_key(Player &p, XKeySym key, int until)
    {
        EXPECT_TRUE(select_entry(p, 4));
        p.press_until(
            {key},
            [&](const Image &img) {
                const std::optional<MenuView> v = read_menu(img, *art);
                return v && (key == XK_Right ? v->volume >= until : v->volume <= until);
            },
            30);
        p.wait_redraws(Session::KEY_REDRAWS, 5);
        const std::optional<MenuView> view = wait_for_menu(p, 5);
        return view ? view->volume : -1;
    }
};

TEST_F(Sound, RoundBuzzesAtTheMenuVolumeAndIsSilentAtZero)
{
    GameSetup setup;
    setup.sound = SoundDevice::capture;
    Player p(setup);
    ASSERT_TRUE(reach_menu(p));
    const std::optional<MenuView> view = wait_for_menu(p, 5);
    ASSERT_TRUE(view);
    ASSERT_EQ(view->volume, 64);

    const auto default_round = play_round(p);
    const int louder = hold_volume_key(p, XK_Right, 128);
    ASSERT_GE(louder, 128);
    const auto louder_round = play_round(p);
    ASSERT_EQ(hold_volume_key(p, XK_Left, 0), 0);
    const auto silent_round = play_round(p);
    ASSERT_NO_FATAL_FAILURE(leave_through_exit(p));

    // 8-bit stereo frames whose two sides agree to within the pan's rounding.
    const std::string bytes = read_file_bytes(p.process.sound_file());
    ASSERT_GT(bytes.size(), 2 * BUFFER);
    std::vector<int> left(bytes.size() / 2);
    int side_difference = 0;
    for (size_t i = 0; i < left.size(); i++) {
        left[i] = (unsigned char)bytes[2 * i];
        side_difference =
            std::max(side_difference, std::abs(left[i] - (unsigned char)bytes[2 * i + 1]));
    }
    EXPECT_LE(side_difference, 1);

    // Outside the rounds, and in the whole round at volume 0: silence.
    for (auto [from, to] : {std::pair<size_t, size_t>{0, default_round.first},
                            std::pair<size_t, size_t>{silent_round.first, left.size()}}) {
        const RoundSound quiet = analyse(left, from, to);
        EXPECT_EQ(quiet.loudest, 0) << "sound outside a round or at volume 0, frames " << from
                                    << " to " << to;
    }

    double scale_at[2] = {0, 0};
    int volume_at[2] = {64, louder};
    int i = 0;
    for (auto [from, to] : {default_round, louder_round}) {
        const RoundSound sound = analyse(left, from, to);
        SCOPED_TRACE("round at volume " + std::to_string(volume_at[i]));
        ASSERT_GT(sound.buffers, 4) << "the round made hardly any sound";
        // Each buffer: the midpoint, then 255 values held for 8 samples and
        // the last for 7.
        EXPECT_GE(sound.held_exactly * 10, sound.buffers * 9);
        // The buzz repeats every 72, 104 or 112 samples: 153.1, 106.0 or
        // 98.4 Hz at 11025 Hz.
        int cycled = 0;
        for (const auto &[lag, count] : sound.periods)
            if (lag == 72 || lag == 104 || lag == 112)
                cycled += count;
        EXPECT_GE(cycled * 10, sound.buffers * 9) << "periods seen: " << [&] {
            std::string seen;
            for (const auto &[lag, count] : sound.periods)
                seen += std::to_string(lag) + "x" + std::to_string(count) + " ";
            return seen;
        }();
        // And its levels are the cycle's values, scaled around the midpoint.
        EXPECT_GE(sound.scales.size() * 10, (size_t)cycled * 9) << "levels do not follow a cycle";
        scale_at[i++] = median(sound.scales);
    }
    // Volume 255 plays a full-scale stream at about half amplitude.
    EXPECT_NEAR(scale_at[0], 0.5 * 64 / 255, 0.3 * 0.5 * 64 / 255);
    EXPECT_NEAR(scale_at[1] / scale_at[0], louder / 64.0, 0.1 * louder / 64.0)
        << "the sound does not follow the menu's volume";
}

} // namespace
