// replay.js - every online round can be watched again: when a round ends the
// game hands this page the round's replay (written by the game's own replay
// code), which is offered as "Watch again", a link that holds the whole
// round in its fragment (#replay=...) and a file to save; a link or a file
// opened here is played on the canvas by the game, from its records, with a
// check of the checksums and trace it carries. The game reads and writes
// the replay's bytes (zorvants_replay_* in src/platform/web_replay.cpp);
// this page only packs them (CompressionStream, raw deflate), carries them
// and drives the playback's speed. It also works in the one-file game.
//
// Everything that comes from outside (a link, a file) is untrusted: its
// length is capped before and after unpacking, and the game's reader checks
// every field.
(() => {
  'use strict';

  const Module = window.Module || (window.Module = {});
  const byId = (id) => document.getElementById(id);
  const ui = {
    panel: byId('replay-panel'),
    offer: byId('replay-offer'),
    watch: byId('replay-watch'),
    link: byId('replay-link'),
    copy: byId('replay-copy'),
    save: byId('replay-save'),
    open: byId('replay-open'),
    file: byId('replay-file'),
    controls: byId('replay-controls'),
    pause: byId('replay-pause'),
    step: byId('replay-step'),
    restart: byId('replay-restart'),
    close: byId('replay-close'),
    status: byId('replay-status'),
  };
  if (!ui.panel)
    return;
  const speedButtons = Array.from(document.querySelectorAll('[data-replay-speed]'));

  const FILE_SUFFIX = '.zorvants-replay';
  // A packed replay is a little larger than its bytes at most.
  const PACKED_SLACK = 1024;

  // --- The game's side: the one reader and writer --------------------------

  const game = {
    ready: () => typeof Module._zorvants_read_replay === 'function' && Module.calledRun === true,
    maxBytes: () => Module._zorvants_replay_max_bytes(),
    text: (error) => Module.UTF8ToString(Module._zorvants_replay_error_text(error)),
  };
  function whenGameReady() {
    return new Promise((resolve) => {
      const look = () => (game.ready() ? resolve() : setTimeout(look, 50));
      look();
    });
  }

  // Hands unpacked bytes to the game's reader: 0, or the reader's error.
  function readIntoGame(bytes) {
    if (bytes.length > game.maxBytes())
      return Module._zorvants_replay_too_large();
    Module.HEAPU8.set(bytes, Module._zorvants_replay_input());
    return Module._zorvants_read_replay(bytes.length);
  }

  // --- Packing, and the link's text ----------------------------------------

  async function pack(bytes) {
    const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate-raw'));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }

  // Unpacked bytes, or an error of the game's: a stream that would grow past
  // `cap` is cut off there (a bomb inflates no further).
  async function unpack(packed, cap) {
    if (packed.length > cap + PACKED_SLACK)
      return {error: Module._zorvants_replay_too_large()};
    const reader = new Blob([packed]).stream()
      .pipeThrough(new DecompressionStream('deflate-raw')).getReader();
    const parts = [];
    let size = 0;
    try {
      for (;;) {
        const {value, done} = await reader.read();
        if (done)
          break;
        size += value.length;
        if (size > cap) {
          reader.cancel().catch(() => {});
          return {error: Module._zorvants_replay_too_large()};
        }
        parts.push(value);
      }
    } catch {
      return {error: Module._zorvants_replay_not_unpacked()};
    }
    const bytes = new Uint8Array(size);
    let at = 0;
    for (const part of parts) {
      bytes.set(part, at);
      at += part.length;
    }
    return {bytes};
  }

  function toBase64Url(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000)
      text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }

  // null for text that is not URL-safe base64.
  function fromBase64Url(text) {
    if (!/^[A-Za-z0-9_-]*$/.test(text))
      return null;
    try {
      const binary = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
      return Uint8Array.from(binary, (c) => c.charCodeAt(0));
    } catch {
      return null;
    }
  }

  // --- What others can read --------------------------------------------------

  const view = {
    kind: null,       // 'replay' or 'watch' while one plays
    behind: 0,        // watching: ticks behind the newest record
    tick: 0,          // ticks played
    trace: '',        // the trace of the ticks played, as the runner hashes a round
    expectedTrace: '',
    checked: 0,       // checksums the replay carries that were reached ...
    agreeing: 0,      // ... and agreed
    apart: -1,        // the first tick whose checksum differs, or -1
    over: false,
    error: '',        // why the last link or file was refused
    link: '',         // the last round's replay link
    checksums: new Map(),
  };
  window.zorvantsReplay = {
    get kind() { return view.kind; },
    get tick() { return view.tick; },
    get trace() { return view.trace; },
    get expectedTrace() { return view.expectedTrace; },
    get checked() { return view.checked; },
    get agreeing() { return view.agreeing; },
    get apart() { return view.apart; },
    get over() { return view.over; },
    get error() { return view.error; },
    get link() { return view.link; },
    get speed() { return control.speed; },
    get paused() { return control.paused; },
    checksumAt: (tick) => view.checksums.get(tick) ?? null,
    // For tests and developers: a replay link's or file's packed bytes
    // opened as the page opens them.
    open: (packed) => openPacked(packed instanceof Uint8Array ? packed : new Uint8Array(packed)),
    get packed() { return lastPacked ? lastPacked.slice() : null; },
    get behind() { return view.behind; },
    // For watch.js: a match watched live, its records handed to the game as
    // they come. Each returns false for what the game refuses.
    watch: {
      begin: () => {
        Module._zorvants_watch_replay();
        play('watch');
      },
      records: (count, first, second) => Module._zorvants_watch_records(count, first, second) === 1,
      checksum: (tick, hex) => Module._zorvants_watch_checksum(
        tick, parseInt(hex.slice(0, 8), 16), parseInt(hex.slice(8), 16)) === 1,
      over: (hex) => Module._zorvants_watch_over(parseInt(hex.slice(0, 8), 16),
                                                 parseInt(hex.slice(8), 16)),
      whenReady: whenGameReady,
      say: (text) => say(text),
      refuse: (text) => {
        view.error = text;
        say(text);
        setState('watch-ended');
      },
    },
  };

  // --- Playing: what the game asks each pass -------------------------------

  const control = {speed: 1, paused: false, steps: 0, restart: false, closing: false,
                    last: 0, owed: 0};
  const MOST_TICKS_A_PASS = 32;
  // A longer gap between passes (a hidden page's) is not caught up.
  const LONGEST_PASS_MS = 250;
  // A watched match plays this far behind its newest record, and this many
  // times faster while it is further behind than that.
  const WATCH_DELAY_TICKS = 30;
  const CATCH_UP_RATE = 8;

  function setState(state) {
    document.body.dataset.state = state;
  }

  let stateBefore = 'running';
  let pendingKind = null;

  Module.replay = {
    get pending() { return pendingKind !== null; },
    take() {
      const kind = pendingKind;
      pendingKind = null;
      if (!kind)
        return 0;
      view.kind = kind;
      Object.assign(control, {speed: 1, paused: false, steps: 0, restart: false, closing: false,
                              last: performance.now(), owed: 0});
      startView();
      showPanel();
      return 1;
    },
    steps(tick, available, complete, over) {
      // An online round about to start takes the canvas back.
      if (control.closing || Module.online?.pending)
        return -1;
      if (control.restart) {
        control.restart = false;
        startView();
        return -2;
      }
      const now = performance.now();
      const elapsed = Math.min(now - control.last, LONGEST_PASS_MS);
      control.last = now;
      if (over)
        return 0;
      if (control.paused) {
        if (control.steps > 0) {
          control.steps--;
          return 1;
        }
        return 0;
      }
      let rate = control.speed;
      if (view.kind === 'watch') {
        // A short fixed delay behind the newest record; faster than real
        // time while further behind (a watcher who came mid-round).
        const target = complete ? available : available - WATCH_DELAY_TICKS;
        if (target <= tick)
          return 0;
        if (target - tick > WATCH_DELAY_TICKS)
          rate *= CATCH_UP_RATE;
        view.behind = available - tick;
      } else if (tick >= available) {
        return 0;
      }
      control.owed += elapsed * 60 / 1000 * rate;
      const due = Math.min(Math.floor(control.owed), MOST_TICKS_A_PASS);
      control.owed -= due;
      return due;
    },
    tick(tick, checksum, trace, agrees) {
      view.tick = tick + 1;
      view.trace = trace;
      view.checksums.set(tick, checksum);
      if (agrees === 0 && view.apart < 0)
        view.apart = tick;
    },
    over(tick, trace, expected, checked, agreeing) {
      view.over = true;
      view.tick = tick;
      view.trace = trace;
      view.expectedTrace = expected;
      view.checked = checked;
      view.agreeing = agreeing;
      setState(view.kind === 'watch' ? 'watch-ended' : 'replay-ended');
      showCheck();
    },
    closed() {
      view.kind = null;
      showPanel();
      setState(stateBefore);
      say('');
    },
    // The game's replay of the online round that just ended.
    made(bytes, ticks) {
      madeReplay(bytes, ticks);
    },
  };

  function startView() {
    Object.assign(view, {tick: 0, trace: '', checked: 0, agreeing: 0, apart: -1, over: false,
                         behind: 0});
    view.checksums.clear();
    setState(view.kind === 'watch' ? 'watch-playing' : 'replay-playing');
    say(view.kind === 'watch' ? 'Watching the match live.' : 'Watching a replay.');
  }

  function showCheck() {
    const ticks = `${view.tick} ticks`;
    const sums = `${view.agreeing} of ${view.checked} checksums agree`;
    const trace = view.trace === view.expectedTrace
      ? 'the trace equals the match\'s' : 'the trace differs from the match\'s';
    say(view.apart < 0 && view.trace === view.expectedTrace
      ? `The round is over (${ticks}): ${sums}, ${trace}.`
      : `This replay does not play as its match did: ${sums}, ${trace}.`);
  }

  // Asks the game to play what it now holds.
  function play(kind) {
    if (view.kind)
      return;
    stateBefore = /^(replay|watch)-/.test(document.body.dataset.state ?? '')
      ? 'running' : (document.body.dataset.state || 'running');
    pendingKind = kind;
    setState(kind === 'watch' ? 'watch-waiting' : 'replay-waiting');
  }

  function say(text) {
    ui.status.textContent = text;
    showPanel();
  }

  function refuse(error) {
    view.error = game.text(error);
    say(view.error);
    setState('replay-refused');
  }

  function showPanel() {
    const playing = view.kind !== null;
    ui.controls.hidden = !playing;
    ui.offer.hidden = playing || !lastPacked;
    ui.open.hidden = playing;
    // The panel takes room beside the game only when it has something to
    // show (the page fits the game to what is left).
    ui.panel.hidden = !playing && !lastPacked && !ui.status.textContent;
    ui.pause.textContent = control.paused ? 'Play' : 'Pause';
    for (const button of speedButtons)
      button.setAttribute('aria-pressed', String(Number(button.dataset.replaySpeed) === control.speed));
    window.zorvantsPage?.fit?.();
  }

  // --- The round just played, offered ---------------------------------------

  let lastPacked = null;
  let lastBytes = null;

  async function madeReplay(bytes, ticks) {
    lastBytes = bytes;
    lastPacked = await pack(bytes);
    const url = new URL(location.href);
    url.search = '';
    url.hash = `replay=${toBase64Url(lastPacked)}`;
    view.link = url.href;
    ui.link.value = url.href;
    say(`This round's replay (${Math.round(ticks / 60)} s) can be watched again, sent as a link or saved.`);
    showPanel();
  }

  function watchAgain() {
    if (!lastBytes || view.kind)
      return;
    const error = readIntoGame(lastBytes);
    if (error) {
      refuse(error);
      return;
    }
    play('replay');
  }

  function saveReplay() {
    if (!lastPacked)
      return;
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([lastPacked], {type: 'application/octet-stream'}));
    a.download = `round-${new Date().toISOString().replace(/[:.]/g, '-')}${FILE_SUFFIX}`;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 10000);
  }

  // --- A link or a file, opened ------------------------------------------------

  async function openPacked(packed) {
    await whenGameReady();
    if (view.kind)
      return;
    const {bytes, error} = await unpack(packed, game.maxBytes());
    const refused = error || readIntoGame(bytes);
    if (refused) {
      refuse(refused);
      return;
    }
    view.error = '';
    play('replay');
  }

  async function openFile(file) {
    if (!file)
      return;
    await whenGameReady();
    if (file.size > game.maxBytes() + PACKED_SLACK) {
      refuse(Module._zorvants_replay_too_large());
      return;
    }
    openPacked(new Uint8Array(await file.arrayBuffer()));
  }

  async function openLink(text) {
    await whenGameReady();
    // Four characters carry three bytes.
    if (text.length > (game.maxBytes() + PACKED_SLACK) * 4 / 3 + 4) {
      refuse(Module._zorvants_replay_too_large());
      return;
    }
    const packed = fromBase64Url(text);
    if (!packed) {
      refuse(Module._zorvants_replay_not_unpacked());
      return;
    }
    openPacked(packed);
  }

  // --- The panel -----------------------------------------------------------------

  ui.watch.addEventListener('click', () => watchAgain());
  ui.save.addEventListener('click', () => saveReplay());
  ui.copy.addEventListener('click', async () => {
    try {
      await navigator.clipboard.writeText(ui.link.value);
      say('Replay link copied.');
    } catch {
      ui.link.focus();
      ui.link.select();
    }
  });
  ui.open.addEventListener('click', () => ui.file.click());
  ui.file.addEventListener('change', () => {
    openFile(ui.file.files?.[0]);
    ui.file.value = '';
  });
  document.addEventListener('dragover', (event) => {
    if (event.dataTransfer?.types?.includes('Files'))
      event.preventDefault();
  });
  document.addEventListener('drop', (event) => {
    const file = event.dataTransfer?.files?.[0];
    if (!file)
      return;
    event.preventDefault();
    openFile(file);
  });
  ui.pause.addEventListener('click', () => {
    control.paused = !control.paused;
    control.last = performance.now();
    showPanel();
  });
  ui.step.addEventListener('click', () => {
    control.paused = true;
    control.steps++;
    showPanel();
  });
  ui.restart.addEventListener('click', () => {
    control.restart = true;
  });
  ui.close.addEventListener('click', () => {
    control.closing = true;
  });
  for (const button of speedButtons) {
    button.addEventListener('click', () => {
      control.speed = Number(button.dataset.replaySpeed);
      showPanel();
    });
  }
  // Escape ends the replay, and reaches neither the game nor the match.
  window.addEventListener('keydown', (event) => {
    if (event.code !== 'Escape' || !(view.kind || pendingKind))
      return;
    event.preventDefault();
    event.stopImmediatePropagation();
    if (pendingKind) {
      pendingKind = null;
      setState(stateBefore);
    }
    control.closing = true;
  }, true);

  // "Open a replay…" rides in the page's row of buttons.
  byId('bar')?.append(ui.open);
  showPanel();
  const asked = /^#replay=(.*)$/.exec(location.hash);
  if (asked)
    openLink(asked[1]);
})();
