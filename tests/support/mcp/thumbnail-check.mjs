// The thumbnail tools as an outside agent on this computer calls them with the
// official MCP client, against `brevanto serve` on a copy of the example project,
// with fal's key kept by `brevanto llm key fal` and stand-ins for the model
// catalogue and fal's sync API (POST {base}/{model} with "Authorization: Key ..."
// answering {"images": [{"url", "content_type"}]}) at addresses in the settings:
// the grouped `thumbnail` tool lists the catalogue's models and which provider has a
// key, a make that no one allows (serve has no window to ask in; 10 s here,
// BREVANTO_APPROVAL_WAIT_SECONDS) is refused after the wait without a request to
// the image service, and choose makes a made picture the project's thumbnail.
//
// Run inside a keyring of its own (tests/config/keyring/run-with-keyring.sh present).
//
//   node thumbnail-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

import { connect, freePort, homeEnvironment, homeWithExample, refusal, serve, text } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node thumbnail-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}
const agentName = 'brevanto-thumbnail-check';
const falKey = 'check-fal-key';

const { home, project, remove } = homeWithExample(sourceDir, buildDir);
const env = homeEnvironment(home);

const requests = [];
const standIn = http.createServer((request, response) => {
  requests.push({ method: request.method, path: request.url });
  const json = (status, body) => {
    response.writeHead(status, { 'Content-Type': 'application/json' });
    response.end(JSON.stringify(body));
  };
  if (request.url === '/catalog')
    return json(200, { fal: [{ id: 'fal-ai/check-model', name: 'Check model', references: 2 }] });
  return json(404, { detail: 'not here' });
});

let server;
let client;
try {
  const port = await freePort();
  await new Promise((resolve) => standIn.listen(port, '127.0.0.1', resolve));
  const base = `http://127.0.0.1:${port}`;

  execFileSync(program, ['llm', 'key', 'fal'], { env, input: `${falKey}\n` });
  const settingsFile = path.join(env.XDG_CONFIG_HOME, 'Brevanto', 'Brevanto.conf');
  const settings = fs.existsSync(settingsFile) ? fs.readFileSync(settingsFile, 'utf8') : '';
  const lines = `thumbnail.catalogURL=${base}/catalog\nthumbnail.baseURL.fal=${base}/fal`;
  fs.mkdirSync(path.dirname(settingsFile), { recursive: true });
  fs.writeFileSync(settingsFile, /^\[General\]$/m.test(settings)
    ? settings.replace(/^\[General\]$/m, `[General]\n${lines}`)
    : `[General]\n${lines}\n${settings}`);
  assert.equal(execFileSync(program, ['llm', 'show'], { env, encoding: 'utf8' }).includes(falKey), false,
    'the key is never shown');

  server = await serve(program, home, { BREVANTO_APPROVAL_WAIT_SECONDS: '10' });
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
  assert.match(refusal(made), /^The person didn't allow /);
  assert.deepEqual(requests.filter((r) => r.path.startsWith('/fal')), [], 'nothing went to the image service');

  const thumbs = path.join(project, 'thumbs');
  fs.mkdirSync(thumbs, { recursive: true });
  const pixel = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
  fs.writeFileSync(path.join(thumbs, 'made-20260101-120000-000.png'), Buffer.from(pixel, 'base64'));
  const chosen = text(await call({ action: 'choose', project, file: 'made-20260101-120000-000.png' }));
  assert.equal(chosen, `Thumbnail set: ${path.join(thumbs, 'thumbnail.png')}`);
  assert.ok(fs.statSync(path.join(thumbs, 'thumbnail.png')).size > 0);
  assert.equal(refusal(await call({ action: 'choose', project, file: path.join(home, 'cover.gif') })),
    'Pass a jpg or png that exists.');

  console.log(`models of ${models.length} providers, make refused after the wait, ${path.basename(chosen)} chosen`);
  console.log('1 passed, 0 failed');
} finally {
  await client?.close().catch(() => {});
  await server?.stop();
  standIn.close();
  remove();
}
