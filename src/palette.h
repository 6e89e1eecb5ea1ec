// palette.h - what each index of the game palette holds, named once for the
// game and for the art generator that paints it (artgen puts the colours at
// these indices). Indices not named here belong to the art's shade ramps.
#ifndef PALETTE_H
#define PALETTE_H

enum : int {
    // Black: the see-through colour of masked sprites, the health bars'
    // outline, the game's name and the footer on the menu, the title card's
    // ground.
    COLOUR_BLACK = 0,
    // The aura's hot ramp, from its finest tips (1) to its trunk (11): the
    // aura's recursion depth is its colour.
    COLOUR_AURA_TIP = 1,
    COLOUR_AURA_TRUNK = 11,
    // The near-black outline the art paints round figures, the title banner
    // and its lettering (black itself would be see-through in a sprite).
    COLOUR_ART_OUTLINE = 12,
    COLOUR_EYE_WHITE = 13,
    COLOUR_MOUTH = 14,
    COLOUR_LIP = 15,
    COLOUR_MENU_BACKGROUND = 33,
    // A blue-black: the menu's entries.
    COLOUR_MENU_ENTRY = 50,
    // An orange-red that reads on the night sky: the health bars' background
    // and the round clock.
    COLOUR_HUD_RED = 58,
    COLOUR_HEALTH = 78,
    // A warm white: the highlighted entry, names and shouts, the title card's
    // text and the hit burst.
    COLOUR_BRIGHT = 80,
};

#endif
