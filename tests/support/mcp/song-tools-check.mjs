// write_song_lyrics as outside callers reach it, against `brevanto serve` in a home
// of its own with a cached flow catalog holding a Song flow and a chat-completions
// stand-in on 127.0.0.1 as the person's model: the official MCP client sees the tool
// with its brief parameters, and its call needs the person (serve has no window
// to ask in, so it is refused at once) without the model being asked; then `brevanto tool write_song_lyrics` writes lyrics whose every line comes
// back with its fit, the model asked once with the "song" schema.
// Then, with a RunPod stand-in whose pod's ComfyUI renders two ffmpeg-made takes:
// make_song is listed with its parameters and an agent's call is held for the person
// (no pod is rented for it); the Song flow started on the ready pod through
// generate_run writes song.json (read with jq), generate_status lists both takes
// mastered (ffprobe reads AAC), and save_song_take keeps take B in the song library
// and in the example project's assets (ffprobe).
//
//   node song-tools-check.mjs PROGRAM SOURCE_DIR BUILD_DIR   (inside a keyring of its own)
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';

import { gpuPodStandIn, writePodSettings } from './gpu-pod-stand-in.mjs';
import {
  answer, chatStandIn, connect, freePort, homeEnvironment, homeWithExample, refusal, serve, useChatStandIn,
} from './serve.mjs';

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

const { home, project, remove } = homeWithExample(sourceDir, buildDir);
const env = homeEnvironment(home);

// The pod's ComfyUI: each prompt done at its second look, with two takes of 3 s.
const apiKey = 'check-runpod-key';
const take = execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i',
  'sine=frequency=330:sample_rate=48000:duration=3', '-ac', '2', '-c:a', 'flac', '-f', 'flac', '-']);
const prompts = new Map();
const standIn = gpuPodStandIn({
  apiKey,
  comfy: ({ rest, url, response, body, json }) => {
    if (rest === '/object_info') return json({ SaveAudio: { input: { required: {}, optional: { lyrics: ['*'] } }, output: [] } });
    if (rest === '/queue') return json({ queue_running: [], queue_pending: [] });
    if (rest === '/prompt') {
      const id = `p-${prompts.size + 1}`;
      prompts.set(id, { graph: JSON.parse(body).prompt, looks: 0 });
      return json({ prompt_id: id, number: prompts.size, node_errors: {} });
    }
    const history = /^\/history\/(.+)$/.exec(rest);
    if (history) {
      const prompt = prompts.get(history[1]);
      if (!prompt) return json({});
      prompt.looks += 1;
      if (prompt.looks < 2) return json({});
      const files = ['take-a_00001_.flac', 'take-b_00001_.flac'].map((filename) => ({ filename, subfolder: '', type: 'output' }));
      return json({ [history[1]]: { status: { status_str: 'success', completed: true }, outputs: { 1: { audio: files } } } });
    }
    if (rest === '/view') {
      response.writeHead(200, { 'Content-Type': 'audio/flac' });
      return response.end(take);
    }
    if (rest === '/interrupt') return json({});
    return json({}, 404);
  },
});
const jq = (filter, file) => execFileSync('jq', ['-r', filter, file]).toString().trim();
const probe = (file) => JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-show_streams', '-show_format', '-of', 'json', file]).toString());
let server;
let client;
try {
  const data = path.join(env.XDG_DATA_HOME, 'Brevanto');
  fs.mkdirSync(data, { recursive: true });
  const choice = (key, label, options) => ({ key, label, kind: 'choice', options });
  const song = {
    id: 'song', title: 'Song', summary: 'A sung song from lyrics and a style.', category: 'music', symbol: 'music.note',
    licence: { name: 'Apache-2.0' }, modelSets: ['aceStep'], output: 'audio', estimatedSeconds: 120,
    inputs: [choice('style', 'Style', ['Pop', 'Rock']), choice('voice', 'Voice', ['Female', 'Male']),
      choice('key', 'Key', ['C major', 'A minor']), { key: 'lyrics', label: 'Lyrics', kind: 'longText' }],
    graph: { 1: { class_type: 'SaveAudio', inputs: { lyrics: { $in: 'lyrics' } } } },
  };
  const modelSets = { aceStep: [{ folder: 'checkpoints', url: 'https://huggingface.co/ace/step/resolve/main/ace-step.safetensors' }] };
  fs.writeFileSync(path.join(data, 'comfy-flows.json'), JSON.stringify({ version: 50, modelSets, flows: [song] }));
  await useChatStandIn(program, home, modelServer);

  server = await serve(program, home);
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
  assert.match(waited, /^write_song_lyrics needs the person's approval, and brevanto serve has no window to ask in/);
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

  // A song on the pod.
  const port = await freePort();
  await standIn.listen(port);
  execFileSync(program, ['llm', 'key', 'runpod'], { env, input: `${apiKey}\n` });
  writePodSettings(home, port);
  server = await serve(program, home);
  client = await connect(server, 'brevanto-song-tools-check');
  const call = async (name, args) => client.callTool({ name, arguments: args }, undefined, { timeout: 120000 });
  const listed = (await client.listTools()).tools;
  const makeTool = listed.find((t) => t.name === 'make_song');
  assert.ok(makeTool, 'make_song is listed');
  assert.deepEqual(makeTool.inputSchema.properties.style.enum, ['Pop', 'Rock']);
  for (const key of ['lyrics', 'tags', 'bpm', 'key', 'seed', 'about', 'tradition', 'seconds'])
    assert.ok(makeTool.inputSchema.properties[key], key);
  assert.equal(makeTool.annotations.destructiveHint, true);
  const held = refusal(await call('make_song', { lyrics: '[Verse 1]\nStay with me', style: 'Pop' }));
  assert.match(held, /^make_song needs the person's approval, and brevanto serve has no window to ask in/);
  assert.equal(standIn.creates.length, 0, 'no pod is rented for a call the person did not allow');

  // One run: the pod rented and set up to Ready, then the song rendered on it.
  const values = { lyrics: '[Verse 1]\nStay with me', style: 'Pop', voice: 'Female', key: 'C major', language: 'English',
    song_title: 'Night drive', bpm: 100, seconds: 60, tags: '' };
  const started = answer(await call('generate_run', { flow: 'song', inputs: values }));
  assert.equal(started.flow, 'song', JSON.stringify(started));
  assert.equal(started.started, true, JSON.stringify(started));
  let status;
  for (let i = 0; i < 300; i += 1) {
    status = answer(await call('generate_status', {}));
    if (status.song || (status.run && !['preparing', 'running'].includes(status.run.state))) break;
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  assert.equal(status.pod.status, 'Ready', JSON.stringify(status));
  assert.equal(standIn.creates.length, 1, 'one pod for the run');
  assert.ok(status.song, JSON.stringify(status));
  const job = status.song.job;
  assert.ok(job, JSON.stringify(status.song));
  assert.equal(status.note, 'Two takes are ready. Ask which to keep; save it with save_song_take.');
  assert.deepEqual(status.song.takes.map((t) => t.take), ['A', 'B']);
  for (const t of status.song.takes) {
    assert.match(t.path, /-mastered\.m4a$/);
    assert.ok(Math.abs(t.seconds - 3) < 0.1, JSON.stringify(t));
    const p = probe(t.path);
    assert.equal(p.streams[0].codec_name, 'aac');
    assert.equal(p.streams[0].channels, 2);
  }
  assert.equal(status.song.title, 'Night drive');
  const songFile = path.join(path.dirname(status.song.takes[0].path), 'song.json');
  assert.equal(jq('.title', songFile), 'Night drive');
  assert.equal(jq('.lyrics', songFile), '[Verse 1]\nStay with me');
  assert.equal(jq('.bpm', songFile), '100');
  assert.equal(jq('has("caption")', songFile), 'false');

  // Take B kept in the song library and in the example project.
  const kept = answer(await call('save_song_take', { job, take: 'b' }));
  assert.equal(kept.where, 'song library');
  assert.equal(kept.saved, path.join(home, 'Music', 'Brevanto Songs', 'Night drive \u2013 take B.m4a'));
  assert.equal(probe(kept.saved).streams[0].codec_name, 'aac');
  const inProject = answer(await call('save_song_take', { job, take: 'B', project }));
  assert.equal(inProject.where, 'project assets');
  assert.equal(path.dirname(inProject.saved), path.join(project, 'assets'));
  assert.ok(Math.abs(Number(probe(inProject.saved).format.duration) - 3) < 0.1);
  assert.match(refusal(await call('save_song_take', { job: '../x', take: 'A' })), /^There's no take A for job \.\.\/x/);
  console.log(`song-tools-check: listed, held for the person, written from the shell with a fit of ${written.fit}; `
    + 'a song rendered on the pod, mastered, listed and kept');
} finally {
  if (client) await client.close().catch(() => {});
  if (server) await server.stop();
  modelServer.close();
  standIn.close();
  remove();
}
