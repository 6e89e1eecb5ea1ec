// hands.js - the page's pads and touch controls, kept between two readings
// of the game's keys. The game (src/platform/web.cpp) hands over what each
// touch control presses and reads everything once a tick; who drives whom
// and what a pad's buttons mean are the game's (src/hands.cpp), never this
// page's. A press that began and ended since the last reading is reported
// as held for that one reading, so a quick tap is never lost.
//
// On window.zorvantsHands:
//   start(controls)   from the game: {data-control name: bits it presses}
//   read(pads)        from the game, once a tick: {pads: [{connected,
//                     standard, buttons, x, y}] (`pads` of them), touch:
//                     {connected, buttons}}
//   showDevices(text) from the game: who drives whom, for #devices
//   showOnlineKeys(side)  from the game: the key table of an online round
//                     (-1: the page's own again)
//   polls             pads read so far (tests wait on it)
(function () {
  'use strict';

  var body = document.body;
  var touchPanel = document.getElementById('touch');
  var dpad = document.getElementById('touch-dpad');
  var devices = document.getElementById('devices');
  var handsNote = document.getElementById('hands-note');
  // Pads are looked at this often between the game's readings, so that a
  // press shorter than a tick is seen.
  var PAD_POLL_MS = 4;
  // A d-pad touch this near its centre (share of its radius) is no direction.
  var DPAD_DEAD = 0.2;

  var controls = null;
  var page = function () { return window.zorvantsPage || {fit: function () {}}; };

  // --- Touch controls ---------------------------------------------------------

  var touchShown = false;
  var pointers = new Map(); // pointerId -> {dpad, bits}
  var touchLatched = 0;

  function showTouch() {
    if (touchShown || !touchPanel)
      return;
    touchShown = true;
    touchPanel.hidden = false;
    body.classList.add('touch');
    page().fit();
  }

  function bitsOf(name) {
    return controls && controls[name] ? controls[name] : 0;
  }

  // The d-pad's directions by the angle from its centre: eight sectors of
  // 45 degrees, the diagonals two directions at once.
  function dpadBits(x, y) {
    var r = dpad.getBoundingClientRect();
    var dx = x - (r.left + r.width / 2), dy = y - (r.top + r.height / 2);
    var radius = Math.min(r.width, r.height) / 2;
    if (Math.hypot(dx, dy) < DPAD_DEAD * radius)
      return 0;
    var sector = Math.round(Math.atan2(dy, dx) / (Math.PI / 4));
    var bits = 0;
    if (sector === -1 || sector === 0 || sector === 1)
      bits |= bitsOf('right');
    if (sector === 1 || sector === 2 || sector === 3)
      bits |= bitsOf('down');
    if (sector === 3 || sector === 4 || sector === -4 || sector === -3)
      bits |= bitsOf('left');
    if (sector === -3 || sector === -2 || sector === -1)
      bits |= bitsOf('up');
    return bits;
  }

  function heldTouchBits() {
    var bits = 0;
    pointers.forEach(function (p) { bits |= p.bits; });
    return bits;
  }

  // Each control lit while it is held.
  function light() {
    var held = heldTouchBits();
    touchPanel.querySelectorAll('[data-control]').forEach(function (e) {
      var bits = bitsOf(e.dataset.control);
      e.classList.toggle('held', bits !== 0 && (held & bits) === bits);
    });
  }

  function pointerDown(e) {
    var control = e.target.closest && e.target.closest('[data-control], #touch-dpad');
    if (!control)
      return;
    e.preventDefault();
    showTouch();
    var onDpad = dpad.contains(control);
    var bits = onDpad ? dpadBits(e.clientX, e.clientY) : bitsOf(control.dataset.control);
    pointers.set(e.pointerId, {dpad: onDpad, bits: bits});
    touchLatched |= bits;
    if (control.setPointerCapture)
      control.setPointerCapture(e.pointerId);
    light();
  }

  // A thumb slides from one direction to another without lifting.
  function pointerMove(e) {
    var p = pointers.get(e.pointerId);
    if (!p || !p.dpad)
      return;
    e.preventDefault();
    var bits = dpadBits(e.clientX, e.clientY);
    if (bits !== p.bits) {
      p.bits = bits;
      light();
    }
  }

  function pointerUp(e) {
    if (pointers.delete(e.pointerId))
      light();
  }

  if (touchPanel) {
    touchPanel.addEventListener('pointerdown', pointerDown);
    touchPanel.addEventListener('pointermove', pointerMove);
    touchPanel.addEventListener('pointerup', pointerUp);
    touchPanel.addEventListener('pointercancel', pointerUp);
    touchPanel.addEventListener('lostpointercapture', pointerUp);
    // No scroll or zoom (touch-action in the style sheet: no blocking touch
    // listener, which would hold every touch back), no selection and no
    // long-press menu from a touch on the controls or the game.
    var quiet = function (e) {
      if (e.target.closest && e.target.closest('#touch [data-control], #touch-dpad, #stage'))
        e.preventDefault();
    };
    document.addEventListener('contextmenu', quiet);
    document.addEventListener('selectstart', quiet);
    // Shown once the page is touched, or from the start where the main
    // pointer is a finger.
    window.addEventListener('pointerdown', function (e) {
      if (e.pointerType === 'touch')
        showTouch();
    }, true);
    window.addEventListener('touchstart', showTouch, {capture: true, passive: true});
    if (window.matchMedia && matchMedia('(pointer: coarse)').matches)
      showTouch();
    var full = document.getElementById('touch-fullscreen');
    if (full)
      full.addEventListener('click', function () { page().fullScreen(); });
  }

  // --- Pads ------------------------------------------------------------------------

  var pads = []; // by the browser's index: {present, standard, held, latched, x, y}
  var padsPolled = 0;

  function axis(value) {
    var v = Math.round((Number(value) || 0) * 127);
    return Math.max(-127, Math.min(127, v));
  }

  // A hat that the browser gives as two axes of -1, 0 or 1.
  function isHat(a, b) {
    return [-1, 0, 1].indexOf(a) >= 0 && [-1, 0, 1].indexOf(b) >= 0;
  }

  function sayPad(text) {
    if (handsNote) {
      handsNote.textContent = text;
      page().fit();
    }
  }

  function pollPads() {
    var list = [];
    try {
      list = navigator.getGamepads ? navigator.getGamepads() || [] : [];
    } catch (e) {
      list = []; // a page the browser forbids pads
    }
    for (var i = 0; i < Math.max(list.length, pads.length); i++) {
      var p = list[i];
      var s = pads[i] || (pads[i] = {present: false, seen: false, standard: false, held: 0,
                                     latched: 0, x: 0, y: 0});
      if (!p || !p.connected) {
        if (s.present) {
          s.present = false;
          s.held = s.latched = 0;
          s.x = s.y = 0;
          sayPad('Pad ' + (i + 1) + ' disconnected: its fighter stands until it is back.');
        }
        continue;
      }
      var held = 0;
      for (var b = 0; b < p.buttons.length && b < 32; b++) {
        var button = p.buttons[b];
        if (button && (button.pressed || button.value > 0.5))
          held |= 1 << b;
      }
      var axes = p.axes || [];
      var x = axis(axes[0]), y = axis(axes[1]);
      s.standard = p.mapping === 'standard';
      if (!s.standard) {
        for (var k = 2; k + 1 < axes.length; k += 2) {
          if (!isHat(axes[k], axes[k + 1]))
            continue;
          if (Math.abs(axis(axes[k])) > Math.abs(x))
            x = axis(axes[k]);
          if (Math.abs(axis(axes[k + 1])) > Math.abs(y))
            y = axis(axes[k + 1]);
        }
      }
      if (!s.present) {
        s.present = true;
        if (s.seen)
          sayPad('Pad ' + (i + 1) + ' is back.');
        s.seen = true;
      }
      s.held = held >>> 0;
      s.latched = (s.latched | held) >>> 0;
      s.x = x;
      s.y = y;
    }
    padsPolled++;
    zorvantsHands.polls = padsPolled;
    watchPads();
  }

  // Looked at between readings only while a pad is there.
  var padTimer = 0;
  function watchPads() {
    var any = pads.some(function (s) { return s.present; });
    if (any && !padTimer)
      padTimer = setInterval(pollPads, PAD_POLL_MS);
    else if (!any && padTimer) {
      clearInterval(padTimer);
      padTimer = 0;
    }
  }
  window.addEventListener('gamepadconnected', pollPads);
  window.addEventListener('gamepaddisconnected', pollPads);

  // --- What the game reads ---------------------------------------------------------

  function read(count) {
    pollPads();
    var out = {pads: [], touch: {connected: touchShown, buttons: 0, x: 0, y: 0}};
    for (var i = 0; i < count; i++) {
      var s = pads[i];
      if (!s || !s.present) {
        out.pads.push({connected: false, standard: false, buttons: 0, x: 0, y: 0});
        continue;
      }
      out.pads.push({connected: true, standard: s.standard, buttons: (s.held | s.latched) | 0,
                     x: s.x, y: s.y});
      s.latched = 0;
    }
    out.touch.buttons = heldTouchBits() | touchLatched;
    touchLatched = 0;
    return out;
  }

  var zorvantsHands = window.zorvantsHands = {
    polls: 0,
    start: function (table) {
      controls = table;
      if (touchPanel)
        touchPanel.querySelectorAll('[data-control]').forEach(function (e) {
          if (!bitsOf(e.dataset.control))
            console.warn('the game knows no touch control "' + e.dataset.control + '"');
        });
      pollPads();
    },
    read: read,
    showDevices: function (text) {
      if (devices) {
        devices.textContent = text;
        page().fit();
      }
    },
    showOnlineKeys: function (side) {
      var keys = document.getElementById('keys');
      if (!keys)
        return;
      keys.querySelectorAll('[data-keys]').forEach(function (table) {
        var name = table.dataset.keys;
        table.hidden = side >= 0 ? name !== 'online-' + side : /^online-/.test(name);
      });
      page().fit();
      // A round starts: on a touch screen the game and its controls come
      // back into sight from the panel below, where "Play online" is.
      if (side >= 0 && touchShown)
        window.scrollTo(0, 0);
    }
  };
}());
