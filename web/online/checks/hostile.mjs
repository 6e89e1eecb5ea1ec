// hostile.mjs - a page that joins a match to break it, against an honest
// page: another serialization with the five bytes that loop BinaryPack, a
// third page flooding the match's channel, garbage and oversized game
// packets at a high rate, its records held back to see the honest side's
// keys first, its record stream frozen, a false lead, a `start` in the
// middle of a round. The honest page must keep its pace (its picture and
// its display frames), end with a message where the match cannot go on,
// refuse what it should, and never desync.
import assert from 'node:assert/strict';

import {STEP_SECONDS, openPlayer} from './pages.mjs';

// A page that does not answer within this is taken to be frozen.
const ANSWER_SECONDS = 10;
// How long an attack runs before the honest page is judged.
const ATTACK_SECONDS = 8;
// The longest the honest page may go without a display frame under attack:
// a frozen page has none for as long as it is frozen, and a busy machine
// gives fewer frames, not long gaps.
const LONGEST_GAP_MS = 1500;

// `promise`, or a failure saying `what` once `seconds` have passed: a frozen
// page never answers.
function within(promise, seconds, what) {
  let timer;
  return Promise.race([promise, new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no answer within ${seconds} s ` +
                                              '(the page is frozen)')), seconds * 1000);
  })]).finally(() => clearTimeout(timer));
}

// In a page: the longest time between two display frames since the last
// reset (window.__longestFrameGap = 0).
function watchFrames() {
  window.__longestFrameGap = 0;
  let last = 0;
  const frame = (now) => {
    if (last)
      window.__longestFrameGap = Math.max(window.__longestFrameGap, now - last);
    last = now;
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}

// In a page: every data channel that has sent something, found by the
// bytes it sends (the game's is labelled 'game', PeerJS's 'dc_…').
function watchChannels() {
  if (window.__hostileChannels)
    return;
  const channels = window.__hostileChannels = new Set();
  const send = RTCDataChannel.prototype.send;
  RTCDataChannel.prototype.send = function (...args) {
    channels.add(this);
    return send.apply(this, args);
  };
}

// In the hostile friend's page: its game's keys packets changed on their
// way out, as `mode` says. Offsets as src/online/packet.cpp writes them.
function tamperPackets(mode) {
  const RECORDS_COUNT = 16;
  const RECORDS = 17;
  const HELD = 8;
  const send = window.Module.online.send;
  window.Module.online.send = (bytes) => {
    if (bytes.length <= RECORDS || (bytes[1] & 15) !== 1)
      return send(bytes);
    if (mode === 'lead') {
      // "I trail you by 32 ticks": the other side would give up ticks.
      bytes[6] = 0x80;
      return send(bytes);
    }
    const n = bytes[RECORDS_COUNT];
    const keep = mode === 'frozen' ? 0 : Math.max(0, n - HELD);
    const tail = bytes.subarray(RECORDS + 2 * n);
    const out = new Uint8Array(RECORDS + 2 * keep + tail.length);
    out.set(bytes.subarray(0, RECORDS + 2 * keep));
    out.set(tail, RECORDS + 2 * keep);
    out[RECORDS_COUNT] = keep;
    return send(out);
  };
}

// In the hostile friend's page: the game channel flooded for `ms` with
// packets longer than any the session writes and with garbage of a
// packet's length, as fast as the channel takes them. Resolves to the
// number sent.
function floodGameChannel(ms) {
  const game = [...window.__hostileChannels].find((c) => c.label === 'game' &&
                                                        c.readyState === 'open');
  if (!game)
    return 0;
  let sent = 0;
  const until = performance.now() + ms;
  const big = new Uint8Array(1200);
  const timer = setInterval(() => {
    if (performance.now() > until || game.readyState !== 'open') {
      clearInterval(timer);
      return;
    }
    for (let i = 0; i < 40 && game.bufferedAmount < 1 << 20; i++) {
      const bytes = i % 2 ? big : new Uint8Array(2 + Math.floor(Math.random() * 180));
      crypto.getRandomValues(bytes.subarray(0, Math.min(bytes.length, 65536)));
      // Now and then a plausible head: the session's version and a keys kind.
      if (i % 4 === 1) {
        bytes[0] = 1;
        bytes[1] = 1 | 0x80;
      }
      try {
        game.send(bytes);
        sent++;
      } catch {
        break;
      }
    }
  }, 0);
  return new Promise((resolve) => setTimeout(() => resolve(sent), ms + 50));
}

// A page of the lobby's origin with PeerJS and nothing of the game: the
// stranger who holds a match's link.
async function openStranger(browser, lobby, origin) {
  const context = await browser.createBrowserContext();
  if (browser.protocol !== 'webDriverBiDi')
    await context.overridePermissions(origin, ['microphone']);
  const page = await context.newPage();
  await page.goto(new URL('peerjs.min.js', lobby.url).href, {timeout: STEP_SECONDS * 1000});
  await page.addScriptTag({url: new URL('peerjs.min.js', lobby.url).href});
  return {page, close: () => context.close().catch(() => {})};
}

// In the stranger's page: into the lobby, and a connection to `makerId` in
// `serialization`; once open, `attack` runs with it. Resolves when the
// lobby has taken the page.
function strangerConnects({makerId, serialization, attack}) {
  const state = window.__stranger = {opened: -1, closed: -1, data: [], sent: 0, error: ''};
  const lobby = new URL('lobby/', location.href);
  const id = Array.from(crypto.getRandomValues(new Uint8Array(16)),
                        (b) => b.toString(16).padStart(2, '0')).join('');
  const peer = new window.Peer(id, {host: lobby.hostname, port: Number(lobby.port), path: lobby.pathname,
                                    secure: false, key: 'peerjs', debug: 0, config: {iceServers: []}});
  return new Promise((resolve, reject) => {
    peer.on('error', (error) => { state.error = String(error.type || error); });
    setTimeout(() => reject(new Error('the stranger is not in the lobby')), 5000);
    peer.on('open', () => {
      const conn = peer.connect(makerId, {serialization, reliable: true});
      conn.on('open', () => {
        state.opened = performance.now();
        if (attack === 'five-bytes') {
          conn.dataChannel.send(new Uint8Array([0xdf, 0xff, 0xff, 0xff, 0xff]));
          state.sent++;
        } else if (attack === 'chunks') {
          // PeerJS's chunks, each of a message that never completes, and
          // match messages far longer than any the pages send.
          const filler = 'x'.repeat(16000);
          for (let i = 0; i < 100; i++) {
            try {
              conn.dataChannel.send(JSON.stringify({__peerData: i, n: 0, total: 1e9, data: filler}));
              conn.send({t: 'rematch', pad: filler});
              state.sent += 2;
            } catch {
              break;
            }
          }
        }
      });
      conn.on('data', (data) => state.data.push(data));
      conn.on('close', () => { state.closed = performance.now(); });
      resolve(id);
    });
  });
}

function makerIdOf(address) {
  return /#match=([0-9a-f]{32})/.exec(address)[1];
}

// The honest page keeps answering through the attack: no long gap between
// its display frames from now on.
async function watchGaps(honest) {
  await within(honest.probe(() => { window.__longestFrameGap = 0; }), ANSWER_SECONDS,
               'the honest page');
}

async function assertResponsive(honest, name) {
  const gap = await within(honest.probe(() => window.__longestFrameGap), ANSWER_SECONDS,
                           `${name}: the honest page`);
  assert.ok(gap <= LONGEST_GAP_MS, `${name}: ${(gap / 1000).toFixed(2)} s without a display frame`);
  return gap;
}

// The honest page's round goes on through the attack: it keeps answering,
// and its picture and confirmed ticks keep the pace of its display frames;
// its figures after it.
async function judgeHonest(honest, other, {pace, assertKeepsPace, agreement}, name,
                           {keepsPictures = true} = {}) {
  const p = await within(pace(honest, ATTACK_SECONDS), ANSWER_SECONDS + ATTACK_SECONDS,
                         `${name}: the honest page's pace`);
  p.gap = await assertResponsive(honest, name);
  if (keepsPictures)
    assertKeepsPace(`${name}: the honest page`, p);
  assert.equal(await honest.state(), 'online-playing', await honest.status());
  if (other) {
    const {tick, sums} = await agreement(honest, other);
    assert.ok(sums[0] && sums[0] === sums[1], `${name}: tick ${tick}: checksums ${sums.join(' and ')}`);
  }
  return {pace: p, online: await within(honest.online(), ANSWER_SECONDS, name)};
}

function describe(p, f) {
  return `pictures ${p.pictures.toFixed(1)}/s for ${p.frames.toFixed(1)} display frames (longest gap ` +
    `${Math.round(p.gap ?? 0)} ms), ` +
    `confirmed ticks ${p.ticks.toFixed(1)}/s; stalls ${f.stalls} (beyond the round trip ` +
    `${f.fairPlayStalls}), ticks given up ${f.ticksSkipped}, lead allowed ${f.leadLimit}, ` +
    `deepest rollback ${f.deepestRollback} (deep ${f.deepRollbacks}), leads corrected ` +
    `${f.leadsCorrected}; refused: packets ${f.packetsRefused}, messages ${f.messagesRefused}, ` +
    `connections ${f.connectionsRefused}`;
}

export function hostileCases(helpers) {
  const {pair, figures} = helpers;
  const record = (what, p, f) => figures.push(`under attack, ${what}: ${describe(p, f)}`);

  // The honest maker and a friend whose page then turns hostile, `mode` its
  // packets' change.
  async function tamperedRound(browser, lobby, mode) {
    const {maker, friend} = await pair(browser, lobby, {init: [watchChannels, watchFrames]});
    await maker.waitTick(60);
    await watchGaps(maker);
    await friend.probe(tamperPackets, mode);
    return {maker, friend};
  }

  return [
    {
      name: 'hostile page: a stranger with the link connects in BinaryPack and sends its five bytes: ' +
            'refused before it opens, the maker keeps its pace',
      async run({browser, lobby}) {
        const {maker, friend, address, origin} = await pair(browser, lobby, {init: [watchFrames]});
        await maker.waitTick(60);
        await watchGaps(maker);
        const stranger = await openStranger(browser, lobby, origin);
        await stranger.page.evaluate(strangerConnects,
                                     {makerId: makerIdOf(address), serialization: 'binary',
                                      attack: 'five-bytes'});
        const {pace: p, online: f} = await judgeHonest(maker, friend, helpers, 'five bytes');
        record('a BinaryPack connection with the five bytes', p, f);
        const state = await stranger.page.evaluate(() => window.__stranger);
        assert.equal(state.opened, -1, 'the stranger\'s connection opened');
        assert.ok(f.connectionsRefused >= 1, JSON.stringify(f));
        // Nothing of it is left open: the match's connection only.
        const open = await maker.probe(() => (window.__zorvantsPeerConnections ?? [])
          .filter((pc) => pc.connectionState !== 'closed' && pc.signalingState !== 'closed').length);
        assert.equal(open, 1, 'peer connections left open on the maker\'s page');
        await stranger.close();
        await maker.close();
        await friend.close();
      },
    },
    {
      name: 'hostile page: a third page floods the match\'s channel with chunks and long messages: refused ' +
            'unread and closed at once, the match goes on',
      async run({browser, lobby}) {
        const {maker, friend, address, origin} = await pair(browser, lobby, {init: [watchFrames]});
        await maker.waitTick(60);
        await watchGaps(maker);
        const stranger = await openStranger(browser, lobby, origin);
        await stranger.page.evaluate(strangerConnects,
                                     {makerId: makerIdOf(address), serialization: 'json',
                                      attack: 'chunks'});
        await within(stranger.page.waitForFunction(() => window.__stranger.closed >= 0,
                                                   {timeout: STEP_SECONDS * 1000}),
                     STEP_SECONDS + 1, 'the third page closed');
        const state = await stranger.page.evaluate(() => window.__stranger);
        assert.deepEqual(state.data[0], {t: 'refused', why: 'full'});
        const {pace: p, online: f} = await judgeHonest(maker, friend, helpers, 'chunk flood',
                                                       );
        record('a third page\'s chunk flood', p, f);
        // Whatever reached the maker before the channel closed was refused
        // unread.
        assert.ok(f.connectionsRefused >= 1, JSON.stringify(f));
        assert.equal(await friend.state(), 'online-playing', await friend.status());
        await stranger.close();
        await maker.close();
        await friend.close();
      },
    },
    {
      name: 'hostile page: the friend floods the game channel with oversized and garbage ' +
            'packets: the maker refuses them, ends the match with a message, keeps its pace and ' +
            'never desyncs',
      async run({browser, lobby}) {
        const {maker, friend} = await pair(browser, lobby, {init: [watchChannels, watchFrames]});
        await maker.waitTick(60);
        await watchGaps(maker);
        const since = Date.now();
        const flood = friend.probe(floodGameChannel, 3000);
        await helpers.saysWithin(maker, /far more than a game/, since);
        const sent = await flood;
        const p = await within(helpers.pace(maker, 3), ANSWER_SECONDS, 'the maker\'s pace');
        const f = await maker.online();
        figures.push(`packet flood: ${sent} packets sent in 3 s`);
        record('oversized and garbage game packets (the match ended)', p, f);
        p.gap = await assertResponsive(maker, 'packet flood');
        assert.ok(f.packetsRefused > 0, JSON.stringify(f));
        assert.ok(!maker.console.some((l) => /desync/.test(l)), maker.console.join('\n'));
        await maker.close();
        await friend.close();
      },
    },
    {
      name: 'hostile page: the friend holds its records back to see the maker\'s keys first: the maker stalls ' +
            'rather than run further than the round trip explains, and counts it',
      async run({browser, lobby}) {
        const {maker, friend} = await tamperedRound(browser, lobby, 'held');
        const before = await maker.online();
        const {pace: p, online: f} = await judgeHonest(maker, friend, helpers, 'records held back',
                                                       {keepsPictures: false});
        record('records held back 8 ticks', p, f);
        assert.ok(f.stalls > before.stalls, `no stall: ${JSON.stringify(f)}`);
        assert.ok(f.fairPlayStalls + f.deepRollbacks > 0, JSON.stringify(f));
        assert.ok(f.deepestRollback <= f.leadLimit + 1, JSON.stringify(f));
        await maker.close();
        await friend.close();
      },
    },
    {
      name: 'hostile page: the friend\'s packets keep coming with no new records: the maker ends the match ' +
            'as a lost connection',
      async run({browser, lobby}) {
        const {maker, friend} = await tamperedRound(browser, lobby, 'frozen');
        const since = Date.now();
        const p = await within(helpers.pace(maker, 2), ANSWER_SECONDS, 'the maker\'s pace');
        await assertResponsive(maker, 'frozen records');
        await helpers.saysWithin(maker, /stopped answering/, since, 2 * 3);
        await friend.waitUntil(() => document.body.dataset.state === 'online-ended',
                               'the hostile page is told');
        await maker.close();
        await friend.close();
      },
    },
    {
      name: 'hostile page: the friend says a false lead: the maker gives up no more ticks than ' +
            'its packets imply',
      async run({browser, lobby}) {
        const {maker, friend} = await tamperedRound(browser, lobby, 'lead');
        const before = await maker.online();
        const {pace: p, online: f} = await judgeHonest(maker, friend, helpers, 'false lead');
        record('a lead of -32 ticks', p, f);
        // Believed, it had the maker give up a tick every 16 frames and a
        // round trip, 30 in 8 s; a busy machine's own unevenness gives up a
        // few.
        assert.ok(f.leadsCorrected > before.leadsCorrected, JSON.stringify(f));
        assert.ok(f.ticksSkipped - before.ticksSkipped <= 20,
                  `${f.ticksSkipped - before.ticksSkipped} ticks given up in ${ATTACK_SECONDS} s`);
        await maker.close();
        await friend.close();
      },
    },
    {
      name: 'hostile page: the maker sends `start` in the middle of the round: the friend\'s round goes on ' +
            'with its checksums and keys',
      async run({browser, lobby}) {
        const {maker, friend} = await pair(browser, lobby, {init: [watchChannels, watchFrames]});
        await friend.waitTick(120);
        await watchGaps(friend);
        const startedAt = await friend.probe(() => window.zorvantsOnline.confirmedTick);
        const sent = await maker.probe(() => {
          const control = [...window.__hostileChannels].find((c) => c.label !== 'game');
          if (!control)
            return false;
          control.send(new TextEncoder().encode(JSON.stringify({t: 'start', n: 2})));
          return true;
        });
        assert.ok(sent, 'the maker\'s page has sent nothing on PeerJS\'s channel');
        const {online: f} = await judgeHonest(friend, maker, helpers, 'early start');
        const kept = await friend.probe((t) => ({
          early: window.zorvantsOnline.checksumAt(t),
          records: window.zorvantsOnline.records.length,
          tick: window.zorvantsOnline.confirmedTick,
          pending: window.Module.online.pending,
        }), startedAt);
        assert.ok(kept.early, 'the checksums of the round were cleared');
        assert.equal(kept.records, kept.tick + 1, 'the keys of the round were cleared');
        assert.equal(kept.pending, null, 'a round waits to be taken');
        assert.ok(f.confirmedTick > 120);
        await maker.close();
        await friend.close();
      },
    },
  ];
}
