/* Configuration of the browser port: no threads, no assembler, the C
 * library emscripten brings, 8-bit colour only (the game's depth). */
#ifndef ALWEBCFG_H
#define ALWEBCFG_H

#ifndef SCAN_DEPEND
   #include <fcntl.h>
   #include <unistd.h>
#endif

#define ALLEGRO_PLATFORM_STR  "Web"
#define ALLEGRO_LITTLE_ENDIAN
#define ALLEGRO_CONSOLE_OK

#define ALLEGRO_HAVE_DIRENT_H   1
#define ALLEGRO_HAVE_INTTYPES_H 1
#define ALLEGRO_HAVE_STDINT_H   1
#define ALLEGRO_HAVE_SYS_TIME_H 1
#define ALLEGRO_HAVE_SYS_STAT_H 1
#define ALLEGRO_HAVE_MEMCMP     1

#define ALLEGRO_NO_STRICMP
#define ALLEGRO_NO_STRLWR
#define ALLEGRO_NO_STRUPR

/* The program's own main: the page starts it, and it may sleep. */
#undef END_OF_MAIN
#define END_OF_MAIN()

#define ALLEGRO_EXTRA_HEADER "allegro/platform/alweb.h"

#endif
