// The page's side of the player: downloads every file as the page opens,
// starts the engine and the audio worklet on Start, and on each animation
// frame hands the engine the music position that is audible now, then puts
// the engine's frame on the canvas. The keys and the control bar go to the
// engine's own controls (hold, the moves by a pattern, a move anywhere), so
// that every move lands where playing from the start would.
// window.vvz holds what the page has seen, for its test.
const kWidth = 320, kHeight = 240;
// The smallest module with a 128-bit vector instruction: the renderer needs them.
const kSimdProbe = Uint8Array.from(atob('AGFzbQEAAAABBQFgAAF7AwIBAAoKAQgAQQD9D/1iCw=='), (c) => c.charCodeAt(0));
// What the page downloads; scripts/build-web writes in their sizes.
const kFiles = ['vovevazer.js', 'vovevazer.wasm', 'vvz-worklet.js', 'vvz-audio.wasm', 'orb.kul', 'song2.it'];
const kSizes = {}; // @SIZES@
// The control bar and the pointer go after this long without a mouse move.
const kIdleMs = 2000;
// The engine's codes of the keys it takes; set from the engine at start.
const keyCode = { ' ': 32, Escape: 27, ArrowLeft: 0x100, ArrowRight: 0x101, Home: 0x102 };

const $ = (id) => document.getElementById(id);
const canvas = $('frame');
const draw = canvas.getContext('2d');
const goButton = $('go');
const note = $('note');
const bar = $('bar');
const line = $('line');

const vvz = (window.vvz = {
  state: 'loading',   // loading, ready, starting, waiting (for a click), playing, ended, failed, file
  loaded: 0,          // bytes in so far
  total: 0,           // bytes expected
  progress: [],       // {ms, loaded, total, width} at each step of the download
  loadedMs: null,     // when everything was in
  firstFrameMs: null, // when the first frame was drawn (performance.now, since navigation)
  timeBase: 0,        // the music time of the latest frame
  paused: false,      // the engine holds
  audible: 0,         // the music position the page handed the engine last
  workletFrame: 0,    // the latest frame the worklet reported
  muted: false,
  scale: 0,           // device pixels per picture pixel (< 1: smooth)
  output: [],         // what the program printed, without terminal codes
  frameMs: [],        // time of each call of the frame function
  parts: [],          // {timeBase, part} whenever the shown part changes
  clock: [],          // {wall, timeBase} once a second
  flashes: [],        // {timeBase, flashStart} whenever a mark moves the flash
  marks: [],          // the sync marks the worklet reported
  moves: 0,           // moves made (each one's reports carry its number)
  moved: 0,           // the latest move the worklet has answered
  grabTimes: [],      // TimeBase values at which to keep the drawn frame
  grabs: [],          // {timeBase, part, rgba (base64)}
  runs: 0,            // starts (a replay is a start)
  runStarts: [],      // the TimeBase of each run's first frame
});

// Terminal control sequences (cursor moves, clears, colours) and other
// control characters stay off the page: the text is shown as text.
function cleanText(text) {
  return String(text)
    .replace(/\x1b\[[0-?]*[ -\/]*[@-~]/g, '')
    .replace(/\x1b\][^\x07\x1b]*(\x07|\x1b\\)/g, '')
    .replace(/\x1b[ -\/]*[0-~]?/g, '')
    .replace(/[\x00-\x08\x0b-\x1f\x7f]/g, '');
}

function missingFeature() {
  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') return 'WebAssembly';
  if (!WebAssembly.validate(kSimdProbe)) return 'WebAssembly SIMD';
  if (typeof AudioContext !== 'function' || typeof AudioWorkletNode !== 'function') return 'AudioWorklet';
  return null;
}

function say(text, error = false) {
  note.textContent = text;
  note.className = error ? 'error' : '';
}

function fail(text) {
  vvz.state = 'failed';
  say(text, true);
  goButton.disabled = true;
  console.error(text);
}

// --- scaling ---------------------------------------------------------------

// The largest whole multiple of 320 x 240 that fits, in device pixels, so that
// every picture pixel covers the same square of screen pixels; smaller than
// that, the picture is scaled down smoothly. Placed on whole device pixels.
function fit() {
  const ratio = window.devicePixelRatio || 1;
  const width = Math.floor(window.innerWidth * ratio + 1e-6);
  const height = Math.floor(window.innerHeight * ratio + 1e-6);
  const k = Math.floor(Math.min(width / kWidth, height / kHeight));
  let w, h;
  if (k >= 1) {
    w = kWidth * k;
    h = kHeight * k;
    vvz.scale = k;
  } else {
    const s = Math.min(width / kWidth, height / kHeight);
    w = Math.max(1, Math.floor(kWidth * s));
    h = Math.max(1, Math.floor(kHeight * s));
    vvz.scale = s;
  }
  canvas.classList.toggle('smooth', k < 1);
  canvas.style.width = `${w / ratio}px`;
  canvas.style.height = `${h / ratio}px`;
  canvas.style.left = `${Math.floor((width - w) / 2) / ratio}px`;
  canvas.style.top = `${Math.floor((height - h) / 2) / ratio}px`;
}

let ratioQuery = null;
function watchRatio() {
  if (ratioQuery) ratioQuery.removeEventListener('change', watchRatio);
  ratioQuery = window.matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`);
  ratioQuery.addEventListener('change', watchRatio);
  fit();
}

// --- loading ---------------------------------------------------------------

function megabytes(bytes) { return (bytes / 1e6).toFixed(2); }

function showProgress() {
  const total = Math.max(vvz.total, vvz.loaded, 1);
  const width = Math.min(100, (100 * vvz.loaded) / total);
  $('fill').style.width = `${width}%`;
  $('bytes').textContent = `${megabytes(vvz.loaded)} of ${megabytes(total)} MB`;
  vvz.progress.push({ ms: performance.now(), loaded: vvz.loaded, total, width });
}

// One file, counted as it arrives. The size the build wrote in is the one
// that counts: a server that compresses sends fewer bytes than the page gets.
async function download(name, counts, sizes) {
  const response = await fetch(name);
  if (!response.ok) throw new Error(`${name}: ${response.status} ${response.statusText}`);
  if (!(name in kSizes) && !response.headers.get('content-encoding')) {
    sizes[name] = Number(response.headers.get('content-length')) || 0;
  }
  const parts = [];
  let got = 0;
  const reader = response.body.getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    parts.push(value);
    got += value.length;
    counts[name] = got;
    vvz.loaded = Object.values(counts).reduce((a, b) => a + b, 0);
    vvz.total = Object.keys(sizes).reduce((a, f) => a + Math.max(sizes[f], counts[f] || 0), 0);
    showProgress();
  }
  const bytes = new Uint8Array(got);
  let at = 0;
  for (const p of parts) { bytes.set(p, at); at += p.length; }
  return bytes;
}

async function downloadAll() {
  const counts = {}, sizes = {};
  for (const f of kFiles) { counts[f] = 0; sizes[f] = kSizes[f] || 0; }
  vvz.total = Object.values(sizes).reduce((a, b) => a + b, 0);
  showProgress();
  const all = await Promise.all(kFiles.map((f) => download(f, counts, sizes)));
  const files = {};
  kFiles.forEach((f, i) => { files[f] = all[i]; });
  vvz.loadedMs = performance.now();
  return files;
}

function scriptURL(bytes) {
  return URL.createObjectURL(new Blob([bytes], { type: 'text/javascript' }));
}

// --- playing ---------------------------------------------------------------

let files = null;
let engineFactory = null;
let engineModule = null;  // the compiled engine, kept for replays
let run = null;           // what the current run plays with

function toBase64(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

vvz.cleanText = cleanText;
vvz.grab = () => toBase64(new Uint8Array(draw.getImageData(0, 0, kWidth, kHeight).data.buffer));

function print(text) {
  const clean = cleanText(text);
  vvz.output.push(clean);
  console.log(clean);
}

async function makeEngine() {
  if (engineFactory === null) {
    engineFactory = (await import(scriptURL(files['vovevazer.js']))).default;
    engineModule = await WebAssembly.compile(files['vovevazer.wasm']);
  }
  return engineFactory({
    // Loaded from the page's own bytes: nothing is fetched by name.
    locateFile: (path) => path,
    print,
    printErr: print,
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(engineModule, imports).then((instance) => receive(instance, engineModule));
      return {};
    },
  });
}

// Sound needs the browser's leave: inside a click it is given; where the page
// started by itself and the browser holds the sound back, the page waits for
// a click (or a key) and says so.
async function soundAllowed(context) {
  if (context.state === 'running') return;
  await Promise.race([context.resume(), new Promise((r) => setTimeout(r, 300))]);
  if (context.state === 'running') return;
  vvz.state = 'waiting';
  say('This browser plays sound only after a click: click anywhere (or press a key) to start.');
  await new Promise((resolve) => {
    const go = (event) => {
      event.preventDefault();
      window.removeEventListener('pointerdown', go, true);
      window.removeEventListener('keydown', go, true);
      context.resume().then(resolve);
    };
    window.addEventListener('pointerdown', go, true);
    window.addEventListener('keydown', go, true);
  });
  say('');
}

async function start() {
  if (vvz.state !== 'ready' && vvz.state !== 'ended') return;
  goButton.disabled = true;
  vvz.state = 'starting';
  vvz.runs++;
  let context = null;
  try {
    // The context starts inside the gesture; the music waits for the engine.
    context = new AudioContext({ sampleRate: 44100, latencyHint: 'interactive' });
    const engine = await makeEngine();
    engine.FS.writeFile('/orb.kul', files['orb.kul']);
    engine.FS.writeFile('/song2.it', files['song2.it']);
    if (!engine._vvz_start()) {
      await context.close();
      end(engine.UTF8ToString(engine._vvz_messages()));
      return;
    }
    keyCode.Escape = engine._vvz_key_code(0);
    keyCode.ArrowLeft = engine._vvz_key_code(1);
    keyCode.ArrowRight = engine._vvz_key_code(2);
    keyCode.Home = engine._vvz_key_code(3);
    await context.audioWorklet.addModule(scriptURL(files['vvz-worklet.js']));
    const node = new AudioWorkletNode(context, 'vvz-player', {
      numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
      processorOptions: { wasm: files['vvz-audio.wasm'].buffer.slice(0), song: files['song2.it'].buffer.slice(0) },
    });
    const gain = new GainNode(context, { gain: vvz.muted ? 0 : 1 });
    node.connect(gain).connect(context.destination);
    await soundAllowed(context);
    run = { engine, context, node, gain, ended: false };
    await play(run);
  } catch (error) {
    if (context) context.close();
    fail(`The production could not start: ${error.message || error}`);
  }
}

// Runs once the worklet has loaded the module: the frame loop.
function play(r) {
  const { engine, context, node } = r;
  const rate = engine._vvz_mix_rate();
  const toEngine = rate / context.sampleRate;
  const reports = [];  // {time, frame}: context time and frame of a block's start, of the latest move
  let moveFrame = 0;   // where the latest move put the clock (engine frames)
  let part = -1, flashStart = null, lastClock = -1e9;
  vvz.moves = vvz.moved = 0;
  vvz.paused = false;

  const audible = () => {
    const now = context.getOutputTimestamp().contextTime;
    let at = null;
    for (let i = reports.length - 1; i >= 0; i--) {
      if (reports[i].time <= now) { at = reports[i]; break; }
    }
    // Until the moved decoder's first block sounds, the clock stands where the move put it.
    if (at === null) return moveFrame;
    return Math.max(0, (at.frame + (now - at.time) * context.sampleRate) * toEngine);
  };

  // What the engine's music asks of the sound: hold, play on, move.
  engine.vvzMusic = (what, seconds, frame) => {
    if (what === 1) {
      vvz.paused = true;
      context.suspend();
    } else if (what === 0) {
      vvz.paused = false;
      context.resume();
    } else {
      vvz.moves++;
      reports.length = 0;
      moveFrame = frame;
      node.port.postMessage({ type: 'move', seconds, frame: frame / toEngine, move: vvz.moves });
    }
    showPlaying();
  };

  r.finish = () => {
    r.ended = true;
    node.disconnect();
    context.close();
  };

  const frame = () => {
    if (r.ended) return;
    const t0 = performance.now();
    vvz.audible = audible();
    const done = engine._vvz_frame(vvz.audible);
    vvz.frameMs.push(performance.now() - t0);
    const pixels = engine._vvz_frame_rgba();
    if (pixels) {
      const bytes = new Uint8ClampedArray(engine.HEAPU8.buffer, pixels, kWidth * kHeight * 4);
      draw.putImageData(new ImageData(bytes, kWidth, kHeight), 0, 0);
      if (vvz.firstFrameMs === null) vvz.firstFrameMs = performance.now();
    }
    const timeBase = engine._vvz_time_base();
    if (vvz.runStarts.length < vvz.runs) vvz.runStarts.push(timeBase);
    vvz.timeBase = timeBase;
    if (done) { end(engine.UTF8ToString(engine._vvz_messages()), engine.UTF8ToString(engine._vvz_farewell())); return; }
    vvz.paused = engine._vvz_paused() !== 0;
    const p = engine._vvz_part();
    if (p !== part) { part = p; vvz.parts.push({ timeBase, part }); }
    const f = engine._vvz_flash_start();
    if (f !== flashStart) { flashStart = f; vvz.flashes.push({ timeBase, flashStart: f }); }
    const wall = performance.now();
    if (wall - lastClock >= 1000) { lastClock = wall; vvz.clock.push({ wall, timeBase }); }
    if (vvz.grabTimes.length > 0 && timeBase >= vvz.grabTimes[0]) {
      vvz.grabTimes.shift();
      vvz.grabs.push({ timeBase, part: p, flashStart: f, rgba: vvz.grab() });
    }
    showTime(timeBase);
    requestAnimationFrame(frame);
  };

  return new Promise((resolve, reject) => {
    node.port.onmessage = ({ data }) => {
      if (data.type === 'clock') {
        if (data.move !== vvz.moves) return;  // from before the latest move
        vvz.moved = data.move;
        vvz.workletFrame = data.frame * toEngine;
        reports.push({ time: data.time, frame: data.frame });
        if (reports.length > 64) reports.shift();
        for (const m of data.marks || []) {
          vvz.marks.push(m);
          engine._vvz_push_mark(m.channel, m.frame * toEngine, m.value);
        }
      } else if (data.type === 'ready') {
        for (const [seconds, channel, value] of data.rows) engine._vvz_seek_mark(seconds, channel, value);
        say('');
        $('start').hidden = true;
        $('end').hidden = true;
        canvas.hidden = false;
        bar.hidden = false;
        markParts(engine);
        vvz.state = 'playing';
        showPlaying();
        requestAnimationFrame(frame);
        resolve();
      } else if (data.type === 'error') {
        reject(new Error(`the music could not be loaded (IMSError: ${data.code}) ${data.text || ''}`));
      } else if (data.type === 'log') {
        console.log(data.text);
      }
    };
    node.onprocessorerror = () => reject(new Error('the music player stopped'));
  });
}

// The end, as natively: the engine has printed its messages. The page bids
// the farewell whichever way the show ended, and shows any other message.
function end(messages, farewell) {
  if (run) run.finish();
  vvz.state = 'ended';
  const said = cleanText(messages || '').trim();
  const goodbye = cleanText(farewell || '').trim();
  $('farewell').textContent = goodbye || said;
  $('messages').textContent = goodbye ? said.split('\n').filter((l) => l.trim() && l.trim() !== goodbye).join('\n') : '';
  canvas.hidden = true;
  bar.hidden = true;
  $('start').hidden = true;
  $('end').hidden = false;
  document.body.classList.remove('idle');
  $('replay').focus();
}

// --- controls --------------------------------------------------------------

function engineKey(code) {
  if (run && !run.ended && vvz.state === 'playing') run.engine._vvz_key(code);
}

function fullscreen() {
  if (document.fullscreenElement) document.exitFullscreen();
  else document.documentElement.requestFullscreen().catch(() => {});
}

function mute() {
  vvz.muted = !vvz.muted;
  if (run) run.gain.gain.value = vvz.muted ? 0 : 1;
  $('mute').textContent = vvz.muted ? 'Sound' : 'Mute';
  $('mute').title = vvz.muted ? 'Sound on (M)' : 'Sound off (M)';
}

function showPlaying() {
  $('play').textContent = vvz.paused ? 'Play' : 'Pause';
  $('play').title = vvz.paused ? 'Play (Space)' : 'Pause (Space)';
}

function timeText(units) {
  const s = Math.max(0, Math.floor(units / 65536));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

let endTime = 1;
function markParts(engine) {
  endTime = engine._vvz_end_time() || 1;
  for (const old of line.querySelectorAll('.part')) old.remove();
  for (let row = 0, n = engine._vvz_switch_count(); row < n; row++) {
    const t = engine._vvz_switch_time(row);
    if (t <= 0 || t >= endTime || engine._vvz_switch_part(row) < 0) continue;
    const mark = document.createElement('div');
    mark.className = 'part';
    mark.style.left = `${(100 * t) / endTime}%`;
    line.appendChild(mark);
  }
}

function showTime(timeBase) {
  if (bar.classList.contains('away')) return;
  line.querySelector('.done').style.width = `${Math.min(100, (100 * timeBase) / endTime)}%`;
  $('clock').textContent = `${timeText(timeBase)} / ${timeText(endTime)}`;
}

let idleTimer = 0;
function wake() {
  if (vvz.state !== 'playing') return;
  bar.classList.remove('away');
  document.body.classList.remove('idle');
  showTime(vvz.timeBase);
  clearTimeout(idleTimer);
  idleTimer = setTimeout(() => {
    bar.classList.add('away');
    if (vvz.state === 'playing') document.body.classList.add('idle');
  }, kIdleMs);
}

function onKey(event) {
  if (event.ctrlKey || event.altKey || event.metaKey) return;
  // Before and after the show the focused button takes Space and Enter.
  if (vvz.state !== 'playing') return;
  const key = event.key;
  if (key === 'f' || key === 'F') fullscreen();
  else if (key === 'm' || key === 'M') mute();
  else if (Object.prototype.hasOwnProperty.call(keyCode, key)) {
    // Held down, only the arrows repeat, as natively.
    if (event.repeat && key !== 'ArrowLeft' && key !== 'ArrowRight') { event.preventDefault(); return; }
    engineKey(keyCode[key]);
  } else {
    return;
  }
  event.preventDefault();
}

function setUpControls() {
  window.addEventListener('keydown', onKey);
  window.addEventListener('mousemove', wake);
  canvas.addEventListener('click', () => engineKey(32));
  $('play').addEventListener('click', () => engineKey(32));
  $('back').addEventListener('click', () => engineKey(keyCode.ArrowLeft));
  $('forward').addEventListener('click', () => engineKey(keyCode.ArrowRight));
  $('restart').addEventListener('click', () => engineKey(keyCode.Home));
  $('mute').addEventListener('click', mute);
  $('full').addEventListener('click', fullscreen);
  // Buttons keep no focus: Space stays the pause key.
  for (const b of bar.querySelectorAll('button')) b.addEventListener('mousedown', (e) => e.preventDefault());
  line.addEventListener('click', (event) => {
    const box = line.getBoundingClientRect();
    const at = Math.min(1, Math.max(0, (event.clientX - box.left) / box.width));
    if (run && !run.ended && vvz.state === 'playing') run.engine._vvz_move(Math.round(at * endTime));
  });
  $('replay').addEventListener('click', start);
  $('close').addEventListener('click', () => {
    if (document.fullscreenElement) document.exitFullscreen();
    window.close();
    // A tab the visitor opened stays: leave it dark.
    $('farewell').textContent = 'The show is over: this tab can be closed.';
    $('messages').textContent = '';
    $('replay').hidden = false;
  });
  document.addEventListener('fullscreenchange', () => {
    $('full').textContent = document.fullscreenElement ? 'Window' : 'Fullscreen';
    fit();
  });
}

// --- the page opens --------------------------------------------------------

async function open() {
  fit();
  window.addEventListener('resize', fit);
  watchRatio();
  setUpControls();
  const missing = missingFeature();
  if (missing !== null) {
    vvz.state = 'idle';
    $('loading').hidden = true;
    goButton.disabled = true;
    say(`This browser lacks ${missing}, which the production needs.`, true);
    return;
  }
  goButton.addEventListener('click', start);
  try {
    files = await downloadAll();
  } catch (error) {
    fail(`The production could not be downloaded: ${error.message || error}`);
    return;
  }
  vvz.state = 'ready';
  goButton.disabled = false;
  goButton.focus();
  if (new URLSearchParams(window.location.search).has('autoplay')) start();
}

if (location.protocol !== 'file:') open();
