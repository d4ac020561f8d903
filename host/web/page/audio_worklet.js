// Copies the machine's samples from the ring to the output, nothing else: the machine's worker
// produces them. Ring: samples as float, and two counters (written, read) that only grow; the
// writer owns the first, this processor the second. While the page holds the pause (the
// first control word) the whole machine stops, so the ring waits too and the output is
// silent.
class RingPlayer extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const { samples, counters, control } = options.processorOptions;
    this.samples = new Float32Array(samples);
    this.counters = new Uint32Array(counters);
    this.control = new Int32Array(control);
    this.mask = this.samples.length - 1;
    this.underruns = 0;
    this.capture = null;
    this.port.onmessage = (e) => {
      if (e.data.capture) {
        this.capture = { first: this.counters[1], left: e.data.capture, parts: [], underruns: 0 };
      }
    };
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    if (Atomics.load(this.control, 0) !== 0) {
      for (const channel of outputs[0]) channel.fill(0);
      return true;
    }
    const written = Atomics.load(this.counters, 0);
    let read = this.counters[1];
    const available = (written - read) >>> 0;
    const n = Math.min(available, out.length);
    for (let i = 0; i < n; ++i) out[i] = this.samples[(read + i) & this.mask];
    out.fill(0, n);
    read = (read + n) >>> 0;
    Atomics.store(this.counters, 1, read);
    if (n < out.length && written !== 0) this.underruns += out.length - n;
    for (let c = 1; c < outputs[0].length; ++c) outputs[0][c].set(out);
    if (this.capture) this.Record(out, n);
    return true;
  }

  // For tests: the samples that went out from the ring (the first one's number in the
  // machine's count), and how many output samples the ring could not fill meanwhile.
  Record(out, fromRing) {
    const c = this.capture;
    const part = out.slice(0, Math.min(fromRing, c.left));
    c.parts.push(part);
    c.left -= part.length;
    c.underruns += out.length - fromRing;
    if (c.left === 0) {
      this.port.postMessage({ first: c.first, captured: c.parts, underruns: c.underruns });
      this.capture = null;
    }
  }
}
registerProcessor('ring-player', RingPlayer);
