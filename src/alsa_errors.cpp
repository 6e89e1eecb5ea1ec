// alsa_errors.cpp - a do-nothing handler for ALSA's error messages. Allegro's
// ALSA driver is a module linked against the same libasound, so the handler
// set here is the one its probing reports through.
#include "alsa_errors.h"

#include <alsa/asoundlib.h>

namespace {

void ignore_alsa_error(const char *, int, const char *, int, const char *, ...) {}

} // namespace

void silence_alsa_errors()
{
    snd_lib_error_set_handler(ignore_alsa_error);
}
