// web.cpp - the platform verbs in a web page, on the library's browser port.
// The page has one thread and no signals or close button of the program's
// own, and the port takes the page's keys whenever the game waits or polls,
// so most verbs have nothing to do; a drawn frame goes to the canvas at once.
// Reading a file is in posix_file.cpp (the page's files are in memory).
#include "platform.h"

#include "hands.h"

#include <allegro.h>
#include <emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

void keep_freed_memory() {}

void quiet_sound_probe() {}

void explain_start_failure()
{
    std::fprintf(stderr, "Unable to initialise Allegro: %s\n",
                 allegro_error[0] ? allegro_error : "no keyboard or timer driver");
}

void watch_quit_requests() {}

int quit_requested()
{
    return 0;
}

// A main that waited has been resumed by the page, and returning from it
// would leave the page believing the game still runs: the game ends here.
void finish_quit()
{
    std::exit(0);
}

void take_window_input() {}

// Shown in the frame the page is drawing now, if the game drew it in time.
void push_window_output()
{
    web_show_screen();
}

// --- Pads and touch controls --------------------------------------------
// The page's hands.js keeps the pads' and touches' state between readings
// (and every press shorter than the time between two); here it is read, the
// devices' kinds and the touch controls' bits handed to it by the game.

namespace {

// The page's touch controls (their data-control names) and what each
// presses.
struct TOUCH_CONTROL {
    const char *name;
    int hand;
};
constexpr TOUCH_CONTROL touch_controls[] = {
    {"up", HAND_UP},       {"down", HAND_DOWN},           {"left", HAND_LEFT},
    {"right", HAND_RIGHT}, {"hard-punch", HAND_HARD_PUNCH}, {"punch", HAND_PUNCH},
    {"hard-kick", HAND_HARD_KICK}, {"kick", HAND_KICK},   {"block", HAND_BLOCK},
    {"special", HAND_SPECIAL}, {"confirm", HAND_CONFIRM}, {"back", HAND_BACK},
};

// Per device: connected, kind, buttons, x, y.
constexpr int DEVICE_FIELDS = 5;
constexpr int DEVICES = MAX_PADS + 1;

EM_JS(void, page_start_hands, (const char *controls), {
    if (typeof window !== 'undefined' && window.zorvantsHands)
        window.zorvantsHands.start(JSON.parse(UTF8ToString(controls)));
});

EM_JS(void, page_read_hands, (int *fields, int devices, int standard, int other, int touch), {
    var hands = typeof window !== 'undefined' && window.zorvantsHands;
    if (!hands)
        return;
    var read = hands.read(devices - 1);
    var put = function (at, device, kind) {
        var i = (fields >> 2) + at * 5;
        HEAP32[i] = device.connected ? 1 : 0;
        HEAP32[i + 1] = kind;
        HEAP32[i + 2] = device.buttons | 0;
        HEAP32[i + 3] = device.x | 0;
        HEAP32[i + 4] = device.y | 0;
    };
    read.pads.forEach(function (pad, at) { put(at, pad, pad.standard ? standard : other); });
    put(devices - 1, read.touch, touch);
});

EM_JS(void, page_show_devices, (const char *text), {
    if (typeof window !== 'undefined' && window.zorvantsHands)
        window.zorvantsHands.showDevices(UTF8ToString(text));
});

char shown_devices[160];

// Who drives whom as the page says it, once it changed: nothing while the
// keyboard is all there is. It follows the previous reading: a frame late
// at most.
void show_devices(const HANDS_READING &reading)
{
    bool any = reading.touch.connected != 0;
    for (const PAD_READING &pad : reading.pads)
        any = any || pad.connected != 0;
    char text[sizeof shown_devices] = "";
    if (any)
        describe_hands(text, sizeof text);
    if (std::strcmp(text, shown_devices) == 0)
        return;
    std::memcpy(shown_devices, text, sizeof text);
    page_show_devices(text);
}

} // namespace

void start_platform_hands()
{
    std::string controls = "{";
    for (const TOUCH_CONTROL &c : touch_controls) {
        if (controls.size() > 1)
            controls += ",";
        controls += std::string("\"") + c.name + "\":" + std::to_string(c.hand);
    }
    controls += "}";
    page_start_hands(controls.c_str());
}

void read_platform_hands(HANDS_READING *reading)
{
    int fields[DEVICES * DEVICE_FIELDS] = {};
    page_read_hands(fields, DEVICES, PAD_STANDARD, PAD_OTHER, PAD_TOUCH);
    for (int d = 0; d < DEVICES; d++) {
        PAD_READING &pad = d < MAX_PADS ? reading->pads[d] : reading->touch;
        const int *f = fields + d * DEVICE_FIELDS;
        pad.connected = f[0];
        pad.kind = f[1];
        pad.buttons = static_cast<unsigned>(f[2]);
        pad.x = f[3];
        pad.y = f[4];
    }
    show_devices(*reading);
}
