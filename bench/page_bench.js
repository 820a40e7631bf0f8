// The page's cost: its size, its first answer after load and the time per answer when a choice
// changes, in headless Chromium and under node, beside the native qorsim for the same answer.
//   scripts/build_page && node bench/page_bench.js [ROUNDS]
// Needs the native build (build/) and tests/page's npm packages (scripts/setup).
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { spawnSync } = require('node:child_process');
const pageTests = path.join(__dirname, '..', 'tests', 'page');
const { pageDir, nativeQorsim, pageQorsim } = require(path.join(pageTests, 'support'));
const puppeteer = require(path.join(pageTests, 'node_modules', 'puppeteer-core'));

const rounds = Number(process.argv[2] || 60);
const askScenario = (ceiling) =>
  '[controller]\nchip = 0xA8\nmemory_mb = 2\n\n' +
  `[host]\ndisplayinfo = { x = 1024, y = 768, bpp = 16, ceiling = ${ceiling} }\n\n` +
  '[[event]]\ncontrol = 1\n[[event]]\nslot = 28\n';

function summary(times) {
  const sorted = [...times].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `median ${at(0.5).toFixed(2)} ms, p95 ${at(0.95).toFixed(2)} ms (${times.length} answers)`;
}

function sizes() {
  const script = fs.readFileSync(path.join(pageDir, 'qorsim.js'));
  const wasm = /base64,([A-Za-z0-9+/=]+)/.exec(script.toString('latin1'));
  const wasmBytes = wasm ? Buffer.from(wasm[1], 'base64').length : 0;
  console.log(`module    qorsim.js ${(script.length / 1024).toFixed(0)} KiB ` +
    `(${(zlib.gzipSync(script).length / 1024).toFixed(0)} KiB gzipped), ` +
    `of which the WebAssembly module ${(wasmBytes / 1024).toFixed(0)} KiB`);
}

// The same answer from the native program, one process per answer as the command line gives it.
function native() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qorsim-page-bench-'));
  const times = [];
  for (let i = 0; i < rounds; ++i) {
    fs.writeFileSync(path.join(dir, 'ask.toml'), askScenario(60 + (i % 30)));
    const start = performance.now();
    spawnSync(nativeQorsim, ['ask.toml'], { cwd: dir });
    times.push(performance.now() - start);
  }
  fs.rmSync(dir, { recursive: true });
  console.log(`native    a process per answer: ${summary(times)}`);
}

async function underNode() {
  const start = performance.now();
  const qorsim = await pageQorsim();
  const loaded = performance.now() - start;
  const times = [];
  for (let i = 0; i < rounds; ++i) {
    const t = performance.now();
    qorsim.run(['ask.toml'], { 'ask.toml': askScenario(60 + (i % 30)) });
    times.push(performance.now() - t);
  }
  console.log(`node      module ready in ${loaded.toFixed(0)} ms; an answer: ${summary(times)}`);
}

async function inChromium() {
  const browser = await puppeteer.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args: ['--no-sandbox'] });
  const page = await browser.newPage();
  await page.goto('file://' + path.join(pageDir, 'index.html'));
  await page.waitForSelector('body[data-ready]', { timeout: 120000 });
  const first = await page.evaluate(() => ({ script: window.qorsimFirstAnswerMs, sinceNavigation: performance.now() }));
  console.log(`chromium  first answer ${first.script.toFixed(0)} ms after the script started ` +
    `(${first.sinceNavigation.toFixed(0)} ms after navigation, the module compiled and the chip's rate table run)`);
  // A change of ceiling: the change event's handler runs qorsim and lays out its report.
  const ceiling = await page.evaluate((rounds) => {
    const input = document.getElementById('ask-ceiling');
    const times = [];
    for (let i = 0; i < rounds; ++i) {
      input.value = String(60 + (i % 30));
      const start = performance.now();
      input.dispatchEvent(new Event('change'));
      times.push(performance.now() - start);
    }
    return times;
  }, rounds);
  console.log(`chromium  ceiling changed: ${summary(ceiling)}`);
  const chips = await page.evaluate(() => {
    const select = document.getElementById('ask-chip');
    const times = { first: [], again: [] };
    for (const pass of ['first', 'again']) {
      for (const option of select.options) {
        select.value = option.value;
        const start = performance.now();
        select.dispatchEvent(new Event('change'));
        times[pass].push(performance.now() - start);
      }
    }
    return times;
  });
  console.log(`chromium  chip changed, its rate table run: ${summary(chips.first)}`);
  console.log(`chromium  chip changed again, its rate table kept: ${summary(chips.again)}`);
  await browser.close();
}

(async () => {
  console.log(`qorsim's page, ${os.cpus().length} cores, load ${os.loadavg()[0].toFixed(1)}`);
  sizes();
  native();
  await underNode();
  await inChromium();
})().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
