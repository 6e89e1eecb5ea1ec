// window.cpp - see window.h. What differs by window system is behind the
// platform's two verbs; the rest is the library's and the same everywhere.
#include "window.h"

#include "hands.h"
#include "platform/platform.h"

void set_up_window()
{
    set_window_title("ZORVANTS");
}

void read_keyboard()
{
    take_window_input();
    read_hands();
}

void show_frame(BITMAP *frame)
{
    blit(frame, screen, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
    push_window_output();
}
