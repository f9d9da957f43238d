// The page's side of the player: fetches the data, starts the engine and the
// audio worklet, and on each animation frame hands the engine the music
// position that is audible now, then puts the engine's frame on the canvas.
// window.vvz holds what the page has seen, for its test.
const kWidth = 320, kHeight = 240;
// The smallest module with a 128-bit vector instruction: the renderer needs them.
const kSimdProbe = Uint8Array.from(atob('AGFzbQEAAAABBQFgAAF7AwIBAAoKAQgAQQD9D/1iCw=='), (c) => c.charCodeAt(0));

const canvas = document.getElementById('frame');
const button = document.getElementById('start');
const note = document.getElementById('note');
const output = document.getElementById('output');
const draw = canvas.getContext('2d');

const vvz = (window.vvz = {
  state: 'idle',      // idle, loading, playing, ended, failed
  timeBase: 0,        // the music time of the latest frame
  output: [],         // what the program printed
  frameMs: [],        // time of each call of the frame function
  parts: [],          // {timeBase, part} whenever the shown part changes
  clock: [],          // {wall, timeBase} once a second
  flashes: [],        // {timeBase, flashStart} whenever a mark moves the flash
  marks: [],          // the sync marks the worklet reported
  grabTimes: [],      // TimeBase values at which to keep the drawn frame
  grabs: [],          // {timeBase, part, rgba (base64)}
});

function missingFeature() {
  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') return 'WebAssembly';
  if (!WebAssembly.validate(kSimdProbe)) return 'WebAssembly SIMD';
  if (typeof AudioContext !== 'function' || typeof AudioWorkletNode !== 'function') return 'AudioWorklet';
  return null;
}

function fit() {
  const k = Math.max(1, Math.floor(Math.min(window.innerWidth / kWidth, window.innerHeight / kHeight)));
  canvas.style.width = `${kWidth * k}px`;
  canvas.style.height = `${kHeight * k}px`;
}

async function fetchBytes(name) {
  const response = await fetch(name);
  if (!response.ok) throw new Error(`${name}: ${response.status} ${response.statusText}`);
  return new Uint8Array(await response.arrayBuffer());
}

function fail(text) {
  vvz.state = 'failed';
  note.textContent = text;
  button.disabled = true;
  console.error(text);
}

function showOutput() {
  canvas.style.display = 'none';
  document.getElementById('panel').style.display = 'none';
  output.textContent = vvz.output.join('\n');
  output.style.display = 'block';
}

function toBase64(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

async function start() {
  button.disabled = true;
  vvz.state = 'loading';
  note.textContent = 'Loading...';
  let engine, context;
  try {
    const [archive, song, audioWasm] = await Promise.all(
      ['orb.kul', 'song2.it', 'vvz-audio.wasm'].map(fetchBytes));
    // The context starts inside the gesture; the music waits for the engine.
    context = new AudioContext({ sampleRate: 44100, latencyHint: 'interactive' });
    // Loaded only here, so that a browser without WebAssembly still shows its note.
    const { default: VvzEngine } = await import('./vovevazer.js');
    engine = await VvzEngine({
      print: (text) => { vvz.output.push(text); console.log(text); },
      printErr: (text) => { vvz.output.push(text); console.warn(text); },
    });
    engine.FS.writeFile('/orb.kul', archive);
    engine.FS.writeFile('/song2.it', song);
    if (!engine._vvz_start()) {
      await context.close();
      vvz.state = 'ended';
      showOutput();
      return;
    }
    await context.audioWorklet.addModule('vvz-worklet.js');
    const node = new AudioWorkletNode(context, 'vvz-player', {
      numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
      processorOptions: { wasm: audioWasm.buffer, song: song.buffer.slice(0) },
    });
    node.connect(context.destination);
    await play(engine, context, node);
  } catch (error) {
    if (context) context.close();
    fail(`The production could not start: ${error.message || error}`);
  }
}

// Runs once the worklet has loaded the module: the frame loop.
function play(engine, context, node) {
  const rate = engine._vvz_mix_rate();
  const toEngine = rate / context.sampleRate;
  const reports = [];  // {time, frame}: context time and frame of a block's start
  let ended = false;
  let part = -1, flashStart = null, lastClock = -1e9;

  const audible = () => {
    if (reports.length === 0) return 0;
    const now = context.getOutputTimestamp().contextTime;
    let r = reports[0];
    for (let i = reports.length - 1; i >= 0; i--) {
      if (reports[i].time <= now) { r = reports[i]; break; }
    }
    return Math.max(0, (r.frame + (now - r.time) * context.sampleRate) * toEngine);
  };

  const end = () => {
    ended = true;
    vvz.state = 'ended';
    node.disconnect();
    context.close();
    showOutput();
  };

  const frame = () => {
    if (ended) return;
    const t0 = performance.now();
    const done = engine._vvz_frame(audible());
    vvz.frameMs.push(performance.now() - t0);
    const pixels = engine._vvz_frame_rgba();
    if (pixels) {
      const bytes = new Uint8ClampedArray(engine.HEAPU8.buffer, pixels, kWidth * kHeight * 4);
      draw.putImageData(new ImageData(bytes, kWidth, kHeight), 0, 0);
    }
    const timeBase = engine._vvz_time_base();
    vvz.timeBase = timeBase;
    if (done) { end(); return; }
    const p = engine._vvz_part();
    if (p !== part) { part = p; vvz.parts.push({ timeBase, part }); }
    const f = engine._vvz_flash_start();
    if (f !== flashStart) { flashStart = f; vvz.flashes.push({ timeBase, flashStart: f }); }
    const wall = performance.now();
    if (wall - lastClock >= 1000) { lastClock = wall; vvz.clock.push({ wall, timeBase }); }
    if (vvz.grabTimes.length > 0 && timeBase >= vvz.grabTimes[0]) {
      vvz.grabTimes.shift();
      const shown = draw.getImageData(0, 0, kWidth, kHeight).data;
      vvz.grabs.push({ timeBase, part: p, flashStart: f, rgba: toBase64(new Uint8Array(shown.buffer)) });
    }
    requestAnimationFrame(frame);
  };

  return new Promise((resolve, reject) => {
    node.port.onmessage = ({ data }) => {
      if (data.type === 'clock') {
        reports.push({ time: data.time, frame: data.frame });
        if (reports.length > 64) reports.shift();
        for (const m of data.marks || []) {
          vvz.marks.push(m);
          engine._vvz_push_mark(m.channel, m.frame * toEngine, m.value);
        }
      } else if (data.type === 'ready') {
        note.textContent = '';
        document.getElementById('panel').style.display = 'none';
        canvas.style.display = 'block';
        vvz.state = 'playing';
        if (context.state === 'suspended') context.resume();
        requestAnimationFrame(frame);
        resolve();
      } else if (data.type === 'error') {
        reject(new Error(`the music could not be loaded (IMSError: ${data.code}) ${data.text || ''}`));
      } else if (data.type === 'log') {
        console.log(data.text);
      }
    };
    node.onprocessorerror = () => reject(new Error('the music player stopped'));
    const key = (event) => {
      if (vvz.state !== 'playing') return;
      event.preventDefault();
      engine._vvz_key();
    };
    window.addEventListener('keydown', key);
    window.addEventListener('pointerdown', key);
  });
}

fit();
window.addEventListener('resize', fit);
const missing = missingFeature();
if (missing !== null) {
  button.disabled = true;
  note.textContent = `This browser lacks ${missing}, which the production needs.`;
} else {
  button.addEventListener('click', start);
  if (new URLSearchParams(window.location.search).has('autoplay')) start();
}
