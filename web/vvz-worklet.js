// The music in the page's audio worklet: libopenmpt renders the module block by
// block; the page hears, every few blocks, the context time and frame at which
// a block starts, and every sync mark with the frame its row starts at. A move
// (the page's seek) puts the decoder elsewhere; what follows it carries the
// move's number, so that the page drops what was on its way from before.
// scripts/build-web puts the player's script (VvzAudio) in front of this one.

// The worklet scope lacks what the module's start-up touches.
if (typeof globalThis.performance === 'undefined') {
  globalThis.performance = { now: () => currentTime * 1000 };
}
if (typeof globalThis.URL === 'undefined') {
  globalThis.URL = class {
    constructor(url) { this.href = String(url); }
    toString() { return this.href; }
  };
}
if (typeof globalThis.crypto === 'undefined') {
  globalThis.crypto = {
    getRandomValues(a) { for (let i = 0; i < a.length; i++) a[i] = (Math.random() * 256) | 0; return a; },
  };
}

// Blocks between two clock reports (128 frames each).
const kReportBlocks = 4;

class VvzPlayer extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const { wasm, song } = options.processorOptions;
    this.player = null;
    this.blocks = 0;
    this.move = 0;
    this.port.onmessage = ({ data }) => {
      if (data.type === 'move' && this.player !== null) {
        this.player._wp_seek(data.seconds, data.frame);
        this.move = data.move;
        this.blocks = 0;
      }
    };
    VvzAudio({
      wasmBinary: wasm,
      locateFile: (path) => path,
      print: (text) => this.port.postMessage({ type: 'log', text }),
      printErr: (text) => this.port.postMessage({ type: 'log', text }),
    }).then((m) => {
      const bytes = new Uint8Array(song);
      const at = m._malloc(bytes.length);
      m.HEAPU8.set(bytes, at);
      const code = m._wp_load(at, bytes.length, sampleRate);
      m._free(at);
      if (code !== 0) {
        this.port.postMessage({ type: 'error', code });
        return;
      }
      this.player = m;
      const rows = [];
      for (let i = 0, n = m._wp_seek_mark_count(); i < n; i++) {
        rows.push([m._wp_seek_mark_seconds(i), m._wp_seek_mark_channel(i), m._wp_seek_mark_value(i)]);
      }
      this.port.postMessage({ type: 'ready', rows });
    }, (error) => this.port.postMessage({ type: 'error', code: -1, text: String(error) }));
  }

  process(inputs, outputs) {
    const m = this.player;
    if (m === null) return true;  // silence until the module is loaded
    const [left, right] = outputs[0];
    const frames = left.length;
    const first = m._wp_handed();
    const at = m._wp_render(frames) >> 2;
    const heap = m.HEAPF32;  // taken after the call: memory may have grown
    for (let i = 0; i < frames; i++) {
      left[i] = heap[at + 2 * i];
      if (right) right[i] = heap[at + 2 * i + 1];
    }
    const count = m._wp_mark_count();
    let marks = null;
    if (count > 0) {
      marks = [];
      for (let i = 0; i < count; i++) {
        marks.push({ channel: m._wp_mark_channel(i), frame: m._wp_mark_frame(i), value: m._wp_mark_value(i) });
      }
      m._wp_clear_marks();
    }
    if (this.blocks++ % kReportBlocks === 0 || marks !== null) {
      this.port.postMessage({ type: 'clock', move: this.move, time: currentTime, frame: first,
                              order: m._wp_order(), row: m._wp_row(), marks });
    }
    return true;
  }
}

registerProcessor('vvz-player', VvzPlayer);
