'use strict';
// What the page's threads share (SharedArrayBuffers), laid out in one place: the page's main
// thread, the machine's worker and the drawing worker load this (the audio worklet is handed
// its part).
const Shared = {
  kRate: 49716,  // the chip's own rate: the context plays at it, the browser resamples
  kRingSamples: 1 << 16,
  kLargestSong: 1 << 20,  // bytes; larger files are not songs and would only fill memory
  kLargestName: 1024,  // bytes of a song's file name (UTF-8)
  kFrameBytes: 704 * 440 * 4,  // the largest frame (text mode with its border), RGBA
  kKeySlots: 32,
  kKeySlotBytes: 64,

  // Control words (Int32): the pause, and a word the page bumps to wake the machine early.
  kPaused: 0,
  kWake: 1,
  kControlWords: 2,
  // The frame: a sequence number (odd while the machine writes), the size, then for each of
  // the last kFrameHistory frames (by sequence / 2) the rectangles where it changed (a count,
  // then x0, y0, x1, y1 each), then the pixels.
  kFrameSequence: 0,
  kFrameWidth: 1,
  kFrameHeight: 2,
  kFrameHistory: 4,
  kFrameRects: 16,  // kMostFrameBands of host/web/frame_changes.h
  kFrameChangesAt: 4,  // Int32 index of the first frame's changes
  kFrameHeaderBytes: 4096,
  // Keys: a ring of slots with two counters (written, read) that only grow. A slot holds the
  // modifiers, then the code's length and bytes (up to 31), then the key's (up to 29).
  // Songs: one mailbox. State 0 empty, 1 full (the page wrote it), then the name's and the
  // contents' lengths, the name, the contents.
  kMailboxHeaderBytes: 12,
  // What the drawer last drew (Float64, for tests and the curious): how many frames so far,
  // the last one's sequence number and width, and when (ms since the epoch).
  kDrawnCount: 0,
  kDrawnSequence: 1,
  kDrawnWidth: 2,
  kDrawnAt: 3,

  // Int32 index of the changes of the frame with the (even) sequence number `sequence`.
  changesAt(sequence) {
    return Shared.kFrameChangesAt + (sequence / 2 % Shared.kFrameHistory) *
        (1 + 4 * Shared.kFrameRects);
  },

  create() {
    return {
      control: new SharedArrayBuffer(Shared.kControlWords * 4),
      frame: new SharedArrayBuffer(Shared.kFrameHeaderBytes + Shared.kFrameBytes),
      keyCounters: new SharedArrayBuffer(8),
      keys: new SharedArrayBuffer(Shared.kKeySlots * Shared.kKeySlotBytes),
      mailbox: new SharedArrayBuffer(Shared.kMailboxHeaderBytes + Shared.kLargestName +
                                     Shared.kLargestSong),
      samples: new SharedArrayBuffer(Shared.kRingSamples * 4),
      ringCounters: new SharedArrayBuffer(8),
      drawn: new SharedArrayBuffer(4 * 8),
    };
  },
};
