// alsa.cpp - a do-nothing handler for ALSA's error messages. The library's
// ALSA driver is a module linked against the same libasound, so the handler
// set here is the one its probing reports through.
#include "platform.h"

#include <alsa/asoundlib.h>

namespace {

void ignore_alsa_error(const char *, int, const char *, int, const char *, ...) {}

} // namespace

// ALSA prints eight lines at every start on a machine without a default
// card, and some even when sound works; whether a driver was found is still
// told by install_sound and digi_card.
void quiet_sound_probe()
{
    snd_lib_error_set_handler(ignore_alsa_error);
}
