// menu.h - the main menu and the set-up of a match from its choice.
#ifndef MENU_H
#define MENU_H

#include <allegro.h>

enum {
    MENU_TWO_PLAYERS = 0,
    MENU_PLAYER_VS_VEXIA = 1,
    MENU_PLAYER_VS_QUILLANE = 2,
    MENU_VEXIA_VS_QUILLANE = 3,
    MENU_SOUND = 4,
    MENU_EXIT = 5,
    NUM_MENU_ENTRIES
};

void menu();
int process_menu(int entry);
void draw_menu(BITMAP *bmp, int entry);
void fight(int mode);

// fight() in two halves around its round, for tools that play rounds their
// own way: set_up_match returns 1 when the round can be played; end_match
// frees what set_up_match loaded, whatever it returned.
int set_up_match(int mode);
void end_match();

// One pass of the menu's key handling over the key-state array `keys`:
// moves `*entry`, changes the sound volume, and updates the one-key memory
// `*memory`. Returns 1 when Enter is held, which ends the visit.
int step_menu_keys(int *memory, int *entry, const volatile char *keys);

#endif
