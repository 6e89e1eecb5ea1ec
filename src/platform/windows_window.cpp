// windows_window.cpp - the window's hooks and the sound probe's quieting on
// Windows, through the platform verbs; the X11 and ALSA versions live in
// window.cpp and alsa_errors.cpp.
#include "alsa_errors.h"
#include "platform.h"
#include "window.h"

void set_up_window()
{
    set_window_title("ZORVANTS");
    watch_quit_requests();
}

int close_requested()
{
    return quit_requested();
}

void read_keyboard()
{
    take_window_input();
    poll_keyboard();
}

void show_frame(BITMAP *frame)
{
    blit(frame, screen, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
    push_window_output();
}

void silence_alsa_errors()
{
    quiet_sound_probe();
}
