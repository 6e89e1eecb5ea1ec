/* The browser port's digital sound: the library's mixer, mono at 11025 Hz,
 * played through Web Audio.
 *
 * The AudioContext is made as the page loads, once the program has shown
 * its first picture (browsers keep it suspended until the person at the
 * page does something), and resumed by the first key press or click, so
 * that press costs nothing more. It sleeps
 * (suspended) while no voice plays, as at the menu, where a running context
 * would cost the page as much again as its frames. The program's
 * waits mix ahead and hand the samples, in plain messages, to an
 * AudioWorklet that plays them in the audio thread: a busy page no longer
 * starves the speakers. Where a page may not have a worklet (a site served
 * over plain http from another machine is not a secure context), a
 * ScriptProcessorNode plays the same queue on the page's thread.
 *
 * No sound is no failure: a context that cannot be made, or a device that
 * never starts, leaves the game silent, as the Linux game is without a card,
 * and the page is told once (Module.onNote). */

#include <emscripten.h>

#include "allegro.h"
#include "allegro/internal/aintern.h"

#include "web_internal.h"

#define SOUND_FREQ 11025
/* Samples mixed at a time. */
#define MIX_SAMPLES 256
/* Samples kept queued ahead of the speakers: several display frames, so a
 * frame the page is late with does not run the sound dry. */
#define QUEUED_SAMPLES 2048

/* After this long with no voice playing the sound's context sleeps. */
#define IDLE_AFTER_MS 500.0

static int sound_on = FALSE;
static int paused = FALSE;
static int idle = TRUE;
static double quiet_since = 0.0;
static short mixed[MIX_SAMPLES];

EM_JS(int, web_sound_possible, (void), {
   return (typeof window !== 'undefined' &&
           (typeof window.AudioContext === 'function' ||
            typeof window.webkitAudioContext === 'function')) ? 1 : 0;
});

EM_JS(void, web_sound_start, (int freq, int queued), {
   /* The worklet's side: plays the blocks it is sent, in order. When it
    * runs dry it fades the last sample to silence rather than jump there,
    * and counts, once the stream began, the times it ran dry and the
    * samples it had to make up. Every few quanta it tells the page how far
    * it has played. */
   var processor = function () {
      registerProcessor('zorvants-stream', class extends AudioWorkletProcessor {
         constructor() {
            super();
            this.blocks = [];
            this.offset = 0;
            this.played = 0;
            this.underruns = 0;
            this.missing = 0;
            this.dry = false;
            this.began = false;
            this.last = 0;
            this.quanta = 0;
            this.port.onmessage = (e) => {
               this.blocks.push(e.data);
               this.began = true;
            };
         }
         process(inputs, outputs) {
            var out = outputs[0][0];
            var i = 0;
            while (i < out.length && this.blocks.length > 0) {
               var block = this.blocks[0];
               var n = Math.min(out.length - i, block.length - this.offset);
               out.set(block.subarray(this.offset, this.offset + n), i);
               i += n;
               this.offset += n;
               this.played += n;
               if (this.offset === block.length) {
                  this.blocks.shift();
                  this.offset = 0;
               }
            }
            if (i > 0)
               this.last = out[i - 1];
            var lacking = out.length - i;
            for (; i < out.length; i++)
               out[i] = this.last = this.last * 0.97;
            if (lacking > 0 && this.began) {
               this.underruns += this.dry ? 0 : 1;
               this.missing += lacking;
            }
            this.dry = lacking > 0;
            if (++this.quanta % 4 === 0)
               this.port.postMessage({played: this.played, underruns: this.underruns,
                                      missing: this.missing});
            return true;
         }
      });
   };

   var sound = {
      context: null, node: null, kind: null,
      /* Samples handed over and played; the times the speakers' side ran
       * dry, and the samples it made up; the largest step between two
       * samples of the stream as mixed. */
      pushed: 0, played: 0, underruns: 0, missing: 0, dry: false,
      biggestStep: 0, lastPushed: 0, lastPlayed: 0,
      /* The ScriptProcessorNode's queue, on this thread. */
      queue: null, head: 0, size: 0
   };
   var note = function (text) {
      if (typeof Module.onNote === 'function')
         Module.onNote(text);
      else
         err(text);
   };
   var silent = function (why) {
      if (sound.kind === 'silent')
         return;
      sound.kind = 'silent';
      if (sound.halt)
         sound.halt();
      note('No sound: ' + why + '. The game plays on without it.');
   };

   var useScriptProcessor = function () {
      var context = sound.context;
      sound.queue = new Float32Array(queued * 2);
      sound.node = context.createScriptProcessor(512, 0, 1);
      sound.node.onaudioprocess = function (e) {
         var out = e.outputBuffer.getChannelData(0);
         var i = 0;
         for (; i < out.length && sound.size > 0; i++) {
            out[i] = sound.lastPlayed = sound.queue[sound.head];
            sound.head = (sound.head + 1) % sound.queue.length;
            sound.size--;
            sound.played++;
         }
         var lacking = out.length - i;
         for (; i < out.length; i++)
            out[i] = sound.lastPlayed = sound.lastPlayed * 0.97;
         if (lacking > 0 && sound.pushed > 0) {
            sound.underruns += sound.dry ? 0 : 1;
            sound.missing += lacking;
         }
         sound.dry = lacking > 0;
      };
      sound.node.connect(context.destination);
      sound.kind = 'script-processor';
   };

   var useWorklet = function () {
      var context = sound.context;
      var source = '(' + processor.toString() + ')();';
      var url = URL.createObjectURL(new Blob([source], {type: 'text/javascript'}));
      return context.audioWorklet.addModule(url).then(function () {
         URL.revokeObjectURL(url);
         if (!sound.context)
            return;
         sound.node = new AudioWorkletNode(context, 'zorvants-stream',
                                           {numberOfInputs: 0, numberOfOutputs: 1,
                                            outputChannelCount: [1]});
         sound.node.port.onmessage = function (e) {
            sound.played = e.data.played;
            sound.underruns = e.data.underruns;
            sound.missing = e.data.missing;
         };
         sound.node.connect(context.destination);
         sound.kind = 'worklet';
      });
   };

   /* Making the page's first context holds its thread a while (from 0.2 s
    * to seconds on a busy machine: the browser starts its audio service),
    * so it is made once the program has shown its first picture and the
    * page is idle, or at once when a key comes first. */
   sound.open = function () {
      if (sound.context || sound.kind === 'silent')
         return;
      try {
         var Context = window.AudioContext || window.webkitAudioContext;
         sound.context = new Context({sampleRate: freq});
      }
      catch (e) {
         silent('the browser could not open its sound (' + e.message + ')');
         return;
      }
      /* Running already (a browser that lets this page play at once), or
       * once it runs: the device is there. */
      sound.context.onstatechange = function () {
         if (sound.context && sound.context.state === 'running')
            ran();
      };
      sound.context.onstatechange();
      if (sound.context.audioWorklet && typeof AudioWorkletNode === 'function') {
         useWorklet().catch(function (e) {
            err("sound: no AudioWorklet (" + e + "); playing on the page's own thread");
            if (sound.context && !sound.node)
               useScriptProcessor();
         });
      }
      else {
         useScriptProcessor();
      }
   };
   sound.openSoon = function () {
      if (sound.openAsked)
         return;
      sound.openAsked = true;
      if (typeof requestIdleCallback === 'function')
         requestIdleCallback(sound.open, {timeout: 1000});
      else
         setTimeout(sound.open, 100);
   };

   /* The context runs once a person's key press or click has allowed it
    * (started), and then only while the page does not hold the program
    * still (held) and some voice plays or has played lately (not idle): a
    * silent menu costs the page no sound at all. Where no device opens it
    * never runs, and the game goes on silent. */
   sound.started = false;
   sound.held = false;
   sound.idle = true;
   sound.everRan = false;
   var failed = function (error) {
      silent('the browser could not start its sound (' + error.message + ')');
   };
   var waitForDevice = null;
   /* The device plays: resume()'s promise settled, or the context was seen
    * running. */
   var ran = function () {
      sound.everRan = true;
      clearTimeout(waitForDevice);
   };
   sound.apply = function () {
      var context = sound.context;
      if (!context || sound.kind === 'silent' || !sound.started)
         return;
      var run = !sound.held && !sound.idle;
      /* A resume cut short by a suspend (or the other way round) is no
       * failure: the next change asks again. */
      if (run && context.state === 'suspended')
         context.resume().then(ran, function () {});
      else if (!run && context.state === 'running')
         context.suspend().catch(function () {});
   };
   sound.begin = function (e) {
      if (!e.isTrusted || sound.kind === 'silent' || sound.started)
         return;
      sound.open();
      if (!sound.context)
         return;
      sound.started = true;
      /* Resumed within the person's own gesture, which is what allows it;
       * suspended again at once when there is nothing to play. */
      try {
         sound.context.resume().then(function () {
            ran();
            sound.apply();
         }, failed);
      }
      catch (error) {
         failed(error);
         return;
      }
      waitForDevice = setTimeout(function () {
         if (sound.context && !sound.everRan)
            silent('the browser found no device to play it on');
      }, 3000);
   };
   sound.set = function (what, on) {
      if (sound[what] !== on) {
         sound[what] = on;
         sound.apply();
      }
   };
   sound.halt = function () {
      window.removeEventListener('keydown', sound.begin, true);
      window.removeEventListener('pointerdown', sound.begin, true);
      clearTimeout(waitForDevice);
      if (sound.node)
         sound.node.disconnect();
      if (sound.context)
         sound.context.close().catch(function () {});
      sound.context = null;
      sound.node = null;
   };
   window.addEventListener('keydown', sound.begin, true);
   window.addEventListener('pointerdown', sound.begin, true);
   Module.webSound = sound;
});

EM_JS(void, web_sound_stop, (void), {
   var sound = Module.webSound;
   if (sound && sound.halt)
      sound.halt();
   Module.webSound = null;
});

/* The program has waited once: its first picture is out. */
EM_JS(void, web_sound_open_soon, (void), {
   var sound = Module.webSound;
   if (sound && !sound.openAsked)
      sound.openSoon();
});

/* Samples queued ahead of the speakers, or -1 while nothing plays (not yet
 * resumed, held still by the page, asleep, or no sound at all). */
EM_JS(int, web_sound_queued, (void), {
   var sound = Module.webSound;
   if (!sound || !sound.context || !sound.node || sound.context.state !== 'running')
      return -1;
   if (sound.kind === 'worklet')
      return sound.pushed - sound.played;
   return sound.kind === 'script-processor' ? sound.size : -1;
});

EM_JS(void, web_sound_push, (const short *samples, int count), {
   var sound = Module.webSound;
   var from = samples >> 1;
   var block = new Float32Array(count);
   for (var i = 0; i < count; i++) {
      var s = HEAP16[from + i] / 32768;
      var step = Math.abs(s - sound.lastPushed);
      if (step > sound.biggestStep)
         sound.biggestStep = step;
      block[i] = sound.lastPushed = s;
   }
   sound.pushed += count;
   if (sound.kind === 'worklet') {
      sound.node.port.postMessage(block, [block.buffer]);
      return;
   }
   var tail = (sound.head + sound.size) % sound.queue.length;
   for (var j = 0; j < count && sound.size < sound.queue.length; j++) {
      sound.queue[tail] = block[j];
      tail = (tail + 1) % sound.queue.length;
      sound.size++;
   }
});

/* The page holds the program still or lets it go (held), or no voice has
 * played for a while or one plays again (idle): the context stops where it
 * is, queue and all, and plays on from there. */
EM_JS(void, web_sound_set, (const char *what, int on), {
   var sound = Module.webSound;
   if (sound && sound.set)
      sound.set(UTF8ToString(what), !!on);
});

/* Whether any voice of the mixer is given to a sample (the game's stream
 * from a round's start to its end). */
static int voices_in_use(void)
{
   int i;

   for (i = 0; i < digi_web.voices; i++) {
      if (_phys_voice[i].num >= 0)
         return TRUE;
   }
   return FALSE;
}

void _web_feed_sound(void)
{
   int queued;
   double now;

   if (!sound_on)
      return;
   web_sound_open_soon();
   /* Silence is mixed for a while after the last voice ends, so that what
    * was queued before it plays out, and the context sleeps. */
   now = emscripten_get_now();
   if (voices_in_use())
      quiet_since = -1.0;
   else if (quiet_since < 0.0)
      quiet_since = now;
   if (quiet_since < 0.0 || now - quiet_since < IDLE_AFTER_MS) {
      if (idle) {
         idle = FALSE;
         web_sound_set("idle", FALSE);
      }
   }
   else if (!idle) {
      idle = TRUE;
      web_sound_set("idle", TRUE);
   }
   queued = web_sound_queued();
   if (queued < 0)
      return;
   while (queued < QUEUED_SAMPLES) {
      _mix_some_samples((uintptr_t)mixed, 0, TRUE);
      web_sound_push(mixed, MIX_SAMPLES);
      queued += MIX_SAMPLES;
   }
}

void _web_pause_sound(int pause)
{
   if (!sound_on || pause == paused)
      return;
   paused = pause;
   web_sound_set("held", pause);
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
   paused = FALSE;
   idle = TRUE;
   quiet_since = 0.0;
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
