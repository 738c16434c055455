// Runs `tarvelle admin` on a fresh demonstration network and hands its
// address to the scenarios.
'use strict';

const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const CLI = process.env.TARVELLE_CLI;
if (!CLI) throw new Error('TARVELLE_CLI must name the built tarvelle command');

const SHOTS = process.env.TARVELLE_SCREENSHOTS ||
  path.join(path.dirname(path.dirname(CLI)), 'web-screenshots');
fs.mkdirSync(SHOTS, { recursive: true });

function shotPath(name) { return path.join(SHOTS, name + '.png'); }

// A demonstration network with a few users, without the agent of this
// machine, in a directory of its own.
// Its data is not collected yet: the console's first load does that.
function demoNetwork() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvelle-web-'));
  execFileSync(CLI, ['demo', dir, '--users', '4', '--agent-seconds', '0', '--set-up-only'], {
    env: { ...process.env, TARVELLE_MACHINE: '' }, stdio: 'ignore',
  });
  return { dir, profile: path.join(dir, 'machine.ini') };
}

// Starts the console; resolves once it printed its address.
function startAdmin(net) {
  const proc = spawn(CLI, ['admin', '--no-open'], {
    env: { ...process.env, TARVELLE_MACHINE: net.profile }, stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  proc.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((resolve) => proc.on('exit', (code, signal) => resolve({ code, signal, stderr })));
  const address = new Promise((resolve, reject) => {
    let out = '';
    proc.stdout.on('data', (d) => {
      out += d;
      const m = /^(http:\/\/127\.0\.0\.1:\d+\/#token=[0-9a-f]{32})$/m.exec(out);
      if (m) resolve(m[1]);
    });
    exited.then((e) => reject(new Error('admin ended before its address: ' + JSON.stringify(e))));
  });
  return { proc, address, exited };
}

// Waits for the process to end, at most ms.
function ended(admin, ms) {
  return Promise.race([admin.exited,
    new Promise((_, reject) => setTimeout(() => reject(new Error('admin did not end')), ms))]);
}

module.exports = { demoNetwork, startAdmin, ended, shotPath, CLI };
