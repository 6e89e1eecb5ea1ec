// audio.cpp - the round's only sound: a byte-wrapped logistic-style iteration
// written straight into an 8-bit stream, each value held for 8 samples and
// reseeded at random for every buffer.
#include "audio.h"

#include "random.h"
#include "timers.h"

#include <allegro.h>

#include <cstdint>

int use_audio = 0;
int sound_volume = 64;

namespace {

constexpr int SAMPLE_BITS = 8;
constexpr int CENTRE_PAN = 128;
constexpr int HOLD_SAMPLES = 8;
constexpr unsigned char MIDPOINT = 128;
constexpr int SOUND_SEED = 11025;

AUDIOSTREAM *stream = nullptr;
// A seed drawn on a heard tick of a round run from records, waiting for the
// stream to free a buffer; -1 for none. What is played, not the round's state.
int waiting_seed = -1;

void open_stream()
{
    stream = play_audio_stream(AUDIO_BUFFER_SAMPLES, SAMPLE_BITS, 0, AUDIO_FREQUENCY, sound_volume,
                               CENTRE_PAN);
}

int draw_sound_seed()
{
    return next_random() % 128;
}

void fill_buffer_from_seed(unsigned char *buffer, int seed)
{
    buffer[0] = MIDPOINT;
    unsigned char x = (unsigned char)seed;
    unsigned char value = 0;
    int hold = 0;
    for (int i = 1; i < AUDIO_BUFFER_SAMPLES; i++) {
        if (hold == 0) {
            // x(1 - x) is never positive; the truncated product wraps into a
            // byte, so -1 comes back as 255.
            value = (unsigned char)(int)(0.9 * x * (1 - x));
            x = value;
        }
        // 255 would be written as 0: modulo 255, not 256.
        buffer[i] = (unsigned char)(value % 255);
        hold = (hold + 1) % HOLD_SAMPLES;
    }
}

// A buffer's seed is due on the tick in which another buffer's worth of
// samples has passed, at 60 ticks a second; the first tick opens the first.
bool is_sound_seed_due(int tick)
{
    const auto buffers_by = [](std::int64_t t) {
        return t * AUDIO_FREQUENCY / (std::int64_t{TICKS_PER_SECOND} * AUDIO_BUFFER_SAMPLES);
    };
    return tick == 0 || buffers_by(tick) != buffers_by(tick - 1);
}

}  // namespace

void init_audio()
{
    // No driver: no stream, and the shared random generator is left alone.
    if (!use_audio)
        return;
    open_stream();
    seed_random(SOUND_SEED);
}

void init_audio_by_ticks()
{
    if (use_audio)
        open_stream();
    seed_random(SOUND_SEED);
    waiting_seed = -1;
}

void update_audio_by_tick(int tick, int audible)
{
    if (is_sound_seed_due(tick)) {
        const int seed = draw_sound_seed();
        if (audible)
            waiting_seed = seed;
    }
    if (!audible || waiting_seed < 0 || !stream || !use_audio)
        return;
    void *samples = get_audio_stream_buffer(stream);
    if (!samples)
        return;
    fill_buffer_from_seed(static_cast<unsigned char *>(samples), waiting_seed);
    free_audio_stream_buffer(stream);
    waiting_seed = -1;
}

void update_audio()
{
    if (!stream || !use_audio)
        return;
    // Usually no buffer is free yet: one turns up about every eleventh tick.
    void *samples = get_audio_stream_buffer(stream);
    if (!samples)
        return;
    fill_buffer(static_cast<unsigned char *>(samples));
    free_audio_stream_buffer(stream);
}

void end_audio()
{
    // The handle goes stale here; the next round's init_audio replaces it.
    if (stream && use_audio)
        stop_audio_stream(stream);
}

void fill_buffer(unsigned char *buffer)
{
    fill_buffer_from_seed(buffer, draw_sound_seed());
}
