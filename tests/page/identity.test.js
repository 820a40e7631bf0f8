// The WebAssembly build says what the native build says: the same bytes on standard output and
// error and the same exit status for the same command line, over every example, generated
// scenarios, the rate table of every chip and advice for every chip.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { repo, printScenario, runNative, pageQorsim } = require('./support');

const generated = Number(process.env.QORMINI_PAGE_SCENARIOS || 1000);
const memories = ['1', '2', '4'];

function assertSame(wasm, native, what) {
  assert.strictEqual(wasm.status, native.status, `${what}: exit status`);
  assert.strictEqual(wasm.stderr, native.stderr, `${what}: standard error`);
  assert.ok(Buffer.from(wasm.stdoutBytes).equals(native.stdout), `${what}: standard output`);
}

function chips() {
  const refusal = runNative(['rates', '--chip', 'none']).stderr;
  return /loads on chips ([0-9A-F, ]+), not none/.exec(refusal)[1].split(', ');
}

test('every example gives the same report, trace, grids, page and JSON trace', async () => {
  const qorsim = await pageQorsim();
  const examples = fs.readdirSync(path.join(repo, 'examples')).filter((f) => f.endsWith('.toml'));
  assert.ok(examples.length >= 5);
  for (const example of examples) {
    const name = 'examples/' + example;
    const files = { [name]: fs.readFileSync(path.join(repo, name)) };
    for (const options of [[], ['--json'], ['--trace'], ['--dump']]) {
      const args = [name, ...options];
      assertSame(qorsim.run(args, files), runNative(args), args.join(' '));
    }
    const wasmPage = qorsim.run([name, '--html', 'page.html'], files, ['page.html']);
    const nativeDir = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'qorsim-page-'));
    fs.mkdirSync(path.join(nativeDir, 'examples'));
    fs.copyFileSync(path.join(repo, name), path.join(nativeDir, name));
    const nativePage = runNative([name, '--html', 'page.html'], { cwd: nativeDir });
    assertSame(wasmPage, nativePage, name + ' --html');
    assert.ok(Buffer.from(wasmPage.files['page.html']).equals(
      fs.readFileSync(path.join(nativeDir, 'page.html'))), name + ': the page');
    fs.rmSync(nativeDir, { recursive: true });
  }
});

test(`the JSON trace is the same on ${generated} generated scenarios`, async () => {
  const qorsim = await pageQorsim();
  for (let seed = 1; seed <= generated; ++seed) {
    const scenario = spawnSync(printScenario, [String(seed)]).stdout;
    const wasm = qorsim.run(['s.toml', '--json'], { 's.toml': scenario });
    const native = runNative(['-', '--json'], { input: scenario });
    assert.strictEqual(wasm.status, native.status, `seed ${seed}: exit status`);
    assert.strictEqual(wasm.stderr.replaceAll('s.toml', '-'), native.stderr, `seed ${seed}`);
    assert.ok(Buffer.from(wasm.stdoutBytes).equals(native.stdout), `seed ${seed}: the trace`);
  }
});

test('rates gives the same table for every chip and memory, as text, JSON and CSV', async () => {
  const qorsim = await pageQorsim();
  const known = chips();
  assert.strictEqual(known.length, 6);
  const cases = [];
  for (const chip of known) {
    for (const memory of memories) {
      for (const format of [[], ['--json'], ['--csv']]) cases.push([chip, memory, ...format]);
    }
  }
  cases.push(['all', '4', '--json'], ['none', '2'], ['7', '2'], ['A8', '3']);
  for (const [chip, memory, ...format] of cases) {
    const args = ['rates', '--chip', chip, '--memory', memory, ...format];
    assertSame(qorsim.run(args), runNative(args), args.join(' '));
  }
});

test('advise gives the same file, words and status for every chip', async () => {
  const qorsim = await pageQorsim();
  const wishes = [
    ['--mode', '1024x768x16', '--ceiling', '75', '--rate', '60'],
    ['--mode', '1024x768x16', '--ceiling', '75', '--rate', '61'],
    ['--mode', '800x600x8', '--ceiling', '72', '--right', '8px', '--up', '2', '--hsync', '100', '--vsync', '600'],
    ['--mode', '640x480x8', '--ceiling', '60', '--left', '3', '--hsync', '82', '--vsync', '490', '--rate', '72'],
    ['--mode', '640x480x8', '--ceiling', '60', '--rate', '72', '--allow-other-modes'],
    ['--mode', '1280x1024x8', '--ceiling', '58'],
  ];
  for (const chip of chips()) {
    for (const memory of memories) {
      for (const wish of wishes) {
        const args = ['advise', '--chip', chip, '--memory', memory, ...wish];
        assertSame(qorsim.run(args), runNative(args), args.join(' '));
      }
    }
  }
  const move = fs.readFileSync(path.join(repo, 'tools', 'page', 'move.toml'));
  const nativeDir = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'qorsim-page-'));
  fs.writeFileSync(path.join(nativeDir, 'move.toml'), move);
  for (const wish of [['--right', '3', '--down', '2'], ['--rate', '60'], ['--left', '40']]) {
    const args = ['advise', '--scenario', 'move.toml', ...wish];
    assertSame(qorsim.run(args, { 'move.toml': move }), runNative(args, { cwd: nativeDir }), args.join(' '));
  }
  fs.rmSync(nativeDir, { recursive: true });
});

test('the one difference: the browser has no i386 processor, and says so in one line', async () => {
  const qorsim = await pageQorsim();
  for (const args of [['--cpu', 'i386'], ['rates', '--chip', 'A8', '--cpu', 'i386']]) {
    const run = qorsim.run(args);
    assert.strictEqual(run.status, 2, args.join(' '));
    assert.strictEqual(run.stderr, 'qorsim: this build has no i386 processor: use --cpu native\n');
    assert.strictEqual(run.stdout, '');
  }
});
