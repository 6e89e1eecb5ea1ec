// x11.h - what the POSIX files ask of the X11 one.
#ifndef PLATFORM_X11_H
#define PLATFORM_X11_H

// From now on a broken connection to the X server ends the game at once,
// with a message and status 1.
void end_on_lost_display();

#endif
