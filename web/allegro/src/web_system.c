/* The browser port's system and timer drivers.
 *
 * A page has one thread, and the program runs on it (built with emscripten's
 * ASYNCIFY, so that its blocking loops stay as written). Nothing runs timers
 * behind its back: they run whenever the program waits, and every wait here
 * waits for the page's next display frame (requestAnimationFrame). The
 * library's clock moves by the time between frames, held to exactly 1/60 s
 * when the display runs at 60 Hz, so that a 60 Hz timer fires once a frame
 * and each frame the program draws is shown by the next one. A hidden page
 * gets no frames; a wait then ends after a while and the clock catches up. */

#include <math.h>
#include <string.h>

#include <emscripten.h>

#include "allegro.h"
#include "allegro/internal/aintern.h"

#include "web_internal.h"

/* --- Waiting for the next frame ----------------------------------------- */

/* The page's next frame, or a tenth of a second when none comes (a hidden
 * tab); resolves to that frame's time in milliseconds. One frame request is
 * kept at a time: a hidden tab's waits share it rather than pile up. A page
 * may end waits sooner: Module.webWake, when it gives a promise, ends this
 * one when it settles (online play keeps its pace in a hidden tab so). */
EM_ASYNC_JS(double, web_next_frame, (void), {
   var frames = Module.webFrames || (Module.webFrames = {waiting: null, asked: false});
   return await new Promise(function (resolve) {
      var timeout = setTimeout(function () {
         frames.waiting = null;
         resolve(performance.now());
      }, 100);
      var woken = typeof Module.webWake === 'function' ? Module.webWake() : null;
      if (woken)
         woken.then(function () {
            if (frames.waiting)
               frames.waiting(performance.now());
         });
      frames.waiting = function (time) {
         clearTimeout(timeout);
         frames.waiting = null;
         resolve(time);
      };
      if (!frames.asked) {
         frames.asked = true;
         requestAnimationFrame(function (time) {
            var waiting = frames.waiting;
            frames.asked = false;
            frames.waiting = null;
            if (waiting)
               waiting(time);
         });
      }
   });
});

/* Milliseconds of a display frame at 60 Hz, and the same in timer units. */
#define FRAME_MS (1000.0 / 60.0)
#define FRAME_TIMER_UNITS BPS_TO_TIMER(60)
/* How far a frame's interval may stray from a whole number of 60 Hz frames
 * and still count as one. */
#define FRAME_SLACK_MS 2.0
/* Catching up after a long pause (a hidden tab, a box on screen) is cut to
 * this much: the game does not race through the time it missed. */
#define LONGEST_STEP_MS 250.0

static int timers_running = FALSE;
static double last_frame_ms = 0.0;
static double carry_units = 0.0;

/* Moves the library's clock by the time since the last frame. */
static void run_timers(double now_ms)
{
   double step_ms = now_ms - last_frame_ms;
   double frames = floor(step_ms / FRAME_MS + 0.5);
   long units;

   /* A frame's time is when the frame began, which may come before the
    * moment a timed-out wait ended: the clock never goes back. */
   if (step_ms <= 0.0)
      return;
   last_frame_ms = now_ms;
   if (!timers_running)
      return;
   if (step_ms > LONGEST_STEP_MS)
      step_ms = LONGEST_STEP_MS;
   if (frames >= 1.0 && frames <= 4.0 && fabs(step_ms - frames * FRAME_MS) < FRAME_SLACK_MS) {
      units = (long)frames * FRAME_TIMER_UNITS;
   }
   else {
      double exact = step_ms * TIMERS_PER_SECOND / 1000.0 + carry_units;
      units = (long)exact;
      carry_units = exact - units;
   }
   _handle_timer_tick(units);
}

/* One wait of the program: the page draws and takes events meanwhile. */
static void wait_one_frame(void)
{
   double now = web_next_frame();

   _web_take_key_events();
   run_timers(now);
   _web_feed_sound();
}

/* The C++ library's condition variables wait through this: with no other
 * thread to signal them, only the timers can end such a wait, and a wait
 * may end early (the caller checks its condition again). Linked in place of
 * emscripten's own, which returns at once, by -Wl,--wrap. */
int __wrap_pthread_cond_wait(void *cond, void *mutex)
{
   (void)cond;
   (void)mutex;
   wait_one_frame();
   return 0;
}

/* --- The message box ---------------------------------------------------- */

/* The page's box (Module.showMessage, a promise that settles on OK), or the
 * console where the page has none. */
EM_ASYNC_JS(void, web_show_message, (const char *text), {
   var message = UTF8ToString(text);
   if (typeof Module.showMessage === 'function')
      await Module.showMessage(message);
   else
      err(message);
});

static void web_message(AL_CONST char *msg)
{
   char text[1024];

   web_show_message(uconvert(msg, U_CURRENT, text, U_UTF8, sizeof text));
}

/* --- The system driver -------------------------------------------------- */

EM_JS(void, web_set_title, (const char *title), {
   if (typeof document !== 'undefined')
      document.title = UTF8ToString(title);
});

static int web_sys_init(void)
{
   os_type = OSTYPE_UNKNOWN;
   return 0;
}

static void web_sys_exit(void)
{
}

/* The name the program was started under, its argv[0] as emscripten gives
 * it: under node the script's path, in a page the Module's thisProgram. */
EM_JS(void, web_program_name, (char *name, int size), {
   stringToUTF8(thisProgram, name, size);
});

static void web_get_executable_name(char *output, int size)
{
   char name[1024];

   web_program_name(name, sizeof name);
   do_uconvert(name, U_UTF8, output, U_CURRENT, size);
}

static void web_set_window_title(AL_CONST char *name)
{
   char title[256];

   web_set_title(uconvert(name, U_CURRENT, title, U_UTF8, sizeof title));
}

/* A page has no close button of the program's own. */
static int web_set_close_button_callback(void (*proc)(void))
{
   (void)proc;
   return -1;
}

static void web_yield_timeslice(void)
{
   wait_one_frame();
}

static int web_desktop_color_depth(void)
{
   return 32;
}

/* The library's smallest mode, as its X11 driver gives: a program names its
 * own screen size to set_gfx_mode, and the canvas takes it. */
static void web_get_gfx_safe_mode(int *driver, struct GFX_MODE *mode)
{
   *driver = GFX_WEB;
   mode->width = 320;
   mode->height = 200;
   mode->bpp = 8;
}

SYSTEM_DRIVER system_web =
{
   SYSTEM_WEB,
   empty_string,
   empty_string,
   "Web page",
   web_sys_init,
   web_sys_exit,
   web_get_executable_name,
   NULL,  /* find_resource */
   web_set_window_title,
   web_set_close_button_callback,
   web_message,
   NULL,  /* assert */
   NULL,  /* save_console_state */
   NULL,  /* restore_console_state */
   NULL,  /* create_bitmap */
   NULL,  /* created_bitmap */
   NULL,  /* create_sub_bitmap */
   NULL,  /* created_sub_bitmap */
   NULL,  /* destroy_bitmap */
   NULL,  /* read_hardware_palette */
   NULL,  /* set_palette_range */
   NULL,  /* get_vtable */
   NULL,  /* set_display_switch_mode */
   NULL,  /* display_switch_lock */
   web_desktop_color_depth,
   NULL,  /* get_desktop_resolution */
   web_get_gfx_safe_mode,
   web_yield_timeslice,
   NULL,  /* create_mutex: no threads */
   NULL,  /* destroy_mutex */
   NULL,  /* lock_mutex */
   NULL,  /* unlock_mutex */
   NULL,  /* gfx_drivers */
   NULL,  /* digi_drivers */
   NULL,  /* midi_drivers */
   NULL,  /* keyboard_drivers */
   NULL,  /* mouse_drivers */
   NULL,  /* joystick_drivers */
   NULL   /* timer_drivers */
};

/* --- The timer driver --------------------------------------------------- */

static int web_timer_init(void)
{
   last_frame_ms = emscripten_get_now();
   carry_units = 0.0;
   timers_running = TRUE;
   return 0;
}

static void web_timer_exit(void)
{
   timers_running = FALSE;
}

/* Frame by frame until the time has passed; the callback, when given, runs
 * between frames as the library's own rest does. */
static void web_rest(unsigned int time, void (*callback)(void))
{
   double end = emscripten_get_now() + time;

   do {
      if (callback)
         callback();
      wait_one_frame();
   } while (emscripten_get_now() < end);
}

TIMER_DRIVER timer_web =
{
   TIMER_WEB,
   empty_string,
   empty_string,
   "Page frames",
   web_timer_init,
   web_timer_exit,
   NULL, NULL,       /* install_int, remove_int: the library's own queue */
   NULL, NULL,       /* install_param_int, remove_param_int */
   NULL, NULL,       /* can_simulate_retrace, simulate_retrace */
   web_rest
};
