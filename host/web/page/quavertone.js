'use strict';
// The page around the program: the canvas, keys, sound, songs opened from the disk, the
// start on the first key or click, the end with a "play again" link. The program's host
// (host/web/browser/web_host.cpp) calls the functions of Module.quavertone.
(function () {
  const kRate = 49716;  // the chip's own rate: the context plays at it, the browser resamples
  const kRingSamples = 1 << 16;
  const kLargestSong = 1 << 20;  // bytes; larger files are not songs and would only fill memory

  const canvas = document.getElementById('screen');
  const context2d = canvas.getContext('2d');
  const frame = document.createElement('canvas');  // the frame at its own size
  const frame2d = frame.getContext('2d');
  const sharp = document.createElement('canvas');  // the frame in whole multiples
  const sharp2d = sharp.getContext('2d');
  const startText = document.getElementById('start');
  const note = document.getElementById('note');
  let image = null;
  const keys = [];
  let runtimeReady, started = false, ended = false;
  const ready = new Promise((resolve) => { runtimeReady = resolve; });
  let audio = null;  // { context, node, samples, counters }
  let produced = 0;  // samples queued since the start
  let clockStartMs = 0;  // without sound: when sample 0 was due
  const shown = { firstFrameMs: null, startMs: null };

  const song = new URLSearchParams(location.search).get('song');

  // The canvas as large as the window allows at 4:3, in device pixels.
  function layout() {
    const ratio = window.devicePixelRatio || 1;
    const width = Math.floor(Math.min(innerWidth, innerHeight * 4 / 3));
    const height = Math.floor(width * 3 / 4);
    canvas.style.width = width + 'px';
    canvas.style.height = height + 'px';
    canvas.style.left = Math.floor((innerWidth - width) / 2) + 'px';
    canvas.style.top = Math.floor((innerHeight - height) / 2) + 'px';
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
    draw();
  }

  // Even strokes at any size: every frame pixel first becomes a block of whole device pixels
  // at least as large as wanted, and only that is scaled down (smoothly) to the canvas.
  function draw() {
    if (!image) return;
    const kx = Math.max(1, Math.ceil(canvas.width / frame.width));
    const ky = Math.max(1, Math.ceil(canvas.height / frame.height));
    if (sharp.width !== frame.width * kx || sharp.height !== frame.height * ky) {
      sharp.width = frame.width * kx;
      sharp.height = frame.height * ky;
    }
    sharp2d.imageSmoothingEnabled = false;
    sharp2d.drawImage(frame, 0, 0, sharp.width, sharp.height);
    context2d.imageSmoothingEnabled = true;
    context2d.drawImage(sharp, 0, 0, canvas.width, canvas.height);
  }

  function say(text) {
    note.textContent = text;
  }

  function addFiles(files) {
    for (const file of files) {
      if (file.size > kLargestSong) {
        say(file.name + ': too large for a song');
        continue;
      }
      file.arrayBuffer().then((bytes) => {
        const name = file.name.replace(/[\/\x00]/g, '_');
        const FS = Module.FS;
        FS.writeFile(FS.cwd() + '/' + name, new Uint8Array(bytes));
        say(name + ' is in the file list');
      }, () => say(file.name + ': cannot be read'));
    }
  }

  async function startSound() {
    if (!self.crossOriginIsolated) throw new Error('the page is not served cross-origin isolated');
    const context = new AudioContext({ sampleRate: kRate });
    const samples = new SharedArrayBuffer(kRingSamples * 4);
    const counters = new SharedArrayBuffer(8);
    await context.audioWorklet.addModule('audio_worklet.js');
    const node = new AudioWorkletNode(context, 'ring-player', {
      numberOfInputs: 0,
      outputChannelCount: [1],
      processorOptions: { samples, counters },
    });
    node.connect(context.destination);
    await context.resume();
    audio = { context, node, samples: new Float32Array(samples), counters: new Uint32Array(counters) };
  }

  async function start() {
    if (started) return;
    started = true;
    startText.hidden = true;
    shown.startMs = performance.now();
    try {
      await startSound();
    } catch (e) {
      say('no sound: ' + e.message);
    }
    await ready;
    clockStartMs = performance.now();
    Module.callMain(song ? [song] : []);
  }

  const host = {
    present(pointer, width, height) {
      if (!image || image.width !== width || image.height !== height) {
        frame.width = width;
        frame.height = height;
        image = frame2d.createImageData(width, height);
      }
      image.data.set(Module.HEAPU8.subarray(pointer, pointer + width * height * 4));
      frame2d.putImageData(image, 0, 0);
      draw();
      if (shown.firstFrameMs === null) shown.firstFrameMs = performance.now();
      shown.frameWidth = width;
    },
    setTitle(title) {
      document.title = title;
    },
    queueSamples(pointer, count) {
      if (audio) {
        const written = audio.counters[0];
        const mask = kRingSamples - 1;
        const from = Module.HEAP16.subarray(pointer >> 1, (pointer >> 1) + count);
        for (let i = 0; i < count; ++i) audio.samples[(written + i) & mask] = from[i] / 32768;
        Atomics.store(audio.counters, 0, (written + count) >>> 0);
      }
      produced += count;
    },
    queuedSamples() {
      if (audio) return (Atomics.load(audio.counters, 0) - Atomics.load(audio.counters, 1)) >>> 0;
      // Without sound the wall clock plays the samples; far behind, it starts afresh.
      const now = performance.now();
      let played = (now - clockStartMs) * kRate / 1000;
      if (played - produced > kRate / 2) {
        clockStartMs = now - produced * 1000 / kRate;
        played = produced;
      }
      return Math.max(0, produced - played);
    },
    takeKey(codePointer, codeSize, keyPointer, keySize) {
      const key = keys.shift();
      if (!key) return -1;
      Module.stringToUTF8(key.code, codePointer, codeSize);
      Module.stringToUTF8(key.key, keyPointer, keySize);
      return key.modifiers;
    },
    ended(status) {
      ended = true;
      document.getElementById('again').href = location.href;
      document.getElementById('end').hidden = false;
      if (audio) setTimeout(() => audio.context.close(), 500);
      shown.status = status;
    },
  };

  addEventListener('keydown', (e) => {
    if (ended || e.metaKey || (e.ctrlKey && e.shiftKey)) return;
    e.preventDefault();
    if (!started) {
      start();
      return;
    }
    if (e.repeat && keys.length > 8) return;
    const alt = e.altKey && !e.getModifierState('AltGraph');
    const modifiers = (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (alt ? 4 : 0) |
        (e.getModifierState('NumLock') ? 8 : 0);
    keys.push({ code: e.code, key: e.key, modifiers });
  });
  canvas.addEventListener('pointerdown', () => start());
  startText.addEventListener('pointerdown', () => start());
  document.getElementById('open').addEventListener('change', (e) => addFiles(e.target.files));
  addEventListener('dragover', (e) => e.preventDefault());
  addEventListener('drop', (e) => {
    e.preventDefault();
    addFiles(e.dataTransfer.files);
  });
  addEventListener('resize', layout);
  layout();

  window.Module = {
    noInitialRun: true,
    quavertone: host,
    onRuntimeInitialized: runtimeReady,
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
  };

  // For tests and the curious: timings, and the samples the worklet plays.
  window.quavertone = {
    shown,
    captureAudio(samples) {
      return new Promise((resolve, reject) => {
        if (!audio) return reject(new Error('no sound'));
        audio.node.port.onmessage = (e) => resolve(e.data);
        audio.node.port.postMessage({ capture: samples });
      });
    },
  };
})();
