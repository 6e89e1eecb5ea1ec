// page.js - the page around the game: loads the program and its datafiles
// (from the site, or from inside the one-file game), says on the page what
// went wrong when anything does, fits the game to the window, takes it to
// full screen, folds the key table, and decides when local play pauses.
//
// What others may use (the online panel among them), on window.zorvantsPage:
//   pauseWhenHidden   true: a hidden page pauses the game (local play); a
//                     match that must go on in a hidden tab sets it false
//   side              the panel beside the game, where more panels go
//   fit()             fits the game again after the panel changed its size
//   fullScreen()      the game (with the touch controls, where shown) on the
//                     whole screen
//   setStatus(text)   the status line
// and document.body.dataset: state (loading, running, ended), scale (the
// game's) and fittedTo (the window size it was fitted to, WxH).
(function () {
  'use strict';

  var screen = document.getElementById('screen');
  var sharp = document.getElementById('sharp');
  var stage = document.getElementById('stage');
  var side = document.getElementById('side');
  var status = document.getElementById('status');
  var note = document.getElementById('note');
  var box = document.getElementById('message');
  var keys = document.getElementById('keys');
  var keysButton = document.getElementById('keys-button');
  var body = document.body;
  var oneFile = body.dataset.oneFile || 'the game in one file';

  // Downloads: tries per file, the wait before each new try, and how long a
  // download may make no progress before it is tried again.
  var TRIES = 3;
  var RETRY_MS = 400;
  var STALL_MS = 8000;

  var page = window.zorvantsPage = {
    pauseWhenHidden: true,
    side: side,
    fit: fit,
    fullScreen: fullScreen,
    setStatus: setStatus
  };

  // --- What the player is told ----------------------------------------------

  function setStatus(text) {
    status.textContent = text;
    fit();
  }

  // A button on the status line that loads the page again.
  function addReload(id, text) {
    var again = document.createElement('button');
    again.id = id;
    again.type = 'button';
    again.textContent = text;
    again.addEventListener('click', function () { location.reload(); });
    status.appendChild(document.createTextNode(' '));
    status.appendChild(again);
    fit();
  }

  // The game will not go on: the program's keys and sound stop, and the
  // page says why. The first reason given is the one shown.
  function end(text, exitStatus) {
    if (body.dataset.state === 'ended')
      return;
    halt();
    if (exitStatus !== undefined)
      body.dataset.exitStatus = String(exitStatus);
    body.dataset.state = 'ended';
    setStatus(text);
    addReload('again', exitStatus === 0 || exitStatus === 1 ? 'Play again' : 'Try again');
  }

  function halt() {
    var M = window.Module;
    if (!M)
      return;
    if (M.webKeys)
      M.webKeys.stop();
    if (M.webSound && M.webSound.halt)
      M.webSound.halt();
  }

  function describe(error) {
    if (error && error.name && error.message)
      return error.name + ': ' + error.message;
    return String(error && error.message || error);
  }

  // Emscripten ends a program that called exit() by throwing ExitStatus;
  // that is the end the game asked for, said by onExit.
  function isExit(error) {
    return !!error && (error.name === 'ExitStatus' || /^ExitStatus/.test(String(error.message)));
  }

  function crash(error) {
    if (isExit(error) || body.dataset.state === 'ended')
      return;
    console.error('the game stopped:', error);
    end('The game stopped with an error (' + describe(error) + ').');
  }

  // An error nothing caught, at any moment: while loading, in the program,
  // or in the program after a wait (a rejected promise).
  window.addEventListener('error', function (e) { crash(e.error || e.message); });
  window.addEventListener('unhandledrejection', function (e) { crash(e.reason); });

  // --- Fitting the game to the window ---------------------------------------

  // A whole multiple is used when it fills at least this share of the room
  // (across and down); below it, the sharp scale that fills it all.
  var WHOLE_ENOUGH = 0.85;
  var sharpScale = 0;
  var fittedWidth = 0, fittedHeight = 0;

  // The scale of the game's picture in room w x h: {scale, whole}.
  function scaleFor(w, h) {
    var fits = Math.min(w / screen.width, h / screen.height);
    var whole = Math.floor(fits);
    if (whole >= 1 && whole >= WHOLE_ENOUGH * fits)
      return {scale: whole, whole: true};
    return {scale: Math.max(fits, 0.1), whole: false};
  }

  // The page's margin around everything, and the gap between the game and
  // the panel (as the style sheet has them).
  var MARGIN = 8, GAP = 8;
  // The share of the larger scale the game keeps with the panel beside it.
  var BESIDE_ENOUGH = 0.9;

  // The panel goes beside the game, where the key table is in sight, unless
  // under it leaves the game much larger. Under it, only its top (the
  // buttons and the status) must fit in the window with the game; the key
  // table may lie below, a scroll away.
  // Touch controls: each cluster (the d-pad, the buttons) this wide at
  // least and at most, its buttons in 4 rows this high at most.
  var CLUSTER_MIN = 120, CLUSTER_MAX = 200, BUTTON_MAX = 80, BUTTON_ROWS = 4, BUTTON_GAP = 6;
  // Below the d-pad: the full screen button.
  var UNDER_DPAD = 40;

  function clamp(v, low, high) {
    return Math.max(low, Math.min(high, v));
  }

  // With touch controls, the game as large as it can be with the d-pad and
  // the buttons either side of it, or across the window with them below it;
  // the panel lies below, a scroll away.
  function fitTouch(w, h) {
    var tall = h - 2 * MARGIN;
    var rowFor = function (cluster, height) {
      return Math.floor(Math.min(BUTTON_MAX, 0.42 * cluster,
                                 (height - (BUTTON_ROWS - 1) * BUTTON_GAP) / BUTTON_ROWS));
    };
    var clusterHeight = function (cluster, row) {
      return Math.max(cluster + UNDER_DPAD, BUTTON_ROWS * row + (BUTTON_ROWS - 1) * BUTTON_GAP);
    };
    var spare = (w - 2 * MARGIN - 2 * GAP - tall * screen.width / screen.height) / 2;
    var besideCluster = clamp(Math.min(spare, tall - UNDER_DPAD), CLUSTER_MIN, CLUSTER_MAX);
    var beside = scaleFor(w - 2 * MARGIN - 2 * GAP - 2 * besideCluster, tall);
    var underCluster = clamp((w - 2 * MARGIN - GAP) / 2, CLUSTER_MIN, CLUSTER_MAX);
    var underRow = rowFor(underCluster, Infinity);
    var under = scaleFor(w - 2 * MARGIN, tall - GAP - clusterHeight(underCluster, underRow));
    var isBeside = beside.scale >= under.scale;
    var cluster = Math.floor(isBeside ? besideCluster : underCluster);
    body.classList.toggle('under', !isBeside);
    body.style.setProperty('--cluster', cluster + 'px');
    body.style.setProperty('--button', (isBeside ? rowFor(cluster, tall) : underRow) + 'px');
    return isBeside ? beside : under;
  }

  function fit() {
    var w = window.innerWidth, h = window.innerHeight, choice;
    if (document.fullscreenElement === stage) {
      choice = scaleFor(stage.clientWidth || w, stage.clientHeight || h);
    } else if (body.classList.contains('touch')) {
      body.classList.remove('beside');
      choice = fitTouch(w, h);
    } else {
      body.classList.remove('beside');
      var table = keys.hidden ? 0 : keys.offsetHeight + GAP;
      var under = scaleFor(w - 2 * MARGIN, h - 2 * MARGIN - GAP - (side.offsetHeight - table));
      body.classList.add('beside');
      var across = scaleFor(w - 2 * MARGIN - GAP - side.offsetWidth, h - 2 * MARGIN);
      var beside = across.scale >= BESIDE_ENOUGH * under.scale;
      body.classList.toggle('beside', beside);
      choice = beside ? across : under;
    }
    show(choice);
    body.dataset.fittedTo = w + 'x' + h;
  }

  // Whole multiples and smaller pictures show the game's own canvas, each
  // pixel square (or smoothed when below 1x); other scales show the sharp
  // copy: each pixel enlarged by the whole multiple above, then smoothed
  // down to fit by the browser.
  function show(choice) {
    var s = choice.scale;
    var useSharp = !choice.whole && s > 1;
    var w = Math.floor(screen.width * s) + 'px', h = Math.floor(screen.height * s) + 'px';
    screen.style.imageRendering = s < 1 ? 'auto' : '';
    var shown = useSharp ? sharp : screen;
    shown.style.width = w;
    shown.style.height = h;
    screen.hidden = useSharp;
    sharp.hidden = !useSharp;
    body.dataset.scale = s.toFixed(3);
    var n = useSharp ? Math.ceil(s) : 0;
    fittedWidth = screen.width;
    fittedHeight = screen.height;
    if (n !== sharpScale || (n && sharp.width !== screen.width * n)) {
      sharpScale = n;
      if (n) {
        sharp.width = screen.width * n;
        sharp.height = screen.height * n;
        var context = sharp.getContext('2d', {alpha: false});
        context.imageSmoothingEnabled = false;
        context.drawImage(screen, 0, 0, sharp.width, sharp.height);
      }
    }
  }

  // Called by the port after each picture: the band of lines it put. A
  // screen of another size than the page fitted is fitted again.
  // A window whose size changed without a resize event after it (a phone
  // turned, its last event sent mid-turn) is fitted again too.
  function copySharp(first, lines) {
    if (screen.width !== fittedWidth || screen.height !== fittedHeight ||
        body.dataset.fittedTo !== window.innerWidth + 'x' + window.innerHeight)
      fit();
    if (!sharpScale || lines <= 0)
      return;
    var n = sharpScale;
    var context = sharp.getContext('2d', {alpha: false});
    context.imageSmoothingEnabled = false;
    context.drawImage(screen, 0, first, screen.width, lines, 0, first * n, screen.width * n, lines * n);
  }

  window.addEventListener('resize', fit);
  document.addEventListener('fullscreenchange', fit);

  // --- Focus, the key table and full screen ---------------------------------

  // The game takes its keys from the window, but not those meant for the
  // page's own controls (a focused button, the message box), nor any a
  // script made up.
  function wantsKey(e) {
    var t = e.target;
    return !(t && t.closest && t.closest('button, input, textarea, select, a[href], summary, dialog, [contenteditable]'));
  }

  function backToGame() {
    stage.focus({preventScroll: true});
  }

  backToGame();
  document.addEventListener('mousedown', function (e) {
    if (wantsKey(e))
      setTimeout(backToGame, 0);
  });

  function foldKeys(folded) {
    keys.hidden = folded;
    keysButton.setAttribute('aria-expanded', String(!folded));
    keysButton.textContent = folded ? 'Show the keys' : 'Hide the keys';
    try {
      localStorage.setItem('zorvants-keys-folded', folded ? '1' : '0');
    } catch (e) {
      // No storage (a file, a private window): the table opens each time.
    }
    fit();
  }
  var folded = false;
  try {
    folded = localStorage.getItem('zorvants-keys-folded') === '1';
  } catch (e) {
    folded = false;
  }
  foldKeys(folded);
  keysButton.addEventListener('click', function () {
    foldKeys(!keys.hidden);
    backToGame();
  });

  // Full screen: the game alone. Escape is the game's key; Chromium lets a
  // page keep it (a held Escape still leaves), other browsers keep it to
  // leave full screen, and the note says so there.
  // With touch controls the whole page goes to full screen, the controls
  // with the game, and a phone turns to landscape where the browser lets it.
  var fullButton = document.getElementById('fullscreen');
  function fullScreen() {
    if (!stage.requestFullscreen)
      return;
    var touch = body.classList.contains('touch');
    var element = touch ? document.documentElement : stage;
    element.requestFullscreen({navigationUI: 'hide'}).then(function () {
      if (touch) {
        if (window.screen.orientation && window.screen.orientation.lock)
          window.screen.orientation.lock('landscape').catch(function () {});
        return;
      }
      if (navigator.keyboard && navigator.keyboard.lock)
        return navigator.keyboard.lock(['Escape']).then(function () {
          note.textContent = 'Full screen: hold Escape to leave it.';
        });
      note.textContent = 'In full screen this browser keeps Escape to leave it: ' +
        'press Escape once to leave full screen, again to end a round.';
    }).catch(function (error) {
      note.textContent = 'Full screen was refused (' + describe(error) + ').';
    }).then(function () {
      backToGame();
      fit();
    });
  }
  if (!stage.requestFullscreen) {
    fullButton.hidden = true;
    document.getElementById('touch-fullscreen').hidden = true;
  } else {
    fullButton.addEventListener('click', fullScreen);
    document.addEventListener('fullscreenchange', function () {
      if (!document.fullscreenElement && navigator.keyboard && navigator.keyboard.unlock)
        navigator.keyboard.unlock();
    });
  }

  // --- The message box --------------------------------------------------------

  // The library's message box: the program waits until it is closed. Enter
  // and Space press OK, Escape closes it.
  function showMessage(text) {
    return new Promise(function (resolve) {
      document.getElementById('message-text').textContent = text;
      box.addEventListener('close', function () {
        backToGame();
        resolve();
      }, {once: true});
      box.showModal();
      document.getElementById('message-ok').focus();
    });
  }
  box.addEventListener('keydown', function (e) {
    if (e.key === 'Enter' || e.key === ' ' || e.key === 'Escape') {
      e.preventDefault();
      box.close('ok');
    }
  });

  // --- Pausing ------------------------------------------------------------------

  // A hidden page stops local play where it stands (the clock, the computer,
  // the sound); the port asks at each of its waits.
  function isPaused() {
    return page.pauseWhenHidden && document.visibilityState === 'hidden';
  }

  // --- Loading ----------------------------------------------------------------

  // The one-file game carries the program and the datafiles packed inside
  // itself: a gzip stream of files, each a name line, a size line, then its
  // bytes. Unpacked by the browser: {name: Uint8Array}.
  function unpack(packed) {
    if (typeof DecompressionStream !== 'function')
      return Promise.reject(new Error('this browser cannot unpack the game (no DecompressionStream)'));
    var text = atob(packed.textContent.replace(/\s+/g, ''));
    var bytes = new Uint8Array(text.length);
    for (var i = 0; i < text.length; i++)
      bytes[i] = text.charCodeAt(i);
    var stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'));
    return new Response(stream).arrayBuffer().then(function (buffer) {
      var all = new Uint8Array(buffer), files = {}, at = 0;
      var line = function () {
        var end = all.indexOf(10, at);
        var s = new TextDecoder().decode(all.subarray(at, end));
        at = end + 1;
        return s;
      };
      while (at < all.length) {
        var name = line(), size = Number(line());
        files[name] = all.subarray(at, at + size);
        at += size;
      }
      return files;
    });
  }

  // A file of the site, tried again when the connection fails or breaks;
  // null when the site does not have it (404). A failure says which file and
  // why.
  function download(name) {
    var attempt = function (left) {
      var controller = new AbortController();
      var stall = null;
      var waitForProgress = function () {
        clearTimeout(stall);
        stall = setTimeout(function () { controller.abort(); }, STALL_MS);
      };
      waitForProgress();
      return fetch(name, {signal: controller.signal}).then(function (response) {
        if (response.status === 404)
          return null;
        if (!response.ok)
          throw new Error('the server answered ' + response.status + ' ' + response.statusText);
        var reader = response.body.getReader(), parts = [], size = 0;
        var read = function () {
          return reader.read().then(function (r) {
            if (r.done)
              return;
            waitForProgress();
            parts.push(r.value);
            size += r.value.length;
            return read();
          });
        };
        return read().then(function () {
          var bytes = new Uint8Array(size), at = 0;
          parts.forEach(function (p) { bytes.set(p, at); at += p.length; });
          return bytes;
        });
      }).then(function (bytes) {
        clearTimeout(stall);
        return bytes;
      }, function (error) {
        clearTimeout(stall);
        if (left <= 1)
          throw new Error(name + ' could not be downloaded: ' +
                          (controller.signal.aborted ? 'it stopped coming' : describe(error)) +
                          ' (tried ' + TRIES + ' times)');
        return new Promise(function (resolve) { setTimeout(resolve, RETRY_MS); }).then(function () {
          return attempt(left - 1);
        });
      });
    };
    return attempt(TRIES);
  }

  // Why the program cannot start: a site that forbids WebAssembly says so
  // in a security policy violation, a browser without it has none.
  var wasmForbidden = false;
  document.addEventListener('securitypolicyviolation', function (e) {
    if (/wasm|eval/.test(e.blockedURI + ' ' + e.violatedDirective + ' ' + e.originalPolicy))
      wasmForbidden = true;
  });

  function programFailed(error) {
    if (wasmForbidden || /Refused to compile|unsafe-eval|Content Security|CSP/i.test(describe(error)))
      end('This site forbids WebAssembly, which the game is made of: the site\'s ' +
          'Content-Security-Policy must allow \'wasm-unsafe-eval\'.');
    else
      end('The game\'s program could not start (' + describe(error) + ').');
  }

  function start() {
    var packed = document.getElementById('zorvants-pack');
    if (!packed && location.protocol === 'file:') {
      end('This page cannot be played from a file on disk: the browser will not let it ' +
          'load the game beside it. Open ' + oneFile + ', the game in one file, instead; or ' +
          'put this folder on a web server (for example "python3 -m http.server" run in ' +
          'it) and open the address it gives.');
      return;
    }
    if (typeof WebAssembly !== 'object') {
      end('This browser runs no WebAssembly (it may be turned off in its settings), and ' +
          'the game is made of it.');
      return;
    }
    var files = packed ? unpack(packed) : null;
    var from = function (name) {
      return files ? files.then(function (all) { return all[name] || null; }) : download(name);
    };
    var program = from('zorvants.wasm').then(function (bytes) {
      if (!bytes)
        throw new Error('zorvants.wasm is missing from the site (the server answered 404)');
      return bytes;
    });
    var names = body.dataset.datafiles.split(' ');
    var datafiles = Promise.all(names.map(function (name) {
      return from(name).then(function (bytes) { return {name: name, bytes: bytes}; });
    }));
    // A download that failed ends the page at once, whatever the program
    // is doing meanwhile.
    var downloadFailed = function (error) { end((error.message || String(error)) + '.'); };
    program.catch(downloadFailed);
    datafiles.catch(downloadFailed);

    window.Module = {
      canvas: screen,
      instantiateWasm: function (imports, receive) {
        program.then(function (bytes) {
          return WebAssembly.instantiate(bytes, imports).then(function (result) {
            receive(result.instance, result.module);
          }, programFailed);
        }, function () {});
        return {};
      },
      // The datafiles the site has go into the program's files before main
      // runs; one it lacks is left out, and the game says so as it does for
      // a folder that lacks it.
      preRun: [function () {
        Module.addRunDependency('datafiles');
        datafiles.then(function (list) {
          list.forEach(function (file) {
            if (file.bytes)
              Module.FS.writeFile('/' + file.name, file.bytes);
          });
          Module.removeRunDependency('datafiles');
        }, function () {});
      }],
      onRuntimeInitialized: function () {
        if (body.dataset.state === 'loading') {
          body.dataset.state = 'running';
          setStatus('');
        }
      },
      showMessage: showMessage,
      isPaused: isPaused,
      wantsKey: wantsKey,
      onPicture: copySharp,
      onNote: function (text) { note.textContent = text; fit(); },
      onExit: function (code) {
        end(code === 0 ? 'The game has ended.' : 'The game has ended (status ' + code + ').', code);
      },
      onAbort: function (what) { crash(new Error(String(what))); },
      print: function (text) { console.log(text); },
      printErr: function (text) { console.error(text); }
    };

    var script = document.createElement('script');
    script.onerror = function () {
      end('The game\'s program zorvants.js could not be loaded: it is missing from the site, ' +
          'or the connection failed.');
    };
    if (files) {
      files.then(function (all) {
        script.src = URL.createObjectURL(new Blob([all['zorvants.js']], {type: 'text/javascript'}));
        document.body.appendChild(script);
      }, function (error) { end('The game could not be unpacked (' + describe(error) + ').'); });
    } else {
      script.src = 'zorvants.js';
      document.body.appendChild(script);
    }
  }

  // Offline after one visit, and installable: the service worker keeps the
  // site's files (only where the browser allows one: not from a file). A
  // new version of the site waits until the player takes it.
  function offerNewVersion(worker) {
    if (!worker || !navigator.serviceWorker.controller || document.getElementById('new-version'))
      return;
    var line = document.createElement('p');
    var take = document.createElement('button');
    line.textContent = 'A new version of the game is ready. ';
    take.id = 'new-version';
    take.type = 'button';
    take.textContent = 'Play it';
    take.addEventListener('click', function () {
      takingNewVersion = true;
      worker.postMessage('take-new-version');
    });
    line.appendChild(take);
    side.insertBefore(line, document.getElementById('keys'));
    fit();
  }
  var takingNewVersion = false;
  if ('serviceWorker' in navigator && /^https?:$/.test(location.protocol) &&
      !document.getElementById('zorvants-pack')) {
    navigator.serviceWorker.register('service-worker.js').then(function (registration) {
      offerNewVersion(registration.waiting);
      registration.addEventListener('updatefound', function () {
        var worker = registration.installing;
        worker.addEventListener('statechange', function () {
          if (worker.state === 'installed')
            offerNewVersion(worker);
        });
      });
    }).catch(function (error) {
      console.warn('no offline copy:', error);
    });
    navigator.serviceWorker.addEventListener('controllerchange', function () {
      if (takingNewVersion)
        location.reload();
    });
  }

  fit();
  start();
}());
