// The workflow tools as an outside agent and the shell reach them, with the official
// MCP client: the tools are offered; `brevanto tool import_workflow` brings in a
// workflow of core nodes (no outside lookups), its report says it waits for the
// person's approval; approve_flow_install from the shell records it, jq reads the
// saved flow.json, and list_my_flows over MCP shows the flow runnable. An import
// without a source and the approval of an id Yours doesn't hold are refused.
//
//   node workflows-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import path from 'node:path';

import { answer, connect, homeEnvironment, homeWithExample, serve } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node workflows-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}

const lastLine = (text) => JSON.parse(text.trim().split('\n').pop());

const { home, remove } = homeWithExample(sourceDir, buildDir);
let server;
let client;
try {
  const env = homeEnvironment(home);
  const workflow = { 1: { class_type: 'LoadImage', inputs: { image: 'a.png' } }, 2: { class_type: 'SaveImage', inputs: { images: ['1', 0] } } };
  const missing = spawnSync(program, ['tool', 'import_workflow', '{}'], { env, encoding: 'utf8' });
  assert.notEqual(missing.status, 0);
  assert.match(missing.stderr + missing.stdout, /Pass `url`, `path` or `json`\./);

  const imported = lastLine(execFileSync(program, ['tool', 'import_workflow', JSON.stringify({ json: `\n  ${JSON.stringify(workflow)}`, title: 'Glow' })], { env, encoding: 'utf8' }));
  assert.equal(imported.id, 'yours-glow');
  assert.deepEqual(imported.nodes, ['1: LoadImage', '2: SaveImage']);
  assert.equal(imported.unresolvedNodes, undefined);

  const approved = lastLine(execFileSync(program, ['tool', 'approve_flow_install', JSON.stringify({ id: 'yours-glow' })], { env, encoding: 'utf8' }));
  assert.equal(approved.runnable, true);
  assert.equal(approved.next, 'Ready: test_flow for a cheap check, then generate_run with flow yours-glow.');
  const flowFile = path.join(home, 'data', 'Brevanto', 'Flows', 'Yours', 'yours-glow', 'flow.json');
  assert.equal(execFileSync('jq', ['-r', '.packsConfirmed and .modelsConfirmed', flowFile], { encoding: 'utf8' }).trim(), 'true');

  const refused = spawnSync(program, ['tool', 'approve_flow_install', JSON.stringify({ id: 'yours-nope' })], { env, encoding: 'utf8' });
  assert.notEqual(refused.status, 0);
  assert.match(refused.stderr + refused.stdout, /That link can't be used: no flow yours-nope in Yours\./);

  server = await serve(program, home, {});
  client = await connect(server, 'brevanto-workflows-check');
  const tools = (await client.listTools()).tools.map((t) => t.name);
  for (const name of ['search_workflows', 'find_workflows', 'inspect_model_link', 'import_workflow', 'approve_flow_install', 'list_my_flows']) {
    assert.ok(tools.includes(name), `${name} is offered`);
  }
  const listed = answer(await client.callTool({ name: 'list_my_flows', arguments: {} }));
  assert.deepEqual(listed.map((f) => [f.id, f.runnable, f.needsPersonApproval]), [['yours-glow', true, false]]);
  console.log('workflows-check: passed');
} finally {
  await client?.close();
  await server?.stop();
  remove();
}
