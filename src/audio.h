// audio.h - the generated noise stream played during a round.
#ifndef AUDIO_H
#define AUDIO_H

constexpr int AUDIO_BUFFER_SAMPLES = 2048;
constexpr int AUDIO_FREQUENCY = 11025;

extern int use_audio;
extern int sound_volume;

void init_audio();
void update_audio();
void end_audio();

// The sound of a round run from records (against another machine): its
// seeds are drawn on a fixed schedule of ticks, one for each buffer's worth
// of samples, on every machine alike, whether it can play them or not, so
// that the random stream the fighters share stays the same on both. Only
// `audible` ticks (the newest, not those run again after a rollback) hand
// their seed to the stream, which fills a buffer from it when one is free.
void init_audio_by_ticks();
void update_audio_by_tick(int tick, int audible);

// Fills one stream buffer; exposed so the sound can be checked and measured
// without a sound card.
void fill_buffer(unsigned char *buffer);

#endif
