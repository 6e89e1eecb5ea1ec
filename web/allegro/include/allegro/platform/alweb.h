/* The browser port's drivers, and the one call a program on it makes that
 * no other platform needs. */
#ifndef ALWEB_H
#define ALWEB_H

#ifndef ALLEGRO_WEB
   #error bad include
#endif

#define SYSTEM_WEB              AL_ID('W','E','B',' ')
AL_VAR(SYSTEM_DRIVER, system_web);

#define TIMER_WEB               AL_ID('W','E','B','T')
AL_VAR(TIMER_DRIVER, timer_web);

#define KEYBOARD_WEB            AL_ID('W','E','B','K')
AL_VAR(KEYBOARD_DRIVER, keyboard_web);

#define GFX_WEB                 AL_ID('W','E','B','G')
AL_VAR(GFX_DRIVER, gfx_web);

#define DIGI_WEB                AL_ID('W','E','B','S')
AL_VAR(DIGI_DRIVER, digi_web);

#ifdef __cplusplus
   extern "C" {
#endif

/* The screen's pixels are new: the page shows them at its next frame.
 * Drawing on the screen bitmap does not tell the page by itself. */
AL_FUNC(void, web_show_screen, (void));

#ifdef __cplusplus
   }
#endif

#endif
