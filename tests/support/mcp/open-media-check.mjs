// Openly licensed media as an outside agent on this computer finds and places it
// with the official MCP client, against `brevanto serve` on a copy of the example
// project and an https stand-in of the NASA image library at the address the
// settings name (its certificate made for the run and handed to the program as the
// one more authority of the system's certificate folder, in a mount namespace of the
// server's own, so the program keeps every check of its own): media_search finds a picture and a video in the
// library's documented answer form, add_image puts the picture in a corner with its
// fades and add_clip cuts away to the video full frame, each fetched once over https
// into the open folder; edit.json is read with jq after each and the copied assets
// with ffprobe.
//
// Needs `unshare -m` (root or user namespaces); without it the check is skipped
// (status 77).
//
//   node open-media-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';

import { connect, freePort, homeWithExample, serve, text, trustingProgram } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node open-media-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}
const agentName = 'brevanto-open-media-check';

const jq = (filter, file) => execFileSync('jq', ['-r', filter, file], { encoding: 'utf8' }).trim();
const probe = (entries, file) =>
  execFileSync('ffprobe', ['-v', 'error', '-show_entries', entries, '-of', 'csv=p=0', file], { encoding: 'utf8' }).trim();

const { home, project, remove } = homeWithExample(sourceDir, buildDir);
const trusting = trustingProgram(home, program);
if (!trusting) {
  console.log('skipped: no mount namespace here (unshare -m)');
  remove();
  process.exit(77);
}
const pictureFile = path.join(home, 'moon.jpg');
const videoFile = path.join(home, 'launch.mp4');
execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=c=red:s=320x180', '-frames:v', '1', pictureFile]);
execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc=size=320x180:rate=10:duration=3', '-c:v',
  'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', videoFile]);

// The library's forms: GET /search?q=&media_type=&page_size= answers a collection of
// items, each with its data and preview links; GET /asset/ID lists the item's files.
const requests = [];
let base;
const library = https.createServer({ key: trusting.key, cert: trusting.cert }, (request, response) => {
  const url = new URL(request.url, base);
  requests.push({ method: request.method, path: url.pathname, query: url.searchParams,
    agent: request.headers['user-agent'] });
  const json = (value) => {
    response.writeHead(200, { 'Content-Type': 'application/json' });
    response.end(JSON.stringify(value));
  };
  const file = (name, type) => {
    const bytes = fs.readFileSync(name);
    response.writeHead(200, { 'Content-Type': type, 'Content-Length': bytes.length });
    response.end(request.method === 'HEAD' ? undefined : bytes);
  };
  if (url.pathname === '/search') {
    const kind = url.searchParams.get('media_type');
    const id = kind === 'video' ? 'launch-1' : 'moon-1';
    return json({ collection: { items: [{
      data: [{ nasa_id: id, media_type: kind, title: kind === 'video' ? 'Launch' : 'Full Moon', center: 'JSC' }],
      links: [{ href: `${base}/files/${id}~medium.jpg` }],
    }] } });
  }
  if (url.pathname === '/asset/moon-1') return json({ collection: { items: [{ href: `${base}/files/moon-1~orig.jpg` }] } });
  if (url.pathname === '/asset/launch-1')
    return json({ collection: { items: [{ href: `${base}/files/launch-1~orig.mp4` },
      { href: `${base}/files/launch-1~medium.mp4` }] } });
  if (url.pathname === '/files/moon-1~orig.jpg') return file(pictureFile, 'image/jpeg');
  if (url.pathname === '/files/launch-1~medium.mp4') return file(videoFile, 'video/mp4');
  response.writeHead(404);
  response.end();
});

let server;
let client;
try {
  const port = await freePort();
  await new Promise((resolve) => library.listen(port, '127.0.0.1', resolve));
  base = `https://127.0.0.1:${port}`;
  const settingsFolder = path.join(home, 'config', 'Brevanto');
  fs.mkdirSync(settingsFolder, { recursive: true });
  fs.writeFileSync(path.join(settingsFolder, 'Brevanto.conf'),
    `[General]\nmedia.nasa.baseURL=${base}\nmedia.nasa.pageURL=${base}\nproduct.contactEmail=check@example.org\n`);

  server = await serve(trusting.wrapper, home, trusting.env);
  client = await connect(server, agentName);
  const { tools } = await client.listTools();
  const search = tools.find((t) => t.name === 'media_search');
  assert.ok(search, 'media_search is listed');
  assert.deepEqual(search.inputSchema.required, ['kind', 'q']);
  assert.equal(search.annotations?.readOnlyHint, true);
  const call = (name, args) => client.callTool({ name, arguments: args }, undefined, { timeout: 120000 });

  const pictures = JSON.parse(text(await call('media_search', { kind: 'image', q: ' moon ', provider: 'nasa' })));
  assert.equal(pictures.length, 1);
  assert.deepEqual(pictures[0], { id: 'nasa:moon-1', title: 'Full Moon', source: 'NASA', licence: 'NASA media',
    seconds: null, size: null, credit: `"Full Moon" by NASA JSC, NASA media, via NASA: ${base}/details/moon-1` });
  const asked = requests.find((r) => r.path === '/search');
  assert.equal(asked.query.get('q'), 'moon');
  assert.equal(asked.query.get('page_size'), '14', 'one source asked for 12 + 2');
  assert.equal(asked.agent, 'Brevanto/1.0 (https://brevanto.app; check@example.org)');

  const edit = path.join(project, 'edit.json');
  const added = text(await call('add_image', { image_id: 'nasa:moon-1', output_ms: 1000, placement: 'topRight',
    duration_ms: 2500 }));
  assert.match(added, /^Added Full Moon \(id (\w+)\) for 2\.5 s\.$/);
  const pictureID = /\(id (\w+)\)/.exec(added)[1];
  const picture = `.timeline.tracks[].items[] | select(.id == "${pictureID}")`;
  assert.equal(jq(`${picture} | .assetID`, edit), 'nasa:moon-1');
  assert.equal(jq(`${picture} | .file`, edit), 'assets/image-nasa-moon-1.jpg');
  assert.equal(jq(`${picture} | [.fadeInMs, .fadeOutMs, .box.w] | @csv`, edit), '250,250,0.35');
  assert.match(jq(`${picture} | .credit`, edit), /^"Full Moon" by NASA JSC, NASA media, via NASA: /);
  assert.equal(probe('stream=width,height', path.join(project, 'assets', 'image-nasa-moon-1.jpg')), '320,180');

  const videos = JSON.parse(text(await call('media_search', { kind: 'video', q: 'launch', provider: 'nasa' })));
  assert.equal(videos[0].id, 'nasa:launch-1');
  const cut = text(await call('add_clip', { clip_id: 'nasa:launch-1', output_ms: 4000 }));
  assert.match(cut, /^Added Launch \(id (\w+)\) for 3\.0 s\.$/);
  const clipID = /\(id (\w+)\)/.exec(cut)[1];
  const clip = `.timeline.tracks[].items[] | select(.id == "${clipID}")`;
  assert.equal(jq(`${clip} | [.kind, .assetID, .volume, .box.w, .box.h] | @csv`, edit), '"video","nasa:launch-1",0,1,1');
  const clipFile = path.join(project, jq(`${clip} | .file`, edit));
  assert.equal(probe('stream=codec_type', clipFile).split('\n')[0], 'video');
  assert.ok(Math.abs(Number(probe('format=duration', clipFile)) - 3) < 0.2);
  const fetched = requests.filter((r) => r.path.startsWith('/files/')).map((r) => `${r.method} ${r.path}`);
  assert.deepEqual(fetched, ['HEAD /files/moon-1~orig.jpg', 'HEAD /files/moon-1~orig.jpg', 'GET /files/moon-1~orig.jpg',
    'HEAD /files/launch-1~medium.mp4', 'HEAD /files/launch-1~medium.mp4', 'GET /files/launch-1~medium.mp4'],
  'each NASA rendering chosen by its size, asked for its size again by the download and fetched once');
  console.log('1 passed, 0 failed');
} finally {
  await client?.close().catch(() => {});
  await server?.stop();
  library.close();
  remove();
}
