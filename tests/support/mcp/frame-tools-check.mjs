// The frame tools as an outside agent calls them with the official MCP client,
// against `brevanto serve` on a copy of the example project (its edit shortened to
// 9 s): look_at_frames answers with JPEG image content the size it says, and
// review_frames first without a decision model (six evenly spaced stills) and then
// with a stand-in for the Varnex decision service on 127.0.0.1, whose key the check
// stores in the keyring: the stills go four to a request, two requests at a time,
// and the flagged ones come back as images.
//
//   node frame-tools-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
//
// Run inside a keyring of its own (tests/config/keyring/run-with-keyring.sh present).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

import { connect, freePort, homeWithExample, serve, shortenEdit } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node frame-tools-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}
const agentName = 'brevanto-frame-tools-check';
const patience = { timeout: 300000 };

function answer(result) {
  assert.equal(result.isError ?? false, false, JSON.stringify(result.content));
  assert.equal(result.content[0].type, 'text');
  return JSON.parse(result.content[0].text);
}

// The width and height of a JPEG, read from its first start-of-frame marker.
function jpegSize(base64) {
  const bytes = Buffer.from(base64, 'base64');
  assert.equal(bytes.readUInt16BE(0), 0xffd8, 'a JPEG');
  for (let i = 2; i + 9 < bytes.length; ) {
    const marker = bytes.readUInt16BE(i);
    const length = bytes.readUInt16BE(i + 2);
    if (marker >= 0xffc0 && marker <= 0xffc3) return { height: bytes.readUInt16BE(i + 5), width: bytes.readUInt16BE(i + 7) };
    i += 2 + length;
  }
  throw new Error('no frame size in the JPEG');
}

function images(result) {
  const items = result.content.slice(1);
  for (const item of items) {
    assert.equal(item.type, 'image');
    assert.equal(item.mimeType, 'image/jpeg');
    assert.equal(item.label, undefined, 'MCP image content carries no label');
  }
  return items;
}

// The decision service's stand-in: every still is asked whether it is blank and
// answered yes at 0.9; requests waiting at once are counted.
const requests = [];
let waiting = 0;
let mostWaiting = 0;
const varnexKey = 'check-varnex-key';
const decisions = http.createServer((request, response) => {
  let body = '';
  waiting += 1;
  mostWaiting = Math.max(mostWaiting, waiting);
  request.on('data', (chunk) => (body += chunk));
  request.on('end', () => {
    const sent = JSON.parse(body || '{}');
    requests.push({ path: request.url, authorization: request.headers.authorization, body: sent });
    const answers = {};
    for (const key of Object.keys(sent.questions ?? {}))
      if (key.endsWith('.blank_frame')) answers[key] = { type: 'noul', noul: 0.9 };
    setTimeout(() => {
      waiting -= 1;
      response.writeHead(200, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify({ answers }));
    }, 200);
  });
});

const { home, project, remove } = homeWithExample(sourceDir, buildDir);
let server;
let client;
try {
  shortenEdit(project);
  server = await serve(program, home);
  client = await connect(server, agentName);
  const call = (name, args) => client.callTool({ name, arguments: { project, ...args } }, undefined, patience);

  const { tools } = await client.listTools();
  for (const name of ['look_at_frames', 'review_frames'])
    assert.ok(tools.some((t) => t.name === name), `${name} is listed`);
  const look = tools.find((t) => t.name === 'look_at_frames');
  assert.deepEqual(look.inputSchema.properties.times, {
    type: 'array',
    items: { type: 'number' },
    description: 'Edited-video times in seconds (max 12)',
  });

  // Three stills at the times asked, the text first and an image per still.
  const looked = await call('look_at_frames', { times: [1, 'two', 4.25, 8] });
  const seen = answer(looked);
  assert.deepEqual(
    seen.frames.map((f) => [f.image, f.t]),
    [[1, 1], [2, 4.3], [3, 8]],
  );
  assert.equal(seen.length_s, 9);
  const stills = images(looked);
  assert.equal(stills.length, 3);
  const { width, height } = jpegSize(stills[0].data);
  assert.equal(seen.size, `${width}\u00d7${height}`);
  assert.equal(Math.max(width, height), 1280);

  // A step across the edit: 0, 1 … 9 s is ten stills, at 960 pixels.
  const stepped = await call('look_at_frames', { every_seconds: 1 });
  assert.equal(answer(stepped).frames.length, 10);
  assert.equal(Math.max(...Object.values(jpegSize(images(stepped)[0].data))), 960);
  const refused = await call('look_at_frames', { every_seconds: 0 });
  assert.equal(refused.isError, true);
  assert.equal(refused.content[0].text, 'Give `times` (seconds in the edited video) or `every_seconds`.');

  // No decision model yet: six evenly spaced stills, nothing sent anywhere.
  const unscreened = await call('review_frames', {});
  const plain = answer(unscreened);
  assert.equal(plain.screened, false);
  assert.deepEqual(plain.frames.map((f) => f.t), [0.8, 2.3, 3.8, 5.3, 6.8, 8.3]);
  assert.equal(images(unscreened).length, 6);
  assert.match(plain.note, /^No decision model that can see images/);
  await client.close();
  client = undefined;
  await server.stop();
  server = undefined;

  // The stand-in's address in the settings and its key in the keyring.
  const decisionsPort = await freePort();
  await new Promise((resolve) => decisions.listen(decisionsPort, '127.0.0.1', resolve));
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, 'config'),
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CACHE_HOME: path.join(home, 'cache'),
    QT_QPA_PLATFORM: 'offscreen',
  };
  execFileSync(program, ['decisions', 'key', 'ozi'], { env, input: `${varnexKey}\n` });
  const settingsFile = path.join(env.XDG_CONFIG_HOME, 'Brevanto', 'Brevanto.conf');
  fs.mkdirSync(path.dirname(settingsFile), { recursive: true });
  const settings = fs.existsSync(settingsFile) ? fs.readFileSync(settingsFile, 'utf8') : '';
  const line = `decisions.varnexHost=http://127.0.0.1:${decisionsPort}`;
  fs.writeFileSync(
    settingsFile,
    /^\[General\]$/m.test(settings) ? settings.replace(/^\[General\]$/m, `[General]\n${line}`) : `[General]\n${line}\n${settings}`,
  );

  server = await serve(program, home);
  client = await connect(server, agentName);
  const reviewed = await call('review_frames', {});
  const found = answer(reviewed);
  assert.equal(found.screened, true);
  assert.equal(found.threshold, 0.7);
  assert.equal(found.every_seconds, 2);
  assert.ok(found.checked >= 5, `checked ${found.checked}`);
  assert.equal(found.flagged.length, found.checked, 'every still flagged blank');
  for (const entry of found.flagged) assert.deepEqual(entry.issues.map((i) => i.issue), ['blank_frame']);
  const attached = images(reviewed);
  assert.equal(attached.length, Math.min(6, found.checked));
  assert.deepEqual(
    found.flagged.filter((e) => e.image).map((e) => e.image),
    attached.map((_, i) => i + 1),
  );
  if (found.checked > 6) assert.match(found.note, /Images attached for the 6 most certain/);

  assert.equal(requests.length, Math.ceil(found.checked / 4));
  assert.ok(mostWaiting <= 2, `${mostWaiting} requests at once`);
  if (requests.length > 1) assert.equal(mostWaiting, 2);
  for (const r of requests) {
    assert.equal(r.path, '/v1/firstkeel');
    assert.equal(r.authorization, `Bearer ${varnexKey}`);
    const assets = Object.values(r.body.assets ?? {});
    assert.ok(assets.length >= 1 && assets.length <= 4);
    for (const asset of assets) assert.equal(asset.type, 'image');
    assert.match(r.body.state.about, /^Frames of an edited screen-recording video/);
  }
  console.log(`frame tools: ${found.checked} stills screened in ${requests.length} requests, ${attached.length} attached`);
} finally {
  if (client) await client.close();
  if (server) await server.stop();
  decisions.close();
  remove();
}
