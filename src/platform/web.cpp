// web.cpp - the platform verbs in a web page, on the library's browser port.
// The page has one thread and no signals or close button of the program's
// own, and the port takes the page's keys whenever the game waits or polls,
// so most verbs have nothing to do; a drawn frame goes to the canvas at once.
// Reading a file is in posix_file.cpp (the page's files are in memory).
#include "platform.h"

#include <allegro.h>

#include <cstdio>
#include <cstdlib>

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

// Pads and touch controls in a page come from the page's scripts; until
// they report, the keyboard is all there is.
void start_platform_hands() {}

void read_platform_hands(HANDS_READING *) {}
