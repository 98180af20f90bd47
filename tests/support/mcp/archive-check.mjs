// Archival film as an outside agent on this computer finds and places it with the
// official MCP client, against `brevanto serve` on a copy of the example project and
// one https stand-in for both archives at the addresses the settings name (its
// certificate handed to the program as one more authority, in a mount namespace of
// the server's own): archive_search lists a Moving Image Archive film and a FedFlix
// reel in the archives' documented answer forms, archive_film_shots lists the film's
// shots with their thumbnails as images, add_clip puts a shot in (edit.json read with
// jq), upscale_clip points it at a copy twice the size (ffprobe), set_device and
// remove_layer change and take it off; script_broll times the script's archive notes
// by the take's transcript, and search_footage finds the words the take's screen
// shows from 10 s on, reading the screen the first time.
//
// Needs `unshare -m` (root or user namespaces); without it the check is skipped
// (status 77).
//
//   node archive-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';

import { connect, freePort, homeWithExample, refusal, serve, text, trustingProgram } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node archive-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}
const agentName = 'brevanto-archive-check';

const jq = (filter, file) => execFileSync('jq', ['-r', filter, file], { encoding: 'utf8' }).trim();
const probe = (entries, file) =>
  execFileSync('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries', entries, '-of', 'csv=p=0', file],
    { encoding: 'utf8' }).trim();

const { home, project, remove } = homeWithExample(sourceDir, buildDir);
const trusting = trustingProgram(home, program);
if (!trusting) {
  console.log('skipped: no mount namespace here (unshare -m)');
  remove();
  process.exit(77);
}
const shotFile = path.join(home, 'shot.mp4');
const stillFile = path.join(home, 'still.jpg');
execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc2=size=320x240:rate=10:duration=2', '-c:v',
  'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', shotFile]);
execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=c=gray:s=160x120', '-frames:v', '1', stillFile]);

const shotIds = ['0c4f6a2e-1111-4a5b-9c1d-000000000001', '0c4f6a2e-1111-4a5b-9c1d-000000000002'];
const requests = [];
let base;
const archives = https.createServer({ key: trusting.key, cert: trusting.cert }, (request, response) => {
  const url = new URL(request.url, base);
  requests.push({ method: request.method, path: url.pathname, query: url.searchParams });
  const json = (value) => {
    response.writeHead(200, { 'Content-Type': 'application/json' });
    response.end(JSON.stringify(value));
  };
  const file = (name, type) => {
    const bytes = fs.readFileSync(name);
    response.writeHead(200, { 'Content-Type': type, 'Content-Length': bytes.length });
    response.end(request.method === 'HEAD' ? undefined : bytes);
  };
  // The Moving Image Archive: its catalogue page by page, and a film's page with its
  // shots inside a script, their quotes escaped.
  if (url.pathname === '/api/sources')
    return json({ sources: [{ slug: 'office-of-tomorrow', title: 'The Office of Tomorrow', year: 1952,
      durationSeconds: 600, shotCount: 2 }], hasMore: false, total: 1 });
  if (url.pathname === '/sources/office-of-tomorrow') {
    const shots = shotIds.map((id, position) => JSON.stringify({ id, sourceId: 7, sourceSlug: 'office-of-tomorrow',
      sourceTitle: 'The Office of Tomorrow', sourceYear: 1952, position, startSeconds: position * 2,
      durationSeconds: 2, videoUrl: `${base}/shots/${id}.mp4`, thumbnailUrl: `${base}/stills/${id}.jpg`,
      colorMode: 'Black & white', aspectRatio: '4:3' }).replaceAll('"', '\\"'));
    response.writeHead(200, { 'Content-Type': 'text/html' });
    return response.end(`<html><script>self.__next_f.push([1,"${shots.join(',')}"])</script></html>`);
  }
  if (url.pathname.startsWith('/stills/')) return file(stillFile, 'image/jpeg');
  if (url.pathname.startsWith('/shots/')) return file(shotFile, 'video/mp4');
  // The Internet Archive's advanced search.
  if (url.pathname === '/advancedsearch.php')
    return json({ response: { docs: [{ identifier: 'officeReel1952', title: 'Office Routines', year: '1952',
      collection: ['FedFlix'] }] } });
  response.writeHead(404);
  response.end();
});

let server;
let client;
try {
  const port = await freePort();
  await new Promise((resolve) => archives.listen(port, '127.0.0.1', resolve));
  base = `https://127.0.0.1:${port}`;
  const settingsFolder = path.join(home, 'config', 'Brevanto');
  fs.mkdirSync(settingsFolder, { recursive: true });
  fs.writeFileSync(path.join(settingsFolder, 'Brevanto.conf'),
    `[General]\narchive.baseURL=${base}\nmovingImageArchive.baseURL=${base}\n`);
  // The take's script asks for archive footage over its first line.
  const transcript = JSON.parse(fs.readFileSync(path.join(project, 'transcript.json'), 'utf8'));
  const firstWords = transcript.words.slice(0, 6).map((w) => w.text).join(' ');
  fs.writeFileSync(path.join(project, 'script.md'),
    `# Example\n\n## Start\n\n${firstWords}\n\n[note: archive: 1950s office, rows of desks]\n`);
  // The take's screen shows words: a white page that reads "Pricing page" from 10 s on.
  fs.rmSync(path.join(project, 'footage-index.json'), { force: true });
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'color=c=white:s=1920x1080:r=30:d=30', '-vf',
    "drawtext=text='Pricing page':fontsize=120:fontcolor=black:x=200:y=400:enable='gte(t,10)'", '-c:v', 'libx264',
    '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', path.join(project, 'screen.mov')]);

  server = await serve(trusting.wrapper, home, trusting.env);
  client = await connect(server, agentName);
  const { tools } = await client.listTools();
  for (const name of ['archive_search', 'archive_categories', 'archive_film_shots', 'script_broll', 'search_footage',
    'upscale_clip', 'set_device', 'remove_layer'])
    assert.ok(tools.find((t) => t.name === name), `${name} is listed`);
  assert.equal(tools.find((t) => t.name === 'archive_film_shots').annotations?.readOnlyHint, true);
  const call = (name, args) => client.callTool({ name, arguments: args }, undefined, { timeout: 120000 });

  const found = JSON.parse(text(await call('archive_search', { kind: 'film', q: 'office' })));
  assert.deepEqual(found.map((row) => row.id), ['miafilm:office-of-tomorrow', 'ia:officeReel1952']);
  assert.equal(found[0].minutes, 10);
  assert.equal(found[1].rights, 'US federal government work (17 U.S.C. \u00A7105)');
  assert.equal(requests.find((r) => r.path === '/advancedsearch.php').query.get('q'),
    '(collection:prelinger OR collection:FedFlix) AND mediatype:movies AND (office)');

  const listing = await call('archive_film_shots', { film: 'miafilm:office-of-tomorrow' });
  const shots = JSON.parse(listing.content.find((c) => c.type === 'text').text);
  assert.equal(shots.total, 2);
  assert.equal(shots.credit, 'The Office of Tomorrow (1952). Moving Image Archive, 127.0.0.1. Public domain.');
  assert.deepEqual(shots.shots[1], { id: `mia:${shotIds[1]}`, shot: 2, startSeconds: 2, seconds: 2,
    color: 'Black & white', aspect: '4:3' });
  const images = listing.content.filter((c) => c.type === 'image');
  assert.equal(images.length, 2, 'a thumbnail per shot');
  assert.equal(images[0].mimeType, 'image/jpeg');
  assert.deepEqual(Buffer.from(images[0].data, 'base64'), fs.readFileSync(stillFile));

  const edit = path.join(project, 'edit.json');
  const added = text(await call('add_clip', { clip_id: `mia:${shotIds[0]}`, output_ms: 1000 }));
  const clipID = /\(id (\w+)\)/.exec(added)?.[1];
  assert.ok(clipID, added);
  const clip = `.timeline.tracks[].items[] | select(.id == "${clipID}")`;
  assert.equal(jq(`${clip} | [.kind, .assetID] | @csv`, edit), `"video","mia:${shotIds[0]}"`);
  const shotInProject = jq(`${clip} | .file`, edit);
  assert.equal(probe('stream=width,height', path.join(project, shotInProject)), '320,240');

  const sharpened = text(await call('upscale_clip', { id: clipID }));
  assert.match(sharpened, /^Sharpened .* to 640\u00D7480\.$/);
  const sharper = jq(`${clip} | .file`, edit);
  assert.equal(sharper, shotInProject.replace(/\.[^.]+$/, '.2x.mov'));
  assert.equal(probe('stream=width,height,codec_name', path.join(project, sharper)), 'hevc,640,480');

  await call('set_device', { id: clipID, device: 'laptop', grid: true });
  assert.equal(jq(`${clip} | [.device.kind, .device.grid] | @csv`, edit), '"laptop",true');
  assert.equal(refusal(await call('set_device', { id: clipID, device: 'tablet' })), '`device` is phone, laptop or none.');
  assert.equal(text(await call('remove_layer', { id: clipID })), `Removed ${clipID}.`);
  assert.equal(jq(`[${clip}] | length`, edit), '0');

  const broll = JSON.parse(text(await call('script_broll', {})));
  assert.equal(broll.cues.length, 1);
  assert.equal(broll.cues[0].what, '1950s office, rows of desks');
  assert.equal(broll.cues[0].source_ms, Math.trunc(transcript.words[0].startMs));
  assert.equal(broll.cues[0].duration_ms, Math.trunc(transcript.words[5].endMs - transcript.words[0].startMs));

  // The first search reads the screen (and keeps what it read in the project).
  const moments = JSON.parse(text(await call('search_footage', { query: 'pricing', project: 'latest' })));
  assert.equal(moments.searched, 1);
  assert.ok(moments.moments.length >= 1, JSON.stringify(moments));
  assert.equal(moments.moments[0].track, 'screen');
  // The screen is sampled every few seconds: the moment starts at the first sample that shows the words.
  const [moment] = moments.moments;
  assert.ok(moment.from_s >= 10 && moment.from_s <= 16 && moment.to_s > moment.from_s, JSON.stringify(moment));
  assert.match(moments.moments[0].matched.toLowerCase(), /pricing/);
  assert.ok(fs.existsSync(path.join(project, 'footage-index.json')));
  console.log('1 passed, 0 failed');
} finally {
  await client?.close().catch(() => {});
  await server?.stop();
  archives.close();
  remove();
}
