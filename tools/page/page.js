// The page: every answer is qorsim's, run in the WebAssembly module with the command line shown
// beside it. This script only builds the command lines and the scenario texts they read, and
// lays out what qorsim prints.
(function () {
  'use strict';

  const $ = (id) => document.getElementById(id);
  let qorsim = null;
  const ratesCache = new Map(); // "chip,memory" -> {text, rows}

  function shellWord(word) {
    return /^[\w.,/=:-]+$/.test(word) ? word : "'" + word.replace(/'/g, "'\\''") + "'";
  }
  function commandLine(args) {
    return ['qorsim', ...args].map(shellWord).join(' ');
  }
  function setStatus(text) {
    $('status').textContent = text;
  }
  function downloadLink(link, bytes, type) {
    if (link.href) URL.revokeObjectURL(link.href);
    link.href = URL.createObjectURL(new Blob([bytes], { type }));
    link.hidden = false;
  }

  // ---- Tabs ------------------------------------------------------------------------------
  const tabs = ['ask', 'move', 'run'];
  function showView(name) {
    for (const tab of tabs) {
      const selected = tab === name;
      $('tab-' + tab).setAttribute('aria-selected', String(selected));
      $('tab-' + tab).tabIndex = selected ? 0 : -1;
      $('view-' + tab).hidden = !selected;
    }
    if (location.hash !== '#' + name) history.replaceState(null, '', '#' + name);
    if (name === 'move' && qorsim) answerMove();
  }
  function setUpTabs() {
    tabs.forEach((tab, i) => {
      $('tab-' + tab).addEventListener('click', () => showView(tab));
      $('tab-' + tab).addEventListener('keydown', (e) => {
        const step = e.key === 'ArrowRight' ? 1 : e.key === 'ArrowLeft' ? -1 : 0;
        if (!step) return;
        const next = tabs[(i + step + tabs.length) % tabs.length];
        showView(next);
        $('tab-' + next).focus();
      });
    });
  }

  // ---- The rate table ----------------------------------------------------------------------
  function rates(chip, memory) {
    const key = chip + ',' + memory;
    if (!ratesCache.has(key)) {
      const args = ['rates', '--chip', chip, '--memory', memory];
      const text = qorsim.run(args);
      const json = qorsim.run([...args, '--json']);
      if (text.status !== 0 || json.status !== 0) throw new Error(text.stderr || json.stderr);
      ratesCache.set(key, { args, text: text.stdout, rows: JSON.parse(json.stdout) });
    }
    return ratesCache.get(key);
  }
  // The chips the driver loads on, as qorsim names them when --chip names none of them.
  function knownChips() {
    const refusal = qorsim.run(['rates', '--chip', 'none']);
    const list = /loads on chips ([0-9A-F, ]+), not none/.exec(refusal.stderr);
    if (!list) throw new Error(refusal.stderr);
    return list[1].split(', ');
  }
  function modesOf(rows) {
    const modes = [];
    for (const row of rows) {
      const mode = `${row.width}x${row.height}x${row.bpp}`;
      if (!modes.includes(mode)) modes.push(mode);
    }
    return modes;
  }
  function fillSelect(select, values, label = (v) => v) {
    const keep = select.value;
    select.replaceChildren(
      ...values.map((value) => new Option(label(value), value)),
    );
    if (values.includes(keep)) select.value = keep;
  }

  // ---- Ask -------------------------------------------------------------------------------
  // A machine with the chip and memory, the host describing the mode: the driver loads
  // (control 1) and sets the mode (slot 28).
  function askScenario(chip, memory, mode, ceiling) {
    const [x, y, bpp] = mode.split('x');
    return (
      `[controller]\nchip = 0x${chip}\nmemory_mb = ${memory}\n\n` +
      `[host]\ndisplayinfo = { x = ${x}, y = ${y}, bpp = ${bpp}, ceiling = ${ceiling} }\n\n` +
      `[[event]]\ncontrol = 1\n[[event]]\nslot = 28\n`
    );
  }
  // The report's lines that answer: the mode set's line and the summary's.
  function reportLine(report, pattern) {
    const line = report
      .split('\n')
      .map((l) => l.trim())
      .find((l) => pattern.test(l));
    return line || '';
  }
  function answerAsk() {
    const chip = $('ask-chip').value;
    const memory = $('ask-memory').value;
    const table = rates(chip, memory);
    const hadMode = $('ask-mode').options.length > 0;
    fillSelect($('ask-mode'), modesOf(table.rows));
    if (!hadMode && modesOf(table.rows).includes('1024x768x16')) $('ask-mode').value = '1024x768x16';
    $('rates-table').textContent = table.text;
    $('rates-command').textContent = commandLine(table.args);
    const ceiling = $('ask-ceiling').value;
    if (!$('ask-ceiling').checkValidity() || ceiling === '') {
      $('ask-rate').textContent = '';
      $('ask-reason').textContent = 'The ceiling is a number from 0 to 65535.';
      return;
    }
    const scenario = askScenario(chip, memory, $('ask-mode').value, ceiling);
    const args = ['ask.toml'];
    const run = qorsim.run(args, { 'ask.toml': scenario });
    const report = run.stdout;
    $('ask-report').textContent = report || run.stderr;
    $('ask-command').textContent = commandLine(args);
    $('ask-scenario').textContent = scenario;
    const mode = reportLine(report, /^mode\s/);
    $('ask-rate').textContent = mode ? mode.replace(/^mode\s+/, '') : 'none';
    const refresh = reportLine(report, /^refresh\s/);
    $('ask-registers').textContent = refresh.replace(/^refresh\s+/, '');
    const set = reportLine(report, /slot 28\s/);
    const driver = reportLine(report, /^driver\s/);
    $('ask-reason').textContent = set ? set.replace(/^\d+\s+slot 28\s+/, '') : driver;
  }

  // ---- Move and force ----------------------------------------------------------------------
  let moveDefault = '';
  function moveArgs() {
    const right = Number($('move-right').value) || 0;
    const down = Number($('move-down').value) || 0;
    const args = ['advise', '--scenario', 'move.toml'];
    if (right) args.push(right > 0 ? '--right' : '--left', String(Math.abs(right)));
    if (down) args.push(down > 0 ? '--down' : '--up', String(Math.abs(down)));
    if ($('move-rate').value) args.push('--rate', $('move-rate').value);
    return args;
  }
  // The scenario's chip, memory and mode as the report names them.
  function scenarioMachine(report) {
    const chip = /\(chip 0x([0-9A-F]{2})\)/.exec(report);
    const memory = /\((\d) MB\)/.exec(report);
    const mode = /^ {2}mode\s+(\d+)x(\d+) at (\d+) bpp/m.exec(report);
    if (!chip || !memory || !mode) return null;
    return { chip: chip[1], memory: memory[1], mode: `${mode[1]}x${mode[2]}x${mode[3]}` };
  }
  function fillForcedRates(report) {
    const machine = scenarioMachine(report);
    const values = [''];
    if (machine) {
      for (const row of rates(machine.chip, machine.memory).rows) {
        const mode = `${row.width}x${row.height}x${row.bpp}`;
        if (mode === machine.mode && row.rate !== null && !values.includes(String(row.rate))) {
          values.push(String(row.rate));
        }
      }
    }
    fillSelect($('move-rate'), values, (v) => (v ? v + ' Hz' : 'no'));
  }
  // qorsim's --html page of a run, and its timing drawings.
  function timingOf(scenario, registry) {
    const args = ['move.toml', '--html', 'page.html'];
    const files = { 'move.toml': scenario };
    if (registry) {
      args.splice(1, 0, '--registry', 'advice.reg');
      files['advice.reg'] = registry;
    }
    const run = qorsim.run(args, files, ['page.html']);
    if (run.status !== 0) return { report: '', svgs: [], error: run.stderr };
    const page = new TextDecoder().decode(run.files['page.html']);
    const doc = new DOMParser().parseFromString(page, 'text/html');
    return { report: run.stdout, svgs: [...doc.querySelectorAll('svg.timing')] };
  }
  // One axis at the end of the run from qorsim's drawing: the whole line or frame, the
  // displayed part and where the sync starts, in character clocks or lines.
  function axisAtEnd(svg) {
    if (!svg) return null;
    const origin = Number(svg.dataset.origin);
    const scale = Number(svg.dataset.scale);
    const rects = [...svg.querySelectorAll('rect')];
    const sync = rects.filter((r) => r.classList.contains('sync')).pop();
    if (!sync) return null;
    const y = sync.getAttribute('y');
    const inRow = (cls) => rects.find((r) => r.classList.contains(cls) && r.getAttribute('y') === y);
    const size = (r) => Number(r.getAttribute('width')) / scale;
    const at = (r) => (Number(r.getAttribute('x')) - origin) / scale;
    return {
      total: size(inRow('total')),
      display: size(inRow('display')),
      sync: Number(sync.dataset.position),
      syncLength: size(sync),
      displayStart: at(inRow('display')),
    };
  }
  // The frame as the monitor shows it: it starts each line and each frame at the sync, so the
  // picture sits (total - sync start) after it; moving the sync earlier moves the picture right.
  function drawFrame(svg, timing) {
    const h = axisAtEnd(timing.svgs.find((s) => s.dataset.axis === 'horizontal'));
    const v = axisAtEnd(timing.svgs.find((s) => s.dataset.axis === 'vertical'));
    svg.replaceChildren();
    if (!h || !v) return;
    const ns = 'http://www.w3.org/2000/svg';
    const width = 200, height = 150;
    const add = (parent, name, attrs, text) => {
      const el = document.createElementNS(ns, name);
      for (const [k, val] of Object.entries(attrs)) el.setAttribute(k, val);
      if (text) el.textContent = text;
      parent.appendChild(el);
      return el;
    };
    // A nested drawing clips the picture where it runs past the end of the line or frame.
    const frame = add(svg, 'svg', { x: 10, y: 10, width, height, class: 'whole' });
    const sx = width / h.total, sy = height / v.total;
    const px = (h.total - h.sync + h.displayStart) % h.total;
    const py = (v.total - v.sync + v.displayStart) % v.total;
    add(frame, 'rect', { width, height, fill: '#555' });
    add(frame, 'rect', { width: h.syncLength * sx, height, fill: '#c33' });
    add(frame, 'rect', { width, height: Math.max(v.syncLength * sy, 1), fill: '#c33' });
    add(frame, 'rect', {
      x: px * sx, y: py * sy, width: h.display * sx, height: v.display * sy,
      fill: '#9cc3e6', class: 'picture', 'data-left': px.toFixed(0), 'data-top': py.toFixed(0),
    });
    add(svg, 'text', { x: 10, y: height + 26, fill: '#fff', 'font-size': 9 },
      `sync at ${h.sync}, ${v.sync}; picture at ${px.toFixed(0)}, ${py.toFixed(0)} after it`);
  }
  function showTiming(container, timing, title) {
    const heading = document.createElement('h3');
    heading.textContent = title;
    container.replaceChildren(heading, ...timing.svgs.map((s) => document.importNode(s, true)));
  }
  function answerMove() {
    const scenario = $('move-scenario').value;
    const before = timingOf(scenario, null);
    if (before.error) {
      $('move-words').textContent = before.error;
      return;
    }
    fillForcedRates(before.report);
    const args = moveArgs();
    $('move-command').textContent = commandLine(args);
    drawFrame($('frame-before'), before);
    showTiming($('move-timing-before'), before, 'Before');
    if (args.length === 3) {
      $('move-words').textContent = 'Say what you want: move the picture or force a rate.';
      $('move-registry').textContent = '';
      $('move-download').hidden = true;
      drawFrame($('frame-after'), before);
      $('move-timing-after').replaceChildren();
      return;
    }
    const advice = qorsim.run(args, { 'move.toml': scenario });
    $('move-words').textContent = advice.stderr;
    $('move-words').dataset.status = advice.status;
    if (advice.status !== 0) {
      $('move-registry').textContent = '';
      $('move-download').hidden = true;
      drawFrame($('frame-after'), before);
      $('move-timing-after').replaceChildren();
      return;
    }
    $('move-registry').textContent = advice.stdout;
    downloadLink($('move-download'), advice.stdoutBytes, 'text/plain');
    const after = timingOf(scenario, advice.stdoutBytes);
    drawFrame($('frame-after'), after);
    showTiming($('move-timing-after'), after, 'After, with the registry file');
  }
  function setUpMove() {
    $('move-scenario').value = moveDefault;
    const steps = { left: ['move-right', -1], right: ['move-right', 1], up: ['move-down', -1], down: ['move-down', 1] };
    for (const button of document.querySelectorAll('[data-move]')) {
      button.addEventListener('click', () => {
        const move = button.dataset.move;
        if (move === 'reset') {
          $('move-right').value = 0;
          $('move-down').value = 0;
        } else {
          const [field, step] = steps[move];
          $(field).value = (Number($(field).value) || 0) + step;
        }
        answerMove();
      });
    }
    for (const id of ['move-right', 'move-down', 'move-rate', 'move-scenario']) {
      $(id).addEventListener('change', answerMove);
    }
  }

  // ---- Run -------------------------------------------------------------------------------
  const registryFiles = []; // {name, bytes}
  function listRegistryFiles() {
    $('run-registry-list').replaceChildren(
      ...registryFiles.map((file, i) => {
        const item = document.createElement('li');
        const remove = document.createElement('button');
        remove.type = 'button';
        remove.textContent = 'remove';
        remove.setAttribute('aria-label', 'Remove ' + file.name);
        remove.addEventListener('click', () => {
          registryFiles.splice(i, 1);
          listRegistryFiles();
        });
        item.append(file.name + ' ', remove);
        return item;
      }),
    );
  }
  async function addFiles(files, isScenario) {
    for (const file of files) {
      const bytes = new Uint8Array(await file.arrayBuffer());
      if (isScenario) {
        $('run-scenario-name').value = file.name;
        $('run-scenario').value = new TextDecoder().decode(bytes);
        scenarioBytes = bytes;
      } else {
        const same = registryFiles.findIndex((f) => f.name === file.name);
        if (same >= 0) registryFiles.splice(same, 1);
        registryFiles.push({ name: file.name, bytes });
      }
    }
    if (!isScenario) listRegistryFiles();
  }
  let scenarioBytes = null; // the dropped file's bytes, as long as the text is not edited
  function runArgs(name) {
    const args = [name];
    for (const file of registryFiles) args.push('--registry', file.name);
    return args;
  }
  function runScenario() {
    const name = $('run-scenario-name').value.trim() || 'scenario.toml';
    const files = { [name]: scenarioBytes || $('run-scenario').value };
    for (const file of registryFiles) files[file.name] = file.bytes;
    const args = runArgs(name);
    $('run-command').textContent = commandLine(args);
    $('run-scenario-error').textContent = '';
    $('run-registry-error').textContent = '';
    const report = qorsim.run([...args, '--html', 'page.html'], files, ['page.html']);
    if (report.status !== 0) {
      const aboutRegistry = registryFiles.some((f) => report.stderr.startsWith(`qorsim: ${f.name}`));
      $(aboutRegistry ? 'run-registry-error' : 'run-scenario-error').textContent = report.stderr;
      $('run-report').textContent = '';
      $('run-page').hidden = true;
      $('run-trace').hidden = true;
      return;
    }
    $('run-report').textContent = report.stdout;
    $('run-page').srcdoc = new TextDecoder().decode(report.files['page.html']);
    $('run-page').hidden = false;
    const trace = qorsim.run([...args, '--json'], files);
    downloadLink($('run-trace'), trace.stdoutBytes, 'application/json');
    $('run-trace').download = name.replace(/\.[^.]*$/, '') + '.json';
  }
  // Reads dropped or chosen files, then runs; the body says so meanwhile (for the page's tests).
  async function whileBusy(read) {
    document.body.dataset.busy = 'true';
    try {
      await read();
      runScenario();
    } finally {
      document.body.dataset.busy = 'false';
    }
  }
  function setUpDrop(zone, isScenario) {
    zone.addEventListener('dragover', (e) => {
      e.preventDefault();
      zone.classList.add('over');
    });
    zone.addEventListener('dragleave', () => zone.classList.remove('over'));
    zone.addEventListener('drop', (e) => {
      e.preventDefault();
      zone.classList.remove('over');
      whileBusy(() => addFiles(e.dataTransfer.files, isScenario));
    });
  }
  function setUpRun() {
    $('run-scenario').value = moveDefault;
    $('run-scenario').addEventListener('input', () => (scenarioBytes = null));
    $('run-scenario-file').addEventListener('change', (e) => whileBusy(() => addFiles(e.target.files, true)));
    $('run-registry-files').addEventListener('change', (e) =>
      whileBusy(() => addFiles(e.target.files, false)),
    );
    setUpDrop($('scenario-drop'), true);
    setUpDrop($('registry-drop'), false);
    $('run-button').addEventListener('click', runScenario);
  }

  // ---- Start -------------------------------------------------------------------------------
  async function start() {
    setUpTabs();
    const started = performance.now();
    qorsim = await RunQorsim.loadQorsim(createQorsim);
    moveDefault = $('move-scenario-text').textContent.replace(/^\n/, '');
    fillSelect($('ask-chip'), knownChips(), (id) => '0x' + id);
    for (const id of ['ask-chip', 'ask-memory', 'ask-mode', 'ask-ceiling']) {
      $(id).addEventListener('change', answerAsk);
    }
    $('ask-ceiling').addEventListener('input', answerAsk);
    $('ask-form').addEventListener('submit', (e) => e.preventDefault());
    $('move-form').addEventListener('submit', (e) => e.preventDefault());
    answerAsk();
    window.qorsimFirstAnswerMs = performance.now() - started;
    setUpMove();
    setUpRun();
    setStatus('Ready: the driver answered in ' + window.qorsimFirstAnswerMs.toFixed(0) + ' ms.');
    document.body.dataset.ready = 'true';
    showView(tabs.includes(location.hash.slice(1)) ? location.hash.slice(1) : 'ask');
  }
  start().catch((e) => {
    setStatus('The driver could not be started: ' + e.message);
    document.body.dataset.ready = 'failed';
  });
})();
