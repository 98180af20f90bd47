// open_comfyui as an outside agent and the shell reach it, with the official MCP
// client: a flow of Yours (imported with `brevanto flows import`) waits to open in
// ComfyUI once the pod's page has loaded, since no pod is ready; an id that isn't one
// of Yours, or that would lead out of its folder, is refused; and `brevanto tool`
// answers the same.
//
//   node comfyui-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { connect, homeEnvironment, homeWithExample, serve, text } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node comfyui-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}

const { home, remove } = homeWithExample(sourceDir, buildDir);
let server;
let client;
try {
  const env = homeEnvironment(home);
  const workflow = { 1: { class_type: 'LoadImage', inputs: { image: 'a.png' } }, 2: { class_type: 'SaveImage', inputs: { images: ['1', 0] } } };
  const file = path.join(home, 'glow.json');
  fs.writeFileSync(file, JSON.stringify(workflow));
  const imported = JSON.parse(execFileSync(program, ['flows', 'import', file, '--title', 'Glow'], { env, encoding: 'utf8' }));
  assert.equal(imported.id, 'yours-glow');

  server = await serve(program, home, {});
  client = await connect(server, 'brevanto-comfyui-check');
  const tools = (await client.listTools()).tools.map((t) => t.name);
  assert.ok(tools.includes('open_comfyui'), 'the tool is offered');
  // No window in the server: the person is asked to open it, and the flow waits for the page.
  const opened = await client.callTool({ name: 'open_comfyui', arguments: { flow: 'yours-glow' } });
  assert.equal(text(opened), 'Ask the person to open Flows \u203A Open ComfyUI.');
  const plain = await client.callTool({ name: 'open_comfyui', arguments: {} });
  assert.equal(text(plain), 'Ask the person to open Flows \u203A Open ComfyUI.');
  for (const id of ['yours-missing', 'yours-/../../Documents']) {
    const refused = await client.callTool({ name: 'open_comfyui', arguments: { flow: id } });
    assert.equal(refused.isError, true, id);
    assert.equal(refused.content[0].text, `No flow ${id} in Yours.`);
  }
  await client.close();
  client = undefined;
  await server.stop();
  server = undefined;

  const shell = execFileSync(program, ['tool', 'open_comfyui', JSON.stringify({ flow: 'yours-glow' })], { env, encoding: 'utf8' })
    .trim().split('\n').pop();
  assert.equal(shell, 'Ask the person to open Flows \u203A Open ComfyUI.');
  const refused = spawnSync(program, ['tool', 'open_comfyui', JSON.stringify({ flow: 'yours-nope' })], { env, encoding: 'utf8' });
  assert.notEqual(refused.status, 0);
  assert.match(refused.stderr + refused.stdout, /No flow yours-nope in Yours/);
  console.log('comfyui-check: passed');
} finally {
  await client?.close();
  await server?.stop();
  remove();
}
