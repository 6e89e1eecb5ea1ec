// online.js - playing a friend from a link. "Play online" makes a match in
// the lobby (PeerJS's signalling server, at the page's own origin or where
// online.json says) and shows the link to send; the friend's page opens it,
// the two pages connect over WebRTC, and the game plays a "2 Players" round
// on both, its rollback session carried by an unordered data channel that
// never retransmits. This file is the page's half: the lobby, the
// connection, the match's few messages (start, rematch, leave), the panel
// beside the canvas, and Module.online, which the game's online round
// (src/platform/web_online.cpp) reads and writes.
//
// Nothing the other page sends reaches the page's HTML but as text; the
// match's own messages are checked field by field, and its game packets go
// to the game's session as bytes, which checks them itself.
(() => {
  'use strict';

  const PROTOCOL = 1;
  // A page that says nothing for this long has gone (the game's session
  // applies the same rule to its own packets).
  const SILENCE_MS = 3000;
  // The lobby must answer within this; a connection to the friend that takes
  // longer is said to be slow, and given up after CONNECT_GIVE_UP_MS.
  const LOBBY_MS = 3000;
  const CONNECT_SLOW_MS = 3000;
  const CONNECT_GIVE_UP_MS = 15000;
  // Outside the game's rounds (between them, and while a page's game has
  // not yet taken the next) the pages tell each other they are there this
  // often.
  const KEEPALIVE_MS = 250;
  // Checksums of confirmed ticks kept for checksumAt.
  const CHECKSUMS_KEPT = 600;
  // The game's packets: unordered, never retransmitted (the session resends
  // what was not acknowledged in its next packet), set up by both pages
  // alike once PeerJS's own channel is open, with no renegotiation.
  const GAME_CHANNEL = {negotiated: true, id: 7, ordered: false, maxRetransmits: 0};
  const KEEPALIVE = new Uint8Array([0]);
  // The match's own messages: JSON over PeerJS's reliable channel, the only
  // serialization taken (any other decodes what the other page sends by
  // rules this page never sees: BinaryPack's reader loops on a length it
  // does not bound), each a few dozen bytes; a longer one is refused unread.
  const SERIALIZATION = 'json';
  const CONTROL_BYTES = 512;
  // A connection that has not opened by then is closed.
  const OPEN_WITHIN_MS = 5000;
  // The game's packets waiting for its next pass, at most: a frame's worth
  // comes at a time, and the newest say all that the older ones did.
  const INCOMING_KEPT = 32;
  // A game sends 60 packets a second, and a few keepalives: a page that
  // sends ten times that is no game, and the match ends.
  const FLOOD_PER_SECOND = 600;

  const byId = (id) => document.getElementById(id);
  // Friends watching the match (watch.js), told of its steps: undefined
  // when the page has no watching.
  const watchers = (step, ...args) => window.zorvantsWatchers?.[step]?.(...args);
  const ui = {
    panel: byId('online-panel'),
    button: byId('online'),
    invite: byId('online-invite'),
    link: byId('online-link'),
    copy: byId('online-copy'),
    status: byId('online-status'),
    figures: byId('online-figures'),
    rematch: byId('online-rematch'),
    leave: byId('online-leave'),
  };
  if (!ui.panel || !ui.button)
    return;

  // 128 random bits as hex: a match's name (the maker's id in the lobby)
  // and each page's id there.
  function randomId() {
    const bytes = crypto.getRandomValues(new Uint8Array(16));
    return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  }
  const ID_PATTERN = /^[0-9a-f]{32}$/;

  // --- Where the lobby is ------------------------------------------------

  // online.json beside the page may name another lobby and the ICE servers;
  // without it the lobby is at the page's origin and pages connect directly.
  let placePromise = null;
  function readPlace() {
    if (!placePromise) {
      placePromise = fetch('online.json', {cache: 'no-cache'})
        .then((response) => (response.ok ? response.json() : {}))
        .catch(() => ({}))
        .then((json) => ({
          lobby: new URL(typeof json.lobby === 'string' ? json.lobby : 'lobby', location.href),
          iceServers: Array.isArray(json.iceServers) ? json.iceServers : [],
          relayOnly: json.relayOnly === true,
        }));
    }
    return placePromise;
  }

  // An address under the lobby's own, e.g. `match/ID`.
  function lobbyAddress(lobby, name) {
    return new URL(`${lobby.pathname.replace(/\/$/, '')}/${name}`, lobby);
  }

  // The connection's configuration: online.json's servers, to which the
  // relay's are added.
  function iceFor(place) {
    return {iceServers: [...place.iceServers],
            iceTransportPolicy: place.relayOnly ? 'relay' : 'all'};
  }

  // A relay's entry as the lobby gives it: its addresses and a name and
  // password that expire.
  function isRelayEntry(entry) {
    const urls = Array.isArray(entry?.urls) ? entry.urls : [entry?.urls];
    return urls.length > 0 && urls.every((url) => typeof url === 'string' && /^turns?:/.test(url)) &&
      typeof entry.username === 'string' && typeof entry.credential === 'string';
  }

  // The relay's credentials that the lobby adds when it has a relay: they
  // expire, and are asked afresh for each match. A lobby without a relay (or
  // an older one) adds nothing.
  async function readRelays(place, peer) {
    try {
      // Only a page holding a place in the lobby is given credentials.
      const asking = `ice?id=${encodeURIComponent(peer.id)}&token=${encodeURIComponent(peer.options.token)}`;
      const response = await fetch(lobbyAddress(place.lobby, asking),
                                   {cache: 'no-store', signal: AbortSignal.timeout(LOBBY_MS)});
      const json = response.ok ? await response.json() : {};
      return Array.isArray(json.iceServers) ? json.iceServers.filter(isRelayEntry) : [];
    } catch {
      // No lobby there: openPeer says so.
      return [];
    }
  }

  // PeerJS's options for a page in the lobby. `ice` is the connection's
  // configuration, which PeerJS reads when it makes the connection: the
  // relay's credentials may be added to it until then.
  function peerOptions(place, ice) {
    const url = place.lobby;
    const secure = url.protocol === 'https:';
    return {
      host: url.hostname,
      port: Number(url.port) || (secure ? 443 : 80),
      path: url.pathname.replace(/\/?$/, '/'),
      secure,
      key: 'peerjs',
      debug: 0,
      config: ice,
    };
  }

  // --- The link conditioner ------------------------------------------------

  // For tests and developers: each game packet sent is held back by `delayMs`
  // plus up to `jitterMs` either way, or dropped `lossPercent` times in 100.
  // Set from the page's address (?link=DELAY:JITTER:LOSS, one way) or
  // through zorvantsOnline.link.
  const link = {delayMs: 0, jitterMs: 0, lossPercent: 0};
  {
    const asked = new URLSearchParams(location.search).get('link');
    if (asked) {
      const [delay, jitter, loss] = asked.split(':').map(Number);
      setLink({delayMs: delay, jitterMs: jitter, lossPercent: loss});
    }
  }
  function setLink(values) {
    for (const name of Object.keys(link)) {
      const v = Number(values?.[name] ?? 0);
      link[name] = Number.isFinite(v) && v > 0 ? v : 0;
    }
  }
  const delayed = [];  // {at, bytes}, in no order

  function flushDelayed(now) {
    for (let i = delayed.length - 1; i >= 0; i--) {
      if (delayed[i].at <= now) {
        sendNow(delayed[i].bytes);
        delayed.splice(i, 1);
      }
    }
  }

  // --- The match -----------------------------------------------------------

  // One match at a time: null, or
  // {role: 'maker'|'friend', id, peer, conn, channel, round, phase, ...}.
  let match = null;
  const figures = {
    confirmedTick: -1, trace: '', rtt: 0, inputDelay: 0, rollbacks: 0, deepestRollback: 0,
    rollbacksLastSecond: 0, deepestLastSecond: 0, ticksRerun: 0, stalls: 0, ticksSkipped: 0,
    sentBytes: 0, receivedBytes: 0,
    // Page times (ms since the page began to load) of the match's steps:
    // in the lobby, connected to the other page, the round taken by the
    // game, its first frame drawn.
    times: {asked: -1, lobby: -1, connected: -1, round: -1, firstFrame: -1, ended: -1},
    // Rollbacks of the round by depth (ticks run again).
    depths: {},
    sentPackets: 0, receivedPackets: 0, droppedByLink: 0,
    // Fair play, from the session: the lead over the other side's records
    // allowed now, stalls beyond what the round trip explains, rollbacks
    // deeper than it explains, leads not believed.
    leadLimit: 0, fairPlayStalls: 0, deepRollbacks: 0, leadsCorrected: 0,
    // Refused by the page: game packets longer than the session writes or
    // past INCOMING_KEPT, match messages too long or not JSON, connections
    // in another serialization or to a match that has its two pages.
    packetsRefused: 0, messagesRefused: 0, connectionsRefused: 0,
  };
  const checksums = new Map();
  let records = [];

  function setState(state) {
    if (state)
      document.body.dataset.state = state;
    else if (document.body.dataset.state?.startsWith('online-'))
      document.body.dataset.state = 'running';
  }

  function say(text) {
    ui.status.textContent = text;
  }

  function showPanel(phase) {
    ui.button.hidden = phase !== 'idle';
    ui.invite.hidden = !(match && match.role === 'maker' && match.phase === 'waiting' &&
                         ui.link.value);
    ui.rematch.hidden = phase !== 'offer';
    ui.leave.hidden = phase === 'idle';
    ui.leave.textContent = phase === 'waiting' ? 'Cancel' : 'Leave';
    ui.figures.hidden = phase !== 'playing';
    window.zorvantsPage?.fit();
  }

  // A match goes on in a hidden tab (the other player is still playing),
  // where local play would pause.
  function holdMatch(m) {
    match = m;
    if (window.zorvantsPage)
      window.zorvantsPage.pauseWhenHidden = !m;
  }

  function setPhase(phase) {
    if (match)
      match.phase = phase;
    showPanel(phase);
  }

  // The worker's ticks wake the game's online round and keep the match's own
  // clocks going in a hidden tab.
  let worker = null;
  function startTicks() {
    if (!worker) {
      worker = new Worker('online-ticks.js');
      worker.onmessage = onTick;
    }
    worker.postMessage('start');
  }
  function stopTicks() {
    worker?.postMessage('stop');
  }

  let lastKeepalive = 0;
  function onTick() {
    const now = performance.now();
    packetWoke = false;
    wakeGame();
    flushDelayed(now);
    if (!match || !match.channel)
      return;
    if (!online.inRound && now - lastKeepalive >= KEEPALIVE_MS) {
      lastKeepalive = now;
      send(KEEPALIVE);
    }
    if (now - match.heardAt > SILENCE_MS && match.heardAt > 0)
      endMatch('Your opponent stopped answering: the match is over.');
  }

  // Ends the match with `message` on the panel; the game's round, if one
  // runs, ends at its next pass and the local game comes back.
  function endMatch(message, {tellOther = true, detail = '', why = ''} = {}) {
    if (!match)
      return;
    const ending = match;
    holdMatch(null);
    if (tellOther)
      sendControl(ending, {t: 'leave', why: why || 'left'});
    if (detail)
      console.error(detail);
    online.pending = null;
    online.leaving = online.inRound;
    // The last words go out before the connection closes.
    setTimeout(() => {
      ending.conn?.close();
      ending.peer?.destroy();
    }, 200);
    stopTicks();
    watchers('matchEnded');
    delayed.length = 0;
    ui.link.value = '';
    say(message);
    figures.times.ended = performance.now();
    setPhase('idle');
    setState('online-ended');
    if (location.hash.startsWith('#match='))
      history.replaceState(null, '', location.pathname + location.search);
  }

  function fail(message) {
    endMatch(message, {tellOther: false});
  }

  // The other page has gone (its `leave`, or its connection closed). In a
  // round its session's last packets came first and say why (a desync, its
  // player leaving): the game's session gets a moment to say so itself.
  const SESSION_WORD_MS = 1000;
  function endAfterRound(m, message) {
    if (!online.inRound) {
      endMatch(message, {tellOther: false});
      return;
    }
    setTimeout(() => {
      if (match === m)
        endMatch(message, {tellOther: false});
    }, SESSION_WORD_MS);
  }

  function sendControl(m, message) {
    try {
      if (m?.conn?.open)
        m.conn.send(message);
    } catch {
      // Closing already.
    }
  }

  function sendNow(bytes) {
    const channel = match?.channel;
    if (!channel || channel.readyState !== 'open')
      return;
    try {
      channel.send(bytes);
      figures.sentBytes += bytes.byteLength;
      figures.sentPackets++;
    } catch {
      // A full or closing channel drops the packet, as the network would.
    }
  }

  function send(bytes) {
    if (link.lossPercent && Math.random() * 100 < link.lossPercent) {
      figures.droppedByLink++;
      return;
    }
    const hold = link.delayMs + (link.jitterMs ? (Math.random() * 2 - 1) * link.jitterMs : 0);
    if (hold > 0)
      delayed.push({at: performance.now() + hold, bytes: bytes.slice()});
    else
      sendNow(bytes);
  }

  // A packet wakes the game's pass once between two of the worker's ticks
  // at most: a flood of them is no more work than the round's own pace.
  let packetWoke = false;
  function wakeForPacket() {
    if (packetWoke)
      return;
    packetWoke = true;
    wakeGame();
  }

  // PeerJS's own channel is open: the game's channel beside it.
  function openGameChannel(m) {
    const channel = m.conn.peerConnection.createDataChannel('game', GAME_CHANNEL);
    channel.binaryType = 'arraybuffer';
    channel.onmessage = (event) => {
      if (match !== m || !(event.data instanceof ArrayBuffer))
        return;
      const now = performance.now();
      if (now - m.floodSince >= 1000) {
        m.floodSince = now;
        m.floodCount = 0;
      }
      if (++m.floodCount > FLOOD_PER_SECOND) {
        endMatch('Your opponent\'s page sent far more than a game does: the match is over.',
                 {why: 'flood'});
        return;
      }
      const size = event.data.byteLength;
      // Longer than any packet the game's session writes: none of its own.
      if (online.packetBytes && size > online.packetBytes) {
        figures.packetsRefused++;
        return;
      }
      m.heardAt = now;
      figures.receivedBytes += size;
      figures.receivedPackets++;
      if (size > KEEPALIVE.length && online.inRound) {
        if (online.incoming.length >= INCOMING_KEPT) {
          online.incoming.shift();
          figures.packetsRefused++;
        }
        online.incoming.push(new Uint8Array(event.data));
      }
      wakeForPacket();
    };
    channel.onopen = () => {
      if (match === m)
        onConnected(m);
    };
    m.channel = channel;
  }

  function watchConnection(m) {
    m.conn.on('data', (data) => onControl(m, data));
    m.conn.on('close', () => {
      if (match === m)
        endAfterRound(m, 'Your opponent closed the game: the match is over.');
    });
    m.conn.on('error', () => {
      if (match === m)
        fail('The connection to your opponent was lost.');
    });
    m.conn.on('iceStateChanged', (state) => {
      if (match === m && (state === 'failed' || state === 'closed'))
        fail('The connection to your opponent was lost.');
    });
  }

  // Both channels open, on either side.
  function onConnected(m) {
    if (m.connected)
      return;
    m.connected = true;
    figures.times.connected = performance.now();
    clearTimeout(m.slowTimer);
    clearTimeout(m.giveUpTimer);
    m.heardAt = performance.now();
    startTicks();
    if (m.role === 'friend')
      sendControl(m, {t: 'hello', v: PROTOCOL});
  }

  // The match's own messages, from the other page: only these shapes.
  function onControl(m, data) {
    if (match !== m || !data || typeof data !== 'object' || typeof data.t !== 'string')
      return;
    m.heardAt = performance.now();
    switch (data.t) {
    case 'hello':
      if (m.role !== 'maker' || m.greeted)
        return;
      m.greeted = true;
      if (data.v !== PROTOCOL) {
        sendControl(m, {t: 'refused', why: 'version'});
        fail('Your friend\'s page is another version of the game: the match is over.');
        return;
      }
      sendControl(m, {t: 'welcome', v: PROTOCOL});
      startRound(m);
      break;
    case 'start':
      if (m.role !== 'friend' || !Number.isInteger(data.n) || data.n !== m.round + 1)
        return;
      // The first round, or the next once this page's round is over and
      // its player asked for a rematch: never one that clears a round
      // still played.
      if (m.round > 0 && !(m.phase === 'offer' && m.myRematch))
        return;
      m.round = data.n;
      queueRound(m);
      break;
    case 'ready':
      // The friend's game has taken the round: the maker's takes it too.
      // (The friend's page may still be loading the game when the match is
      // made, and a session that starts alone hears nothing.)
      if (m.role !== 'maker' || data.n !== m.round || m.queued === m.round)
        return;
      queueRound(m);
      break;
    case 'rematch':
      m.theirRematch = true;
      if (m.phase === 'offer')
        say(m.myRematch ? '' : 'Your friend wants a rematch.');
      if (m.role === 'maker' && m.myRematch)
        startRound(m);
      break;
    case 'refused':
      if (m.role === 'friend')
        fail(data.why === 'version'
          ? 'That match is on another version of the game.'
          : 'That match already has two players.');
      break;
    case 'leave':
      endAfterRound(m, data.why === 'frozen'
        ? 'Your opponent\'s browser froze their page: the match is over.'
        : 'Your opponent left.');
      break;
    default:
      watchers('control', data);
      break;
    }
  }

  function startRound(m) {
    m.round++;
    m.myRematch = m.theirRematch = false;
    sendControl(m, {t: 'start', n: m.round});
  }

  // The round waits for the game to take it (from its title card, menu or a
  // local round, which give way to it).
  function queueRound(m) {
    m.queued = m.round;
    m.myRematch = m.theirRematch = false;
    online.pending = {side: m.role === 'maker' ? 0 : 1};
    checksums.clear();
    records = [];
    Object.assign(figures, {confirmedTick: -1, trace: '', rollbacks: 0, deepestRollback: 0,
                            rollbacksLastSecond: 0, deepestLastSecond: 0, ticksRerun: 0,
                            stalls: 0, ticksSkipped: 0, depths: {}, fairPlayStalls: 0,
                            deepRollbacks: 0, leadsCorrected: 0});
    say(m.round === 1 ? 'Connected: the round starts.' : 'Rematch: the round starts.');
    setPhase('playing');
    wakeGame();
  }

  // --- Making and joining ----------------------------------------------------

  function newMatch(role, id) {
    figures.times.asked = performance.now();
    holdMatch({role, id, peer: null, conn: null, channel: null, round: 0, queued: 0,
               phase: 'waiting', heardAt: 0, connected: false, greeted: false, myRematch: false,
               theirRematch: false, slowTimer: 0, giveUpTimer: 0, floodSince: 0, floodCount: 0});
    setPhase('waiting');
    setState('online-waiting');
    return match;
  }

  // The lobby, or a message within LOBBY_MS.
  function openPeer(m, place, ice, id) {
    return new Promise((resolve) => {
      if (typeof Peer !== 'function') {
        fail('Online play is missing from this site (peerjs.min.js).');
        return;
      }
      const peer = new Peer(id, peerOptions(place, ice));
      m.peer = peer;
      const timer = setTimeout(() => {
        if (match === m)
          fail('The lobby cannot be reached: online play is not possible now.');
      }, LOBBY_MS);
      peer.on('open', () => {
        clearTimeout(timer);
        figures.times.lobby = performance.now();
        resolve(peer);
      });
      peer.on('error', (error) => {
        clearTimeout(timer);
        if (match !== m)
          return;
        if (error.type === 'peer-unavailable')
          fail('This match is over, or the link is wrong.');
        else if (!m.connected)
          fail('The lobby cannot be reached: online play is not possible now.');
      });
      peer.on('disconnected', () => {
        // After the pages have connected the lobby is no longer needed.
        if (match === m && !m.connected)
          fail('The connection to the lobby was lost.');
      });
    });
  }

  function watchConnecting(m) {
    m.slowTimer = setTimeout(() => {
      if (match === m && !m.connected)
        say('Still connecting to your friend…');
    }, CONNECT_SLOW_MS);
    m.giveUpTimer = setTimeout(() => {
      if (match === m && !m.connected)
        fail('Your friend\'s page could not be reached: a relay (TURN) server may be needed.');
    }, CONNECT_GIVE_UP_MS);
  }

  async function makeMatch() {
    if (match)
      return;
    const m = newMatch('maker', randomId());
    say('Making a match…');
    const place = await readPlace();
    const ice = iceFor(place);
    // In the lobby while the relay's credentials are asked for; both before
    // the link is shown, so before any friend's offer.
    // openPeer sets m.peer at once, which readRelays names.
    const [peer, relays] = await Promise.all([openPeer(m, place, ice, m.id), readRelays(place, m.peer)]);
    if (match !== m)
      return;
    ice.iceServers.push(...relays);
    const url = new URL(location.href);
    url.search = '';
    url.hash = `match=${m.id}`;
    ui.link.value = url.href;
    watchers('offered', m.id);
    say('Waiting for your friend…');
    showPanel('waiting');
    peer.on('connection', (conn) => {
      // Another serialization never opens: closed once PeerJS has done
      // with the offer that made it.
      if (conn.serialization !== SERIALIZATION) {
        figures.connectionsRefused++;
        queueMicrotask(() => conn.close());
        return;
      }
      if (match === m && watchers('connection', conn))
        return;
      guardMessages(conn);
      // One friend a match: a third page is told so and let go at once.
      if (match !== m || m.conn) {
        refuseConnection(conn, 'full');
        return;
      }
      m.conn = conn;
      watchConnection(m);
      watchConnecting(m);
      conn.on('open', () => openGameChannel(m));
    });
  }

  // The match's messages from `conn` pass only whole and short: anything
  // else is refused before PeerJS decodes it.
  function guardMessages(conn) {
    const handle = conn._handleDataMessage;
    if (typeof handle !== 'function')
      return;
    conn._handleDataMessage = (event) => {
      const data = event?.data;
      if (!(data instanceof ArrayBuffer) || data.byteLength > CONTROL_BYTES) {
        figures.messagesRefused++;
        return;
      }
      try {
        handle.call(conn, event);
      } catch {
        figures.messagesRefused++;
      }
    };
  }

  // A connection this match does not take: nothing it says is read; it is
  // told why once open and closed at once (the channel sends its last
  // message before it closes, and PeerJS closes the connection after it),
  // or closed unopened after OPEN_WITHIN_MS.
  function refuseConnection(conn, why) {
    figures.connectionsRefused++;
    conn._handleDataMessage = () => {};
    conn.on('open', () => {
      conn.send({t: 'refused', why});
      conn.dataChannel?.close();
    });
    setTimeout(() => conn.close(), OPEN_WITHIN_MS);
  }

  async function joinMatch(id) {
    if (match)
      return;
    const m = newMatch('friend', id);
    say('Connecting to your friend…');
    const place = await readPlace();
    const ice = iceFor(place);
    // Side by side, as the link is opened while the game itself loads:
    // whether the match's maker is in the lobby (a link to a match that is
    // over is said at once), the relay's credentials, and this page's own
    // place in the lobby.
    const over = askMatchOpen(place, id).then((open) => {
      if (open === false && match === m)
        fail('This match is over, or the link is wrong.');
    });
    const [peer, relays] = await Promise.all([openPeer(m, place, ice, randomId()),
                                              readRelays(place, m.peer), over]);
    if (match !== m)
      return;
    ice.iceServers.push(...relays);
    m.conn = peer.connect(id, {reliable: true, serialization: SERIALIZATION});
    guardMessages(m.conn);
    watchConnection(m);
    watchConnecting(m);
    m.conn.on('open', () => openGameChannel(m));
  }

  // A watcher's connection to the maker of match `id`, saying `metadata`
  // (watch.js): through the lobby and relays as a friend's.
  async function connectWatcher(id, metadata) {
    const place = await readPlace();
    const ice = iceFor(place);
    ice.iceServers.push(...await readRelays(place));
    if (typeof Peer !== 'function')
      throw new Error('no PeerJS');
    const peer = new Peer(randomId(), peerOptions(place, ice));
    await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('no lobby')), LOBBY_MS);
      peer.on('open', () => { clearTimeout(timer); resolve(); });
      peer.on('error', (error) => { clearTimeout(timer); reject(error); });
    });
    return {peer, conn: peer.connect(id, {reliable: true, serialization: SERIALIZATION, metadata})};
  }

  // Whether the maker of match `id` is in the lobby: true, false, or null
  // when the lobby does not say.
  async function askMatchOpen(place, id) {
    try {
      const response = await fetch(lobbyAddress(place.lobby, `match/${id}`),
                                   {signal: AbortSignal.timeout(LOBBY_MS)});
      return response.ok ? (await response.json()).open === true : null;
    } catch {
      return null;
    }
  }

  function leave() {
    if (!match)
      return;
    const waiting = match.phase === 'waiting' && !match.connected;
    endMatch(waiting ? 'No match: you cancelled it.' : 'You left the match.');
  }

  function rematch() {
    const m = match;
    if (!m || m.phase !== 'offer' || m.myRematch)
      return;
    m.myRematch = true;
    sendControl(m, {t: 'rematch'});
    if (m.role === 'maker' && m.theirRematch)
      startRound(m);
    else
      say('Waiting for your friend to accept the rematch…');
  }

  // --- What the game's online round reads and writes ------------------------

  // The game's waits during an online round end at the next display frame,
  // the worker's next tick or the next packet, whichever comes first.
  let wakers = [];
  let frameAsked = false;
  function wakeGame() {
    const waiting = wakers;
    wakers = [];
    for (const wake of waiting)
      wake();
  }

  const online = {
    pending: null,     // {side}: a round for the game to take
    packetBytes: 0,    // the longest packet the game's session writes, once the game says
    inRound: false,    // the game plays an online round
    leaving: false,    // the round must end at its next pass
    incoming: [],      // packets for the session, oldest first
    disturb: false,    // tests: this game's state is to part from the other's

    active: () => match !== null,

    // The game takes the waiting round: the side it plays (0 Vexia, 1
    // Quillane), or -1. `packetBytes` is the longest packet its session
    // writes.
    take(packetBytes) {
      online.packetBytes = packetBytes;
      const round = online.pending;
      online.pending = null;
      if (!round || !match)
        return -1;
      online.inRound = true;
      online.leaving = false;
      // Set here, when the game plays it: the page's own start-up may have
      // set its state since the round was queued.
      setState('online-playing');
      online.incoming.length = 0;
      if (match.role === 'friend')
        sendControl(match, {t: 'ready', n: match.round});
      figures.times.round = performance.now();
      figures.times.firstFrame = -1;
      return round.side;
    },
    wait() {
      return new Promise((resolve) => {
        wakers.push(resolve);
        // One frame asked for at a time: a hidden tab's frames never come.
        if (!frameAsked) {
          frameAsked = true;
          requestAnimationFrame(() => {
            frameAsked = false;
            wakeGame();
          });
        }
      });
    },
    send(bytes) {
      if (match)
        send(bytes);
    },
    // Figures, after each pass of the round.
    report(values) {
      // Each rollback's depth, for the figures: a pass runs one session frame
      // (a few when catching up), and a frame rolls back at most once.
      const rollbacks = values.rollbacks - figures.rollbacks;
      if (rollbacks > 0) {
        const depth = Math.round((values.ticksRerun - figures.ticksRerun) / rollbacks);
        figures.depths[depth] = (figures.depths[depth] ?? 0) + rollbacks;
      }
      Object.assign(figures, values);
      // The first report of a round follows its first frame.
      if (figures.times.firstFrame < 0)
        figures.times.firstFrame = performance.now();
      if (match?.phase === 'playing' && !ui.figures.hidden) {
        ui.figures.textContent = `round trip ${Math.round(figures.rtt)} ms · input delay ` +
          `${figures.inputDelay} ticks · rollback ${figures.rollbacksLastSecond} ticks in the last second`;
      }
    },
    // A tick both pages agree on: its state's checksum, the trace of the
    // round's confirmed ticks so far (both hex) and both sides' keys.
    confirm(tick, checksum, trace, first, second) {
      checksums.set(tick, checksum);
      checksums.delete(tick - CHECKSUMS_KEPT);
      records.push([first, second]);
      figures.confirmedTick = tick;
      figures.trace = trace;
      watchers('confirmed', tick, checksum, trace, first, second);
    },
    // The round has ended: `reason` is the session's 'over' (the round's
    // own end), 'left' (this player), 'opponent-left', 'lost' (nothing heard
    // for 3 s) or 'desync' (at `tick`, with both pages' checksums).
    ended(reason, tick, mine, theirs) {
      watchers('roundEnded', reason, figures.confirmedTick, figures.trace);
      online.inRound = false;
      online.incoming.length = 0;
      const m = match;
      if (!m)
        return;
      if (reason === 'over') {
        setPhase('offer');
        setState('online-ended');
        say('The round is over: a rematch?');
        if (m.theirRematch)
          say('Your friend wants a rematch.');
      } else if (reason === 'desync') {
        endMatch(`The two games disagreed at tick ${tick}: the match is over.`,
                 {detail: `desync at tick ${tick}: this page's checksum ${mine}, ` +
                          `the other page's ${theirs}`});
      } else if (reason === 'lost') {
        endMatch('Your opponent stopped answering: the match is over.');
      } else if (reason === 'opponent-left') {
        endMatch('Your opponent left.', {tellOther: false});
      } else {
        endMatch('You left the match.');
      }
      online.escaped = false;
    },
  };
  // The page makes Module before this file runs, unless it could not start
  // the game at all.
  const Module = window.Module || (window.Module = {});
  Module.online = online;
  // The port's waits (web/allegro) end early at this page's own
  // wakes while a match goes on.
  Module.webWake = () => (match ? online.wait() : null);

  // --- What others can read ---------------------------------------------------

  window.zorvantsOnline = {
    get confirmedTick() { return figures.confirmedTick; },
    checksumAt: (tick) => checksums.get(tick) ?? null,
    get rtt() { return figures.rtt; },
    get inputDelay() { return figures.inputDelay; },
    get rollbacks() { return figures.rollbacks; },
    get deepestRollback() { return figures.deepestRollback; },
    // For tests and developers.
    get figures() {
      return {...figures, times: {...figures.times}, depths: {...figures.depths}};
    },
    get records() { return records.slice(); },
    get link() { return {...link}; },
    set link(values) { setLink(values); },
    get role() { return match?.role ?? null; },
    // A fault on purpose, for tests: this page's game changes its state where
    // the other's does not, which the checksums must catch.
    disturb() { online.disturb = true; },
    connectWatcher,
    // Sends the other player a message of the watching's own (watch.js).
    tellOther(message) { sendControl(match, message); },
  };

  // --- The panel ---------------------------------------------------------------

  ui.button.addEventListener('click', () => makeMatch());
  ui.leave.addEventListener('click', () => leave());
  ui.rematch.addEventListener('click', () => rematch());
  ui.copy.addEventListener('click', async () => {
    try {
      await navigator.clipboard.writeText(ui.link.value);
      say('Link copied: send it to your friend. Waiting for your friend…');
    } catch {
      // Outside a secure origin there is no clipboard API: select it for
      // the player to copy.
      ui.link.focus();
      ui.link.select();
    }
  });
  // Escape leaves a match once it has started; the game's round sees it too
  // and ends as it would.
  window.addEventListener('keydown', (event) => {
    if (event.code !== 'Escape' || !match || match.phase === 'waiting')
      return;
    online.escaped = online.inRound;
    if (online.inRound)
      online.leaving = true;
    else
      leave();
  });
  // Closing the page says goodbye when it can; a page the browser freezes
  // cannot answer, and the match ends.
  window.addEventListener('pagehide', () => {
    if (match)
      sendControl(match, {t: 'leave'});
  });
  document.addEventListener('freeze', () => {
    if (match)
      endMatch('The browser froze this page: the match is over.', {why: 'frozen'});
  });

  showPanel('idle');
  const asked = /^#match=(.*)$/.exec(location.hash);
  if (asked) {
    if (ID_PATTERN.test(asked[1]))
      joinMatch(asked[1]);
    else {
      say('This link is not a match\'s link.');
      setState('online-ended');
    }
  }
})();
