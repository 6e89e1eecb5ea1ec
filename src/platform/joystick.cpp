// joystick.cpp - pads and sticks through the library's joystick driver, on
// the desktop systems. The library opens the devices there are when the
// joystick is installed, so while it has none it looks again now and then:
// a pad plugged in later is taken.
#include "hands.h"
#include "platform.h"

#include <allegro.h>

#include <algorithm>
#include <cstdlib>

namespace {

bool started = false;
bool installed = false;
int readings_until_retry = 0;

// A look for new pads every two seconds of readings costs an open() that fails.
constexpr int RETRY_READINGS = 120;

void install_pads()
{
    if (installed)
        remove_joystick();
    installed = install_joystick(JOY_TYPE_AUTODETECT) == 0 && num_joysticks > 0;
    if (!installed)
        remove_joystick();
}

int scale_axis(int pos)
{
    return std::clamp(pos, -127, 127);
}

} // namespace

void start_platform_hands()
{
    started = true;
    install_pads();
    readings_until_retry = RETRY_READINGS;
}

void read_platform_hands(HANDS_READING *reading)
{
    // Tools and tests that play rounds without the game's start-up read no pads.
    if (!started)
        return;
    if (!installed && --readings_until_retry <= 0) {
        readings_until_retry = RETRY_READINGS;
        install_pads();
    }
    if (!installed)
        return;
    poll_joystick();
    const int pads = std::min(num_joysticks, MAX_PADS);
    for (int i = 0; i < pads; i++) {
        const JOYSTICK_INFO &j = joy[i];
        PAD_READING &pad = reading->pads[i];
        pad.connected = 1;
        pad.kind = PAD_OTHER;
        for (int b = 0; b < j.num_buttons && b < 32; b++)
            if (j.button[b].b)
                pad.buttons |= 1u << b;
        // The first stick moves the fighter; so does a hat, which the
        // driver gives as the last stick of a pad that has three or more.
        const int hat = j.num_sticks >= 3 ? j.num_sticks - 1 : -1;
        for (int s = 0; s < j.num_sticks; s++) {
            const JOYSTICK_STICK_INFO &stick = j.stick[s];
            if (stick.num_axis < 2 || (s != 0 && s != hat && !(stick.flags & JOYFLAG_DIGITAL)))
                continue;
            const int x = scale_axis(stick.axis[0].pos), y = scale_axis(stick.axis[1].pos);
            if (std::abs(x) > std::abs(pad.x))
                pad.x = x;
            if (std::abs(y) > std::abs(pad.y))
                pad.y = y;
        }
    }
}
