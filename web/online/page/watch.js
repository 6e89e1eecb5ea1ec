// watch.js - friends watching a match live. The maker's page offers a watch
// link (PAGE#watch=ID) beside the match's link; up to MAX_WATCHERS pages
// that open it connect to the maker's page (PeerJS, through the lobby as a
// friend's page does) and get the round's settled records, from its first
// tick, a few times a second, with the players' checksums and, at its end,
// their trace. A watcher's page plays them with the game's replay player
// (replay.js) a short fixed delay behind, and faster than real time until
// it has caught up. A watcher never sends the maker anything: whatever it
// says closes its connection, and its leaving changes nothing for the
// players. Every message a watcher gets is checked field by field before
// the game sees it, and the game checks the records again.
(() => {
  'use strict';

  const WATCH_PROTOCOL = 1;
  const MAX_WATCHERS = 8;
  // The maker's page sends what was settled since its last message this
  // often, and at most this many ticks of records in one message (a
  // watcher who came mid-round catches up in a few of them).
  const SEND_MS = 250;
  const MOST_TICKS_A_MESSAGE = 600;
  const CHECKSUM_EVERY = 60;
  const MAX_TICKS = 63 * 60;
  // A watcher's limits on what it takes: messages a second, runs and
  // checksums a message.
  const MOST_MESSAGES_A_SECOND = 50;
  const MOST_RUNS_A_MESSAGE = MOST_TICKS_A_MESSAGE;
  const MOST_SUMS_A_MESSAGE = 64;
  const CONNECT_GIVE_UP_MS = 15000;
  const HEX = /^[0-9a-f]{16}$/;
  const ID_PATTERN = /^[0-9a-f]{32}$/;

  const byId = (id) => document.getElementById(id);
  const ui = {invite: byId('watch-invite'), link: byId('watch-link'), count: byId('watch-count')};
  if (!ui.invite)
    return;

  function showCount(n) {
    ui.count.textContent = n === 1 ? '1 friend watches' : `${n} friends watch`;
    ui.count.hidden = n === 0;
  }

  // --- The maker's page: the round's records, sent on -----------------------

  const round = {records: [], sums: [], trace: '', last: null, over: false};
  const watchers = new Set();
  const sent = {bytes: 0, messages: 0};
  let timer = 0;

  function sendTo(w, message) {
    try {
      if (!w.conn.open)
        return;
      w.conn.send(message);
      const bytes = JSON.stringify(message).length;
      w.bytes += bytes;
      sent.bytes += bytes;
      sent.messages++;
    } catch {
      drop(w);
    }
  }

  // Records of ticks [from, to) as runs of unchanged ticks: [count, first, second].
  function runsOf(from, to) {
    const runs = [];
    for (let t = from; t < to; t++) {
      const [a, b] = round.records[t];
      const run = runs[runs.length - 1];
      if (run && run[1] === a && run[2] === b)
        run[0]++;
      else
        runs.push([1, a, b]);
    }
    return runs;
  }

  function flush(w) {
    if (!w.open || w.ended)
      return;
    const to = Math.min(round.records.length, w.sent + MOST_TICKS_A_MESSAGE);
    if (to > w.sent) {
      sendTo(w, {t: 'ticks', from: w.sent, runs: runsOf(w.sent, to)});
      w.sent = to;
    }
    const sums = round.sums.filter(([tick]) => tick >= w.sums && tick < w.sent);
    if (sums.length) {
      sendTo(w, {t: 'sums', list: sums});
      w.sums = sums[sums.length - 1][0] + 1;
    }
    if (round.over && w.sent === round.records.length) {
      sendTo(w, {t: 'end', ticks: w.sent, trace: round.trace});
      w.ended = true;
      setTimeout(() => w.conn.close(), 1000);
    }
  }

  function flushAll() {
    for (const w of watchers)
      flush(w);
    if (!watchers.size) {
      clearInterval(timer);
      timer = 0;
    }
  }

  function tellCount() {
    const n = [...watchers].filter((w) => w.open).length;
    showCount(n);
    window.zorvantsOnline?.tellOther({t: 'watchers', n});
  }

  function drop(w) {
    if (!watchers.delete(w))
      return;
    try {
      w.conn.close();
    } catch {
      // Gone already.
    }
    tellCount();
  }

  window.zorvantsWatchers = {
    offered(id) {
      const url = new URL(location.href);
      url.search = '';
      url.hash = `watch=${id}`;
      ui.link.value = url.href;
      ui.invite.hidden = false;
      showCount(0);
    },
    // A page in the lobby asking for the maker: a watcher's is taken here.
    connection(conn) {
      if (conn.metadata?.watch === undefined)
        return false;
      if (conn.metadata.watch !== WATCH_PROTOCOL || watchers.size >= MAX_WATCHERS) {
        conn.on('open', () => {
          conn.send({t: 'refused', why: watchers.size >= MAX_WATCHERS ? 'full' : 'version'});
          setTimeout(() => conn.close(), 500);
        });
        return true;
      }
      const w = {conn, open: false, sent: 0, sums: 0, ended: false, bytes: 0, since: 0};
      watchers.add(w);
      conn.on('open', () => {
        w.open = true;
        w.since = performance.now();
        sendTo(w, {t: 'watch', v: WATCH_PROTOCOL});
        flush(w);
        tellCount();
      });
      // A watcher has nothing to say.
      conn.on('data', () => drop(w));
      conn.on('close', () => drop(w));
      conn.on('error', () => drop(w));
      // A watcher's page that closed says nothing: its connection stops.
      conn.on('iceStateChanged', (state) => {
        if (state === 'disconnected' || state === 'failed' || state === 'closed')
          drop(w);
      });
      if (!timer)
        timer = setInterval(flushAll, SEND_MS);
      return true;
    },
    confirmed(tick, checksum, trace, first, second) {
      if (tick === 0)
        Object.assign(round, {records: [], sums: [], trace: '', last: null, over: false});
      round.records.push([first, second]);
      if (tick % CHECKSUM_EVERY === CHECKSUM_EVERY - 1)
        round.sums.push([tick, checksum]);
      round.last = [tick, checksum];
      round.trace = trace;
    },
    roundEnded(reason) {
      if (reason === 'desync' || !round.records.length)
        return;
      if (round.last && round.sums[round.sums.length - 1]?.[0] !== round.last[0])
        round.sums.push(round.last);
      round.over = true;
      flushAll();
    },
    matchEnded() {
      flushAll();
      for (const w of [...watchers])
        if (!w.ended)
          drop(w);
      ui.invite.hidden = true;
    },
    // The other player's page says how many watch it.
    control(data) {
      if (data.t === 'watchers' && Number.isInteger(data.n) && data.n >= 0 && data.n <= MAX_WATCHERS) {
        ui.invite.hidden = false;
        ui.link.hidden = true;
        showCount(data.n);
      }
    },
  };

  // For tests and developers.
  window.zorvantsWatch = {
    get count() { return [...watchers].filter((w) => w.open).length; },
    get sentBytes() { return sent.bytes; },
    get sentMessages() { return sent.messages; },
    // Each watcher's bytes a second since it came.
    get rates() {
      const now = performance.now();
      return [...watchers].map((w) => w.bytes / Math.max(0.001, (now - w.since) / 1000));
    },
  };

  // --- A watcher's page ---------------------------------------------------------

  async function watchMatch(id) {
    const player = window.zorvantsReplay?.watch;
    if (!player || !window.zorvantsOnline?.connectWatcher)
      return;
    document.body.dataset.state = 'watch-waiting';
    await player.whenReady();
    player.say('Connecting to the match…');
    let link;
    try {
      link = await window.zorvantsOnline.connectWatcher(id, {watch: WATCH_PROTOCOL});
    } catch (error) {
      console.error(`watch: no connection to the match: ${error?.type ?? error}`);
      player.refuse('The match cannot be reached: it is over, or the link is wrong.');
      return;
    }
    const {peer, conn} = link;
    const watch = {next: 0, began: false, over: false, window: 0, messages: 0};
    const end = (text) => {
      if (!watch.over) {
        watch.over = true;
        player.refuse(text);
      }
      conn.close();
      setTimeout(() => peer.destroy(), 200);
    };
    const giveUp = setTimeout(() => {
      if (!watch.began)
        end('The match cannot be reached: it is over, or the link is wrong.');
    }, CONNECT_GIVE_UP_MS);
    peer.on('error', (error) => {
      console.error(`watch: ${error?.type ?? error}`);
      if (!watch.began)
        end('The match cannot be reached: it is over, or the link is wrong.');
    });
    conn.on('close', () => {
      if (!watch.over)
        end('The match\'s maker left: the watch is over.');
    });
    conn.on('data', (data) => {
      const now = performance.now();
      if (now - watch.window > 1000) {
        watch.window = now;
        watch.messages = 0;
      }
      if (++watch.messages > MOST_MESSAGES_A_SECOND) {
        end('The match\'s page sent too much: the watch is over.');
        return;
      }
      if (watch.over || !data || typeof data !== 'object' || typeof data.t !== 'string')
        return;
      if (!take(watch, data, player))
        end('The match\'s page sent something wrong: the watch is over.');
      if (data.t === 'refused')
        end('That match already has as many watchers as it takes.');
      if (watch.over)
        conn.close();
    });
    window.addEventListener('pagehide', () => conn.close());
    conn.on('open', () => {
      clearTimeout(giveUp);
      player.say('Waiting for the round…');
    });
  }

  // One message to a watcher: false for one out of shape.
  function take(watch, data, player) {
    switch (data.t) {
    case 'watch':
      if (data.v !== WATCH_PROTOCOL || watch.began)
        return false;
      watch.began = true;
      player.begin();
      return true;
    case 'ticks': {
      if (!watch.began || data.from !== watch.next || !Array.isArray(data.runs) ||
          data.runs.length < 1 || data.runs.length > MOST_RUNS_A_MESSAGE)
        return false;
      let ticks = 0;
      for (const run of data.runs) {
        if (!Array.isArray(run) || run.length !== 3 || !run.every(Number.isInteger) || run[0] < 1)
          return false;
        ticks += run[0];
      }
      if (ticks > MOST_TICKS_A_MESSAGE || watch.next + ticks > MAX_TICKS)
        return false;
      for (const [count, first, second] of data.runs) {
        if (!player.records(count, first, second))
          return false;
        watch.next += count;
      }
      return true;
    }
    case 'sums':
      if (!Array.isArray(data.list) || data.list.length > MOST_SUMS_A_MESSAGE)
        return false;
      return data.list.every((sum) => Array.isArray(sum) && sum.length === 2 &&
        Number.isInteger(sum[0]) && typeof sum[1] === 'string' && HEX.test(sum[1]) &&
        player.checksum(sum[0], sum[1]));
    case 'end':
      if (data.ticks !== watch.next || typeof data.trace !== 'string' || !HEX.test(data.trace))
        return false;
      player.over(data.trace);
      watch.over = true;
      return true;
    case 'refused':
      return true;
    default:
      return true;
    }
  }

  const asked = /^#watch=(.*)$/.exec(location.hash);
  if (asked) {
    if (ID_PATTERN.test(asked[1]))
      watchMatch(asked[1]);
    else
      window.zorvantsReplay?.watch.refuse('This link is not a match\'s watch link.');
  }
})();
