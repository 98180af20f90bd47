// The MCP conformance suite against the agent server over its fixture tools
// (agent_fixture_server). conformance-expected-failures.yaml names what this
// server leaves out on purpose; anything else failing, or a listed scenario
// passing, fails the check.
//
//   node conformance-check.mjs FIXTURE_SERVER
import { spawn, spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

import { freePort } from './serve.mjs';

const [fixtureServer] = process.argv.slice(2);
if (!fixtureServer) {
  console.error('usage: node conformance-check.mjs FIXTURE_SERVER');
  process.exit(2);
}
const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);
const suite = path.join(path.dirname(require.resolve('@modelcontextprotocol/conformance/package.json')), 'dist', 'index.js');

const port = await freePort();
const child = spawn(fixtureServer, ['--port', String(port)], { stdio: ['ignore', 'pipe', 'inherit'] });
const results = fs.mkdtempSync(path.join(os.tmpdir(), 'brevanto-conformance-'));
let status = 1;
try {
  const address = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the fixture server printed no address')), 30000);
    readline.createInterface({ input: child.stdout }).on('line', (line) => {
      const found = /^MCP: (\S+)$/.exec(line);
      if (found) {
        clearTimeout(timer);
        resolve(found[1]);
      }
    });
    child.on('exit', (code) => reject(new Error(`the fixture server ended with status ${code}`)));
  });
  const run = spawnSync(
    process.execPath,
    [suite, 'server', '--url', address, '--suite', 'all', '--expected-failures',
      path.join(here, 'conformance-expected-failures.yaml'), '--output-dir', results],
    { encoding: 'utf8', timeout: 500000 },
  );
  const summary = run.stdout.slice(run.stdout.indexOf('=== SUMMARY ==='));
  console.log(summary || run.stdout.slice(-4000));
  if (run.stderr) console.error(run.stderr.slice(-4000));
  status = run.status ?? 1;
  console.log(status === 0 ? '1 passed, 0 failed' : '0 passed, 1 failed');
} finally {
  child.kill('SIGTERM');
  fs.rmSync(results, { recursive: true, force: true });
}
process.exit(status);
