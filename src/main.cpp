// main.cpp - the program's entry: start-up, the title card, the menu and
// shutdown.
#include "alsa_errors.h"
#include "audio.h"
#include "datafile.h"
#include "menu.h"
#include "platform/platform.h"
#include "round.h"
#include "startup.h"
#include "window.h"

#include <allegro.h>

#include <cstdio>
#include <cstdlib>

namespace {

// With no display (a text console, ssh without X) the library cannot start
// and no box can be shown, so the reason goes to standard error. When its X
// driver cannot open the display the library falls through every system
// driver and leaves no message, so the reason is told from DISPLAY.
void fail_to_start()
{
#if defined(_WIN32)
    explain_start_failure();
    std::exit(1);
#endif
    const char *display = std::getenv("DISPLAY");
    if (allegro_error[0] != '\0')
        std::fprintf(stderr, "Unable to initialise Allegro: %s\n", allegro_error);
    else if (system_driver)
        std::fprintf(stderr, "Unable to initialise Allegro: no keyboard or timer driver\n");
    else if (!display || display[0] == '\0')
        std::fprintf(stderr, "Unable to initialise Allegro: no DISPLAY is set; the game needs an "
                             "X display\n");
    else
        std::fprintf(stderr, "Unable to initialise Allegro: cannot open the X display \"%s\"\n",
                     display);
    std::exit(1);
}

void setup()
{
    keep_freed_memory();
    if (allegro_init() != 0)
        fail_to_start();
    if (install_keyboard() != 0)
        fail_to_start();
    if (install_timer() != 0)
        fail_to_start();
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, 640, 480, 0, 0) != 0) {
        allegro_message("Unable to set graphics mode: %s", allegro_error);
        std::exit(1);
    }
    set_up_window();
    silence_alsa_errors();
    if (install_sound(DIGI_AUTODETECT, MIDI_NONE, nullptr) != 0) {
        allegro_message("Error installing sound driver: %s", allegro_error);
        std::exit(1);
    }
    use_audio = 1;
    if (digi_card == DIGI_NONE) {
        allegro_message("Unable to find a sound driver: %s", allegro_error);
        use_audio = 0;
    }
    data = load_game_datafile("data.dat");
    if (!data) {
        allegro_message("%s", "Error loading datafile");
        std::exit(1);
    }
    set_palette(static_cast<RGB *>(data[DATA_PALETTE].dat));
}

void intro()
{
    set_palette(black_palette);
    textprintf_centre_ex(screen, static_cast<FONT *>(data[DATA_FONT].dat), SCREEN_W / 2,
                         SCREEN_H / 2, 80, -1, "%s", "Brambleworx presents");
    fade_in(static_cast<RGB *>(data[DATA_PALETTE].dat), 1);
    fade_out(1);
    clear_to_color(screen, 0);
}

void quit()
{
    allegro_exit();
#if defined(_WIN32)
    finish_quit();
#endif
}

} // namespace

int main()
{
    setup();
    intro();
    // The window closed during the title card: leave as Exit does.
    if (!close_requested())
        menu();
    quit();
    return 0;
}
END_OF_MAIN()
