/* The browser port's keyboard: the page's key events, by their physical key
 * (KeyboardEvent.code), queued by listeners on the window and moved into the
 * library's key array whenever the program waits or polls. Keys the game
 * may use do not also scroll or work the browser; every key held is let go
 * when the page loses the focus, as it would never see those keys rise. */

#include <string.h>

#include <emscripten.h>

#include "allegro.h"
#include "allegro/internal/aintern.h"

#include "web_internal.h"

typedef struct KEY_NAME
{
   const char *code;
   int scancode;
} KEY_NAME;

static const KEY_NAME key_names[] =
{
   { "KeyA", KEY_A }, { "KeyB", KEY_B }, { "KeyC", KEY_C }, { "KeyD", KEY_D },
   { "KeyE", KEY_E }, { "KeyF", KEY_F }, { "KeyG", KEY_G }, { "KeyH", KEY_H },
   { "KeyI", KEY_I }, { "KeyJ", KEY_J }, { "KeyK", KEY_K }, { "KeyL", KEY_L },
   { "KeyM", KEY_M }, { "KeyN", KEY_N }, { "KeyO", KEY_O }, { "KeyP", KEY_P },
   { "KeyQ", KEY_Q }, { "KeyR", KEY_R }, { "KeyS", KEY_S }, { "KeyT", KEY_T },
   { "KeyU", KEY_U }, { "KeyV", KEY_V }, { "KeyW", KEY_W }, { "KeyX", KEY_X },
   { "KeyY", KEY_Y }, { "KeyZ", KEY_Z },
   { "Digit0", KEY_0 }, { "Digit1", KEY_1 }, { "Digit2", KEY_2 }, { "Digit3", KEY_3 },
   { "Digit4", KEY_4 }, { "Digit5", KEY_5 }, { "Digit6", KEY_6 }, { "Digit7", KEY_7 },
   { "Digit8", KEY_8 }, { "Digit9", KEY_9 },
   { "Numpad0", KEY_0_PAD }, { "Numpad1", KEY_1_PAD }, { "Numpad2", KEY_2_PAD },
   { "Numpad3", KEY_3_PAD }, { "Numpad4", KEY_4_PAD }, { "Numpad5", KEY_5_PAD },
   { "Numpad6", KEY_6_PAD }, { "Numpad7", KEY_7_PAD }, { "Numpad8", KEY_8_PAD },
   { "Numpad9", KEY_9_PAD },
   { "F1", KEY_F1 }, { "F2", KEY_F2 }, { "F3", KEY_F3 }, { "F4", KEY_F4 },
   { "F5", KEY_F5 }, { "F6", KEY_F6 }, { "F7", KEY_F7 }, { "F8", KEY_F8 },
   { "F9", KEY_F9 }, { "F10", KEY_F10 }, { "F11", KEY_F11 }, { "F12", KEY_F12 },
   { "Escape", KEY_ESC }, { "Backquote", KEY_TILDE }, { "Minus", KEY_MINUS },
   { "Equal", KEY_EQUALS }, { "Backspace", KEY_BACKSPACE }, { "Tab", KEY_TAB },
   { "BracketLeft", KEY_OPENBRACE }, { "BracketRight", KEY_CLOSEBRACE },
   { "Enter", KEY_ENTER }, { "Semicolon", KEY_COLON }, { "Quote", KEY_QUOTE },
   { "Backslash", KEY_BACKSLASH }, { "IntlBackslash", KEY_BACKSLASH2 },
   { "Comma", KEY_COMMA }, { "Period", KEY_STOP }, { "Slash", KEY_SLASH },
   { "Space", KEY_SPACE }, { "Insert", KEY_INSERT }, { "Delete", KEY_DEL },
   { "Home", KEY_HOME }, { "End", KEY_END }, { "PageUp", KEY_PGUP },
   { "PageDown", KEY_PGDN }, { "ArrowLeft", KEY_LEFT }, { "ArrowRight", KEY_RIGHT },
   { "ArrowUp", KEY_UP }, { "ArrowDown", KEY_DOWN }, { "NumpadDivide", KEY_SLASH_PAD },
   { "NumpadMultiply", KEY_ASTERISK }, { "NumpadSubtract", KEY_MINUS_PAD },
   { "NumpadAdd", KEY_PLUS_PAD }, { "NumpadDecimal", KEY_DEL_PAD },
   { "NumpadEnter", KEY_ENTER_PAD }, { "PrintScreen", KEY_PRTSCR }, { "Pause", KEY_PAUSE },
   { "NumpadEqual", KEY_EQUALS_PAD }, { "ShiftLeft", KEY_LSHIFT },
   { "ShiftRight", KEY_RSHIFT }, { "ControlLeft", KEY_LCONTROL },
   { "ControlRight", KEY_RCONTROL }, { "AltLeft", KEY_ALT }, { "AltRight", KEY_ALTGR },
   { "MetaLeft", KEY_LWIN }, { "MetaRight", KEY_RWIN }, { "ContextMenu", KEY_MENU },
   { "ScrollLock", KEY_SCRLOCK }, { "NumLock", KEY_NUMLOCK }, { "CapsLock", KEY_CAPSLOCK },
};

/* Listens on the window. A key the program knows does nothing else, unless
 * it comes with Control, Alt or Meta (the browser's own shortcuts) or is a
 * function key (reload, full screen, developer tools). */
EM_JS(void, web_listen_to_keys, (void), {
   if (typeof window === 'undefined')
      return;
   var queue = [];
   var held = new Map();
   var letGoAll = function () {
      held.forEach(function (ascii, code) { queue.push({code: code, down: false, ascii: 0}); });
      held.clear();
   };
   var ascii = function (e) {
      if (e.key.length === 1) {
         var c = e.key.charCodeAt(0);
         return c < 128 ? c : 0;
      }
      return {Enter: 13, Escape: 27, Backspace: 8, Tab: 9}[e.key] || 0;
   };
   var ours = function (e) {
      return !e.ctrlKey && !e.altKey && !e.metaKey && !/^F[0-9]+$/.test(e.code);
   };
   var down = function (e) {
      if (ours(e))
         e.preventDefault();
      held.set(e.code, 0);
      queue.push({code: e.code, down: true, ascii: ascii(e)});
   };
   var up = function (e) {
      if (ours(e))
         e.preventDefault();
      held.delete(e.code);
      queue.push({code: e.code, down: false, ascii: 0});
   };
   var hidden = function () {
      if (document.visibilityState === 'hidden')
         letGoAll();
   };
   window.addEventListener('keydown', down);
   window.addEventListener('keyup', up);
   window.addEventListener('blur', letGoAll);
   document.addEventListener('visibilitychange', hidden);
   Module.webKeys = {
      queue: queue,
      stop: function () {
         window.removeEventListener('keydown', down);
         window.removeEventListener('keyup', up);
         window.removeEventListener('blur', letGoAll);
         document.removeEventListener('visibilitychange', hidden);
      }
   };
});

EM_JS(void, web_stop_listening, (void), {
   if (Module.webKeys) {
      Module.webKeys.stop();
      Module.webKeys = null;
   }
});

/* The oldest queued event: its code into `code`, and 0 (none left), 1 (up)
 * or 2 + ASCII (down). */
EM_JS(int, web_next_key_event, (char *code, int size), {
   var keys = Module.webKeys;
   if (!keys || keys.queue.length === 0)
      return 0;
   var e = keys.queue.shift();
   stringToUTF8(e.code, code, size);
   return e.down ? 2 + e.ascii : 1;
});

static int listening = FALSE;

static int scancode_of(const char *code)
{
   size_t i;

   for (i = 0; i < sizeof key_names / sizeof key_names[0]; i++) {
      if (strcmp(key_names[i].code, code) == 0)
         return key_names[i].scancode;
   }
   return 0;
}

void _web_take_key_events(void)
{
   char code[32];
   int event;

   if (!listening)
      return;
   while ((event = web_next_key_event(code, sizeof code)) != 0) {
      int scancode = scancode_of(code);
      if (!scancode)
         continue;
      if (event == 1)
         _handle_key_release(scancode);
      else
         _handle_key_press(event - 2, scancode);
   }
}

static int web_key_init(void)
{
   web_listen_to_keys();
   listening = TRUE;
   return 0;
}

static void web_key_exit(void)
{
   listening = FALSE;
   web_stop_listening();
}

KEYBOARD_DRIVER keyboard_web =
{
   KEYBOARD_WEB,
   empty_string,
   empty_string,
   "Page keys",
   FALSE,               /* autorepeat: the browser repeats keys, not the library */
   web_key_init,
   web_key_exit,
   _web_take_key_events,
   NULL,                /* set_leds */
   NULL,                /* set_rate */
   NULL,                /* wait_for_input */
   NULL,                /* stop_waiting_for_input */
   NULL,                /* scancode_to_ascii */
   NULL                 /* scancode_to_name */
};
