'use strict';
// The page around the program, on the main thread: it only forwards input and never waits.
// The program runs in the machine's worker (machine_worker.js), the canvas is drawn by the
// drawing worker (draw_worker.js), the sound plays in the audio worklet (audio_worklet.js);
// they share the buffers of shared_layout.js. Here: the layout, keys, the control bar, songs
// opened or dropped, the start (at once where the browser allows sound, else on the first
// key or tap) and the end with a "play again" link.
(function () {
  const view = document.getElementById('view');
  const canvas = document.getElementById('screen');
  const bar = document.getElementById('bar');
  const startText = document.getElementById('start');
  const note = document.getElementById('note');
  const pauseButton = document.getElementById('pause');
  const volume = document.getElementById('volume');
  const fileInput = document.getElementById('files');
  const shown = { startMs: null, firstFrameMs: null };
  const song = new URLSearchParams(location.search).get('song');

  function say(text) {
    note.textContent = text;
  }

  function refuse(text) {
    say(text);
    for (const control of bar.querySelectorAll('button, label')) control.hidden = true;
    window.quavertone = { shown };
  }
  if (!self.crossOriginIsolated) {
    refuse('This page must be served cross-origin isolated: its threads share memory. Serve the ' +
        'page folder with host/web/serve.py (or tools/setup.sh web), or with any server that ' +
        'sends "Cross-Origin-Opener-Policy: same-origin" and ' +
        '"Cross-Origin-Embedder-Policy: require-corp".');
    return;
  }
  if (!canvas.transferControlToOffscreen) {
    refuse('This browser cannot draw from a worker (it has no OffscreenCanvas): the page ' +
           'needs a newer one.');
    return;
  }

  const buffers = Shared.create();
  const control = new Int32Array(buffers.control);
  const keyCounters = new Int32Array(buffers.keyCounters);
  const keySlots = new Uint8Array(buffers.keys);
  const mailboxHeader = new Int32Array(buffers.mailbox, 0, Shared.kMailboxHeaderBytes / 4);
  const mailbox = new Uint8Array(buffers.mailbox, Shared.kMailboxHeaderBytes);
  const encoder = new TextEncoder();
  let started = false, ended = false, loaded = false, startWanted = false;
  const songs = [];  // read from the disk, not yet handed to the machine
  let audio = null;  // { context, node, gain }

  // ---- Drawing --------------------------------------------------------------------------
  const drawWorker = new Worker('draw_worker.js');
  const offscreen = canvas.transferControlToOffscreen();
  drawWorker.postMessage({ canvas: offscreen, frame: buffers.frame, drawn: buffers.drawn },
                         [offscreen]);
  drawWorker.onmessage = () => {
    shown.firstFrameMs = performance.now();
  };
  const drawn = new Float64Array(buffers.drawn);
  for (const [name, index] of [['drawn', Shared.kDrawnCount],
                               ['drawnSequence', Shared.kDrawnSequence],
                               ['frameWidth', Shared.kDrawnWidth], ['drawnAt', Shared.kDrawnAt]]) {
    Object.defineProperty(shown, name, { get: () => drawn[index], enumerable: true });
  }
  let deviceSize = '';

  // The canvas as large as the space above the bar allows at 4:3, in device pixels.
  function layout() {
    const ratio = window.devicePixelRatio || 1;
    const room = Math.max(1, innerHeight - bar.offsetHeight);
    view.style.height = room + 'px';
    const width = Math.max(1, Math.floor(Math.min(innerWidth, room * 4 / 3)));
    const height = Math.max(1, Math.floor(width * 3 / 4));
    canvas.style.width = width + 'px';
    canvas.style.height = height + 'px';
    canvas.style.left = Math.floor((innerWidth - width) / 2) + 'px';
    canvas.style.top = Math.floor((room - height) / 2) + 'px';
    const size = Math.round(width * ratio) + 'x' + Math.round(height * ratio);
    if (size !== deviceSize) {
      deviceSize = size;
      shown.deviceSize = size;
      drawWorker.postMessage({ width: Math.round(width * ratio), height: Math.round(height * ratio) });
    }
  }
  addEventListener('resize', layout);
  new ResizeObserver(layout).observe(bar);
  // A zoom or a move to another screen changes the pixel ratio, not always the window size.
  function watchRatio() {
    matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`).addEventListener('change', () => {
      layout();
      watchRatio();
    }, { once: true });
  }
  watchRatio();
  document.addEventListener('visibilitychange', () => {
    drawWorker.postMessage({ visible: document.visibilityState === 'visible' });
  });
  layout();

  // ---- The machine ----------------------------------------------------------------------
  const machine = new Worker('machine_worker.js');
  for (const worker of [machine, drawWorker]) {
    worker.onerror = (e) => {
      shown.error = e.message;
      say('the page failed: ' + e.message);
    };
  }
  machine.onmessage = (e) => {
    const m = e.data;
    if (m.loaded) {
      loaded = shown.loaded = true;
      if (startWanted) run();
    }
    if (m.title !== undefined) {
      document.title = m.title;
      canvas.setAttribute('aria-label', 'Player screen: ' + m.title);
    }
    if (m.song) say(m.song + ' is in the songs folder and the song list');
    if (m.note) say(m.note);
    if (m.mailboxFree) deliverSong();
    if (m.paused !== undefined) shown.paused = m.paused;
    if (m.print !== undefined) console.log(m.print);
    if (m.printErr !== undefined) console.warn(m.printErr);
    if (m.ended !== undefined) end(m.ended, m.lastFrame);
  };

  function run() {
    shown.runMs = performance.now();
    buffers.sound = audio !== null;
    machine.postMessage({ buffers, songs: songs.splice(0), arguments: song ? [song] : [] });
  }

  function end(status, lastFrame) {
    ended = true;
    shown.status = status;
    shown.lastFrame = lastFrame;
    shown.endedMs = performance.now();
    document.getElementById('again').href = location.href;
    document.getElementById('end').hidden = false;
    if (audio) setTimeout(() => audio.context.close(), 500);
  }

  // ---- Sound and the start ----------------------------------------------------------------
  async function prepareSound() {
    const context = new AudioContext({ sampleRate: Shared.kRate });
    await context.audioWorklet.addModule('audio_worklet.js');
    const node = new AudioWorkletNode(context, 'ring-player', {
      numberOfInputs: 0,
      outputChannelCount: [1],
      processorOptions: { samples: buffers.samples, counters: buffers.ringCounters,
                          control: buffers.control },
    });
    const gain = new GainNode(context);
    node.connect(gain).connect(context.destination);
    audio = { context, node, gain };
    setVolume();
  }

  function start() {
    if (started) return;
    started = true;
    startText.hidden = true;
    shown.startMs = performance.now();
    if (loaded) run();
    else startWanted = true;
  }

  // Called in a key or pointer event: the browser lets a gesture start the sound.
  function gesture() {
    if (started) return;
    if (audio) audio.context.resume();
    start();
  }

  const soundReady = prepareSound().catch((e) => {
    audio = null;
    say('no sound: ' + e.message);
  });
  soundReady.then(() => {
    if (audio && audio.context.state === 'running') start();
    else if (!started) startText.hidden = false;
  });
  addEventListener('pointerdown', gesture, true);
  // Touch screens let a page start its sound only when the finger lifts.
  for (const kind of ['pointerup', 'touchend', 'keydown']) {
    addEventListener(kind, () => {
      if (audio && started && audio.context.state === 'suspended') audio.context.resume();
    }, true);
  }

  // ---- Keys -----------------------------------------------------------------------------
  // Keys that keep their browser meaning: find, reload, address bar, caret browsing, menu,
  // full screen, developer tools, and Tab, which moves between the page's controls.
  const kBrowserKeys = new Set(['F3', 'F5', 'F6', 'F7', 'F10', 'F11', 'F12', 'Tab']);
  // Keys without a character that the PC keyboard has.
  const kNamedKeys = new Set(['Escape', 'Enter', 'NumpadEnter', 'Backspace', 'F1', 'F2', 'F4',
    'F8', 'F9', 'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'Home', 'End', 'PageUp',
    'PageDown', 'Insert', 'Delete']);

  function programKey(e) {
    if (e.ctrlKey || e.metaKey || (e.altKey && !e.getModifierState('AltGraph'))) return false;
    if (kBrowserKeys.has(e.code)) return false;
    if (kNamedKeys.has(e.code) || e.code.startsWith('Numpad')) return true;
    return [...e.key].length === 1;  // a character, not a key name such as "Shift"
  }

  // Keys a focused control acts on itself (a button's Enter and Space, the slider's arrows).
  function controlKey(e) {
    const t = e.target;
    if (t instanceof HTMLButtonElement) return e.key === 'Enter' || e.key === ' ';
    if (t instanceof HTMLInputElement) return !['Escape', 'F1'].includes(e.code);
    return false;
  }

  function send(code, key, modifiers) {
    if (!started || ended) return;
    const written = Atomics.load(keyCounters, 0);
    if (written - Atomics.load(keyCounters, 1) >= Shared.kKeySlots) return;  // as a full buffer
    const slot = keySlots.subarray((written % Shared.kKeySlots) * Shared.kKeySlotBytes,
                                   (written % Shared.kKeySlots + 1) * Shared.kKeySlotBytes);
    const codeBytes = encoder.encode(code).subarray(0, 31);
    const keyBytes = encoder.encode(key).subarray(0, 29);
    slot[0] = modifiers;
    slot[1] = codeBytes.length;
    slot.set(codeBytes, 2);
    slot[2 + codeBytes.length] = keyBytes.length;
    slot.set(keyBytes, 3 + codeBytes.length);
    Atomics.store(keyCounters, 0, written + 1);
  }

  function setPaused(paused) {
    Atomics.store(control, Shared.kPaused, paused ? 1 : 0);
    Atomics.notify(control, Shared.kPaused);
    // The machine may be waiting for the ring, which a paused worklet does not drain.
    Atomics.add(control, Shared.kWake, 1);
    Atomics.notify(control, Shared.kWake);
    pauseButton.setAttribute('aria-pressed', String(paused));
    pauseButton.textContent = paused ? 'Resume' : 'Pause';
  }

  addEventListener('keydown', (e) => {
    if (e.code === 'Pause') {
      e.preventDefault();
      setPaused(!Atomics.load(control, Shared.kPaused));
      return;
    }
    if (ended || controlKey(e) || !programKey(e)) return;
    e.preventDefault();
    if (!started) {
      gesture();
      return;
    }
    if (e.repeat && Atomics.load(keyCounters, 0) - Atomics.load(keyCounters, 1) > 8) return;
    const modifiers = (e.shiftKey ? 1 : 0) | (e.getModifierState('NumLock') ? 8 : 0);
    send(e.code, e.key, modifiers);
  });

  // ---- The control bar ------------------------------------------------------------------
  const kButtonKeys = { Space: ' ', F1: 'F1', Escape: 'Escape', ArrowUp: 'ArrowUp',
                        ArrowDown: 'ArrowDown', PageUp: 'PageUp', PageDown: 'PageDown',
                        Enter: 'Enter' };
  for (const button of bar.querySelectorAll('button')) {
    // A tap or click leaves the focus where it was, so the keyboard keeps driving the program.
    button.addEventListener('pointerdown', (e) => e.preventDefault());
  }
  for (const button of bar.querySelectorAll('[data-key]')) {
    button.addEventListener('click', () => {
      if (!started) {
        gesture();
        return;
      }
      const code = button.dataset.key;
      send(code, kButtonKeys[code], 8);
    });
  }
  document.getElementById('open').addEventListener('click', () => fileInput.click());
  pauseButton.addEventListener('click', () => setPaused(!Atomics.load(control, Shared.kPaused)));
  function setVolume() {
    const level = Number(volume.value) / 100;
    if (audio) audio.gain.gain.value = level * level;
  }
  volume.addEventListener('input', setVolume);
  document.getElementById('fullscreen').addEventListener('click', () => {
    if (document.fullscreenElement) document.exitFullscreen();
    else document.documentElement.requestFullscreen().catch(() => say('no full screen here'));
  });

  // ---- Songs from the disk ------------------------------------------------------------------
  // Before the start they go with the start; afterwards through the mailbox, one at a time.
  function deliverSong() {
    if (!started || songs.length === 0 || Atomics.load(mailboxHeader, 0) !== 0) return;
    const { name, bytes } = songs.shift();
    const nameBytes = encoder.encode(name).subarray(0, Shared.kLargestName);
    mailbox.set(nameBytes, 0);
    mailbox.set(new Uint8Array(bytes), Shared.kLargestName);
    mailboxHeader[1] = nameBytes.length;
    mailboxHeader[2] = bytes.byteLength;
    Atomics.store(mailboxHeader, 0, 1);
  }

  function addFiles(files) {
    for (const file of files) {
      if (file.size > Shared.kLargestSong) {
        say(file.name + ': too large for a song');
        continue;
      }
      file.arrayBuffer().then((bytes) => {
        songs.push({ name: file.name, bytes });
        shown.songsRead = (shown.songsRead || 0) + 1;
        if (started && shown.runMs) deliverSong();
        else say(file.name + ' goes into the songs folder at the start');
      }, () => say(file.name + ': cannot be read'));
    }
  }
  fileInput.addEventListener('change', () => {
    addFiles(fileInput.files);
    fileInput.value = '';
  });
  addEventListener('dragover', (e) => e.preventDefault());
  addEventListener('drop', (e) => {
    e.preventDefault();
    addFiles(e.dataTransfer.files);
  });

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
