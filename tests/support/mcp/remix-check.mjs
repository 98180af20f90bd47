// The Remix tools from a clean home, on the flow catalogue that ships with the
// program: `brevanto serve` and the official MCP client on a copy of the example
// project, and a RunPod stand-in on 127.0.0.1 whose pod's ComfyUI answers
// object_info from the node catalogue of a pod set up for the shipped flows and
// renders an ffmpeg-made video for each save node of the graph. remix_setup is
// listed and held for the person, who rents nothing by that; keep_others runs its
// pass on a swap made by ffmpeg inside the project and generate_status follows it to
// its end, while a path leading out of the project is no file of it; face_refine
// wants a pod set up with the refiner's models. From the shell the person starts the
// pod with remix_setup (the model sets and install plan read off the stand-in's
// create call) and remixes a video with remix_run, which takes the pod over, runs the
// Wan swap and follows it and its passes to their end; an agent then remixes on the
// same pod with remix_run, taking it over first. A run's history is read every 5 s,
// so the agent's calls before any pod (held), the person's set-up and remix from the
// shell (shell) and an agent's remix on the pod the person started (agent) run as
// tests of their own, side by side.
//
//   node remix-check.mjs PROGRAM SOURCE_DIR BUILD_DIR [held|shell|agent]   (inside a keyring of its own)
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import {
  comfyRunner, gpuPodStandIn, podObjectInfo, savedFiles, shellTool, writePodSettings,
} from './gpu-pod-stand-in.mjs';
import {
  answer, checkArguments, connect, freePort, homeEnvironment, homeWithExample, refusal, runCases, serve,
} from './serve.mjs';

const { program, sourceDir, buildDir, only } = checkArguments('remix-check', ['held', 'shell', 'agent']);

const apiKey = 'check-runpod-key';
const video = (file, colour) => execFileSync('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'lavfi', '-i',
  `color=c=${colour}:s=160x120:r=25`, '-frames:v', '25', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', file]);

// The example in a home of its own with the RunPod key kept, a swap, a filmed video
// and a character picture in its assets, and a RunPod stand-in whose pod is ready at
// its `readyAfter`th status read; `run` gets them, with `start` to start the server
// and connect (both end with the case), `call` and `tools` for the client.
async function withRemix(readyAfter, run) {
  const { home, project, remove } = homeWithExample(sourceDir, buildDir);
  const env = homeEnvironment(home);
  const scratch = fs.mkdtempSync(path.join(home, 'made-'));
  video(path.join(scratch, 'swapped.mp4'), 'purple');
  const swapped = fs.readFileSync(path.join(scratch, 'swapped.mp4'));
  const comfy = comfyRunner({
    objectInfo: podObjectInfo(sourceDir),
    outputs: (graph) => savedFiles(graph, 'SaveVideo', 'images', 'mp4'),
    files: { 'remix_00001_.mp4': swapped, 'face_00001_.mp4': swapped },
  });
  const standIn = gpuPodStandIn({ apiKey, comfy: comfy.handler, readyAfter });
  let server;
  let client;
  try {
    assert.ok(!fs.existsSync(path.join(home, 'data', 'Brevanto', 'comfy-flows.json')), 'no catalogue but the shipped one');
    const port = await freePort();
    await standIn.listen(port);
    execFileSync(program, ['llm', 'key', 'runpod'], { env, input: `${apiKey}\n` });
    writePodSettings(home, port);
    const assets = path.join(project, 'assets');
    fs.mkdirSync(assets, { recursive: true });
    video(path.join(assets, 'swap.mp4'), 'green');
    video(path.join(assets, 'filmed.mp4'), 'blue');
    execFileSync('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'color=c=orange:s=96x128', '-frames:v', '1',
      path.join(assets, 'character.png')]);
    fs.writeFileSync(path.join(home, 'outside.mp4'), '');
    const call = (name, args) => client.callTool({ name, arguments: args }, undefined, { timeout: 60000 });
    const start = async () => {
      server = await serve(program, home);
      client = await connect(server, 'brevanto-remix-check');
    };
    const tools = async () => (await client.listTools()).tools;
    await run({ project, assets, comfy, standIn, call, tools, start, tool: shellTool(program, env) });
  } finally {
    if (client) await client.close().catch(() => {});
    if (server) await server.stop().catch(() => {});
    standIn.close();
    remove();
  }
}

const held = () => withRemix(2, async ({ project, assets, standIn, call, tools, start }) => {
  await start();
  const listed = await tools();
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

  // Without a Hugging Face token the refiner is Wan's.
  const models = "The pod wasn't set up with the face refiner's models (wanRefine); start one with remix_setup.";
  assert.equal(refusal(await call('face_refine', { video: 'assets/swap.mp4', project })), models);

  console.log(`remix-check held: remix_setup held for the agent, keep_others ${status.keepOthers.status}, `
    + 'face_refine refused without the models');
});

const shell = () => withRemix(2, async ({ project, comfy, standIn, tool }) => {
  // The person starts the pod from the shell: the refiner's set first, the engine's
  // and the full-body picture's, then FILM's; billing has started.
  const setup = await tool('remix_setup', { engines: ['wan'] });
  assert.equal(setup.code, 0, setup.stderr + setup.stdout);
  const pod = JSON.parse(setup.stdout.trim().split('\n').pop());
  assert.equal(pod.note, 'Billing has started. Setup takes about 6\u20137 minutes; then use remix_run.');
  assert.equal(pod.id, 'podA1');
  assert.deepEqual(pod.sets, ['wanRefine', 'wanAnimate', 'flux2-klein', 'interp']);
  assert.equal(standIn.creates.length, 1);
  assert.equal(standIn.creates[0].env.MODEL_SETS, 'wanRefine,wanAnimate,flux2-klein,interp');
  const plan = JSON.parse(Buffer.from(standIn.creates[0].env.MODELS_B64, 'base64').toString());
  for (const file of ['Wan2_2-Animate-14B_fp8_e4m3fn_scaled_KJ.safetensors', 'wan2.2_t2v_low_noise_14B_fp8_scaled.safetensors',
    'flux-2-klein-4b-fp8.safetensors', 'film_net_fp16.safetensors'])
    assert.ok(plan.models.some((m) => m.url.endsWith(`/${file}`)), `${file} in ${JSON.stringify(plan.models)}`);
  assert.deepEqual(plan.packs.map((p) => p.repo.split('/').pop()),
    ['comfyui_controlnet_aux', 'ComfyUI-segment-anything-2', 'ComfyUI-KJNodes']);
  assert.ok(!setup.stdout.includes(standIn.pods.get('podA1').token), 'the pod token never in an answer');

  // A remix from the shell: the pod taken over and waited for, the swap and its passes followed.
  const remixed = await tool('remix_run', { video: 'assets/filmed.mp4', character: 'assets/character.png', project });
  assert.equal(remixed.code, 0, remixed.stderr + remixed.stdout);
  const lines = remixed.stdout.trim().split('\n');
  assert.equal(JSON.parse(lines[0]).flow, 'remix-wan', remixed.stdout);
  const shellStatus = JSON.parse(lines.slice(1).join('\n'));
  assert.equal(shellStatus.job.flow, 'remix-wan', remixed.stdout);
  assert.match(shellStatus.job.outputs[0], /remix_00001_\.mp4$/, remixed.stdout);
  assert.ok(fs.existsSync(shellStatus.job.outputs[0]));
  assert.ok(shellStatus.faceRefine, remixed.stdout);
  assert.ok(comfy.uploads.includes('filmed.mp4') && comfy.uploads.includes('character.png'), comfy.uploads.join());
  const swap = [...comfy.prompts.values()][0].graph;
  assert.ok(Object.values(swap).some((n) => n.class_type === 'WanAnimateToVideo'));
  assert.equal(swap['145'].inputs.file, 'filmed.mp4');
  assert.equal(swap['19'].inputs.filename_prefix, 'brevanto/remix');
  assert.ok(swap['401'], 'smoothed to 32 fps on the FILM model the pod has');
  assert.equal(standIn.creates.length, 1, 'nothing more rented');
  console.log('remix-check shell: the pod started from the shell for wanRefine, wanAnimate, flux2-klein and interp; '
    + 'a remix from the shell on it');
});

// The pod the person started from the shell, ready at its first status read.
const agent = () => withRemix(1, async ({ project, comfy, standIn, call, start, tool }) => {
  const setup = await tool('remix_setup', { engines: ['wan'] });
  assert.equal(setup.code, 0, setup.stderr + setup.stdout);
  assert.equal(standIn.creates.length, 1);
  // An agent remixes on the same pod: it is taken over at the first call, then used.
  await start();
  const args = { video: 'assets/filmed.mp4', character: 'assets/character.png', project, face_refine: false };
  const notReady = refusal(await call('remix_run', args));
  assert.match(notReady, /^The pod isn't ready: /, notReady);
  let status;
  let started;
  for (let i = 0; i < 300 && !started; i += 1) {
    status = answer(await call('generate_status', {}));
    if (status.pod.status === 'Ready') started = answer(await call('remix_run', args));
    else await new Promise((resolve) => setTimeout(resolve, 200));
  }
  assert.ok(started?.id, JSON.stringify(status));
  for (let i = 0; i < 300; i += 1) {
    status = answer(await call('generate_status', {}));
    if (status.job?.id === started.id && !status.job.running) break;
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  assert.equal(status.job.status, 'Done', JSON.stringify(status));
  assert.match(status.job.outputs[0], /remix_00001_\.mp4$/);
  assert.equal(comfy.prompts.size, 1, 'one prompt a swap');
  assert.equal(standIn.creates.length, 1, 'nothing more rented');
  console.log('remix-check agent: a remix by an agent on the pod the person started');
});

await runCases({ held, shell, agent }, only);
