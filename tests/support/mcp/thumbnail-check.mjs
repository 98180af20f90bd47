// The thumbnail tools as an outside agent on this computer calls them with the
// official MCP client, against `brevanto serve` on a copy of the example project,
// with fal's key kept by `brevanto llm key fal`, OpenAI's by `brevanto llm key
// openai`, and stand-ins for the catalogue service's "/image-models" ({"imageModels":
// {provider: [{"id", "label", "references"}]}}), fal's sync API (POST {base}/{model}
// with "Authorization: Key ...") and OpenAI's images API (POST
// {base}/v1/images/generations with "Authorization: Bearer ...", answering
// {"created", "data": [{"b64_json"}]}) at addresses in the settings. The person's
// `brevanto tool make_thumbnail` saves OpenAI's two pictures into thumbs (ffprobe
// reads them as 1536×1024 PNGs, and they are written to <build>/screenshots to look
// at) and `brevanto tool choose_thumbnail` makes one the thumbnail; the grouped `thumbnail` tool lists the catalogue's models and which provider
// has a key, a make that needs the person (serve has no window to ask in) is refused
// at once without a request to the image service, and choose makes a made picture the project's thumbnail.
//
// Run inside a keyring of its own (tests/config/keyring/run-with-keyring.sh present).
//
//   node thumbnail-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { promisify } from 'node:util';

import { connect, freePort, homeEnvironment, homeWithExample, refusal, serve, text } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node thumbnail-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}
const agentName = 'brevanto-thumbnail-check';
const falKey = 'check-fal-key';
const openAIKey = 'check-openai-key';

// A 1536×1024 PNG in the stand-in's colour, made once with ffmpeg.
const madePicture = execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=c=0xd2602a:s=1536x1024',
  '-frames:v', '1', '-f', 'image2pipe', '-c:v', 'png', '-'], { maxBuffer: 64 * 1024 * 1024 });

const { home, project, remove } = homeWithExample(sourceDir, buildDir);
const env = homeEnvironment(home);

const requests = [];
const standIn = http.createServer((request, response) => {
  const chunks = [];
  request.on('data', (chunk) => chunks.push(chunk));
  request.on('end', () => {
    const body = Buffer.concat(chunks).toString('utf8');
    requests.push({ method: request.method, path: request.url, authorization: request.headers.authorization, body });
    const json = (status, answer) => {
      response.writeHead(status, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify(answer));
    };
    if (request.url === '/image-models')
      return json(200, { imageModels: { fal: [{ id: 'fal-ai/check-model', label: 'Check model', references: 2 }] } });
    if (request.method === 'POST' && request.url === '/openai/v1/images/generations') {
      if (request.headers.authorization !== `Bearer ${openAIKey}`)
        return json(401, { error: { message: 'Incorrect API key provided.', type: 'invalid_request_error' } });
      const n = JSON.parse(body).n ?? 1;
      return json(200, {
        created: 1767225600,
        data: Array.from({ length: n }, () => ({ b64_json: madePicture.toString('base64') })),
      });
    }
    return json(404, { detail: 'not here' });
  });
});

let server;
let client;
try {
  const port = await freePort();
  await new Promise((resolve) => standIn.listen(port, '127.0.0.1', resolve));
  const base = `http://127.0.0.1:${port}`;

  execFileSync(program, ['llm', 'key', 'fal'], { env, input: `${falKey}\n` });
  execFileSync(program, ['llm', 'key', 'openai'], { env, input: `${openAIKey}\n` });
  const settingsFile = path.join(env.XDG_CONFIG_HOME, 'Brevanto', 'Brevanto.conf');
  const settings = fs.existsSync(settingsFile) ? fs.readFileSync(settingsFile, 'utf8') : '';
  const lines = `modelCatalog.host=${base}\nthumbnail.baseURL.fal=${base}/fal\nthumbnail.baseURL.openai=${base}/openai`;
  fs.mkdirSync(path.dirname(settingsFile), { recursive: true });
  fs.writeFileSync(settingsFile, /^\[General\]$/m.test(settings)
    ? settings.replace(/^\[General\]$/m, `[General]\n${lines}`)
    : `[General]\n${lines}\n${settings}`);
  assert.equal(execFileSync(program, ['llm', 'show'], { env, encoding: 'utf8' }).includes(falKey), false,
    'the key is never shown');

  // The person makes two pictures from the shell: OpenAI's, kept in thumbs as they came.
  const thumbs = path.join(project, 'thumbs');
  // (Run without blocking: the stand-in answers from this process.)
  const byShell = JSON.parse((await promisify(execFile)(program, ['tool', 'make_thumbnail', JSON.stringify({
    project, prompt: 'A red mug on a desk', provider: 'openai', use_cover: false,
  })], { env, encoding: 'utf8', timeout: 120000 })).stdout);
  assert.equal(byShell.provider, 'openai');
  assert.equal(byShell.model, 'gpt-image-2', 'the first model of the built-in list');
  assert.equal(byShell.files.length, 2);
  const sent = requests.filter((r) => r.path === '/openai/v1/images/generations');
  assert.equal(sent.length, 1);
  assert.equal(sent[0].authorization, `Bearer ${openAIKey}`);
  const asked = JSON.parse(sent[0].body);
  assert.equal(asked.n, 2);
  assert.equal(asked.size, '1536x1024');
  assert.match(asked.prompt, /^Make a video thumbnail, 16:9, /);
  assert.match(asked.prompt, /\nA red mug on a desk$/);
  const shots = path.join(buildDir, 'screenshots');
  fs.mkdirSync(shots, { recursive: true });
  for (const [i, file] of byShell.files.entries()) {
    assert.equal(path.dirname(file), thumbs);
    assert.match(path.basename(file), /^made-\d+-\d+\.png$/);
    assert.deepEqual(fs.readFileSync(file), madePicture, 'the bytes as the service sent them');
    const probed = execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=codec_name,width,height', '-of',
      'csv=p=0', file], { encoding: 'utf8' }).trim();
    assert.equal(probed, 'png,1536,1024');
    fs.copyFileSync(file, path.join(shots, `mcp-thumbnail-made-${i + 1}.png`));
  }
  assert.notEqual(byShell.files[0], byShell.files[1]);
  // The person chooses the first from the shell by its file name: the project's thumbnail.
  const chosenByShell = execFileSync(program, ['tool', 'choose_thumbnail', JSON.stringify({
    project, file: path.basename(byShell.files[0]),
  })], { env, encoding: 'utf8' }).trim();
  assert.match(chosenByShell, /thumbnail\.png/);
  assert.deepEqual(fs.readFileSync(path.join(thumbs, 'thumbnail.png')), madePicture);

  server = await serve(program, home);
  client = await connect(server, agentName);
  const call = (args) => client.callTool({ name: 'thumbnail', arguments: args }, undefined, { timeout: 120000 });

  const { tools } = await client.listTools();
  const grouped = tools.find((t) => t.name === 'thumbnail');
  assert.ok(grouped, 'the grouped tool is listed');
  assert.deepEqual(grouped.inputSchema.properties.action.enum, ['models', 'make', 'choose']);

  const models = JSON.parse(text(await call({ action: 'models' })));
  assert.deepEqual(models.map((m) => m.provider), ['openrouter', 'openai', 'xai', 'google', 'fal']);
  const fal = models.find((m) => m.provider === 'fal');
  assert.equal(fal.has_key, true);
  assert.deepEqual(fal.models, [{ id: 'fal-ai/check-model', name: 'Check model', references: 2 }]);
  assert.equal(models.find((m) => m.provider === 'openai').models[0].id, 'gpt-image-2', 'the built-in list');

  const made = await call({ action: 'make', project, prompt: 'A surprised face', provider: 'fal' });
  assert.match(refusal(made), / needs the person's approval, and brevanto serve has no window to ask in/);
  assert.deepEqual(requests.filter((r) => r.path.startsWith('/fal')), [], 'nothing went to the image service');

  const pixel = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
  fs.writeFileSync(path.join(thumbs, 'made-20260101-120000-000.png'), Buffer.from(pixel, 'base64'));
  const chosen = text(await call({ action: 'choose', project, file: 'made-20260101-120000-000.png' }));
  assert.equal(chosen, `Thumbnail set: ${path.join(thumbs, 'thumbnail.png')}`);
  assert.ok(fs.statSync(path.join(thumbs, 'thumbnail.png')).size > 0);
  assert.equal(refusal(await call({ action: 'choose', project, file: path.join(home, 'cover.gif') })),
    'Pass a jpg or png that exists.');
  // A picture the person made, chosen by its name: the project's thumbnail, byte for byte.
  const again = text(await call({ action: 'choose', project, file: path.basename(byShell.files[1]) }));
  assert.equal(again, `Thumbnail set: ${path.join(thumbs, 'thumbnail.png')}`);
  assert.deepEqual(fs.readFileSync(path.join(thumbs, 'thumbnail.png')), madePicture);
  assert.deepEqual(fs.readdirSync(thumbs).filter((n) => n.startsWith('thumbnail.')), ['thumbnail.png']);

  console.log(`${byShell.files.length} pictures made from the shell, models of ${models.length} providers, ` +
    `make refused for want of the person, ${path.basename(chosen)} chosen`);
  console.log('1 passed, 0 failed');
} finally {
  await client?.close().catch(() => {});
  await server?.stop();
  standIn.close();
  remove();
}
