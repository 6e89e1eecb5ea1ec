// probe.js - runs in the page before its own scripts (an init script). Counts
// the pictures put on the canvas and the display frames, times key events
// and the first picture that answers them, and taps the sound on its way to
// the speakers (its level polled, and every sample recorded when asked).
// Standard APIs only: it wraps putImageData and AudioNode.connect, and
// listens on the window before the page does.
(() => {
  const probe = {
    puts: 0,           // pictures put on a canvas
    lastPutAt: 0,
    firstPutAt: -1,    // performance.now() of the first, from the navigation's start
    frames: 0,         // display frames (requestAnimationFrame) while framesOn
    framesOn: true,
    // Pictures put between two display frames, counted while histogramOn:
    // index 0 a frame that repeats the last picture, 1 one new picture,
    // 2 and more pictures that were never shown.
    histogram: [0, 0, 0, 0],
    histogramOn: false,
    // The part of the picture a reaction is looked for in, and the hashes
    // of that part that are no reaction (what it shows at rest).
    watch: null,       // {x0, y0, x1, y1}
    rest: new Set(),
    learning: false,
    lastHash: 0,
    // The first picture since `armedAt` whose watched part is not at rest:
    // when it was put, and the display frame that followed it.
    armedAt: -1,
    reaction: null,    // {putAt, shownAt}
    keys: [],          // {code, type, at}
    blurs: 0,
    errors: [],        // uncaught exceptions and rejections: {name, message}
    // The sound's level, polled every 40 ms while `polling` (the figures
    // stop it while they time the page's processor share).
    audio: {contexts: 0, polls: 0, level: 0, levels: [], polling: true},
  };
  window.__zorvantsProbe = probe;

  const hashRegion = (data, width, box) => {
    let h = 2166136261;
    for (let y = box.y0; y <= box.y1; y++) {
      let i = (y * width + box.x0) * 4;
      for (let x = box.x0; x <= box.x1; x++, i += 4) {
        h = Math.imul(h ^ data[i], 16777619);
        h = Math.imul(h ^ data[i + 1], 16777619);
        h = Math.imul(h ^ data[i + 2], 16777619);
      }
    }
    return h >>> 0;
  };

  let pending = null;
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (image, ...rest) {
    const result = put.call(this, image, ...rest);
    const now = performance.now();
    probe.puts++;
    probe.lastPutAt = now;
    if (probe.firstPutAt < 0)
      probe.firstPutAt = now;
    if (probe.watch && image.width >= probe.watch.x1 + 1 && image.height >= probe.watch.y1 + 1) {
      const h = hashRegion(image.data, image.width, probe.watch);
      probe.lastHash = h;
      if (probe.learning)
        probe.rest.add(h);
      else if (probe.armedAt >= 0 && !probe.reaction && !pending && !probe.rest.has(h))
        pending = {putAt: now, shownAt: -1};
    }
    return result;
  };

  // A display frame is over once its rendering is done: a message posted
  // from its animation-frame callback is taken after that. Every picture put
  // before then, in any task or in any callback of that frame, is in it.
  let putsAtFrame = 0;
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    const now = performance.now();
    probe.frames++;
    const shown = probe.puts - putsAtFrame;
    putsAtFrame = probe.puts;
    if (probe.histogramOn)
      probe.histogram[Math.min(shown, 3)]++;
    if (pending) {
      pending.shownAt = now;
      probe.reaction = pending;
      pending = null;
    }
  };
  const frame = () => {
    if (!probe.framesOn) {
      // Stopped so that the page's own cost is measured alone; started
      // again by startFrames().
      frameScheduled = false;
      return;
    }
    channel.port2.postMessage(null);
    requestAnimationFrame(frame);
  };
  let frameScheduled = true;
  requestAnimationFrame(frame);
  probe.startFrames = () => {
    probe.framesOn = true;
    putsAtFrame = probe.puts;
    if (!frameScheduled) {
      frameScheduled = true;
      requestAnimationFrame(frame);
    }
  };
  probe.arm = () => {
    probe.reaction = null;
    pending = null;
    probe.armedAt = performance.now();
  };

  // Each key event, and whether the page kept it from the browser (read
  // once the event has been through every listener).
  for (const type of ['keydown', 'keyup'])
    window.addEventListener(type, (e) => {
      const entry = {code: e.code, type, at: e.timeStamp, prevented: null};
      probe.keys.push(entry);
      setTimeout(() => {
        entry.prevented = e.defaultPrevented;
      }, 0);
      if (probe.keys.length > 1000)
        probe.keys.splice(0, 500);
    }, true);
  const keepError = (error) => probe.errors.push({
    name: error?.name ?? error?.constructor?.name ?? typeof error,
    message: String(error?.message ?? error),
  });
  window.addEventListener('error', (e) => keepError(e.error ?? e.message));
  window.addEventListener('unhandledrejection', (e) => keepError(e.reason));

  // The picture at the moment the page lost the focus, before the page's
  // own handler runs.
  window.addEventListener('blur', () => {
    probe.blurs++;
    probe.pictureAtBlur = document.getElementById('screen')?.toDataURL('image/png') ?? null;
  }, true);

  // Every sample on its way to the speakers, kept while probe.audio.recording
  // is set: a recorder in the audio thread (an AudioWorklet of the probe's
  // own) hands them over in blocks.
  probe.audio.recording = false;
  probe.audio.recorded = [];
  probe.audio.recorder = null;
  const RECORDER = `registerProcessor('zorvants-probe-recorder', class extends AudioWorkletProcessor {
    constructor() {
      super();
      this.on = false;
      this.block = new Float32Array(2048);
      this.used = 0;
      this.port.onmessage = (e) => { this.on = e.data; };
    }
    process(inputs) {
      const input = inputs[0] && inputs[0][0];
      if (this.on && input) {
        for (let i = 0; i < input.length; i++) {
          this.block[this.used++] = input[i];
          if (this.used === this.block.length) {
            this.port.postMessage(this.block);
            this.block = new Float32Array(2048);
            this.used = 0;
          }
        }
      }
      return true;
    }
  });`;
  const addRecorder = (tap, target) => {
    const context = target.context;
    if (!context.audioWorklet)
      return;
    const url = URL.createObjectURL(new Blob([RECORDER], {type: 'text/javascript'}));
    context.audioWorklet.addModule(url).then(() => {
      const recorder = new AudioWorkletNode(context, 'zorvants-probe-recorder',
                                            {numberOfInputs: 1, numberOfOutputs: 0});
      recorder.port.onmessage = (e) => {
        if (probe.audio.recording)
          probe.audio.recorded.push(e.data);
      };
      connect.call(tap, recorder);
      probe.audio.recorder = recorder;
    }).catch((error) => { probe.audio.recorderError = String(error); });
  };
  probe.audio.record = (on) => {
    probe.audio.recording = on;
    if (on)
      probe.audio.recorded = [];
    probe.audio.recorder?.port.postMessage(on);
  };

  // The sound on its way to the speakers passes through an analyser of the
  // probe's own: peak-to-peak level of the last samples, polled.
  const connect = AudioNode.prototype.connect;
  const taps = new Map();
  AudioNode.prototype.connect = function (target, ...rest) {
    if (typeof AudioDestinationNode === 'undefined' || !(target instanceof AudioDestinationNode))
      return connect.call(this, target, ...rest);
    let tap = taps.get(target);
    if (!tap) {
      tap = target.context.createAnalyser();
      tap.fftSize = 1024;
      connect.call(tap, target);
      taps.set(target, tap);
      addRecorder(tap, target);
      probe.audio.contexts++;
      const samples = new Float32Array(tap.fftSize);
      const poll = setInterval(() => {
        // A closed context's analyser goes on returning its last samples.
        if (target.context.state === 'closed') {
          clearInterval(poll);
          return;
        }
        if (!probe.audio.polling)
          return;
        tap.getFloatTimeDomainData(samples);
        let low = Infinity, high = -Infinity;
        for (const s of samples) {
          if (s < low) low = s;
          if (s > high) high = s;
        }
        const level = high - low;
        probe.audio.polls++;
        probe.audio.level = level;
        probe.audio.levels.push({at: performance.now(), level, state: target.context.state});
        if (probe.audio.levels.length > 4000)
          probe.audio.levels.splice(0, 2000);
      }, 40);
    }
    // The tap has one input: only the source's output index carries over.
    connect.call(this, tap, ...rest.slice(0, 1));
    return target;
  };
})();
