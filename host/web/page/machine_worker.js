'use strict';
// The machine's worker: runs the program, which blocks here in its waits (Atomics.wait), so
// the page's main thread is never held up. The program's host (host/web/browser/web_host.cpp)
// calls the functions of Module.quavertone. The page sends one message, the start.
importScripts('shared_layout.js');

const kSongFolder = '/songs/';
const textDecoder = new TextDecoder();
let shared = null;  // the views of the page's shared buffers
let produced = 0;  // samples queued since the start
let clockStartMs = 0;  // without sound: when sample 0 was due

function post(message) {
  self.postMessage(message);
}

// A name that stays one file in the song folder.
function songFileName(name) {
  const safe = name.replace(/[\/\x00]/g, '_');
  return safe === '.' || safe === '..' || safe === '' ? '_' + safe : safe;
}

function writeSong(name, bytes) {
  const file = songFileName(name);
  try {
    Module.FS.writeFile(kSongFolder + file, bytes);
    post({ song: file });
  } catch (e) {
    post({ note: file + ': cannot be written (' + e + ')' });
  }
}

function views(buffers) {
  return {
    control: new Int32Array(buffers.control),
    frameHeader: new Int32Array(buffers.frame, 0, Shared.kFrameHeaderBytes / 4),
    framePixels: new Uint8Array(buffers.frame, Shared.kFrameHeaderBytes),
    keyCounters: new Int32Array(buffers.keyCounters),
    keys: new Uint8Array(buffers.keys),
    mailboxHeader: new Int32Array(buffers.mailbox, 0, Shared.kMailboxHeaderBytes / 4),
    mailbox: new Uint8Array(buffers.mailbox, Shared.kMailboxHeaderBytes),
    samples: new Float32Array(buffers.samples),
    ringCounters: new Uint32Array(buffers.ringCounters),
    sound: buffers.sound,
  };
}

const host = {
  present(pointer, width, height, rects, count) {
    const header = shared.frameHeader;
    const sequence = header[Shared.kFrameSequence];
    // Odd while writing: the drawer skips a frame it sees half written.
    Atomics.store(header, Shared.kFrameSequence, sequence + 1);
    header[Shared.kFrameWidth] = width;
    header[Shared.kFrameHeight] = height;
    const at = Shared.changesAt(sequence + 2);
    header[at] = count;
    const from = Module.HEAPU8;
    for (let i = 0; i < count; ++i) {
      const rect = Module.HEAP32.subarray((rects >> 2) + 4 * i, (rects >> 2) + 4 * i + 4);
      header.set(rect, at + 1 + 4 * i);
      // Whole rows: one copy each band.
      const first = rect[1] * width * 4, end = rect[3] * width * 4;
      shared.framePixels.set(from.subarray(pointer + first, pointer + end), first);
    }
    Atomics.store(header, Shared.kFrameSequence, sequence + 2);
    Atomics.notify(header, Shared.kFrameSequence);
  },
  setTitle(title) {
    post({ title });
  },
  ended(status) {
    post({ ended: status, lastFrame: Atomics.load(shared.frameHeader, Shared.kFrameSequence) });
  },
  queueSamples(pointer, count) {
    if (shared.sound) {
      const counters = shared.ringCounters;
      const written = counters[0];
      const mask = Shared.kRingSamples - 1;
      const from = Module.HEAP16.subarray(pointer >> 1, (pointer >> 1) + count);
      for (let i = 0; i < count; ++i) shared.samples[(written + i) & mask] = from[i] / 32768;
      Atomics.store(counters, 0, (written + count) >>> 0);
    }
    produced += count;
  },
  queuedSamples() {
    const counters = shared.ringCounters;
    if (shared.sound) return (Atomics.load(counters, 0) - Atomics.load(counters, 1)) >>> 0;
    // Without sound the wall clock plays the samples; far behind, it starts afresh.
    const now = performance.now();
    let played = (now - clockStartMs) * Shared.kRate / 1000;
    if (played - produced > Shared.kRate / 2) {
      clockStartMs = now - produced * 1000 / Shared.kRate;
      played = produced;
    }
    return Math.max(0, produced - played);
  },
  wait(milliseconds) {
    const control = shared.control;
    Atomics.wait(control, Shared.kWake, Atomics.load(control, Shared.kWake), milliseconds);
  },
  holdWhilePaused() {
    const control = shared.control;
    if (Atomics.load(control, Shared.kPaused) === 0) return 0;
    const from = performance.now();
    post({ paused: true });
    while (Atomics.load(control, Shared.kPaused) !== 0) Atomics.wait(control, Shared.kPaused, 1);
    const held = performance.now() - from;
    clockStartMs += held;
    post({ paused: false });
    return held;
  },
  takeSongs() {
    const header = shared.mailboxHeader;
    if (Atomics.load(header, 0) !== 1) return 0;
    const nameLength = header[1], length = header[2];
    const name = textDecoder.decode(shared.mailbox.slice(0, nameLength));
    writeSong(name, shared.mailbox.slice(Shared.kLargestName, Shared.kLargestName + length));
    Atomics.store(header, 0, 0);
    post({ mailboxFree: true });
    return 1;
  },
  takeKey(codePointer, codeSize, keyPointer, keySize) {
    const counters = shared.keyCounters;
    const read = Atomics.load(counters, 1);
    if (read === Atomics.load(counters, 0)) return -1;
    const slot = shared.keys.subarray((read % Shared.kKeySlots) * Shared.kKeySlotBytes);
    const codeLength = slot[1], keyLength = slot[2 + codeLength];
    const code = textDecoder.decode(slot.slice(2, 2 + codeLength));
    const key = textDecoder.decode(slot.slice(3 + codeLength, 3 + codeLength + keyLength));
    const modifiers = slot[0];
    Atomics.store(counters, 1, read + 1);
    Module.stringToUTF8(code, codePointer, codeSize);
    Module.stringToUTF8(key, keyPointer, keySize);
    return modifiers;
  },
};

self.Module = {
  noInitialRun: true,
  quavertone: host,
  print: (text) => post({ print: text }),
  printErr: (text) => post({ printErr: text }),
  onRuntimeInitialized: () => post({ loaded: true }),
};

self.onmessage = (e) => {
  const start = e.data;
  shared = views(start.buffers);
  for (const song of start.songs) writeSong(song.name, new Uint8Array(song.bytes));
  clockStartMs = performance.now();
  try {
    Module.callMain(start.arguments);
  } catch (error) {
    post({ printErr: 'quavertone: ' + error });
    post({ ended: 1 });
  }
};

importScripts('quavertone_wasm.js');
