// An outside agent that gives up on a call, with the official MCP client: an
// export under way is aborted by the client's signal, which sends the cancel
// notice; `brevanto serve` stops the export, keeps no file and goes on serving.
// The example's edit is shortened to 9 s, so the export run to its end is short.
//
//   node cancel-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

import { homeWithExample, serve, shortenEdit } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node cancel-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}
const agentName = 'brevanto-cancel-check';

const { home, project, remove } = homeWithExample(sourceDir, buildDir);
let server;
let client;
try {
  shortenEdit(project);
  server = await serve(program, home);
  client = new Client({ name: agentName, version: '1.0.0' });
  const transport = new StreamableHTTPClientTransport(new URL(server.address), {
    requestInit: { headers: { 'User-Agent': agentName } },
  });
  await client.connect(transport);

  const out = path.join(home, 'given-up.mp4');
  const abort = new AbortController();
  const pending = client.callTool(
    { name: 'export_project', arguments: { project, path: out } },
    undefined,
    { signal: abort.signal, timeout: 600000 },
  );
  // Once the export is writing frames: its hidden partial file holds some (or the
  // call has come back, which the check below then finds wrong).
  let writing = false;
  pending.finally(() => (writing = true)).catch(() => {});
  const framesWritten = (name) =>
    name.startsWith('.given-up.mp4.partial-') && fs.statSync(path.join(home, name), { throwIfNoEntry: false })?.size > 65536;
  while (!writing) {
    await new Promise((resolve) => setTimeout(resolve, 20));
    writing = writing || fs.readdirSync(home).some(framesWritten);
  }
  abort.abort('the person changed their mind');
  await assert.rejects(pending);

  // An export started after it and run to its end: one that had not been stopped
  // would have written its file by then.
  const kept = path.join(home, 'kept.mp4');
  const whole = await client.callTool(
    { name: 'export_project', arguments: { project, path: kept } },
    undefined,
    { timeout: 600000 },
  );
  assert.equal(whole.isError, false, JSON.stringify(whole.content));
  assert.ok(fs.existsSync(kept), 'the export run to its end wrote its file');
  assert.equal(fs.existsSync(out), false, 'the cancelled export kept no file');
  console.log('cancelled an export under way; it kept nothing, and the next export wrote its file');
  console.log('1 passed, 0 failed');
} finally {
  if (client) await client.close().catch(() => {});
  if (server) await server.stop();
  remove();
}
