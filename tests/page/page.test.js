// The page in headless Chromium: what it shows for a table of choices is what the native qorsim
// prints for the same scenario, the registry file it offers is byte for byte the one qorsim
// advise writes, every bad file of the scenario reader's table gets the command line's error
// beside the input, and nothing is ever written to the console.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');
const { repo, pageDir, runNative } = require('./support');

const chromium = process.env.CHROMIUM || '/usr/bin/chromium';
const screenshots = process.env.QORMINI_PAGE_SCREENSHOTS; // a folder: the three views go there
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'qorsim-page-test-'));

let browser, page;
const consoleMessages = [];

// Runs the native qorsim on `files` written to a folder of their own.
function nativeWith(files, args) {
  const dir = fs.mkdtempSync(path.join(work, 'native-'));
  for (const [name, content] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), content);
  return runNative(args, { cwd: dir });
}
const text = (selector) => page.$eval(selector, (e) => e.textContent);
async function choose(selector, value) {
  const chosen = await page.select(selector, value);
  assert.deepStrictEqual(chosen, [value], `${selector} offers ${value}`);
}
async function setCeiling(value) {
  await page.$eval('#ask-ceiling', (input, v) => {
    input.value = v;
    input.dispatchEvent(new Event('change'));
  }, String(value));
}
// Drops files (name -> text) on a drop zone as a person would from a file manager.
async function drop(zone, files) {
  await page.$eval(zone, (target, files) => {
    const transfer = new DataTransfer();
    for (const [name, content] of Object.entries(files)) transfer.items.add(new File([content], name));
    target.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, files);
  await page.waitForFunction(() => document.body.dataset.busy !== 'true');
}
// Clicks a download link and returns the bytes of the file it gives.
// The file a click downloads, read once Chromium says the download is complete: the file's name
// can stand in the folder, empty, before its bytes are written.
async function download(selector, name) {
  const folder = fs.mkdtempSync(path.join(work, 'download-'));
  const session = await browser.target().createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder, eventsEnabled: true });
  let timer;
  const completed = new Promise((resolve, reject) => {
    session.on('Browser.downloadProgress', (event) => {
      if (event.state === 'completed') resolve();
      if (event.state === 'canceled') reject(new Error(`the download of ${name} was cancelled`));
    });
    timer = setTimeout(() => reject(new Error(`the download of ${name} did not complete in 10 s`)), 10000);
  });
  try {
    await page.click(selector);
    await completed;
  } finally {
    clearTimeout(timer);
    await session.detach();
  }
  return fs.readFileSync(path.join(folder, name));
}
async function shoot(name, fullPage = false) {
  if (screenshots) await page.screenshot({ path: path.join(screenshots, name), fullPage });
}

test.before(async () => {
  browser = await puppeteer.launch({
    executablePath: chromium,
    args: ['--no-sandbox', '--allow-file-access-from-files'],
  });
  page = await browser.newPage();
  page.on('console', (m) => consoleMessages.push(`${m.type()}: ${m.text()}`));
  page.on('pageerror', (e) => consoleMessages.push(`error: ${e.message}`));
  await page.setViewport({ width: 1280, height: 900 });
  // From a file opened locally: nothing is fetched through the network.
  await page.setRequestInterception(true);
  page.on('request', (request) =>
    request.url().startsWith('file:') || request.url().startsWith('blob:') || request.url().startsWith('data:')
      ? request.continue()
      : request.abort());
  await page.goto('file://' + path.join(pageDir, 'index.html'));
  await page.waitForSelector('body[data-ready]', { timeout: 120000 });
  assert.strictEqual(await page.$eval('body', (b) => b.dataset.ready), 'true', await text('#status'));
});

test.after(async () => {
  if (browser) await browser.close();
  fs.rmSync(work, { recursive: true, force: true });
});

// Every chip, a mode per height of the refresh tables, a ceiling below, at and above each rate.
function askCases() {
  const cases = [];
  const chips = [...new Set(JSON.parse(runNative(['rates', '--chip', 'all', '--json']).stdout.toString())
    .map((row) => row.chip.toString(16).toUpperCase()))];
  assert.strictEqual(chips.length, 6);
  for (const chip of chips) {
    const rows = JSON.parse(runNative(['rates', '--chip', chip, '--memory', '2', '--json']).stdout.toString());
    const heights = [...new Set(rows.map((r) => r.height))];
    heights.forEach((height, i) => {
      const bpp = [8, 16, 32][i % 3];
      const modeRows = rows.filter((r) => r.height === height && r.bpp === bpp);
      if (!modeRows.length) return;
      const mode = `${modeRows[0].width}x${height}x${bpp}`;
      const ceilings = new Set();
      for (const row of modeRows) {
        if (row.rate === null) continue;
        for (const c of [row.rate - 1, row.rate, row.rate + 1]) if (c >= 0 && c <= 65535) ceilings.add(c);
      }
      if (!ceilings.size) ceilings.add(60);
      for (const ceiling of ceilings) cases.push({ chip, mode, ceiling, rows: modeRows });
    });
  }
  return cases;
}

test('Ask shows what qorsim says for every chip, a mode of every height and ceilings around each rate', async () => {
  const cases = askCases();
  assert.ok(cases.length > 100, `${cases.length} cases`);
  await choose('#ask-memory', '2');
  for (const c of cases) {
    const what = `chip ${c.chip}, ${c.mode}, ceiling ${c.ceiling}`;
    if ((await page.$eval('#ask-chip', (s) => s.value)) !== c.chip) await choose('#ask-chip', c.chip);
    await page.$eval('#ask-mode', (s, mode) => (s.value = mode), c.mode);
    await setCeiling(c.ceiling);
    const scenario = await text('#ask-scenario');
    const native = nativeWith({ 'ask.toml': scenario }, ['ask.toml']);
    assert.strictEqual(native.status, 0, what);
    const report = native.stdout.toString();
    assert.strictEqual(await text('#ask-report'), report, what);
    assert.match(scenario, new RegExp(`chip = 0x${c.chip}\\b`), what);
    const [x, y, bpp] = c.mode.split('x');
    assert.ok(scenario.includes(`x = ${x}, y = ${y}, bpp = ${bpp}, ceiling = ${c.ceiling}`), what);
    const lines = report.split('\n').map((l) => l.trim());
    const summary = (key) => lines.find((l) => l.startsWith(key + ' ')).slice(key.length).trim();
    assert.strictEqual(await text('#ask-rate'), summary('mode'), what);
    assert.strictEqual(await text('#ask-registers'), summary('refresh'), what);
    const reason = await text('#ask-reason');
    assert.ok(reason.startsWith('PrepareModeTiming: '), what);
    assert.ok(lines.some((l) => l.endsWith(reason)), what);
    // The rate table's row for this ceiling names the same rate.
    const row = c.rows.find((r) => r.ceiling_from <= c.ceiling && c.ceiling <= r.ceiling_to);
    if (row.rate !== null) assert.ok(summary('mode').endsWith(`, ${row.rate} Hz`), `${what}: rates says ${row.rate}`);
    else assert.match(reason, /no rate/, what);
  }
  await shoot('page-ask.png');
});

test('Ask lists the rate table as qorsim rates gives it, for each memory', async () => {
  for (const memory of ['1', '2', '4']) {
    await choose('#ask-chip', 'A8');
    await choose('#ask-memory', memory);
    const native = runNative(['rates', '--chip', 'A8', '--memory', memory]);
    assert.strictEqual(await text('#rates-table'), native.stdout.toString(), `memory ${memory}`);
    assert.strictEqual(await text('#rates-command'), `qorsim rates --chip A8 --memory ${memory}`);
  }
  await choose('#ask-memory', '2');
});

test('Move and force offers the file qorsim advise writes, shows its words and refusals', async () => {
  await page.click('#tab-move');
  const move = fs.readFileSync(path.join(repo, 'tools', 'page', 'move.toml'), 'utf8');
  const cases = [
    { clicks: ['right', 'right', 'up'], rate: '60', args: ['--right', '2', '--up', '1', '--rate', '60'], moves: [2, -1] },
    { clicks: ['left', 'down', 'down'], rate: '', args: ['--left', '1', '--down', '2'], moves: [-1, 2] },
    { clicks: [], rate: '90', args: ['--rate', '90'], moves: [0, 0] },
    { clicks: [], rate: '72', args: ['--rate', '72'], refused: true },
  ];
  for (const c of cases) {
    await page.click('[data-move="reset"]');
    await choose('#move-rate', '');
    for (const click of c.clicks) await page.click(`[data-move="${click}"]`);
    await choose('#move-rate', c.rate);
    const args = ['advise', '--scenario', 'move.toml', ...c.args];
    const what = args.join(' ');
    assert.strictEqual(await text('#move-command'), 'qorsim ' + what);
    const native = nativeWith({ 'move.toml': move }, args);
    assert.strictEqual(await text('#move-words'), native.stderr, what);
    if (c.refused) {
      assert.notStrictEqual(native.status, 0, what);
      assert.ok(await page.$eval('#move-download', (a) => a.hidden), what);
      continue;
    }
    assert.strictEqual(native.status, 0, what);
    const file = await download('#move-download', 'qorsim-advice.reg');
    assert.ok(file.equals(native.stdout), `${what}: the downloaded file`);
    // The picture moves as asked in the drawing of the frame.
    const at = (id) => page.$eval(`#${id} .picture`, (r) => [Number(r.dataset.left), Number(r.dataset.top)]);
    const [before, after] = [await at('frame-before'), await at('frame-after')];
    assert.deepStrictEqual([after[0] - before[0], after[1] - before[1]], c.moves, what);
    if (c.clicks.length === 3 && c.rate) await shoot('page-move.png', true);
  }
});

// The table of bad scenarios that the scenario reader's test holds, read from its source.
function badScenarios() {
  const source = fs.readFileSync(path.join(repo, 'tests', 'sim', 'scenario_reader_test.cpp'), 'utf8');
  const table = source.slice(source.indexOf('kBadScenarios[] = {'), source.indexOf('// clang-format on'));
  const entries = [...table.matchAll(/\{\s*("(?:[^"\\]|\\.)*")\s*,\s*((?:"(?:[^"\\]|\\.)*"\s*)+),/g)];
  const unquote = (literals) =>
    [...literals.matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((m) => JSON.parse(`"${m[1].replace(/\\x([0-9A-Fa-f]{2})/g, '\\u00$1')}"`)).join('');
  return entries.map((m) => ({ what: unquote(m[1]), text: unquote(m[2]) }));
}

test('Run shows each bad file of the scenario reader with the command line error beside it', async () => {
  await page.click('#tab-run');
  const bad = badScenarios();
  assert.ok(bad.length >= 30, `${bad.length} bad scenarios`);
  for (const { what, text: scenario } of bad) {
    await drop('#scenario-drop', { 'bad.toml': scenario });
    const native = nativeWith({ 'bad.toml': scenario }, ['bad.toml']);
    assert.strictEqual(native.status, 2, what);
    assert.strictEqual(await text('#run-scenario-error'), native.stderr, what);
    assert.strictEqual(await text('#run-registry-error'), '', what);
    assert.ok(await page.$eval('#run-trace', (a) => a.hidden), what);
  }
  const badRegistry = 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Config\\QOR\\Graphics]\n"Reg1A"=dword:zz\n';
  const move = fs.readFileSync(path.join(repo, 'tools', 'page', 'move.toml'), 'utf8');
  await drop('#scenario-drop', { 'move.toml': move });
  await drop('#registry-drop', { 'broken.reg': badRegistry });
  const native = nativeWith({ 'move.toml': move, 'broken.reg': badRegistry }, ['move.toml', '--registry', 'broken.reg']);
  assert.strictEqual(native.status, 2);
  assert.strictEqual(await text('#run-registry-error'), native.stderr);
  assert.strictEqual(await text('#run-scenario-error'), '');
  await page.click('#run-registry-list button');
});

test('Run shows the report, qorsim page of grids and timing, and offers the JSON trace', async () => {
  const scenario = fs.readFileSync(path.join(repo, 'examples', 'centering.toml'), 'utf8');
  const registry = 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Config\\QOR\\Graphics]\n"90,8,640,480,60"="82,490,1,1,"\n';
  await drop('#scenario-drop', { 'centering.toml': scenario });
  await drop('#registry-drop', { 'extra.reg': registry });
  const files = { 'centering.toml': scenario, 'extra.reg': registry };
  const args = ['centering.toml', '--registry', 'extra.reg'];
  assert.strictEqual(await text('#run-command'), 'qorsim ' + args.join(' '));
  assert.strictEqual(await text('#run-report'), nativeWith(files, args).stdout.toString());
  const frame = await page.$eval('#run-page', (f) => f.srcdoc);
  assert.match(frame, /<svg class="timing"/);
  assert.match(frame, /<h2>Registers<\/h2>/);
  const trace = await download('#run-trace', 'centering.json');
  assert.ok(trace.equals(nativeWith(files, [...args, '--json']).stdout), 'the JSON trace');
  await shoot('page-run.png');
});

test('every view is reachable by keyboard and fits a phone', async () => {
  await page.click('#tab-ask');
  await page.focus('#tab-ask');
  await page.keyboard.press('ArrowRight');
  assert.strictEqual(await page.evaluate(() => document.activeElement.id), 'tab-move');
  assert.ok(await page.$eval('#view-ask', (v) => v.hidden));
  await page.keyboard.press('ArrowRight');
  assert.strictEqual(await page.evaluate(() => document.activeElement.id), 'tab-run');
  await page.keyboard.press('ArrowRight');
  const reached = new Set();
  for (let i = 0; i < 12; ++i) {
    await page.keyboard.press('Tab');
    reached.add(await page.evaluate(() => document.activeElement.id));
  }
  for (const id of ['ask-chip', 'ask-memory', 'ask-mode', 'ask-ceiling']) assert.ok(reached.has(id), id);
  await page.setViewport({ width: 390, height: 844 });
  for (const tab of ['ask', 'move', 'run']) {
    await page.click('#tab-' + tab);
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(width <= 390, `${tab}: the page is ${width} pixels wide on a phone`);
  }
  await page.setViewport({ width: 1280, height: 900 });
});

test('the page answers from a plain web server too', async () => {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
  const server = http.createServer((request, response) => {
    const file = path.join(pageDir, path.normalize(new URL(request.url, 'http://x').pathname));
    if (!file.startsWith(pageDir) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const served = await browser.newPage();
  served.on('console', (m) => consoleMessages.push(`served ${m.type()}: ${m.text()}`));
  served.on('pageerror', (e) => consoleMessages.push(`served error: ${e.message}`));
  try {
    await served.goto(`http://127.0.0.1:${server.address().port}/index.html`);
    await served.waitForSelector('body[data-ready]', { timeout: 120000 });
    assert.strictEqual(await served.$eval('body', (b) => b.dataset.ready), 'true');
    assert.match(await served.$eval('#ask-reason', (e) => e.textContent), /^PrepareModeTiming: /);
  } finally {
    await served.close();
    server.close();
  }
});

test('nothing was written to the console', () => {
  assert.deepStrictEqual(consoleMessages, []);
});
