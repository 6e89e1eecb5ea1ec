// main.cpp - the program's entry: start-up, the title card, the menu and
// shutdown.
#include "art.h"
#include "audio.h"
#include "datafile.h"
#include "fade.h"
#include "menu.h"
#include "palette.h"
#include "platform/platform.h"
#include "startup.h"
#include "window.h"

#include <allegro.h>

#include <cstdlib>

namespace {

void fail_to_start()
{
    explain_start_failure();
    std::exit(1);
}

void setup()
{
    keep_freed_memory();
    if (!start_library())
        fail_to_start();
    watch_quit_requests();
    if (install_keyboard() != 0)
        fail_to_start();
    start_platform_hands();
    if (install_timer() != 0)
        fail_to_start();
    if (!open_game_window()) {
        allegro_message("Unable to set graphics mode: %s", allegro_error);
        std::exit(1);
    }
    set_up_window();
    quiet_sound_probe();
    if (install_sound(DIGI_AUTODETECT, MIDI_NONE, nullptr) != 0) {
        allegro_message("Error installing sound driver: %s", allegro_error);
        std::exit(1);
    }
    use_audio = 1;
    if (digi_card == DIGI_NONE) {
        allegro_message("Unable to find a sound driver: %s", allegro_error);
        use_audio = 0;
    }
    data = load_game_datafile(datafile_names[DATAFILE_GAME]);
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
                         SCREEN_H / 2, COLOUR_BRIGHT, -1, "%s", "Brambleworx presents");
    // A request to leave cuts the card short.
    if (fade_palette(black_palette, static_cast<RGB *>(data[DATA_PALETTE].dat), 1))
        fade_to_black(1);
    clear_to_color(screen, COLOUR_BLACK);
}

void quit()
{
    allegro_exit();
}

} // namespace

int main()
{
    setup();
    intro();
    // Asked to leave during the title card: leave as Exit does.
    if (!quit_requested())
        menu();
    quit();
    // After a signal, the program ends by it.
    finish_quit();
    return 0;
}
END_OF_MAIN()
