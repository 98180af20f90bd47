// write_song_lyrics as outside callers reach it, against `brevanto serve` in a home
// of its own with a cached flow catalog holding a Song flow and a chat-completions
// stand-in on 127.0.0.1 as the person's model: the official MCP client sees the tool
// with its brief parameters, and its call waits for the person (serve has no window
// to ask in, so it is refused after the wait, here 1 s) without the model being
// asked; then `brevanto tool write_song_lyrics` writes lyrics whose every line comes
// back with its fit, the model asked once with the "song" schema.
//
//   node song-tools-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';

import { chatStandIn, connect, homeEnvironment, refusal, serve, useChatStandIn } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node song-tools-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}

// The sample sheet with its one stock line replaced, so the first draft passes.
const lyrics = fs
  .readFileSync(path.join(sourceDir, 'tests', 'fixtures', 'lyrics', 'english.txt'), 'utf8')
  .replace('the neon lights are burning bright', 'the corner shop has dimmed its light');
const draft = {
  title: 'Stay with me',
  hookOptions: [{ text: 'Stay with me', score: 8, why: 'short and open' }],
  lyrics,
  style: 'pop',
  caption: 'pop, bittersweet, warm female vocal, piano, soft drums, glossy mix',
  metas: { bpm: 100, key: 'C major', timeSignature: '4', language: 'en', seconds: 120 },
  gloss: [],
  scan: [],
  question: '',
  lineOptions: [],
  rhymes: [],
};
const modelServer = chatStandIn(draft);
const { asked } = modelServer;

const home = fs.mkdtempSync(path.join(os.tmpdir(), 'brevanto-mcp-'));
const env = homeEnvironment(home);
let server;
let client;
try {
  const data = path.join(env.XDG_DATA_HOME, 'Brevanto');
  fs.mkdirSync(data, { recursive: true });
  const choice = (key, label, options) => ({ key, label, kind: 'choice', options });
  const song = {
    id: 'song', title: 'Song', summary: 'A sung song from lyrics and a style.', category: 'music', symbol: 'music.note',
    licence: { name: 'Apache-2.0' }, modelSets: [], output: 'audio', estimatedSeconds: 120,
    inputs: [choice('style', 'Style', ['Pop', 'Rock']), choice('voice', 'Voice', ['Female', 'Male']),
      choice('key', 'Key', ['C major', 'A minor']), { key: 'lyrics', label: 'Lyrics', kind: 'longText' }],
    graph: { 1: { class_type: 'SaveAudio', inputs: { lyrics: { $in: 'lyrics' } } } },
  };
  fs.writeFileSync(path.join(data, 'comfy-flows.json'), JSON.stringify({ version: 50, modelSets: {}, flows: [song] }));
  await useChatStandIn(program, home, modelServer);

  server = await serve(program, home, { BREVANTO_APPROVAL_WAIT_SECONDS: '1' });
  client = await connect(server, 'brevanto-song-tools-check');
  const { tools } = await client.listTools();
  const lyricsTool = tools.find((t) => t.name === 'write_song_lyrics');
  assert.ok(lyricsTool, 'write_song_lyrics is listed');
  const props = lyricsTool.inputSchema.properties;
  assert.deepEqual(props.style.enum, ['Pop', 'Rock']);
  assert.deepEqual(props.voice.enum, ['Female', 'Male']);
  assert.equal(props.language.enum.length, 21);
  assert.equal(props.seconds.type, 'integer');
  assert.equal(lyricsTool.annotations.destructiveHint, true, 'it asks the person first');
  const waited = refusal(await client.callTool({ name: 'write_song_lyrics', arguments: { about: 'the last train' } }));
  assert.match(waited, /^The person didn't allow write_song_lyrics in Brevanto/);
  assert.equal(asked.length, 0, 'nothing reaches the model before the person allows it');
  await client.close();
  client = undefined;
  await server.stop();
  server = undefined;

  // The person's own call from the shell (run beside the stand-in, which answers it).
  const { stdout } = await promisify(execFile)(
    program,
    ['tool', 'write_song_lyrics', JSON.stringify({ about: 'the last train home', style: 'Pop' })],
    { env, encoding: 'utf8' },
  );
  const written = JSON.parse(stdout);
  assert.equal(written.title, 'Stay with me');
  assert.equal(written.style, 'Pop');
  assert.equal(written.bpm, 100);
  assert.equal(written.key, 'C major');
  assert.ok(written.lyrics.startsWith('[Verse 1]\nI walk the empty street at night'));
  assert.ok(written.fit >= 75, JSON.stringify(written));
  assert.equal(written.lineScores.length, 16);
  assert.ok(written.lineScores.every((l) => typeof l.score === 'number' && typeof l.line === 'string'));
  assert.deepEqual(written.hookOptions, [{ text: 'Stay with me', score: 8 }]);
  assert.ok(written.next.startsWith('Show the lyrics'));
  assert.equal(asked.length, 1, 'a passing first draft needs no fix pass');
  assert.equal(asked[0].path, '/v1/chat/completions');
  assert.equal(asked[0].body.response_format.json_schema.name, 'song');
  assert.equal(asked[0].body.response_format.json_schema.strict, true);
  assert.ok(asked[0].body.messages[0].content.startsWith('You are a songwriter.'));
  assert.ok(asked[0].body.messages[1].content.includes('style: exactly one of Pop, Rock.'));
  console.log(`song-tools-check: listed, held for the person, then written from the shell with a fit of ${written.fit}`);
} finally {
  if (client) await client.close().catch(() => {});
  if (server) await server.stop();
  modelServer.close();
  fs.rmSync(home, { recursive: true, force: true });
}
