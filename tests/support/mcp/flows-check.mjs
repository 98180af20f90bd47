// The flow tools as an outside agent sees them with the official MCP client, against
// `brevanto serve` in a home of its own with a cached flow catalog and a ComfyUI
// stand-in on 127.0.0.1: generate_flows lists the catalog's flow, generate_run
// starts it with an image and a mask, generate_status follows it to its output in
// the job folder, which ffprobe reads (agent); `brevanto tool generate_run` makes the
// same run from the shell, and jq reads the cached catalog (shell). The stand-in's
// prompt is done at the second look at its history, which the program takes every
// 5 s, so the two run as tests of their own, side by side.
//
//   node flows-check.mjs PROGRAM SOURCE_DIR BUILD_DIR [agent|shell]
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { promisify } from 'node:util';

import { answer, checkArguments, connect, freePort, homeEnvironment, homeWithExample, runCases, serve } from './serve.mjs';

const { program, sourceDir, buildDir, only } = checkArguments('flows-check', ['agent', 'shell']);

// A PNG of 4 × 2 pixels, made by ffmpeg: the stand-in's one output.
const png = execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', 'color=c=red:s=4x2', '-frames:v', '1',
  '-f', 'image2pipe', '-vcodec', 'png', '-']);
const node = (required) => ({ input: { required: Object.fromEntries(required.map((k) => [k, ['STRING']])) } });
const objectInfo = { LoadImage: node(['image']), LoadImageMask: node(['image', 'channel']), SaveImage: node(['images']) };
const asked = [];
let polls = 0;
// ComfyUI's HTTP API in its documented forms.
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
    if (url.pathname === '/prompt') return json({ prompt_id: 'p-1', number: 1, node_errors: {} });
    if (url.pathname === '/history/p-1') {
      polls += 1;
      if (polls < 2) return json({});
      return json({ 'p-1': { status: { status_str: 'success' }, outputs: { 3: { images: [{ filename: 'out.png', subfolder: '', type: 'output' }] } } } });
    }
    if (url.pathname === '/view') {
      response.writeHead(200, { 'Content-Type': 'image/png' });
      return response.end(png);
    }
    json({}, 404);
  });
});

// A home of its own with the example and a cached catalog of one flow, the stand-in
// listening; `run` gets the port, the home, its data folder and the two pictures.
async function withFlow(run) {
  const { home, remove } = homeWithExample(sourceDir, buildDir);
  try {
    const port = await freePort();
    await new Promise((resolve) => comfy.listen(port, '127.0.0.1', resolve));
    const data = path.join(home, 'data', 'Brevanto');
    fs.mkdirSync(data, { recursive: true });
    const flow = {
      id: 'inpaint', title: 'Paint over', summary: 'Paints over a photo where its mask is white.', category: 'cleanUp',
      symbol: 'paintbrush', licence: { name: 'MIT' }, modelSets: [], output: 'image', estimatedSeconds: 30,
      inputs: [{ key: 'image', label: 'Photo', kind: 'image' }, { key: 'mask', label: 'Mask', kind: 'mask', paintOn: 'image' }],
      graph: {
        1: { class_type: 'LoadImage', inputs: { image: { $in: 'image' } } },
        2: { class_type: 'LoadImageMask', inputs: { image: { $in: 'mask' }, channel: 'alpha' } },
        3: { class_type: 'SaveImage', inputs: { images: ['1', 0] } },
      },
    };
    fs.writeFileSync(path.join(data, 'comfy-flows.json'), JSON.stringify({ version: 50, modelSets: {}, flows: [flow] }));
    const photo = path.join(home, 'photo.png');
    const mask = path.join(home, 'mask.png');
    fs.writeFileSync(photo, png);
    fs.writeFileSync(mask, png);
    await run({ port, home, data, photo, mask });
  } finally {
    comfy.close();
    remove();
  }
}

const agent = () => withFlow(async ({ port, home, data, photo, mask }) => {
  let server;
  let client;
  try {
    server = await serve(program, home, {});
    client = await connect(server, 'brevanto-flows-check');
    const flows = answer(await client.callTool({ name: 'generate_flows', arguments: {} }));
    assert.deepEqual(flows.map((f) => f.id), ['inpaint']);
    const started = answer(
      await client.callTool({
        name: 'generate_run',
        arguments: { flow: 'inpaint', files: { image: photo, mask }, server: `http://127.0.0.1:${port}` },
      }),
    );
    assert.equal(started.running, true);
    let status;
    for (let i = 0; i < 100; i += 1) {
      status = answer(await client.callTool({ name: 'generate_status', arguments: {} }));
      if (!status.job.running) break;
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
    assert.equal(status.job.status, 'Done', JSON.stringify(status));
    assert.equal(status.job.outputs.length, 1);
    const output = status.job.outputs[0];
    assert.equal(output, path.join(data, 'Generate', started.id, 'inpaint-out.png'));
    const probed = execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=width,height', '-of', 'csv=p=0', output]);
    assert.equal(probed.toString().trim(), '4,2');
    assert.deepEqual(asked.filter((a) => a.startsWith('POST')), ['POST /upload/image', 'POST /upload/image', 'POST /prompt']);
    console.log('flows-check agent: passed');
  } finally {
    await client?.close();
    await server?.stop();
  }
});

const shell = () => withFlow(async ({ port, home, data, photo, mask }) => {
  // The same run from the shell: the command follows its job to the end and prints it
  // (run without blocking, since the stand-in answers from this process).
  const { stdout: printed } = await promisify(execFile)(
    program,
    ['tool', 'generate_run', JSON.stringify({ flow: 'inpaint', files: { image: photo, mask }, server: `http://127.0.0.1:${port}` })],
    { env: homeEnvironment(home), encoding: 'utf8', timeout: 60000 },
  );
  const lines = printed.trim().split('\n');
  const ended = JSON.parse(lines.filter((l) => l.startsWith('{"job"')).pop());
  assert.equal(ended.job.status, 'Done', printed);
  const shellOutput = ended.job.outputs[0];
  assert.equal(path.dirname(path.dirname(shellOutput)), path.join(data, 'Generate'));
  assert.equal(
    execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=width,height', '-of', 'csv=p=0', shellOutput]).toString().trim(),
    '4,2',
  );
  // The cached catalog is plain JSON for other tools too.
  assert.equal(execFileSync('jq', ['-r', '.flows[0].id', path.join(data, 'comfy-flows.json')]).toString().trim(), 'inpaint');
  console.log('flows-check shell: passed');
});

await runCases({ agent, shell }, only);
