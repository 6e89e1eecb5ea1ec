// menu.cpp - the main menu screen: its picture and its keys.
#include "menu.h"

#include "art.h"
#include "audio.h"
#include "datafile.h"
#include "match.h"
#include "palette.h"
#include "platform/platform.h"
#include "timers.h"
#include "window.h"

#include <cstdio>
#include <cstdlib>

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

void format_menu_entry(int entry, int volume, char *text, std::size_t size)
{
    if (entry < NUM_FIGHT_MODES)
        std::snprintf(text, size, "%s", fight_modes[entry].entry);
    else if (entry == MENU_SOUND)
        std::snprintf(text, size, "[ Sound: %d ]", volume);
    else
        std::snprintf(text, size, "%s", "[ Exit ]");
}

void draw_menu(BITMAP *bmp, int entry)
{
    BITMAP *title = static_cast<BITMAP *>(data[DATA_TITLE].dat);
    FONT *font_ = static_cast<FONT *>(data[DATA_FONT].dat);
    const int h = title->h;
    const int cx = SCREEN_W / 2;

    clear_to_color(bmp, COLOUR_MENU_BACKGROUND);
    draw_sprite(bmp, title, 50, 50);
    textout_centre_ex(bmp, font_, "ZORVANTS", cx - 20, h - 60, COLOUR_BLACK, -1);
    for (int i = 0; i < NUM_MENU_ENTRIES; i++) {
        char text[MENU_ENTRY_SIZE];
        format_menu_entry(i, sound_volume, text, sizeof text);
        const int colour = (i == entry) ? COLOUR_BRIGHT : COLOUR_MENU_ENTRY;
        textout_centre_ex(bmp, font_, text, cx, h + 50 + 30 * i, colour, -1);
    }
    textout_centre_ex(bmp, font_, "A Brambleworx production", cx, SCREEN_H - 50, COLOUR_BLACK,
                      -1);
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
        // A request to leave (the close button, a signal) leaves as the Exit
        // entry does.
        if (quit_requested()) {
            entry = MENU_EXIT;
            break;
        }
        // A round against another machine waits: the menu gives way to it
        // and comes back afterwards on the same entry.
        if (online_round_waiting())
            break;
        read_keyboard();
        if (step_menu_keys(&memory, &entry, key))
            break;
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
    for (;;) {
        selection = process_menu(selection);
        if (online_round_waiting())
            play_online_match();
        else if (selection < NUM_FIGHT_MODES)
            fight(selection);
        else if (selection == MENU_EXIT)
            break;
        // A request to leave during the round ends the run once the round
        // has ended.
        if (quit_requested())
            break;
    }
}
