// A recording recipe run as an outside agent drives it with the official MCP client,
// against `brevanto serve` on a copy of the example project, a RunPod stand-in and
// the pod's ComfyUI on 127.0.0.1 (its node catalogue made from the program's own
// flow catalogue; each prompt queued, then running, then done): a pod is rented and
// set up; list_recipes suggests the device mockup for the take; run_recipe answers
// the plan and its estimate until called with confirm_spend, then the flow runs on
// the pod; the recipe's status follows it to done; the generated scene lies in the
// project's assets (read with ffprobe) and edit.json places it (jq). From the shell,
// `brevanto tool` lists the recipes, answers run_recipe with the plan and follows a
// confirmed run to its end.
//
//   node recipe-run-check.mjs PROGRAM SOURCE_DIR BUILD_DIR   (inside a keyring of its own)
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { gpuPodStandIn, shellTool, writePodSettings } from './gpu-pod-stand-in.mjs';
import { answer, connect, freePort, homeEnvironment, homeWithExample, serve } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node recipe-run-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}

const apiKey = 'check-runpod-key';
// The scene the pod "paints": grey, with a flat green screen in its middle.
const scene = execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i',
  'color=c=0x505050:s=640x360,drawbox=x=200:y=100:w=240:h=150:color=0x00FF00:t=fill', '-frames:v', '1',
  '-f', 'image2pipe', '-vcodec', 'png', '-']);

// ComfyUI's node catalogue as /object_info gives it, for every node the flows use.
const catalogue = JSON.parse(fs.readFileSync(path.join(sourceDir, 'src', 'generate', 'resources', 'comfy-flows.json')));
const objectInfo = {};
for (const flow of catalogue.flows)
  for (const node of Object.values(flow.graph ?? {})) {
    const entry = (objectInfo[node.class_type] ??= { input: { required: {}, optional: {} }, output: ['*'] });
    for (const name of Object.keys(node.inputs)) entry.input.optional[name] = ['*'];
  }

// Each prompt: no history entry at the first look (queued, then running), then done
// with the file its save node wrote.
const prompts = new Map();
const queued = [];
const phases = [];
const standIn = gpuPodStandIn({
  apiKey,
  comfy: ({ rest, url, response, body, json }) => {
    if (rest === '/object_info') return json(objectInfo);
    if (rest === '/queue') {
      const running = [...prompts.entries()].filter(([, p]) => p.looks === 1).map(([id]) => [0, id]);
      return json({ queue_running: running, queue_pending: [] });
    }
    if (rest === '/prompt') {
      const sent = JSON.parse(body);
      const id = `p-${prompts.size + 1}`;
      prompts.set(id, { graph: sent.prompt, looks: 0 });
      queued.push(sent.prompt);
      return json({ prompt_id: id, number: prompts.size, node_errors: {} });
    }
    const history = /^\/history\/(.+)$/.exec(rest);
    if (history) {
      const prompt = prompts.get(history[1]);
      if (!prompt) return json({});
      prompt.looks += 1;
      phases.push(prompt.looks === 1 ? 'queued' : prompt.looks === 2 ? 'running' : 'done');
      if (prompt.looks < 3) return json({});
      const saver = Object.entries(prompt.graph).find(([, n]) => n.class_type === 'SaveImage');
      return json({ [history[1]]: { status: { status_str: 'success', completed: true },
        outputs: { [saver[0]]: { images: [{ filename: 'mockup_00001_.png', subfolder: '', type: 'output' }] } } } });
    }
    if (rest === '/view') {
      assert.equal(url.searchParams.get('filename'), 'mockup_00001_.png');
      response.writeHead(200, { 'Content-Type': 'image/png' });
      return response.end(scene);
    }
    if (rest === '/interrupt') return json({});
    return json({}, 404);
  },
});

const { home, project, remove } = homeWithExample(sourceDir, buildDir);
const env = homeEnvironment(home);
const jq = (filter, file) => execFileSync('jq', ['-r', filter, file]).toString().trim();
let server;
let client;
try {
  const port = await freePort();
  await standIn.listen(port);
  execFileSync(program, ['llm', 'key', 'runpod'], { env, input: `${apiKey}\n` });
  writePodSettings(home, port);
  const editFile = path.join(project, 'edit.json');
  const editBefore = fs.readFileSync(editFile, 'utf8');

  server = await serve(program, home, {});
  client = await connect(server, 'brevanto-recipe-run-check');
  const call = async (name, args) => client.callTool({ name, arguments: args }, undefined, { timeout: 600000 });
  const recipe = async (action, args) => call('recipe', { action, ...args });

  // A pod for the scene flow, set up to Ready; the run that rented it is cancelled at
  // once, so that nothing reaches ComfyUI before the recipe's own job.
  const rented = answer(await call('generate_run', { flow: 'mockupScene' }));
  assert.equal(rented.started, true, JSON.stringify(rented));
  const stopped = await call('generate_cancel', {});
  assert.equal(stopped.content[0].text, "Cancelled. The pod keeps running until it's idle for 10 minutes.");
  assert.equal(answer(await call('generate_status', {})).run.state, 'cancelled', 'the run waiting for its pod stops');
  let status;
  for (let i = 0; i < 150; i += 1) {
    status = answer(await call('generate_status', {}));
    if (status.pod.status === 'Ready') break;
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  assert.equal(status.pod.status, 'Ready', JSON.stringify(status));

  const listed = answer(await recipe('list', { project }));
  assert.ok(listed.for_this_recording.some((r) => r.id === 'device_mockup'), JSON.stringify(listed.for_this_recording));

  // The plan first: nothing runs until the spend is confirmed.
  const mockup = { recipe: 'device_mockup', project, options: { device: 'Laptop', place: 'Studio' } };
  const planned = answer(await recipe('run', mockup));
  assert.equal(planned.recipe, 'deviceMockup');
  assert.equal(planned.title, 'Device mockup');
  assert.deepEqual(planned.steps.map((s) => [s.flow, s.lane, s.what]), [['mockupScene', 'look', 'Laptop in a scene: Studio']]);
  assert.match(planned.next, /^Nothing has run\./);
  assert.equal(planned.started, undefined);
  // 35 GPU seconds on a ready pod that has the scene's models: one minute, under a cent.
  assert.deepEqual(planned.estimate, { minutes: 1, dollars: 0.01 });
  assert.equal(queued.length, 0, 'nothing was sent to ComfyUI');

  const started = answer(await recipe('run', { ...mockup, confirm_spend: true }));
  assert.equal(started.started, true, JSON.stringify(started));
  assert.equal(started.next,
    'Running on the GPU pod; follow with recipe(action: status). The result lands on the timeline as one undo step.');
  const seen = [];
  for (let i = 0; i < 300; i += 1) {
    status = answer(await recipe('status', {}));
    seen.push(status.step ?? status.status);
    if (status.status === 'done' || status.status === 'failed') break;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.equal(status.status, 'done', JSON.stringify(status));
  assert.equal(status.recipe, 'deviceMockup');
  assert.ok(seen.includes('1 of 1: Laptop in a scene: Studio'), JSON.stringify(seen));
  assert.ok(status.placed.length > 0, JSON.stringify(status));
  assert.equal(status.failed, undefined);
  assert.deepEqual([...new Set(phases)], ['queued', 'running', 'done']);

  // The graph the pod ran: the scene's prompt chained from the device and the place,
  // a random seed.
  assert.equal(queued.length, 1);
  const graph = queued[0];
  const joinNode = Object.values(graph).find((n) => n.class_type === 'StringConcatenate');
  assert.match(joinNode.inputs.string_a, /laptop/);
  assert.match(joinNode.inputs.string_b, /studio/);
  const sampler = Object.values(graph).find((n) => n.class_type === 'KSampler');
  assert.ok(sampler.inputs.seed >= 1 && sampler.inputs.seed <= 999999, JSON.stringify(sampler.inputs));

  // The scene lies in the project's assets and the edit places it.
  const assets = fs.readdirSync(path.join(project, 'assets')).filter((f) => f.startsWith('generated-'));
  assert.equal(assets.length, 1, JSON.stringify(assets));
  assert.match(assets[0], /^generated-.*mockup_00001_\.png$/);
  const placedFile = `assets/${assets[0]}`;
  const probe = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-show_streams', '-of', 'json',
    path.join(project, 'assets', assets[0])]).toString());
  assert.equal(probe.streams[0].width, 640);
  assert.equal(probe.streams[0].height, 360);
  assert.notEqual(fs.readFileSync(editFile, 'utf8'), editBefore);
  assert.equal(jq(`[.. | strings | select(. == "${placedFile}")] | length > 0`, editFile), 'true');
  await client.close();
  client = undefined;
  await server.stop();
  server = undefined;

  // From the shell: the suggestions and the plan, each a program of its own.
  const tool = shellTool(program, env);
  const last = (out) => JSON.parse(out.stdout.trim().split('\n').pop());
  const shellList = await tool('list_recipes', { project });
  assert.equal(shellList.code, 0, shellList.stderr);
  assert.ok(last(shellList).for_this_recording.some((r) => r.id === 'device_mockup'));
  const shellPlan = await tool('run_recipe', { recipe: 'hook_intro', project });
  assert.equal(shellPlan.code, 0, shellPlan.stderr);
  assert.equal(last(shellPlan).recipe, 'hookIntro');
  // A confirmed run from the shell is followed to its end: no pod is ready for this
  // program, so its one step fails and the command says so.
  const shellRun = await tool('run_recipe', { ...mockup, confirm_spend: true });
  assert.notEqual(shellRun.code, 0, shellRun.stdout);
  const ended = last(shellRun);
  assert.equal(ended.status, 'failed', shellRun.stdout);
  assert.match(ended.error, /^Laptop in a scene: Studio: No GPU pod is ready/);
  const shellStatus = await tool('recipe_status', {});
  assert.equal(shellStatus.code, 0, shellStatus.stderr);
  assert.deepEqual(last(shellStatus), { recipe: null, status: 'idle' });
  console.log('recipe-run-check: planned, confirmed, ran the scene flow on the pod and placed it; '
    + 'the shell lists and plans recipes');
} finally {
  if (client) await client.close().catch(() => {});
  if (server) await server.stop().catch(() => {});
  standIn.close();
  remove();
}
