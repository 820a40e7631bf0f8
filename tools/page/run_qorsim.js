// Runs qorsim's own main() in the WebAssembly module, as the command line would: the arguments
// are a qorsim command line, the input files are written to a fresh folder of the module's
// in-memory file system first, and what the program wrote (standard output and error, byte for
// byte, and any output files asked for) comes back with its exit status. Used by the page and,
// under node, by its tests.
(function (root) {
  'use strict';

  const decoder = new TextDecoder();
  const encoder = new TextEncoder();

  // Wraps a module made by createQorsim (qorsim.js) whose stdout/stderr hooks feed `sink`.
  function runnerFor(module, sink) {
    const fs = module.FS;
    let runs = 0;

    function removeTree(path) {
      for (const name of fs.readdir(path)) {
        if (name === '.' || name === '..') continue;
        const child = path + '/' + name;
        if (fs.isDir(fs.stat(child).mode)) removeTree(child);
        else fs.unlink(child);
      }
      fs.rmdir(path);
    }

    // args: qorsim's arguments; files: {name: text or bytes} written before the run;
    // outputs: names of files to read back after it.
    function run(args, files = {}, outputs = []) {
      const folder = '/run' + ++runs;
      fs.mkdir(folder);
      fs.chdir(folder);
      for (const [name, content] of Object.entries(files)) {
        const parts = name.split('/').slice(0, -1);
        parts.forEach((_, i) => {
          const dir = parts.slice(0, i + 1).join('/');
          if (dir && !fs.analyzePath(dir).exists) fs.mkdir(dir);
        });
        fs.writeFile(name, content);
      }
      sink.out = [];
      sink.err = [];
      const stack = module.stackSave();
      let status;
      try {
        status = module.callMain(args);
      } catch (e) {
        if (!(e && e.name === 'ExitStatus')) throw e;
        status = e.status;
      } finally {
        module.stackRestore(stack);
        module._qorsim_page_flush();
      }
      // qorsim gives its outputs the modes the command line would; the page reads them all.
      const read = {};
      fs.ignorePermissions = true;
      try {
        for (const name of outputs) {
          if (fs.analyzePath(name).exists) read[name] = fs.readFile(name);
        }
      } finally {
        fs.ignorePermissions = false;
      }
      fs.chdir('/');
      removeTree(folder);
      const stdoutBytes = Uint8Array.from(sink.out);
      return {
        status,
        stdoutBytes,
        stdout: decoder.decode(stdoutBytes),
        stderr: decoder.decode(Uint8Array.from(sink.err)),
        files: read,
      };
    }
    return { run };
  }

  // Starts the module; resolves to {run}.
  async function loadQorsim(createQorsim) {
    const sink = { out: [], err: [] };
    const module = await createQorsim({
      thisProgram: 'qorsim',
      // The end of main() is the end of one run, not of the process that holds the module
      // (under node Emscripten would set its exit code).
      quit: (status, toThrow) => {
        throw toThrow;
      },
      stdout: (byte) => byte !== null && sink.out.push(byte),
      stderr: (byte) => byte !== null && sink.err.push(byte),
    });
    return runnerFor(module, sink);
  }

  const api = { loadQorsim, encoder };
  if (typeof module === 'object' && module.exports) module.exports = api;
  else root.RunQorsim = api;
})(this);
