/* The browser port's graphics driver: the screen is an 8-bit bitmap in the
 * program's memory, shown on the page's <canvas id="screen"> through the
 * palette with putImageData, so that the canvas holds the exact colours.
 * A 6-bit component c shows as (c << 2) | (c >> 4), as the library's X11
 * window shows it on a true-colour display. */

#include <string.h>

#include <emscripten.h>

#include "allegro.h"
#include "allegro/internal/aintern.h"

/* The screen's pixels, one byte each, a line after another. */
static unsigned char *pixels = NULL;
static int screen_w = 0;
static int screen_h = 0;
/* The palette widened to 8-bit components, as RGBA words in page order. */
static uint32_t colours[PAL_SIZE];
/* The pixels as the canvas shows them, and whether the palette changed
 * since: only the lines that changed are converted and put again. */
static unsigned char *shown = NULL;
static int palette_changed = TRUE;

EM_JS(int, web_open_canvas, (int w, int h), {
   if (typeof document === 'undefined')
      return 0;
   var canvas = document.getElementById('screen');
   if (!canvas)
      return 0;
   canvas.width = w;
   canvas.height = h;
   Module.webScreen = {
      context: canvas.getContext('2d', {alpha: false}),
      image: new ImageData(w, h)
   };
   return 1;
});

EM_JS(void, web_close_canvas, (void), {
   Module.webScreen = null;
});

/* Lines `first` to `first + lines - 1` through the palette into the canvas.
 * No lines still makes a put, of nothing: the page sees every frame. */
EM_JS(void, web_put_screen, (const unsigned char *bytes, const uint32_t *palette, int w, int first,
                             int lines), {
   var screen = Module.webScreen;
   if (!screen)
      return;
   var start = first * w;
   var end = start + lines * w;
   var source = HEAPU8.subarray(bytes, bytes + end);
   var table = HEAPU32.subarray(palette >> 2, (palette >> 2) + 256);
   var target = new Uint32Array(screen.image.data.buffer);
   for (var i = start; i < end; i++)
      target[i] = table[source[i]];
   screen.context.putImageData(screen.image, 0, 0, 0, first, w, lines);
});

static uint32_t widen(const RGB *c)
{
   uint32_t r = (c->r << 2) | ((c->r & 0x30) >> 4);
   uint32_t g = (c->g << 2) | ((c->g & 0x30) >> 4);
   uint32_t b = (c->b << 2) | ((c->b & 0x30) >> 4);

   /* RGBA bytes in memory order on a little-endian machine. */
   return 0xFF000000u | (b << 16) | (g << 8) | r;
}

void web_show_screen(void)
{
   int first = 0;
   int last = screen_h - 1;

   if (!pixels)
      return;
   if (!palette_changed) {
      while (first <= last && memcmp(pixels + first * screen_w, shown + first * screen_w, screen_w) == 0)
         first++;
      while (last >= first && memcmp(pixels + last * screen_w, shown + last * screen_w, screen_w) == 0)
         last--;
   }
   if (last < first) {
      first = 0;
      last = -1;
   }
   memcpy(shown + first * screen_w, pixels + first * screen_w, (last - first + 1) * screen_w);
   palette_changed = FALSE;
   web_put_screen(pixels, colours, screen_w, first, last - first + 1);
}

static BITMAP *web_gfx_init(int w, int h, int v_w, int v_h, int color_depth)
{
   BITMAP *bmp;
   int c;

   if (color_depth != 8) {
      ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE, get_config_text("Unsupported color depth"));
      return NULL;
   }
   if ((v_w != 0 && v_w != w) || (v_h != 0 && v_h != h)) {
      ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE, get_config_text("Unsupported virtual resolution"));
      return NULL;
   }
   if (!web_open_canvas(w, h)) {
      ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE, get_config_text("The page has no canvas"));
      return NULL;
   }
   pixels = _AL_MALLOC_ATOMIC(w * h);
   shown = _AL_MALLOC_ATOMIC(w * h);
   bmp = (pixels && shown) ? _make_bitmap(w, h, (uintptr_t)pixels, &gfx_web, 8, w) : NULL;
   if (!bmp) {
      ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE, get_config_text("Not enough memory"));
      _AL_FREE(pixels);
      _AL_FREE(shown);
      pixels = shown = NULL;
      return NULL;
   }
   memset(pixels, 0, w * h);
   screen_w = w;
   screen_h = h;
   for (c = 0; c < PAL_SIZE; c++)
      colours[c] = 0xFF000000u;
   palette_changed = TRUE;
   gfx_web.w = w;
   gfx_web.h = h;
   web_show_screen();
   return bmp;
}

static void web_gfx_exit(BITMAP *b)
{
   (void)b;
   web_close_canvas();
   _AL_FREE(pixels);
   _AL_FREE(shown);
   pixels = shown = NULL;
   gfx_web.w = gfx_web.h = 0;
}

/* A new palette shows at once: the program goes on drawing with it. The
 * wait for a retrace is the program's next wait, a display frame. */
static void web_gfx_set_palette(AL_CONST RGB *p, int from, int to, int retracesync)
{
   int c;

   (void)retracesync;
   for (c = from; c <= to; c++)
      colours[c] = widen(&p[c]);
   palette_changed = TRUE;
   web_show_screen();
}

GFX_DRIVER gfx_web =
{
   GFX_WEB,
   empty_string,
   empty_string,
   "Page canvas",
   web_gfx_init,
   web_gfx_exit,
   NULL,                         /* scroll */
   NULL,                         /* vsync */
   web_gfx_set_palette,
   NULL, NULL, NULL,             /* request_scroll, poll_scroll, enable_triple_buffer */
   NULL, NULL, NULL, NULL,       /* video bitmaps */
   NULL, NULL,                   /* system bitmaps */
   NULL, NULL, NULL, NULL,       /* mouse */
   NULL,                         /* drawing_mode */
   NULL, NULL,                   /* save_video_state, restore_video_state */
   NULL,                         /* set_blender_mode */
   NULL,                         /* fetch_mode_list */
   0, 0,                         /* w, h: the program's size, set by init */
   TRUE,                         /* linear */
   0, 0, 0, 0,                   /* bank_size, bank_gran, vid_mem, vid_phys_base */
   TRUE                          /* windowed */
};
