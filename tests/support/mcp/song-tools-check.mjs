// The Song tools from a clean home, on the flow catalogue that ships with the
// program: `brevanto serve` and the official MCP client in a home of its own, a
// chat-completions stand-in on 127.0.0.1 as the person's model, and a RunPod stand-in
// whose pod's ComfyUI answers object_info from the node catalogue of a pod set up for
// the shipped flows and renders a take of ffmpeg's for each save node of the graph.
// write_song_lyrics is listed with the Song flow's styles and voices and an agent's
// call needs the person (serve has no window to ask in, so it is refused at once)
// without the model being asked; `brevanto tool
// write_song_lyrics` writes lyrics whose every line comes back with its fit.
// make_song is listed and held for an agent (no pod rented for it). From the shell
// make_song writes lyrics and rents a pod for the Song models, and called again takes
// that pod over, renders the two takes and follows them to their end. An agent then
// has a song written and made with generate_run (the pod taken over once more):
// song.json (jq), both takes mastered (ffprobe reads AAC), and save_song_take keeps
// take B in the song library and in the example project's assets. A run's history
// is read every 5 s, so the lyrics (lyrics), the song made from the shell (shell) and
// the agent's song on the pod the shell rented (agent) run as tests of their own,
// side by side.
//
//   node song-tools-check.mjs PROGRAM SOURCE_DIR BUILD_DIR [lyrics|shell|agent]   (inside a keyring of its own)
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';

import {
  comfyRunner, gpuPodStandIn, podObjectInfo, savedFiles, shellTool, writePodSettings,
} from './gpu-pod-stand-in.mjs';
import {
  answer, chatStandIn, checkArguments, connect, freePort, homeEnvironment, homeWithExample, refusal, runCases, serve,
  useChatStandIn,
} from './serve.mjs';

const { program, sourceDir, buildDir, only } = checkArguments('song-tools-check', ['lyrics', 'shell', 'agent']);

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
const apiKey = 'check-runpod-key';
const take = execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i',
  'sine=frequency=330:sample_rate=48000:duration=3', '-ac', '2', '-c:a', 'flac', '-f', 'flac', '-']);
const jq = (filter, file) => execFileSync('jq', ['-r', filter, file]).toString().trim();
const probe = (file) => JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-show_streams', '-show_format', '-of', 'json', file]).toString());
const styles = ['Pop', 'Hip-hop', 'Rock', 'EDM', 'Lo-fi', 'Country', 'R&B', 'Acoustic', 'K-pop', 'Jingle / ad'];
const voices = ['Female', 'Male', 'Duet', 'Choir', 'Instrumental'];

// The example in a home of its own, a chat-completions stand-in as the person's model,
// and a RunPod stand-in whose pod's ComfyUI answers from the node catalogue of a pod
// set up for the shipped flows, each save node of a prompt leaving a take of 3 s.
// `run` gets them: `rentable()` keeps the RunPod key and points the program at the
// stand-in; `start()` starts the server and connects `client`, `stop()` ends both.
async function withSong(run) {
  const modelServer = chatStandIn(draft);
  const { asked } = modelServer;
  const { home, project, remove } = homeWithExample(sourceDir, buildDir);
  const env = homeEnvironment(home);
  const comfy = comfyRunner({
    objectInfo: podObjectInfo(sourceDir),
    outputs: (graph) => savedFiles(graph, 'SaveAudio', 'audio', 'flac'),
    files: { 'take-a_00001_.flac': take, 'take-b_00001_.flac': take },
  });
  const standIn = gpuPodStandIn({ apiKey, comfy: comfy.handler });
  let server;
  const the = {
    asked, home, project, env, comfy, standIn, tool: shellTool(program, env),
    call: async (name, args) => the.client.callTool({ name, arguments: args }, undefined, { timeout: 120000 }),
    rentable: async () => {
      const port = await freePort();
      await standIn.listen(port);
      execFileSync(program, ['llm', 'key', 'runpod'], { env, input: `${apiKey}\n` });
      writePodSettings(home, port);
    },
    start: async () => {
      server = await serve(program, home);
      the.client = await connect(server, 'brevanto-song-tools-check');
    },
    stop: async () => {
      await the.client.close();
      the.client = undefined;
      await server.stop();
      server = undefined;
    },
  };
  try {
    assert.ok(!fs.existsSync(path.join(env.XDG_DATA_HOME, 'Brevanto', 'comfy-flows.json')), 'no catalogue but the shipped one');
    await useChatStandIn(program, home, modelServer);
    await run(the);
  } finally {
    if (the.client) await the.client.close().catch(() => {});
    if (server) await server.stop();
    modelServer.close();
    standIn.close();
    remove();
  }
}

const lyricsCase = () => withSong(async (the) => {
  const { asked, env } = the;
  await the.start();
  const { client } = the;
  const { tools } = await client.listTools();
  const lyricsTool = tools.find((t) => t.name === 'write_song_lyrics');
  assert.ok(lyricsTool, 'write_song_lyrics is listed');
  const props = lyricsTool.inputSchema.properties;
  assert.deepEqual(props.style.enum, styles, 'the Song flow\'s styles');
  assert.deepEqual(props.voice.enum, voices);
  assert.equal(props.language.enum.length, 21);
  assert.equal(props.seconds.type, 'integer');
  assert.equal(lyricsTool.annotations.destructiveHint, true, 'it asks the person first');
  const waited = refusal(await client.callTool({ name: 'write_song_lyrics', arguments: { about: 'the last train' } }));
  assert.match(waited, /^write_song_lyrics needs the person's approval, and brevanto serve has no window to ask in/);
  assert.equal(asked.length, 0, 'nothing reaches the model before the person allows it');
  await the.stop();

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
  assert.ok(asked[0].body.messages[1].content.includes(`style: exactly one of ${styles.join(', ')}.`));
  console.log(`song-tools-check lyrics: listed, held for the person, written from the shell with a fit of ${written.fit}`);
});

const shell = () => withSong(async (the) => {
  const { asked, standIn, comfy, tool, call } = the;
  // make_song is the person's: an agent's call is held and rents nothing.
  await the.rentable();
  await the.start();
  const makeTool = (await the.client.listTools()).tools.find((t) => t.name === 'make_song');
  assert.ok(makeTool, 'make_song is listed');
  assert.deepEqual(makeTool.inputSchema.properties.style.enum, styles);
  for (const key of ['lyrics', 'tags', 'bpm', 'key', 'seed', 'about', 'tradition', 'seconds'])
    assert.ok(makeTool.inputSchema.properties[key], key);
  assert.equal(makeTool.annotations.destructiveHint, true);
  const held = refusal(await call('make_song', { lyrics: '[Verse 1]\nStay with me', style: 'Pop' }));
  assert.match(held, /^make_song needs the person's approval, and brevanto serve has no window to ask in/);
  assert.equal(standIn.creates.length, 0, 'no pod is rented for a call the person did not allow');
  await the.stop();

  // From the shell: the lyrics written and a pod rented for the Song models ...
  let asks = asked.length;
  const first = await tool('make_song', { about: 'the last train home', style: 'Pop', seconds: 60 });
  assert.equal(first.code, 0, first.stderr + first.stdout);
  const starting = JSON.parse(first.stdout);
  assert.equal(starting.podStarting, true, first.stdout);
  assert.equal(starting.title, 'Stay with me');
  assert.ok(asked.length > asks, 'the lyrics were written for the song');
  assert.equal(standIn.creates.length, 1);
  assert.equal(standIn.creates[0].env.MODEL_SETS, 'aceStep');
  const plan = JSON.parse(Buffer.from(standIn.creates[0].env.MODELS_B64, 'base64').toString());
  assert.ok(plan.models.some((m) => m.url.endsWith('/ace_step_1.5_turbo_aio.safetensors')), JSON.stringify(plan));
  // ... and, called again with them, the pod taken over, the song rendered and followed.
  const second = await tool('make_song', { lyrics: starting.lyrics, style: 'Pop', seconds: 60, bpm: 100, key: 'C major' });
  assert.equal(second.code, 0, second.stderr + second.stdout);
  const lines = second.stdout.trim().split('\n');
  const madeFromShell = JSON.parse(lines[0]);
  assert.ok(madeFromShell.id, second.stdout);
  const shellStatus = JSON.parse(lines.slice(1).join('\n'));
  assert.deepEqual(shellStatus.song.takes.map((t) => t.take), ['A', 'B'], second.stdout);
  assert.equal(standIn.creates.length, 1, 'the same pod');
  const graph = [...comfy.prompts.values()].at(-1).graph;
  const encoders = Object.values(graph).filter((n) => n.class_type === 'TextEncodeAceStepAudio1.5');
  assert.equal(encoders.length, 2, 'two takes');
  assert.deepEqual(encoders.map((n) => n.inputs.lyrics), [starting.lyrics, starting.lyrics]);
  assert.equal(encoders[0].inputs.tags, 'pop, catchy, bright, polished radio mix, female vocal',
    'the caption made of the style and the voice');
  assert.notEqual(encoders[0].inputs.seed, encoders[1].inputs.seed, 'each take its own seed');
  console.log('song-tools-check shell: held for an agent; a song made from the shell on the pod it rented');
});

// The pod rented from the shell by a first make_song, then taken over by the server.
const agent = () => withSong(async (the) => {
  const { asked, standIn, project, home, tool, call } = the;
  await the.rentable();
  const first = await tool('make_song', { about: 'the last train home', style: 'Pop', seconds: 60 });
  assert.equal(first.code, 0, first.stderr + first.stdout);
  assert.equal(JSON.parse(first.stdout).podStarting, true, first.stdout);
  // An agent has a song written and made with generate_run on the pod from the shell.
  await the.start();
  const asks = asked.length;
  const values = { about: 'a night drive', style: 'Pop', voice: 'Female', language: 'English', seconds: 60 };
  let started;
  let status;
  for (let i = 0; i < 300 && !started; i += 1) {
    const result = await call('generate_run', { flow: 'song', inputs: values });
    if (!result.isError) started = answer(result);
    else {
      assert.match(refusal(result), /pod/i);
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
  }
  assert.equal(started?.flow, 'song', JSON.stringify(started));
  assert.equal(started.started, true, JSON.stringify(started));
  for (let i = 0; i < 300; i += 1) {
    status = answer(await call('generate_status', {}));
    if (status.song || (status.run && !['preparing', 'running'].includes(status.run.state))) break;
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  assert.equal(status.pod.status, 'Ready', JSON.stringify(status));
  assert.equal(standIn.creates.length, 1, 'one pod for all of it');
  assert.ok(asked.length > asks, 'the agent\'s song had its lyrics written');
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
  assert.equal(status.song.title, 'Stay with me');
  const songFile = path.join(path.dirname(status.song.takes[0].path), 'song.json');
  assert.equal(jq('.title', songFile), 'Stay with me');
  assert.ok(jq('.lyrics', songFile).startsWith('[Verse 1]'));
  assert.equal(jq('.style', songFile), 'Pop');
  assert.equal(jq('.bpm', songFile), '100');
  assert.equal(jq('.caption', songFile), 'pop, catchy, bright, polished radio mix, female vocal, '
    + 'pop, bittersweet, warm female vocal, piano, soft drums, glossy mix');

  // Take B kept in the song library and in the example project.
  const kept = answer(await call('save_song_take', { job, take: 'b' }));
  assert.equal(kept.where, 'song library');
  assert.equal(kept.saved, path.join(home, 'Music', 'Brevanto Songs', 'Stay with me \u2013 take B.m4a'));
  assert.equal(probe(kept.saved).streams[0].codec_name, 'aac');
  const inProject = answer(await call('save_song_take', { job, take: 'B', project }));
  assert.equal(inProject.where, 'project assets');
  assert.equal(path.dirname(inProject.saved), path.join(project, 'assets'));
  assert.ok(Math.abs(Number(probe(inProject.saved).format.duration) - 3) < 0.1);
  assert.match(refusal(await call('save_song_take', { job: '../x', take: 'A' })), /^There's no take A for job \.\.\/x/);
  console.log('song-tools-check agent: a song an agent had written and made, mastered and kept');
});

await runCases({ lyrics: lyricsCase, shell, agent }, only);
