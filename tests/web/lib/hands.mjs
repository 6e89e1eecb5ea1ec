// hands.mjs - other hands than a keyboard for the browser checks: touches
// through the DevTools protocol (several fingers at once), and a scripted
// standard pad the page cannot tell from the Gamepad API's own (installed
// before the page's scripts; a press is a new button object and timestamp,
// plugging in and out fire the browser's events).

// Devices as the checks emulate them: a phone and a tablet, both ways up.
export const TOUCH_SIZES = [
  {width: 390, height: 844}, {width: 844, height: 390},
  {width: 820, height: 1180}, {width: 1180, height: 820},
];

export function touchDevice({width, height}) {
  return {viewport: {width, height, isMobile: true, hasTouch: true, deviceScaleFactor: 1},
          userAgent: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like ' +
                     'Gecko) Chrome/124.0 Mobile Safari/537.36'};
}

// Standard mapping's buttons (the browser's numbering).
export const PAD = {a: 0, b: 1, x: 2, y: 3, rb: 5, back: 8, start: 9, up: 12, down: 13, left: 14,
                    right: 15};

// Runs in the page before its scripts: four pad slots, all empty, and
// window.__pads to work them.
export function installPads() {
  const slots = [null, null, null, null];
  const make = (index, pressed, axes) => ({
    id: 'Scripted pad (STANDARD GAMEPAD)', index, connected: true, mapping: 'standard',
    timestamp: performance.now(), axes: axes.slice(),
    buttons: Array.from({length: 17}, (_, b) => ({pressed: pressed.includes(b),
                                                  touched: pressed.includes(b),
                                                  value: pressed.includes(b) ? 1 : 0})),
    vibrationActuator: null,
  });
  const fire = (type, pad) => {
    const e = new Event(type);
    Object.defineProperty(e, 'gamepad', {value: pad});
    window.dispatchEvent(e);
  };
  Object.defineProperty(navigator, 'getGamepads', {value: () => slots.slice(), configurable: true});
  window.__pads = {
    plug(index, pressed = [], axes = [0, 0, 0, 0]) {
      slots[index] = make(index, pressed, axes);
      fire('gamepadconnected', slots[index]);
    },
    unplug(index) {
      const pad = slots[index];
      slots[index] = null;
      fire('gamepaddisconnected', {...pad, connected: false});
    },
    set(index, pressed = [], axes = [0, 0, 0, 0]) {
      slots[index] = make(index, pressed, axes);
    },
  };
}

// The pad's buttons `pressed` (standard numbers) from now on.
export function setPad(game, index, pressed, axes) {
  return game.probe((i, p, a) => window.__pads.set(i, p, a), index, pressed, axes);
}

// Pressed for as long as it takes the page to look at its pads once, then
// let go: shorter than a tick.
export async function padTap(game, index, button) {
  const polls = await game.probe(() => window.zorvantsHands.polls);
  await setPad(game, index, [button]);
  await game.page.waitForFunction((n) => window.zorvantsHands.polls > n, {polling: 1}, polls);
  await setPad(game, index, []);
}

// Fingers on the screen: each finger an id, kept down until lifted.
export class Touches {
  constructor(page) {
    this.page = page;
    this.down = new Map(); // id -> {x, y}
    this.nextId = 1;
    this.session = null;
  }

  async send(type) {
    this.session ??= await this.page.createCDPSession();
    const touchPoints = [...this.down].map(([id, p]) => ({x: p.x, y: p.y, id}));
    await this.session.send('Input.dispatchTouchEvent', {type, touchPoints});
  }

  // The centre of a touch control, in the page's CSS pixels.
  async centre(control) {
    return this.page.evaluate((name) => {
      const e = document.querySelector(`#touch [data-control="${name}"]`);
      const r = e.getBoundingClientRect();
      return {x: r.left + r.width / 2, y: r.top + r.height / 2};
    }, control);
  }

  // A finger put down on `control` (or at {x, y}): its id.
  async press(at) {
    const point = typeof at === 'string' ? await this.centre(at) : at;
    const id = this.nextId++;
    this.down.set(id, point);
    await this.send('touchStart');
    return id;
  }

  async move(id, at) {
    this.down.set(id, typeof at === 'string' ? await this.centre(at) : at);
    await this.send('touchMove');
  }

  async lift(id) {
    const point = this.down.get(id);
    this.down.delete(id);
    // A finger lifted is sent as the fingers that stay down; the last one's
    // end carries no point.
    if (this.down.size === 0) {
      await this.session.send('Input.dispatchTouchEvent', {type: 'touchEnd', touchPoints: []});
      return point;
    }
    await this.send('touchEnd');
    return point;
  }

  // Down and up at once.
  async tap(at) {
    await this.lift(await this.press(at));
  }

  async liftAll() {
    for (const id of [...this.down.keys()])
      await this.lift(id);
  }
}
