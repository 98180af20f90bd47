// The generation and workflow tools as outside agents meet them with the official MCP
// client, against `brevanto serve` on a copy of the example project with a cached flow
// catalog and a ComfyUI stand-in on 127.0.0.1: tools/list offers a local agent and a
// remote one (through a forwarding proxy, with the remote passcode kept in the
// keyring) what the tools' flags say; generate_flows describes the catalog's flows;
// generate_run starts one on the stand-in, generate_status follows it to done and,
// given the project, copies its output into the project's assets (ffprobe reads it);
// a second run is stopped with generate_cancel; a run on the GPU pod that costs more
// than the agents' budget is refused before anything starts. A flow is imported with
// import_workflow, edited with compose_flow, tested from the shell with test_flow
// (which starts a pod for it, here refused for want of a RunPod key) and deleted with
// delete_my_flow.
//
//   node generate-tools-check.mjs PROGRAM SOURCE_DIR BUILD_DIR   (inside a keyring of its own)
import assert from 'node:assert/strict';
import { execFile, execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { promisify } from 'node:util';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

import { answer, connect, freePort, homeEnvironment, homeWithExample, refusal, serve } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node generate-tools-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}

// A PNG of 6 × 4 pixels, made by ffmpeg: the stand-in's one output.
const png = execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', 'color=c=blue:s=6x4', '-frames:v', '1',
  '-f', 'image2pipe', '-vcodec', 'png', '-']);
const node = (required) => ({ input: { required: Object.fromEntries(required.map((k) => [k, ['STRING']])) } });
const objectInfo = { LoadImage: node(['image']), SaveImage: node(['images']) };
const asked = [];
let prompts = 0;
let polls = 0;
// ComfyUI's HTTP API in its documented forms: the first prompt is done at the second
// look at its history, the second never is until it's interrupted.
const comfy = http.createServer((request, response) => {
  const chunks = [];
  request.on('data', (c) => chunks.push(c));
  request.on('end', () => {
    asked.push(`${request.method} ${request.url}`);
    const body = Buffer.concat(chunks).toString('latin1');
    const json = (value, status = 200) => {
      response.writeHead(status, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify(value));
    };
    const url = new URL(request.url, 'http://127.0.0.1');
    if (url.pathname === '/object_info') return json(objectInfo);
    if (url.pathname === '/upload/image') return json({ name: /filename="([^"]*)"/.exec(body)[1], subfolder: '', type: 'input' });
    if (url.pathname === '/prompt') {
      prompts += 1;
      return json({ prompt_id: `p-${prompts}`, number: prompts, node_errors: {} });
    }
    if (url.pathname === '/history/p-1') {
      polls += 1;
      if (polls < 2) return json({});
      return json({ 'p-1': { status: { status_str: 'success' }, outputs: { 2: { images: [{ filename: 'out.png', subfolder: '', type: 'output' }] } } } });
    }
    if (url.pathname.startsWith('/history/')) return json({});
    if (url.pathname === '/interrupt' || url.pathname === '/queue') return json({});
    if (url.pathname === '/view') {
      response.writeHead(200, { 'Content-Type': 'image/png' });
      return response.end(png);
    }
    json({}, 404);
  });
});

const flowOf = (id, title, seconds) => ({
  id, title, summary: 'Paints a photo.', category: 'look', symbol: 'paintbrush', licence: { name: 'MIT' },
  modelSets: [], output: 'image', estimatedSeconds: seconds,
  inputs: [{ key: 'image', label: 'Photo', kind: 'image' }, { key: 'seed', label: 'Seed', kind: 'number', defaultValue: 1 }],
  graph: {
    1: { class_type: 'LoadImage', inputs: { image: { $in: 'image' } } },
    2: { class_type: 'SaveImage', inputs: { images: ['1', 0] } },
  },
});

// What the tools' flags say each caller is offered.
const localOnly = ['generate_run', 'import_workflow', 'approve_flow_install', 'test_flow', 'approve_spend', 'open_comfyui'];
const everywhere = ['generate_flows', 'generate_status', 'generate_cancel', 'search_workflows', 'find_workflows',
  'inspect_model_link', 'compose_flow', 'save_flow', 'list_my_flows', 'delete_my_flow'];

const { home, project, remove } = homeWithExample(sourceDir, buildDir);
const env = homeEnvironment(home);
let server;
let client;
let remote;
try {
  const port = await freePort();
  await new Promise((resolve) => comfy.listen(port, '127.0.0.1', resolve));
  const data = path.join(home, 'data', 'Brevanto');
  fs.mkdirSync(data, { recursive: true });
  fs.writeFileSync(path.join(data, 'comfy-flows.json'), JSON.stringify({
    version: 50, modelSets: {}, flows: [flowOf('paint', 'Paint', 30), flowOf('epic', 'Epic paint', 100000)],
  }));
  const photo = path.join(project, 'assets', 'photo.png');
  fs.mkdirSync(path.dirname(photo), { recursive: true });
  fs.writeFileSync(photo, png);

  // The remote passcode, kept in the keyring as the program keeps its own keys.
  execFileSync(program, ['llm', 'key', 'fal'], { env, input: 'placeholder-key\n' });
  const listed = spawnSync('secret-tool', ['search', '--unlock', 'user', 'thumbnail.falKey'], { encoding: 'utf8' });
  const attributes = {};
  for (const line of `${listed.stdout}\n${listed.stderr}`.split('\n')) {
    const found = /^attribute\.(\S+) = (.*)$/.exec(line);
    if (found) attributes[found[1]] = found[2];
  }
  assert.equal(attributes.user, 'thumbnail.falKey', JSON.stringify(attributes));
  attributes.user = 'agentServer.remoteToken';
  const remotePasscode = '4'.repeat(48);
  execFileSync('secret-tool', ['store', '--label', 'agentServer.remoteToken', ...Object.entries(attributes).flat()],
    { input: remotePasscode });

  server = await serve(program, home);
  client = await connect(server, 'brevanto-generate-check');
  remote = new Client({ name: 'brevanto-generate-remote', version: '1.0.0' });
  const remoteAddress = server.address.replace(/[^/]+$/, remotePasscode);
  await remote.connect(new StreamableHTTPClientTransport(new URL(remoteAddress), {
    requestInit: { headers: { 'User-Agent': 'brevanto-generate-remote', 'X-Forwarded-For': '203.0.113.7' } },
  }));
  const localTools = (await client.listTools()).tools;
  const remoteTools = (await remote.listTools()).tools.map((t) => t.name);
  for (const name of [...localOnly, ...everywhere]) assert.ok(localTools.some((t) => t.name === name), `${name} offered here`);
  for (const name of everywhere) assert.ok(remoteTools.includes(name), `${name} offered through a tunnel`);
  for (const name of localOnly) assert.ok(!remoteTools.includes(name), `${name} kept from a tunnel`);
  const readOnly = (name) => localTools.find((t) => t.name === name).annotations?.readOnlyHint === true;
  assert.deepEqual(['generate_flows', 'list_my_flows', 'generate_run'].map(readOnly), [true, true, false]);

  // The catalog's flows, their inputs as a JSON schema.
  const flows = answer(await client.callTool({ name: 'generate_flows', arguments: {} }));
  assert.deepEqual(flows.map((f) => [f.id, f.gpuSeconds]), [['paint', 30], ['epic', 100000]]);
  assert.deepEqual(flows[0].inputs.required, ['image']);
  assert.equal(flows[0].inputs.properties.image.format, 'file (image): pass it in `files`');
  assert.equal(flows[0].inputs.properties.seed.advanced, true);

  // A run on the stand-in, the file given inside the project, followed to its end and
  // its output copied into the project.
  const comfyURL = `http://127.0.0.1:${port}`;
  const started = answer(await client.callTool({ name: 'generate_run',
    arguments: { flow: 'paint', files: { image: 'assets/photo.png' }, project, server: comfyURL } }));
  assert.equal(started.note, 'Started. Follow with generate_status; about 1 min a pass once models are loaded.');
  const outside = refusal(await client.callTool({ name: 'generate_run',
    arguments: { flow: 'paint', files: { image: '../../photo.png' }, project, server: comfyURL } }));
  assert.equal(outside, 'No file at ../../photo.png.');
  let status;
  for (let i = 0; i < 100; i += 1) {
    status = answer(await client.callTool({ name: 'generate_status', arguments: {} }));
    if (!status.job.running) break;
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  assert.equal(status.job.status, 'Done', JSON.stringify(status));
  assert.equal(status.job.inProject, undefined, 'nothing copied without a project');
  const copied = answer(await client.callTool({ name: 'generate_status', arguments: { project } }));
  assert.equal(copied.job.inProject.length, 1, JSON.stringify(copied));
  const asset = copied.job.inProject[0];
  assert.equal(path.dirname(asset), path.join(project, 'assets'));
  assert.match(path.basename(asset), /^generated-/);
  assert.equal(execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=width,height', '-of', 'csv=p=0', asset])
    .toString().trim(), '6,4');
  const again = answer(await client.callTool({ name: 'generate_status', arguments: { project } }));
  assert.deepEqual(again.job.inProject, [asset], 'a later call finds the copy there');

  // A second run, stopped while it renders.
  const second = answer(await client.callTool({ name: 'generate_run',
    arguments: { flow: 'paint', files: { image: photo }, server: comfyURL } }));
  assert.notEqual(second.id, started.id);
  for (let i = 0; i < 50 && prompts < 2; i += 1) await new Promise((resolve) => setTimeout(resolve, 100));
  const cancelled = await client.callTool({ name: 'generate_cancel', arguments: {} });
  assert.equal(cancelled.content[0].text, "Cancelled. The pod keeps running until it's idle for 10 minutes.");
  status = answer(await client.callTool({ name: 'generate_status', arguments: {} }));
  assert.equal(status.job.id, second.id);
  assert.equal(status.job.running, false, JSON.stringify(status));
  assert.equal(status.job.status, 'Cancelled', JSON.stringify(status));

  // About 16 dollars of GPU time on a secure-cloud pod: over the agents' 2-dollar budget, refused
  // before the tool runs.
  const over = refusal(await client.callTool({ name: 'generate_run', arguments: { flow: 'epic', files: { image: photo } } }));
  assert.equal(over, 'This would cost about $16.39 and the agent budget has $2.00 left of $2.00 this session. Tell the '
    + 'person the cost; if they agree, call approve_spend with the amount (they approve it in Brevanto), then try again.');
  const raise = refusal(await client.callTool({ name: 'approve_spend', arguments: { amount: 20 } }));
  assert.match(raise, /^approve_spend needs the person's approval, and brevanto serve has no window to ask in/, 'no one here to approve it');

  // A personal flow: imported (from here only), edited through the tunnel, tested
  // from the shell and deleted.
  const workflow = { 1: { class_type: 'LoadImage', inputs: { image: 'a.png' } }, 2: { class_type: 'SaveImage', inputs: { images: ['1', 0] } } };
  const kept = refusal(await remote.callTool({ name: 'import_workflow', arguments: { json: JSON.stringify(workflow) } }));
  assert.equal(kept, 'import_workflow is only available on this computer, not through a tunnel.');
  const imported = answer(await client.callTool({ name: 'import_workflow',
    arguments: { json: JSON.stringify(workflow), title: 'Blue photo' } }));
  assert.equal(imported.id, 'yours-blue-photo', JSON.stringify(imported));
  const composed = answer(await remote.callTool({ name: 'compose_flow', arguments: { id: imported.id,
    ops: [{ op: 'set_input', node: '2', input: 'filename_prefix', value: 'blue' }] } }));
  assert.equal(composed.saved, true, JSON.stringify(composed));
  const broken = answer(await remote.callTool({ name: 'compose_flow', arguments: { id: imported.id,
    ops: [{ op: 'add_node', id: '9', class: 'NoSuchNode', inputs: {} }] } }));
  assert.equal(broken.saved, false, JSON.stringify(broken));
  assert.equal(broken.next, 'Fix the errors and call compose_flow again with the same id (nothing was saved).');
  const mine = answer(await client.callTool({ name: 'list_my_flows', arguments: {} }));
  assert.deepEqual(mine.map((f) => f.id), [imported.id]);
  const tested = spawnSync(program, ['tool', 'test_flow', JSON.stringify({ id: imported.id })], { env, encoding: 'utf8' });
  console.log(`test_flow from the shell: ${(tested.stdout + tested.stderr).trim().split('\n').pop()}`);
  assert.notEqual(tested.status, 0);
  // Ready to test: with no pod running it starts one for the flow, which here fails
  // for want of a RunPod key, with the start's own sentence.
  assert.match(tested.stdout + tested.stderr, /Add your RunPod API key in Settings \u203A AI \u203A ComfyUI\./);
  const deleted = await remote.callTool({ name: 'delete_my_flow', arguments: { id: imported.id } });
  assert.equal(deleted.content[0].text, `Deleted ${imported.id}.`);
  assert.deepEqual(answer(await client.callTool({ name: 'list_my_flows', arguments: {} })), []);
  assert.equal(refusal(await client.callTool({ name: 'delete_my_flow', arguments: { id: imported.id } })),
    `No flow ${imported.id} in Yours.`);
  console.log('generate-tools-check: passed');
} finally {
  await remote?.close().catch(() => {});
  await client?.close().catch(() => {});
  await server?.stop().catch(() => {});
  comfy.close();
  remove();
}
