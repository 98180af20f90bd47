// The MCP inspector's command line (run from its build folder) against `brevanto
// serve`, with the passcode as a bearer header: it lists the tools and calls one;
// without the header it is refused.
//
//   node inspector-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import path from 'node:path';

import { homeWithExample, serve } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node inspector-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}
const require = createRequire(import.meta.url);
const inspector = path.join(path.dirname(require.resolve('@modelcontextprotocol/inspector-cli/package.json')), 'build', 'index.js');

const { home, remove } = homeWithExample(sourceDir, buildDir);
let server;
try {
  server = await serve(program, home);
  const url = `http://127.0.0.1:${server.port}/mcp`;
  // It finds its own package.json from the working folder, so it runs in its build folder.
  const run = (...args) =>
    spawnSync(process.execPath, [inspector, url, '--transport', 'http', ...args], {
      cwd: path.dirname(inspector),
      encoding: 'utf8',
      timeout: 120000,
    });
  const bearer = ['--header', `Authorization: Bearer ${server.token}`];

  const listed = run('--method', 'tools/list', ...bearer);
  assert.equal(listed.status, 0, listed.stderr);
  const tools = JSON.parse(listed.stdout).tools.map((t) => t.name);
  assert.ok(tools.includes('list_projects') && tools.includes('cut_words'), tools.join(' '));

  const called = run('--method', 'tools/call', '--tool-name', 'list_projects', ...bearer);
  assert.equal(called.status, 0, called.stderr);
  const result = JSON.parse(called.stdout);
  assert.equal(result.isError, false);
  assert.ok(JSON.parse(result.content[0].text).some((p) => p.name === 'example'));

  const refused = run('--method', 'tools/list');
  assert.notEqual(refused.status, 0, 'no passcode, no tools');
  console.log(`listed ${tools.length} tools and called list_projects with a bearer header`);
  console.log('1 passed, 0 failed');
} finally {
  if (server) await server.stop();
  remove();
}
