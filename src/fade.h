// fade.h - the palette fades of the title card and of a round's end. They
// look and last as the library's fade_from and fade_out do, but give way as
// soon as something outside the game asks it to leave, where the library's
// would hold the game for up to two seconds.
#ifndef FADE_H
#define FADE_H

#include <allegro.h>

// Fades the screen's palette from `from` to `to` in the library's steps and
// time for `speed` (1 the slowest, 64 at once). Returns 1 when it ran to the
// end; 0, leaving the palette where it got to, when a request to leave cut
// it short.
int fade_palette(const RGB *from, const RGB *to, int speed);

// From the palette on the screen to black, as fade_palette.
int fade_to_black(int speed);

#endif
