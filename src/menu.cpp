// menu.cpp - the main menu screen and the match it starts.
#include "menu.h"

#include "audio.h"
#include "datafile.h"
#include "fighter.h"
#include "palette.h"
#include "round.h"
#include "sprite.h"
#include "timers.h"
#include "window.h"
#include "zorvants.h"

#include <array>
#include <cstdlib>

namespace {

// The sound entry is formatted with the volume where it is drawn.
constexpr std::array<const char *, NUM_MENU_ENTRIES> entry_texts = {
    "[ 2 Players ]",   "[ Player vs Vexia ]", "[ Player vs Quillane ]",
    "[ Vexia vs Quillane ]", "", "[ Exit ]",
};

// Which sides the computer drives, by fight mode: {vexia.ai, quillane.ai}.
constexpr std::array<std::array<int, 2>, 4> mode_ai = {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}};

} // namespace

int step_menu_keys(int *memory, int *entry, const volatile char *keys)
{
    if (keys[KEY_UP] && *memory != KEY_UP) {
        *entry = (*entry == 0) ? NUM_MENU_ENTRIES - 1 : *entry - 1;
        *memory = KEY_UP;
    }
    if (keys[KEY_DOWN] && *memory != KEY_DOWN) {
        *entry = (*entry == NUM_MENU_ENTRIES - 1) ? 0 : *entry + 1;
        *memory = KEY_DOWN;
    }
    if (keys[KEY_RIGHT] && *memory != KEY_RIGHT) {
        if (*entry == MENU_SOUND && sound_volume < 255)
            sound_volume++;
        *memory = KEY_RIGHT;
    }
    if (keys[KEY_LEFT] && *memory != KEY_LEFT) {
        if (*entry == MENU_SOUND && sound_volume > 0)
            sound_volume--;
        *memory = KEY_LEFT;
    }
    // Up and Down are remembered until released; Left and Right act on every
    // pass, so a held key keeps changing the volume.
    if ((*memory == KEY_UP && !keys[KEY_UP]) || (*memory == KEY_DOWN && !keys[KEY_DOWN]) ||
        *memory == KEY_RIGHT || *memory == KEY_LEFT)
        *memory = 0;
    return keys[KEY_ENTER] ? 1 : 0;
}

void draw_menu(BITMAP *bmp, int entry)
{
    BITMAP *title = static_cast<BITMAP *>(data[DATA_TITLE].dat);
    FONT *font_ = static_cast<FONT *>(data[DATA_FONT].dat);
    const int h = title->h;
    const int cx = SCREEN_W / 2;

    draw_sprite(bmp, title, 50, 50);
    textprintf_centre_ex(bmp, font_, cx - 20, h - 60, COLOUR_BLACK, -1, "%s", "ZORVANTS");
    for (int i = 0; i < NUM_MENU_ENTRIES; i++) {
        const int colour = (i == entry) ? COLOUR_BRIGHT : COLOUR_MENU_ENTRY;
        if (i == MENU_SOUND)
            textprintf_centre_ex(bmp, font_, cx, h + 50 + 30 * i, colour, -1, "[ Sound: %d ]",
                                 sound_volume);
        else
            textprintf_centre_ex(bmp, font_, cx, h + 50 + 30 * i, colour, -1, "%s",
                                 entry_texts[i]);
    }
    textprintf_centre_ex(bmp, font_, cx, SCREEN_H - 50, COLOUR_BLACK, -1, "%s",
                         "A Brambleworx production");
}

int process_menu(int entry)
{
    BITMAP *buffer = create_bitmap(SCREEN_W, SCREEN_H);
    if (!buffer)
        std::exit(1);
    set_palette(static_cast<RGB *>(data[DATA_PALETTE].dat));

    // One pass a beat: a held Left or Right steps the volume 60 times a
    // second on any machine, and the menu sleeps between passes.
    start_menu_beat();
    int memory = 0;
    for (;;) {
        wait_for_menu_beat();
        // The window's close button leaves as the Exit entry does.
        if (close_requested()) {
            entry = MENU_EXIT;
            break;
        }
        read_keyboard();
        if (step_menu_keys(&memory, &entry, key))
            break;
        clear_to_color(buffer, COLOUR_MENU_BACKGROUND);
        draw_menu(buffer, entry);
        show_frame(buffer);
    }
    stop_menu_beat();
    destroy_bitmap(buffer);
    return entry;
}

void menu()
{
    int selection = 0;
    do {
        selection = process_menu(selection);
        if (selection <= MENU_VEXIA_VS_QUILLANE)
            fight(selection);
        // A close during the round ends the run once the round has ended.
    } while (selection != MENU_EXIT && !close_requested());
}

int set_up_match(int mode)
{
    reset_fighter(&vexia);
    reset_fighter(&quillane);
    const int vexia_loaded = vexia.init(&vexia);
    const int quillane_loaded = quillane.init(&quillane);
    vexia.opponent = &quillane;
    quillane.opponent = &vexia;
    vexia.ai = mode_ai[mode][0];
    quillane.ai = mode_ai[mode][1];

    // A round cannot be played without both fighters' strips: say which file
    // is wrong and go back to the menu.
    if (!vexia_loaded)
        allegro_message("Error loading %s", vexia.datafile_name);
    if (!quillane_loaded)
        allegro_message("Error loading %s", quillane.datafile_name);
    if (!vexia_loaded || !quillane_loaded)
        return 0;
    // A new round starts both fighters still, in their idle pose, whatever
    // animation or velocity the previous round left on their sprites.
    reset_sprite(vexia.sprite);
    reset_sprite(quillane.sprite);
    return 1;
}

void end_match()
{
    vexia.destroy(&vexia);
    quillane.destroy(&quillane);
}

void fight(int mode)
{
    if (set_up_match(mode))
        play_round(&vexia, &quillane);
    end_match();
}
