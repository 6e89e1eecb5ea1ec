/* The browser port's digital sound: the library's mixer, mono at 11025 Hz,
 * played through Web Audio. Browsers keep sound off until the person at
 * the page does something, so the AudioContext is made (or resumed) at the
 * first key press. The program's waits mix ahead into a queue that a
 * ScriptProcessorNode plays from; its output goes to the context's
 * destination through the ordinary connect(). */

#include <emscripten.h>

#include "allegro.h"
#include "allegro/internal/aintern.h"

#include "web_internal.h"

#define SOUND_FREQ 11025
/* Samples mixed at a time. */
#define MIX_SAMPLES 256
/* Samples kept queued: enough for the node's buffer and a few display
 * frames between the program's waits, or a hidden page's longer ones. */
#define QUEUED_SAMPLES 2048

static int sound_on = FALSE;
static short mixed[MIX_SAMPLES];

EM_JS(int, web_sound_possible, (void), {
   return (typeof window !== 'undefined' &&
           (typeof window.AudioContext === 'function' ||
            typeof window.webkitAudioContext === 'function')) ? 1 : 0;
});

EM_JS(void, web_sound_start, (int freq, int queued), {
   var sound = {context: null, node: null, queue: new Float32Array(queued * 2), head: 0, size: 0};
   var play = function (e) {
      var out = e.outputBuffer.getChannelData(0);
      for (var i = 0; i < out.length; i++) {
         if (sound.size > 0) {
            out[i] = sound.queue[sound.head];
            sound.head = (sound.head + 1) % sound.queue.length;
            sound.size--;
         }
         else {
            out[i] = 0;
         }
      }
   };
   sound.begin = function () {
      if (!sound.context) {
         var Context = window.AudioContext || window.webkitAudioContext;
         sound.context = new Context({sampleRate: freq});
         sound.node = sound.context.createScriptProcessor(512, 0, 1);
         sound.node.onaudioprocess = play;
         sound.node.connect(sound.context.destination);
      }
      if (sound.context.state !== 'running')
         sound.context.resume();
   };
   window.addEventListener('keydown', sound.begin);
   Module.webSound = sound;
});

EM_JS(void, web_sound_stop, (void), {
   var sound = Module.webSound;
   if (!sound)
      return;
   window.removeEventListener('keydown', sound.begin);
   if (sound.node)
      sound.node.disconnect();
   if (sound.context)
      sound.context.close();
   Module.webSound = null;
});

/* Samples queued, or -1 while the page plays nothing yet. */
EM_JS(int, web_sound_queued, (void), {
   var sound = Module.webSound;
   if (!sound || !sound.context || sound.context.state !== 'running')
      return -1;
   return sound.size;
});

EM_JS(void, web_sound_push, (const short *samples, int count), {
   var sound = Module.webSound;
   var from = samples >> 1;
   var tail = (sound.head + sound.size) % sound.queue.length;
   for (var i = 0; i < count && sound.size < sound.queue.length; i++) {
      sound.queue[tail] = HEAP16[from + i] / 32768;
      tail = (tail + 1) % sound.queue.length;
      sound.size++;
   }
});

void _web_feed_sound(void)
{
   int queued;

   if (!sound_on)
      return;
   queued = web_sound_queued();
   if (queued < 0)
      return;
   while (queued < QUEUED_SAMPLES) {
      _mix_some_samples((uintptr_t)mixed, 0, TRUE);
      web_sound_push(mixed, MIX_SAMPLES);
      queued += MIX_SAMPLES;
   }
}

static int web_digi_detect(int input)
{
   if (input) {
      ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE, get_config_text("Input is not supported"));
      return FALSE;
   }
   if (!web_sound_possible()) {
      ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE, get_config_text("The page has no Web Audio"));
      return FALSE;
   }
   return TRUE;
}

static int web_digi_init(int input, int voices)
{
   static char desc[64];

   if (!web_digi_detect(input))
      return -1;
   _sound_bits = 16;
   _sound_stereo = FALSE;
   _sound_freq = SOUND_FREQ;
   digi_web.voices = voices;
   if (_mixer_init(MIX_SAMPLES, _sound_freq, _sound_stereo, TRUE, &digi_web.voices) != 0) {
      ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE, get_config_text("Error initializing mixer"));
      return -1;
   }
   uszprintf(desc, sizeof desc, get_config_text("%d bits, %d bps, %s"), _sound_bits,
             _sound_freq, uconvert_ascii("mono", NULL));
   digi_web.desc = desc;
   web_sound_start(SOUND_FREQ, QUEUED_SAMPLES);
   sound_on = TRUE;
   return 0;
}

static void web_digi_exit(int input)
{
   (void)input;
   if (!sound_on)
      return;
   sound_on = FALSE;
   web_sound_stop();
   _mixer_exit();
}

static int web_digi_buffer_size(void)
{
   return MIX_SAMPLES;
}

DIGI_DRIVER digi_web =
{
   DIGI_WEB,
   empty_string,
   empty_string,
   "Web Audio",
   0,
   0,
   MIXER_MAX_SFX,
   MIXER_DEF_SFX,
   web_digi_detect,
   web_digi_init,
   web_digi_exit,
   NULL,                /* set_mixer_volume */
   NULL,                /* get_mixer_volume */
   NULL,                /* lock_voice */
   NULL,                /* unlock_voice */
   web_digi_buffer_size,
   _mixer_init_voice,
   _mixer_release_voice,
   _mixer_start_voice,
   _mixer_stop_voice,
   _mixer_loop_voice,
   _mixer_get_position,
   _mixer_set_position,
   _mixer_get_volume,
   _mixer_set_volume,
   _mixer_ramp_volume,
   _mixer_stop_volume_ramp,
   _mixer_get_frequency,
   _mixer_set_frequency,
   _mixer_sweep_frequency,
   _mixer_stop_frequency_sweep,
   _mixer_get_pan,
   _mixer_set_pan,
   _mixer_sweep_pan,
   _mixer_stop_pan_sweep,
   _mixer_set_echo,
   _mixer_set_tremolo,
   _mixer_set_vibrato,
   0, 0,
   0,
   0,
   0,
   0,
   0,
   0
};
