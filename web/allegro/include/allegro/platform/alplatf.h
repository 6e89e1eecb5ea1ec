/* The platform the library is built for: a web page, through emscripten.
 * Stands in for the alplatf.h the library's own build writes. */
#define ALLEGRO_WEB

#define ALLEGRO_NO_ASM
#define ALLEGRO_USE_C
