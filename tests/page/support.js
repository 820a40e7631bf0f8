// What the page's tests share: the native qorsim and the page's build, and running either.
'use strict';
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const repo = path.resolve(__dirname, '..', '..');
const nativeBuild = process.env.QORMINI_NATIVE_BUILD || path.join(repo, 'build');
const pageDir = process.env.QORMINI_PAGE_DIR || path.join(repo, 'build-wasm', 'page');
const nativeQorsim = path.join(nativeBuild, 'tools', 'qorsim', 'qorsim');
const printScenario = path.join(nativeBuild, 'tests', 'print_scenario');

// Runs the native qorsim in `cwd` (the repository by default); bytes out.
function runNative(args, { cwd = repo, input } = {}) {
  const run = spawnSync(nativeQorsim, args, { cwd, input, maxBuffer: 1 << 28 });
  if (run.error) throw run.error;
  return { status: run.status, stdout: run.stdout, stderr: run.stderr.toString() };
}

// The page's module, loaded once, with the page's own runner.
let loaded = null;
function pageQorsim() {
  if (!loaded) {
    const { loadQorsim } = require(path.join(pageDir, 'run_qorsim.js'));
    loaded = loadQorsim(require(path.join(pageDir, 'qorsim.js')));
  }
  return loaded;
}

module.exports = { repo, pageDir, nativeQorsim, printScenario, runNative, pageQorsim };
