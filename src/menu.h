// menu.h - the main menu: its entries, its picture and its keys. The first
// entries start a match in the fight mode of the same number (match.h).
#ifndef MENU_H
#define MENU_H

#include "match.h"

#include <allegro.h>

#include <cstddef>

enum {
    MENU_SOUND = NUM_FIGHT_MODES,
    MENU_EXIT,
    NUM_MENU_ENTRIES
};

// Room for the longest entry's text.
constexpr std::size_t MENU_ENTRY_SIZE = 32;

void menu();
int process_menu(int entry);

// The whole menu screen, `entry` highlighted.
void draw_menu(BITMAP *bmp, int entry);

// The text of `entry` as the menu shows it, the sound entry with `volume`.
void format_menu_entry(int entry, int volume, char *text, std::size_t size);

// One pass of the menu's key handling over the key-state array `keys`:
// moves `*entry`, changes the sound volume, and updates the one-key memory
// `*memory`. Returns 1 when Enter is held, which ends the visit.
int step_menu_keys(int *memory, int *entry, const volatile char *keys);

#endif
