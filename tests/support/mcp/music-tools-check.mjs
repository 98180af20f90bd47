// The library's music and sound tools as an outside agent on this computer calls
// them with the official MCP client, against `brevanto serve` on a copy of the
// example project, the lumasto key kept by `brevanto llm key lumasto` and a stand-in
// of the library at the address the settings name: library_search finds a track and
// a sound, add_music lays the track under the whole edit, add_sound plays the sound
// on a spoken word, remove_music takes the bed out; edit.json is read with jq after
// each and the copied assets with ffprobe.
//
// Run inside a keyring of its own (tests/config/keyring/run-with-keyring.sh present).
//
//   node music-tools-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { promisify } from 'node:util';

import { connect, freePort, homeEnvironment, homeWithExample, serve, text } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node music-tools-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}
const agentName = 'brevanto-music-tools-check';

const jq = (filter, file) => execFileSync('jq', ['-r', filter, file], { encoding: 'utf8' }).trim();
const seconds = (file) =>
  Number(execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0', file],
    { encoding: 'utf8' }).trim());

const { home, project, remove } = homeWithExample(sourceDir, buildDir);
const env = homeEnvironment(home);

// The library in its own forms: GET /v1/music and /v1/sfx with the key as a bearer
// token answer {"items": [...]}, each item with id, url, title and the kind's own
// members; the files are served beside them.
const key = 'check-lumasto-key';
const songFile = path.join(home, 'song.wav');
const dingFile = path.join(home, 'ding.wav');
execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'sine=frequency=220:duration=6', songFile]);
execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'sine=frequency=880:duration=0.5', dingFile]);
const requests = [];
let base;
const library = http.createServer((request, response) => {
  const url = new URL(request.url, base);
  requests.push({ path: url.pathname, query: url.searchParams, authorization: request.headers.authorization });
  const json = (status, value) => {
    response.writeHead(status, { 'Content-Type': 'application/json' });
    response.end(JSON.stringify(value));
  };
  if (url.pathname.startsWith('/files/')) {
    response.writeHead(200, { 'Content-Type': 'audio/wav' });
    return response.end(fs.readFileSync(url.pathname.endsWith('song.wav') ? songFile : dingFile));
  }
  if (request.headers.authorization !== `Bearer ${key}`) return json(401, { error: 'bad key' });
  if (url.pathname === '/v1/music')
    return json(200, { items: [{ id: 'lumasto:calm-1', url: `${base}/files/song.wav`, title: 'Calm', artist: 'Ola',
      moods: ['calm'], genre: 'ambient', energy: 'low', durationMs: 6000, attribution: 'Calm by Ola (CC BY 4.0)' }] });
  if (url.pathname === '/v1/sfx')
    return json(200, { items: [{ id: 'lumasto:ding', url: `${base}/files/ding.wav`, title: 'Ding', category: 'bells' }] });
  return json(404, { error: 'not here' });
});

let server;
let client;
try {
  const port = await freePort();
  await new Promise((resolve) => library.listen(port, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${port}`;
  const settingsFolder = path.join(env.XDG_CONFIG_HOME, 'Brevanto');
  fs.mkdirSync(settingsFolder, { recursive: true });
  fs.writeFileSync(path.join(settingsFolder, 'Brevanto.conf'), `[General]\nlumasto.baseURL=${base}\n`);
  execFileSync(program, ['llm', 'key', 'lumasto'], { env, input: `${key}\n` });
  // A KLIPY key that would end its part of every address KLIPY is asked at is refused.
  assert.throws(() => execFileSync(program, ['llm', 'key', 'klipy'], { env, input: 'a/b\n', stdio: 'pipe' }),
    /no KLIPY key/);

  server = await serve(program, home);
  client = await connect(server, agentName);
  const call = (name, args) => client.callTool({ name, arguments: { project, ...args } });
  const edit = path.join(project, 'edit.json');

  const { tools } = await client.listTools();
  const names = tools.map((t) => t.name);
  for (const name of ['library_search', 'add_music', 'remove_music', 'add_sound']) assert.ok(names.includes(name), name);

  const tracks = JSON.parse(text(await client.callTool({ name: 'library_search',
    arguments: { kind: 'music', q: 'calm', mood: 'calm', limit: 5 } })));
  assert.deepEqual(tracks, [{ id: 'lumasto:calm-1', title: 'Calm · Ola', seconds: 6, tags: ['calm', 'ambient', 'low'],
    credit: 'Calm by Ola (CC BY 4.0)' }]);
  const asked = requests.find((r) => r.path === '/v1/music');
  assert.equal(asked.query.get('q'), 'calm');
  assert.equal(asked.query.get('mood'), 'calm');

  const music = text(await call('add_music', { track_id: 'lumasto:calm-1', volume: 0.25 }));
  const bed = JSON.parse(jq('[.timeline.tracks[] | select(.kind == "music")][0].items[0]', edit));
  assert.equal(music, `Music: Calm · Ola (id ${bed.id}), ducking under speech. Credit (added to the description): Calm by Ola (CC BY 4.0)`);
  assert.equal(bed.file, 'assets/music-lumasto-calm-1.wav');
  assert.equal(bed.fillsEdit, true);
  assert.equal(bed.loops, true);
  assert.equal(bed.volume, 0.25);
  assert.equal(bed.assetID, 'lumasto:calm-1');
  assert.equal(bed.anchor.outputMs, 0);
  assert.ok(Math.abs(seconds(path.join(project, bed.file)) - 6) < 0.05, 'the whole track is in the assets');

  const sounds = JSON.parse(text(await client.callTool({ name: 'library_search', arguments: { kind: 'sound', q: 'ding' } })));
  assert.equal(sounds[0].id, 'lumasto:ding');
  const sound = text(await call('add_sound', { sound_id: 'lumasto:ding', at_word: 'tour' }));
  const placed = JSON.parse(jq('[.timeline.tracks[] | select(.kind == "sfx")][0].items[-1]', edit));
  assert.equal(sound, `Added Ding (id ${placed.id}).`);
  assert.equal(placed.word, 'tour');
  assert.equal(placed.anchor.sourceMs, 2288);
  assert.ok(Math.abs(seconds(path.join(project, placed.file)) - 0.5) < 0.05);
  const missing = await call('add_sound', { sound_id: 'lumasto:ding' });
  assert.equal(missing.isError, true);
  assert.equal(missing.content[0].text, 'Pass `source_ms` (recording time) or `output_ms` (edited-video time).');

  assert.equal(text(await call('remove_music', {})), 'Music removed.');
  assert.equal(jq('[.timeline.tracks[] | select(.kind == "music")][0].items | length', edit), '0');
  assert.equal(jq('[.timeline.tracks[] | select(.kind == "music")] | length', edit), '1', 'the track stays');
  // The same tools from the shell, as the person: a fresh program finds the id with
  // one search of its own. Run without blocking, so that the stand-in answers it.
  await client.close();
  await server.stop();
  client = undefined;
  server = undefined;
  const tool = async (name, args) =>
    (await promisify(execFile)(program, ['tool', name, JSON.stringify({ project, ...args })], { env })).stdout.trim();
  const found = JSON.parse(await tool('library_search', { kind: 'music', limit: 1 }));
  assert.equal(found[0].id, 'lumasto:calm-1');
  assert.match(await tool('add_music', { track_id: 'lumasto:calm-1', ducks: false, volume: 0.4 }), /^Music: Calm · Ola \(id i\d+\)\. Credit/);
  assert.equal(jq('[.timeline.tracks[] | select(.kind == "music")][0].items[0].ducks', edit), 'false');
  assert.match(await tool('add_sound', { sound_id: 'lumasto:ding', output_ms: 500 }), /^Added Ding \(id i\d+\)\.$/);
  assert.equal(jq('[.timeline.tracks[] | select(.kind == "sfx")][0].items | length', edit), '2');
  assert.equal(await tool('remove_music', {}), 'Music removed.');
  console.log('music tools: library_search, add_music, add_sound and remove_music work through MCP and brevanto tool');
} finally {
  await client?.close();
  await server?.stop();
  library.close();
  remove();
}
