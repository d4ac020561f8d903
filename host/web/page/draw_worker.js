'use strict';
// The drawing worker: owns the page's canvas (an OffscreenCanvas) and draws the machine's
// frame from the shared frame buffer, once per display frame, only when it changed, and only
// the parts that changed. Nothing while the page is hidden.
//
// Even strokes at any size, in one scaling step: the canvas holds the frame in whole
// multiples (each frame pixel a block of kx by ky canvas pixels, the smallest at least as
// large as the space on the page), and the page shows it scaled down smoothly to its place.
// So every stroke is as wide as every other of its width, with edges that blend over at most
// one device pixel; and a changed cell costs its own pixels only.
importScripts('shared_layout.js');

let canvas = null, context = null;
let header = null, pixels = null, report = null;
let visible = true;
let wantWidth = 1, wantHeight = 1;  // device pixels of the canvas's place on the page
let kx = 1, ky = 1;
let drawnSequence = -1;  // the frame on the canvas; -1 when it must be drawn whole
let scheduled = false, waiting = false;
let drawn = 0;
let scaled = new ArrayBuffer(0);  // the rectangles' pixels in canvas size, reused

function schedule() {
  if (scheduled || !visible || !canvas) return;
  scheduled = true;
  requestAnimationFrame(displayFrame);
}

// The rectangles that changed from the frame drawn to the frame `sequence`, or null when
// the canvas must be drawn whole (it was not drawn yet, or more frames came than are kept).
function changesSince(sequence) {
  if (drawnSequence < 0 || (sequence - drawnSequence) / 2 > Shared.kFrameHistory) return null;
  const rects = [];
  for (let s = drawnSequence + 2; s <= sequence; s += 2) {
    const at = Shared.changesAt(s);
    for (let i = 0; i < header[at]; ++i) rects.push(header.subarray(at + 1 + 4 * i, at + 5 + 4 * i));
  }
  return rects;
}

// Copies a rectangle of the frame into the canvas, each pixel as a block of kx by ky.
function drawRect(width, x0, y0, x1, y1) {
  const w = x1 - x0, h = y1 - y0;
  const bytes = w * kx * h * ky * 4;
  if (scaled.byteLength < bytes) scaled = new ArrayBuffer(bytes);
  const out = new Uint32Array(scaled, 0, bytes / 4);
  const source = new Uint32Array(pixels.buffer, pixels.byteOffset);
  const line = w * kx;
  let o = 0;
  for (let y = y0; y < y1; ++y) {
    const rowStart = o;
    for (let x = x0, i = y * width + x0; x < x1; ++x, ++i) {
      const v = source[i];
      for (let j = 0; j < kx; ++j) out[o++] = v;
    }
    for (let j = 1; j < ky; ++j, o += line) out.copyWithin(o, rowStart, rowStart + line);
  }
  const image = new ImageData(new Uint8ClampedArray(scaled, 0, bytes), line, h * ky);
  context.putImageData(image, x0 * kx, y0 * ky);
}

// Sleeps until the machine hands over another frame (where the browser can wait so; else it
// looks again at the next display frame).
function awaitFrame(sequence) {
  if (typeof Atomics.waitAsync !== 'function') return schedule();
  if (waiting) return;
  const wait = Atomics.waitAsync(header, Shared.kFrameSequence, sequence);
  if (!wait.async) return schedule();
  waiting = true;
  wait.value.then(() => {
    waiting = false;
    schedule();
  });
}

function displayFrame() {
  scheduled = false;
  if (!visible) return;
  const sequence = Atomics.load(header, Shared.kFrameSequence);
  // Nothing new (or nothing yet): sleep until the machine hands a frame over.
  if (sequence === drawnSequence || sequence === 0) return awaitFrame(sequence);
  if (sequence % 2 === 0) {
    const width = header[Shared.kFrameWidth], height = header[Shared.kFrameHeight];
    const nx = Math.max(1, Math.ceil(wantWidth / width));
    const ny = Math.max(1, Math.ceil(wantHeight / height));
    if (canvas.width !== width * nx || canvas.height !== height * ny) {
      canvas.width = width * nx;
      canvas.height = height * ny;
      drawnSequence = -1;
    }
    kx = nx;
    ky = ny;
    const rects = changesSince(sequence) || [[0, 0, width, height]];
    for (const r of rects) drawRect(width, r[0], r[1], r[2], r[3]);
    // A frame the machine rewrote meanwhile is drawn again at the next display frame, from
    // the same starting point, so nothing it changed is missed.
    if (Atomics.load(header, Shared.kFrameSequence) === sequence) {
      drawnSequence = sequence;
      // Shared, not posted: the page's main thread need not wake for each frame.
      report[Shared.kDrawnCount] = ++drawn;
      report[Shared.kDrawnSequence] = sequence;
      report[Shared.kDrawnWidth] = width;
      report[Shared.kDrawnAt] = performance.timeOrigin + performance.now();
      if (drawn === 1) self.postMessage({ first: true });
      return awaitFrame(sequence);
    }
  }
  schedule();
}

self.onmessage = (e) => {
  const m = e.data;
  if (m.canvas) {
    canvas = m.canvas;
    context = canvas.getContext('2d', { alpha: false });
    header = new Int32Array(m.frame, 0, Shared.kFrameHeaderBytes / 4);
    pixels = new Uint8Array(m.frame, Shared.kFrameHeaderBytes);
    report = new Float64Array(m.drawn);
  }
  if (m.width) {
    wantWidth = m.width;
    wantHeight = m.height;
    drawnSequence = -1;
  }
  if (m.visible !== undefined) visible = m.visible;
  schedule();
};
