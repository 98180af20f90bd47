// The Remix tools as an outside agent meets them with the official MCP client, against
// `brevanto serve` on a copy of the example project with a cached flow catalog (the
// Wan swap and the face refiner) and the RunPod stand-in on 127.0.0.1: remix_setup is
// listed and held for the person, who rents nothing by that; keep_others runs its pass
// on a swap made by ffmpeg inside the project and generate_status follows it to its
// end, while a path leading out of the project is no file of it; face_refine wants a
// pod set up with the refiner's models. From the shell the person starts the pod
// with remix_setup (the model sets it asks for read off the stand-in's create call),
// and the server then finds it, not yet ready for face_refine.
//
//   node remix-check.mjs PROGRAM SOURCE_DIR BUILD_DIR   (inside a keyring of its own)
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { gpuPodStandIn, shellTool, writePodSettings } from './gpu-pod-stand-in.mjs';
import { answer, connect, freePort, homeEnvironment, homeWithExample, refusal, serve } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node remix-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}

const apiKey = 'check-runpod-key';
const standIn = gpuPodStandIn({ apiKey, comfy: ({ json }) => json({}, 404) });
const { home, project, remove } = homeWithExample(sourceDir, buildDir);
const env = homeEnvironment(home);
let server;
let client;
const video = (file, colour) => execFileSync('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'lavfi', '-i',
  `color=c=${colour}:s=160x120:r=25`, '-frames:v', '25', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', file]);
try {
  const port = await freePort();
  await standIn.listen(port);
  const data = path.join(home, 'data', 'Brevanto');
  fs.mkdirSync(data, { recursive: true });
  const flow = (id, sets, inputs, extra = {}) => ({
    id, title: id, summary: 's', category: 'remix', symbol: 's', licence: { name: 'MIT' }, modelSets: sets,
    output: 'video', estimatedSeconds: 150, inputs: inputs.map(([key, kind]) => ({ key, label: key, kind })),
    graph: { 1: { class_type: 'LoadVideo', inputs: { file: { $in: inputs[0][0] } } } }, ...extra,
  });
  fs.writeFileSync(path.join(data, 'comfy-flows.json'), JSON.stringify({
    version: 50,
    modelSets: {},
    flows: [flow('remix-wan', ['wan'], [['video', 'video'], ['image', 'image'], ['points', 'points']]),
      flow('faceRefine', ['face'], [['clip', 'video']], { postStep: true })],
  }));
  execFileSync(program, ['llm', 'key', 'runpod'], { env, input: `${apiKey}\n` });
  writePodSettings(home, port);
  const assets = path.join(project, 'assets');
  fs.mkdirSync(assets, { recursive: true });
  video(path.join(assets, 'swap.mp4'), 'green');
  video(path.join(assets, 'filmed.mp4'), 'blue');
  fs.writeFileSync(path.join(home, 'outside.mp4'), '');

  server = await serve(program, home);
  client = await connect(server, 'brevanto-remix-check');
  const call = (name, args) => client.callTool({ name, arguments: args }, undefined, { timeout: 60000 });
  const listed = (await client.listTools()).tools;
  const setupTool = listed.find((t) => t.name === 'remix_setup');
  assert.ok(setupTool, 'remix_setup is listed');
  assert.deepEqual(setupTool.inputSchema.properties.engines.items.enum, ['wan', 'scail']);
  for (const name of ['remix_run', 'face_refine', 'keep_others']) assert.ok(listed.find((t) => t.name === name), name);
  assert.match(refusal(await call('remix_setup', {})), /^remix_setup needs the person's approval, and brevanto serve has no window to ask in/);
  assert.equal(standIn.creates.length, 0, 'nothing rented for a call the person did not allow');

  // Keep-others on this computer: a path out of the project is no file of it; the pass
  // on the swap runs to its end under keepOthers.
  assert.equal(refusal(await call('keep_others', { video: 'assets/swap.mp4', reference: '../../outside.mp4', project })),
    'No file at ../../outside.mp4.');
  const kept = answer(await call('keep_others', { video: 'assets/swap.mp4', reference: 'assets/filmed.mp4', project }));
  assert.equal(kept.note, 'Started on this computer. Follow with generate_status (keepOthers).');
  let status;
  for (let i = 0; i < 100; i += 1) {
    status = answer(await call('generate_status', {}));
    if (status.keepOthers && !('percent' in status.keepOthers)) break;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.equal(status.keepOthers.source, path.join(assets, 'swap.mp4'), JSON.stringify(status));
  assert.match(status.keepOthers.status, /^(Done|Skipped: )/, JSON.stringify(status));

  const models = "The pod wasn't set up with the face refiner's models (face); start one with remix_setup.";
  assert.equal(refusal(await call('face_refine', { video: 'assets/swap.mp4', project })), models);
  await client.close();
  client = undefined;
  await server.stop();
  server = undefined;

  // The person starts the pod from the shell: the refiner's set first, the engine's,
  // then FILM's; billing has started.
  const tool = shellTool(program, env);
  const setup = await tool('remix_setup', { engines: ['wan'] });
  assert.equal(setup.code, 0, setup.stderr + setup.stdout);
  const pod = JSON.parse(setup.stdout.trim().split('\n').pop());
  assert.equal(pod.note, 'Billing has started. Setup takes about 6\u20137 minutes; then use remix_run.');
  assert.equal(pod.id, 'podA1');
  assert.deepEqual(pod.sets, ['face', 'wan', 'interp']);
  assert.equal(standIn.creates.length, 1);
  assert.equal(standIn.creates[0].env.MODEL_SETS, 'face,wan,interp');
  assert.ok(!setup.stdout.includes(standIn.pods.get('podA1').token), 'the pod token never in an answer');

  // The server finds that pod from last time: its models are there, but it isn't ready yet.
  server = await serve(program, home);
  client = await connect(server, 'brevanto-remix-check');
  const notReady = refusal(await call('face_refine', { video: 'assets/swap.mp4', project }));
  assert.match(notReady, /^The pod isn't ready: /, notReady);
  assert.equal(standIn.creates.length, 1, 'nothing more rented');
  console.log(`remix-check: remix_setup held for the agent, keep_others ${status.keepOthers.status}, `
    + 'face_refine refused without the models; the pod started from the shell for face, wan and interp, then found');
} finally {
  if (client) await client.close().catch(() => {});
  if (server) await server.stop().catch(() => {});
  standIn.close();
  remove();
}
