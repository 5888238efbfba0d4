#!/usr/bin/env node
// The page tests: serves the web build on 127.0.0.1 and drives Debian's Chromium headless
// through playwright-core (tools/node).
//   node tests/web/run_page_tests.js BUILD_DIR [--shots DIR]
// - the bridge probe (probe.html with a fake `zelvora`, bridge_probe.cpp): every check the
//   probe reports, the page's side of them, a call from the page answered through a page
//   method, and the probe's mixer playing;
// - the game's page (zelvora.html): the data check's line, frames drawn (a screenshot saved as
//   zelvora_page.png, lit pixels that are neither the clear colour nor black), and the median
//   interval between frames at 1280×720;
// - with sound held until a gesture, as a player's browser does: frames run meanwhile, and the
//   first click starts it;
// - the training scene under a host page (training_page.html around the game's program): it
//   waits for the page's "start", sends one report (running) without the diagnostics flag,
//   and with it the page's "pause" and "resume" stop and restart the reported song time.
// Prints one line per check and "N passed, N failed"; exits non-zero when any failed.
'use strict';

const fs = require('fs');
const http = require('http');
const path = require('path');
const { execFileSync } = require('child_process');

const toolsDir = path.join(__dirname, '..', '..', 'tools', 'node', 'node_modules');
const { chromium } = require(path.join(toolsDir, 'playwright-core'));

// The same text as bridge_probe.cpp's HOSTILE.
const HOSTILE = '"); alert(1); (" \'\\\' </script><script>alert(2)</script> \u2028 \u2029 olá "x"';
const CLEAR = [13, 13, 20];  // the arena's background colour, 8-bit sRGB

const args = process.argv.slice(2);
const buildDir = path.resolve(args[0] || 'build/web');
const shotsAt = args.indexOf('--shots');
const shotsDir = path.resolve(shotsAt >= 0 ? args[shotsAt + 1] : buildDir);

let passed = 0;
let failed = 0;
function report(name, ok, detail) {
  if (ok) passed++;
  else failed++;
  console.log(`${ok ? 'ok' : 'FALHOU'} - ${name}${!ok && detail ? ': ' + detail : ''}`);
}

// --- a static server for the build folder, on the loopback address only ---------------------
const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.data': 'application/octet-stream', '.png': 'image/png', '.json': 'application/json',
};
function serve(root) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const file = path.resolve(root, '.' + decodeURIComponent(url.pathname));
    if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`]).toString().trim();
    } catch (e) { /* next */ }
  }
  throw new Error('chromium não encontrado: rode scripts/setup.sh --web');
}

function median(values) {
  const s = [...values].sort((a, b) => a - b);
  return s.length ? s[Math.floor(s.length / 2)] : NaN;
}

async function probeTests(browser, base) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`${base}/tests/web/probe.html?arena=hybrid_c`);
  try {
    await page.waitForFunction(() => window.probe.ready, null, { timeout: 30000 });
  } catch (e) {
    const logs = await page.evaluate(() => window.probe.logs);
    report('the probe starts and binds its callback', false, [...errors, ...logs].join(' | '));
    await page.close();
    return;
  }
  const state = await page.evaluate(() => window.probe);
  for (const c of state.checks) report(`probe: ${c.name}`, c.ok, c.detail);

  // The page's side of what the probe sent.
  const pageSide = await page.evaluate(() => ({
    kept: window.localStorage.getItem('zel.probe.kept'),
    removed: window.localStorage.getItem('zel.probe'),
    events: window.probe.events,
    role: window.zelvora.sceneRole,
    alerts: window.alerts.length,
  }));
  report('page storage holds the hostile text exactly', pageSide.kept === HOSTILE && pageSide.removed === null,
         JSON.stringify(pageSide.kept));
  report('the window event carried the hostile text', pageSide.events.length === 1 && pageSide.events[0] === HOSTILE,
         JSON.stringify(pageSide.events));
  report('the property the probe wrote holds the hostile text', pageSide.role === HOSTILE, JSON.stringify(pageSide.role));

  // The page calls the bound callback; the probe answers through a page method.
  const sent = ['ping', 'olá "x"'];
  await page.evaluate((a) => window.zelvora.emit(...a), sent);
  let answered = true;
  try {
    await page.waitForFunction(() => window.probe.answers.length > 0, null, { timeout: 5000 });
  } catch (e) {
    answered = false;
  }
  const after = await page.evaluate(() => ({ received: window.probe.received, answers: window.probe.answers }));
  report('the callback receives the page\'s arguments intact',
         answered && JSON.stringify(after.received) === JSON.stringify([sent]), JSON.stringify(after.received));
  report('the answer reaches the page with its text intact',
         answered && after.answers.length === 1 && after.answers[0] === sent[1], JSON.stringify(after.answers));

  // The probe's mixer plays on the browser's sound device (the browser lets sound start
  // without a gesture here).
  const framesAt = () => page.evaluate(() => [window.zelvora.audioOutput, window.zelvora.mixerFrames]);
  await page.waitForFunction(() => typeof window.zelvora.mixerFrames === 'number', null, { timeout: 5000 })
    .catch(() => {});
  const [output, first] = await framesAt();
  await page.waitForTimeout(1000);
  const [, second] = await framesAt();
  report('the mixer\'s frame count grows within a second on the browser\'s sound device',
         output === 'sdl:emscripten' && typeof first === 'number' && second > first,
         `${output}: ${first} -> ${second}`);

  report('nothing ran from hostile text and the page threw nothing', pageSide.alerts === 0 && errors.length === 0,
         errors.join(' | '));
  await page.close();
}

// A player's browser keeps sound off until the first gesture (headless Chromium lets it play,
// so the page here gets an AudioContext that behaves as a player's: it starts suspended and
// resumes only after a user activation). The frames go on meanwhile; the first click starts
// the sound.
async function gestureTests(browser, base) {
  const page = await browser.newPage();
  await page.addInitScript(() => {
    const Real = window.AudioContext;
    class GestureAudioContext extends Real {
      constructor(...args) {
        super(...args);
        super.suspend();
      }
      resume() { return navigator.userActivation.hasBeenActive ? super.resume() : Promise.resolve(); }
    }
    window.AudioContext = GestureAudioContext;
    window.webkitAudioContext = GestureAudioContext;
  });
  await page.goto(`${base}/tests/web/probe.html?arena=hybrid_c`);
  const state = () => page.evaluate(() => [window.zelvora.frames, window.zelvora.mixerFrames]);
  let first;
  try {
    await page.waitForFunction(() => window.zelvora.frames >= 10, null, { timeout: 30000 });
    first = await state();
  } catch (e) {
    report('frames run before the first gesture', false, String(e));
    await page.close();
    return;
  }
  await page.waitForTimeout(1000);
  const waiting = await state();
  report('frames run while the sound waits for a gesture', waiting[0] > first[0] && waiting[1] === first[1],
         `quadros ${first[0]} -> ${waiting[0]}, som ${first[1]} -> ${waiting[1]}`);
  await page.mouse.click(5, 5);
  await page.waitForTimeout(1000);
  const after = await state();
  report('the first click starts the sound', after[1] > waiting[1], `som ${waiting[1]} -> ${after[1]}`);
  await page.close();
}

async function gamePageTests(browser, base) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 720 } });
  const lines = [];
  const errors = [];
  page.on('console', (m) => lines.push(m.text()));
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`${base}/src/app/zelvora.html`);
  const dataLine = 'dados do jogo carregados e válidos';
  try {
    await page.waitForFunction(() => typeof Module !== 'undefined' && Module.calledRun, null, { timeout: 60000 });
    await page.evaluate(() => {
      window.zelFrames = [];
      Module.postMainLoop = () => window.zelFrames.push(performance.now());
    });
    await page.waitForFunction(() => window.zelFrames.length >= 150, null, { timeout: 60000, polling: 250 });
  } catch (e) {
    report('the game\'s page loads and draws frames', false, [...errors, ...lines.slice(-10)].join(' | '));
    await page.close();
    return;
  }
  report('the page prints the data check from the preloaded data', lines.some((l) => l.includes(dataLine)),
         lines.filter((l) => l.includes('problema')).join(' | ') || lines.slice(-5).join(' | '));

  const times = await page.evaluate(() => window.zelFrames);
  const intervals = times.slice(1).map((t, i) => t - times[i]).slice(-120);
  const info = await page.evaluate(() => {
    const g = Module.canvas.getContext('webgl2');
    const debug = g && g.getExtension('WEBGL_debug_renderer_info');
    return { w: Module.canvas.width, h: Module.canvas.height,
             gl: debug ? g.getParameter(debug.UNMASKED_RENDERER_WEBGL) : '?' };
  });
  console.log(`# página zelvora a ${info.w}×${info.h} (${info.gl}): intervalo mediano entre quadros ` +
              `${median(intervals).toFixed(1)} ms em ${intervals.length} intervalos`);

  const shot = await page.locator('#canvas').screenshot();
  fs.mkdirSync(shotsDir, { recursive: true });
  fs.writeFileSync(path.join(shotsDir, 'zelvora_page.png'), shot);
  // The browser decodes its own screenshot: how many pixels were lit by the scene.
  const counts = await page.evaluate(async ({ png, clear }) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + png;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width;
    c.height = img.height;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    const d = g.getImageData(0, 0, c.width, c.height).data;
    let lit = 0;
    const near = (i, rgb) => Math.abs(d[i] - rgb[0]) <= 3 && Math.abs(d[i + 1] - rgb[1]) <= 3 && Math.abs(d[i + 2] - rgb[2]) <= 3;
    for (let i = 0; i < d.length; i += 4) {
      if (!near(i, clear) && !near(i, [0, 0, 0])) lit++;
    }
    return { lit, total: d.length / 4 };
  }, { png: shot.toString('base64'), clear: CLEAR });
  report('frames are drawn: pixels differ from the clear colour', counts.lit > counts.total * 0.05,
         `${counts.lit} de ${counts.total}`);
  report('the game\'s page threw nothing', errors.length === 0, errors.join(' | '));
  await page.close();
}

// The training scene under a host page (training_page.html around the game's own program,
// run without drawing). The page's clock is the music's: it stands while the page has paused.
async function openTrainingPage(browser, base, query, name) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`${base}/tests/web/training_page.html${query}`);
  try {
    await page.waitForFunction(() => window.host.bound.length > 0, null, { timeout: 60000 });
  } catch (e) {
    const logs = await page.evaluate(() => window.host.logs.slice(-10));
    report(`${name}: the training scene binds its callback`, false, [...errors, ...logs].join(' | '));
    await page.close();
    return null;
  }
  return { page, errors };
}

const hostState = (page) => page.evaluate(() => ({
  bound: window.host.bound.length, role: window.zelvora.sceneRole, calls: window.host.calls,
  music: window.host.music, reads: window.host.songReads, reports: window.host.reports,
}));

function increasing(values) {
  return values.length > 1 && values.every((v, i) => i === 0 || v > values[i - 1]);
}

async function trainingPageTests(browser, base) {
  // Without the diagnostics flag: the scene waits for "start", then sends one report.
  let opened = await openTrainingPage(browser, base, '', 'host page');
  if (opened) {
    const { page, errors } = opened;
    let s = await hostState(page);
    report('the training scene binds one callback, says its role and reads the page\'s settings and safe area',
           s.bound === 1 && s.role === 'training' && s.calls.settings === 1 && s.calls.safeArea === 1,
           JSON.stringify({ bound: s.bound, role: s.role, calls: s.calls }));
    await page.evaluate(() => { window.host.send('pause'); window.host.send('resume'); });
    await page.waitForTimeout(300);
    s = await hostState(page);
    report('before "start" the scene waits, a pause and a resume sent: no report, no music, no song time read',
           s.reports.length === 0 && s.music.length === 0 && s.reads === 0,
           JSON.stringify({ reports: s.reports.length, music: s.music, reads: s.reads }));
    await page.evaluate(() => window.host.send('start'));
    const first = await page.waitForFunction(() => window.host.reports.length > 0, null, { timeout: 10000 })
      .then(() => hostState(page), () => null);
    await page.waitForTimeout(1000);
    await page.evaluate(() => window.host.send('pause'));
    s = await hostState(page);
    const r = s.reports[0] || {};
    report('"start" plays the track and the page receives one report, running, through a second of frames',
           first !== null && s.music.length === 1 && s.reports.length === 1 && r.running === true &&
             r.paused === false && r.track === s.music[0] && s.reads > first.reads,
           JSON.stringify({ music: s.music, reports: s.reports.map((x) => [x.running, x.paused, x.track]),
                            reads: [first && first.reads, s.reads] }));
    report('the host page threw nothing', errors.length === 0, errors.join(' | '));
    await page.close();
  }

  // With the diagnostics flag a report comes every 100 ms of a running scene, one at once on a
  // pause: the song time stands while paused and goes on from there after the resume.
  opened = await openTrainingPage(browser, base, '?diagnostics=1', 'host page with diagnostics');
  if (!opened) return;
  const { page, errors } = opened;
  await page.evaluate(() => window.host.send('start'));
  const running = await page.waitForFunction(() => window.host.reports.length >= 4, null, { timeout: 10000 })
    .then(() => hostState(page).then((s) => s.reports), () => []);
  report('the running scene\'s reports: song time and beat grow, not paused',
         running.length >= 4 && increasing(running.map((x) => x.song_time)) &&
           increasing(running.map((x) => x.beat)) && running.every((x) => x.running && !x.paused),
         JSON.stringify(running.map((x) => [x.paused, x.song_time, x.beat])));
  const atPause = await page.evaluate(() => {
    const before = window.host.reports.length;
    window.host.send('pause');
    return { before, after: window.host.reports.length, reads: window.host.songReads,
             last: window.host.reports[window.host.reports.length - 1] };
  });
  report('"pause" sends its report at once, paused',
         atPause.after === atPause.before + 1 && atPause.last.paused === true && atPause.last.running === true,
         JSON.stringify(atPause));
  await page.waitForTimeout(600);
  let s = await hostState(page);
  report('while paused the song time stands: no report and no reading of the page\'s clock for 600 ms',
         s.reports.length === atPause.after && s.reads === atPause.reads,
         `relatórios ${atPause.after} -> ${s.reports.length}, leituras ${atPause.reads} -> ${s.reads}`);
  await page.evaluate(() => window.host.send('resume'));
  const resumed = await page.waitForFunction((n) => window.host.reports.length >= n + 3, atPause.after,
                                             { timeout: 10000 })
    .then(() => hostState(page).then((st) => st.reports.slice(atPause.after)), () => []);
  const held = atPause.last.song_time;
  const times = resumed.map((x) => x.song_time);
  report('"resume" restarts the song time from where it stood (the pause not counted) and it grows again',
         resumed.length >= 3 && resumed.every((x) => x.running && !x.paused) && times[0] > held &&
           times[0] - held < 0.3 && increasing(times),
         JSON.stringify({ held, after: times }));
  report('the host page with diagnostics threw nothing', errors.length === 0, errors.join(' | '));
  await page.close();
}

async function main() {
  const server = await serve(buildDir);
  const base = `http://127.0.0.1:${server.address().port}`;
  // WebGL through ANGLE on Mesa's software rasteriser (the desktop tests' GL): several times
  // faster here than Chromium's own SwiftShader, which ZEL_WEB_GL=swiftshader picks instead.
  const gl = process.env.ZEL_WEB_GL === 'swiftshader' ? []
    : ['--use-gl=angle', '--use-angle=gl-egl', '--ignore-gpu-blocklist'];
  const browser = await chromium.launch({
    executablePath: findChromium(),
    headless: true,
    args: ['--autoplay-policy=no-user-gesture-required', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic', ...gl],
  });
  try {
    await probeTests(browser, base);
    await gestureTests(browser, base);
    await gamePageTests(browser, base);
    await trainingPageTests(browser, base);
  } finally {
    await browser.close();
    server.close();
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed > 0 ? 1 : 0);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
