// alsa_errors.h - keeps the sound library's own probing complaints off
// standard error.
#ifndef ALSA_ERRORS_H
#define ALSA_ERRORS_H

// Drops the messages ALSA prints while Allegro probes its devices (eight
// lines at every start on a machine without a default card, and some even
// when sound works). Call before install_sound; whether a driver was found
// is still told by install_sound and digi_card.
void silence_alsa_errors();

#endif
