// online-ticks.js - a Web Worker's timer, 60 a second, for an online round:
// a hidden tab gets no display frames and its own timers slow to one a
// second, but a worker's timer keeps its pace, so the round keeps ticking
// and answering the other page.
'use strict';
let timer = null;
self.onmessage = (event) => {
  clearInterval(timer);
  timer = event.data === 'start' ? setInterval(() => self.postMessage(0), 1000 / 60) : null;
};
