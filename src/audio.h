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

// Fills one stream buffer; exposed so the sound can be checked and measured
// without a sound card.
void fill_buffer(unsigned char *buffer);

#endif
