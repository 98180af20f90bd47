// The rented pod as an outside agent meets it with the official MCP client, against
// `brevanto serve` in a home of its own, a RunPod REST stand-in and the pod's proxy
// (its status file and its ComfyUI) on 127.0.0.1. agent: generate_run of a flow that
// needs a pod creates one, once, however often it is asked; generate_status follows
// its set-up to Ready and the run on it to its output, copied into the project's
// assets (ffprobe); the pod's loaded flows are noted. idle: a pod run on is deleted
// after its idle time. left: from the shell, `brevanto tool generate_status` finds a pod left from
// last time and `generate_cancel` with delete_pod deletes it. shell: `brevanto tool
// generate_run` rents a pod and follows its run to the output. jq reads
// "remix-pod.json" at each step. The program reads a pod's set-up every 10 s and a
// run's history every 5 s, so the four run as tests of their own, side by side.
//
//   node pod-check.mjs PROGRAM SOURCE_DIR BUILD_DIR [agent|idle|left|shell]   (inside a keyring of its own)
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { gpuPodStandIn, shellTool, writePodSettings } from './gpu-pod-stand-in.mjs';
import { answer, checkArguments, connect, freePort, homeEnvironment, homeWithExample, runCases, serve } from './serve.mjs';

const { program, sourceDir, buildDir, only } = checkArguments('pod-check', ['agent', 'idle', 'left', 'shell']);

const apiKey = 'check-runpod-key';
const png = execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', 'color=c=red:s=4x2', '-frames:v', '1',
  '-f', 'image2pipe', '-vcodec', 'png', '-']);
const jq = (filter, file) => execFileSync('jq', ['-r', filter, file]).toString().trim();

// The example in a home of its own with the RunPod key kept, a catalogue of one flow
// that needs a pod, and a RunPod stand-in whose pod is ready at its `readyAfter`th
// status read; its ComfyUI knows one node class, takes an upload and one prompt that
// is done at the first look at its history, and serves its picture. `run` gets them.
async function withPods(readyAfter, run) {
  const standIn = gpuPodStandIn({
    apiKey,
    readyAfter,
    comfy: ({ rest, response, body, json }) => {
      if (rest === '/object_info') return json({ LoadImage: { input: { required: { image: ['STRING'] } } } });
      if (rest === '/upload/image') return json({ name: /filename="([^"]*)"/.exec(body)[1], subfolder: '', type: 'input' });
      if (rest === '/prompt') return json({ prompt_id: 'p-1', number: 1, node_errors: {} });
      if (rest === '/history/p-1') {
        return json({ 'p-1': { status: { status_str: 'success' }, outputs: { 1: { images: [{ filename: 'o.png', subfolder: '', type: 'output' }] } } } });
      }
      if (rest === '/view') {
        response.writeHead(200, { 'Content-Type': 'image/png' });
        return response.end(png);
      }
      return json({}, 404);
    },
  });
  const { home, project, remove } = homeWithExample(sourceDir, buildDir);
  const env = homeEnvironment(home);
  try {
    const port = await freePort();
    await standIn.listen(port);
    const data = path.join(home, 'data', 'Brevanto');
    fs.mkdirSync(data, { recursive: true });
    const flow = {
      id: 'paint', title: 'Paint', summary: 's', category: 'look', symbol: 'paintbrush', licence: { name: 'MIT' },
      modelSets: ['vae-set'], output: 'image', estimatedSeconds: 30,
      inputs: [{ key: 'image', label: 'Photo', kind: 'image' }],
      graph: { 1: { class_type: 'LoadImage', inputs: { image: { $in: 'image' } } } },
    };
    fs.writeFileSync(path.join(data, 'comfy-flows.json'), JSON.stringify({
      version: 50, modelSets: { 'vae-set': [{ folder: 'vae', url: 'https://huggingface.co/a/vae.safetensors' }] }, flows: [flow],
    }));
    execFileSync(program, ['llm', 'key', 'runpod'], { env, input: `${apiKey}\n` });
    writePodSettings(home, port, ['remix.idleMinutes=0.05']);
    const photo = path.join(home, 'photo.png');
    fs.writeFileSync(photo, png);
    const state = path.join(data, 'remix-pod.json');
    await run({ standIn, home, project, env, photo, state });
  } finally {
    standIn.close();
    remove();
  }
}

// The pod's set-up read twice: "downloading models" first, then ready.
const agent = () => withPods(2, async ({ standIn, project, home, photo, state }) => {
  const { pods, creates } = standIn;
  let server;
  let client;
  try {
    server = await serve(program, home, {});
    client = await connect(server, 'brevanto-pod-check');
    const run = { flow: 'paint', files: { image: photo }, project };
    const first = answer(await client.callTool({ name: 'generate_run', arguments: run }));
    assert.equal(first.started, true, JSON.stringify(first));
    for (let i = 0; i < 100 && !fs.existsSync(state); i += 1) await new Promise((r) => setTimeout(r, 100));
    assert.equal(jq('.id', state), 'podA1');
    assert.equal(jq('.sets[0]', state), 'vae-set');
    // The pod's own token is kept in the keyring, never in the state file.
    assert.equal(jq('has("token")', state), 'false');
    assert.ok(!fs.readFileSync(state, 'utf8').includes(pods.get('podA1').token), 'no trace of the pod token in the file');
    const again = await client.callTool({ name: 'generate_run', arguments: run });
    assert.equal(again.isError, true, JSON.stringify(again));
    assert.equal(creates.length, 1, 'one pod however many runs ask');
    assert.equal(creates[0].env.MODEL_SETS, 'vae-set');

    // The run waits for the pod's set-up and then runs on it by itself.
    let status;
    for (let i = 0; i < 300; i += 1) {
      status = answer(await client.callTool({ name: 'generate_status', arguments: {} }));
      if (status.run && status.run.state !== 'preparing') break;
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
    assert.equal(status.run.state, 'done', JSON.stringify(status));
    assert.equal(status.pod.status, 'Ready', JSON.stringify(status));
    assert.equal(status.pod.perHour, 0.59);
    assert.equal(status.pod.gpu, 'A40');
    assert.equal(status.recent[0].status, 'Done', JSON.stringify(status));
    assert.equal(status.run.assets.length, 1, JSON.stringify(status));
    const asset = status.run.assets[0];
    assert.equal(path.dirname(asset), path.join(project, 'assets'));
    assert.match(path.basename(asset), /^generated-/);
    const size = execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=width,height', '-of', 'csv=p=0', asset])
      .toString().trim();
    assert.equal(size, '4,2', asset);
    for (let i = 0; i < 50 && jq('.loaded[0]', state) !== 'paint'; i += 1) await new Promise((r) => setTimeout(r, 100));
    assert.equal(jq('.loaded[0]', state), 'paint', fs.readFileSync(state, 'utf8') + JSON.stringify(status));

    console.log('pod-check agent: created once, set up and ran a job on the pod into the project\'s assets');
  } finally {
    if (client) await client.close().catch(() => {});
    if (server) await server.stop().catch(() => {});
  }
});

// A pod ready at its first status read, run on once and then idle for 3 s (0.05
// minutes): deleted, and its file with it.
const idle = () => withPods(1, async ({ standIn, project, home, photo, state }) => {
  const { pods } = standIn;
  let server;
  let client;
  try {
    server = await serve(program, home, {});
    client = await connect(server, 'brevanto-pod-check');
    const run = { flow: 'paint', files: { image: photo }, project };
    const first = answer(await client.callTool({ name: 'generate_run', arguments: run }));
    assert.equal(first.started, true, JSON.stringify(first));
    let status;
    for (let i = 0; i < 300; i += 1) {
      status = answer(await client.callTool({ name: 'generate_status', arguments: {} }));
      if (status.run && !['preparing', 'running'].includes(status.run.state)) break;
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
    assert.equal(status.run.state, 'done', JSON.stringify(status));
    for (let i = 0; i < 100; i += 1) {
      status = answer(await client.callTool({ name: 'generate_status', arguments: {} }));
      if (!status.pod.id) break;
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
    assert.equal(status.pod.status, 'Pod deleted after 0 idle minutes', JSON.stringify(status));
    assert.equal(standIn.counts.deletes, 1);
    assert.equal(pods.size, 0);
    assert.equal(fs.existsSync(state), false);
    console.log('pod-check idle: a pod run on and then idle deleted');
  } finally {
    if (client) await client.close().catch(() => {});
    if (server) await server.stop().catch(() => {});
  }
});

const left = () => withPods(2, async ({ standIn, env, state }) => {
  const { pods } = standIn;
  const tool = shellTool(program, env);
  // From the shell: a pod left by an earlier run is found, shown and deleted on asking.
  pods.set('podB7', { pod: { id: 'podB7', name: 'brevanto-remix-0000b7b7', desiredStatus: 'RUNNING' }, token: 't' });
  fs.writeFileSync(state, JSON.stringify({ id: 'podB7', ratePerHour: 0.44, createdAt: 820000000,
    lastActivity: 820000000, sets: ['vae-set'], secure: false, loaded: [] }));
  const shown = await tool('generate_status', {});
  assert.equal(shown.code, 0, shown.stderr);
  const pod = JSON.parse(shown.stdout.trim().split('\n').pop()).pod;
  assert.equal(pod.status, 'A pod from last time is still running');
  assert.equal(pod.id, 'podB7');
  assert.equal(jq('.id', state), 'podB7');
  const cancelled = await tool('generate_cancel', { delete_pod: true });
  assert.equal(cancelled.code, 0, cancelled.stderr);
  assert.equal(cancelled.stdout.trim().split('\n').pop(), 'Cancelled; the pod is deleted and nothing more is billed.');
  assert.equal(pods.has('podB7'), false);
  assert.equal(fs.existsSync(state), false);
  console.log('pod-check left: a pod left from last time found and deleted from the shell');
});

// A pod ready at its first status read.
const shell = () => withPods(1, async ({ env, project, photo }) => {
  const tool = shellTool(program, env);
  // The same run from the shell: the command rents a pod, follows the run to its end
  // and prints it, its output in the project's assets.
  const shellRun = await tool('generate_run', { flow: 'paint', files: { image: photo }, project });
  assert.equal(shellRun.code, 0, shellRun.stderr + shellRun.stdout);
  const printed = JSON.parse(shellRun.stdout.trim().split('\n').pop());
  assert.equal(printed.run.state, 'done', shellRun.stdout);
  assert.equal(path.dirname(printed.run.assets[0]), path.join(project, 'assets'));
  assert.equal(execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=width,height', '-of', 'csv=p=0',
    printed.run.assets[0]]).toString().trim(), '4,2');
  console.log('pod-check shell: a run from the shell on a new pod');
});

await runCases({ agent, idle, left, shell }, only);
