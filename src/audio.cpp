// audio.cpp - the round's only sound: a byte-wrapped logistic-style iteration
// written straight into an 8-bit stream, each value held for 8 samples and
// reseeded at random for every buffer.
#include "audio.h"

#include "random.h"

#include <allegro.h>

int use_audio = 0;
int sound_volume = 64;

namespace {

constexpr int SAMPLE_BITS = 8;
constexpr int CENTRE_PAN = 128;
constexpr int HOLD_SAMPLES = 8;
constexpr unsigned char MIDPOINT = 128;
constexpr int SOUND_SEED = 11025;

AUDIOSTREAM *stream = nullptr;

}  // namespace

void init_audio()
{
    // No driver: no stream, and the shared random generator is left alone.
    if (!use_audio)
        return;
    stream = play_audio_stream(AUDIO_BUFFER_SAMPLES, SAMPLE_BITS, 0, AUDIO_FREQUENCY, sound_volume,
                               CENTRE_PAN);
    seed_random(SOUND_SEED);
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
    buffer[0] = MIDPOINT;
    unsigned char x = (unsigned char)(next_random() % 128);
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
