// The cloud voice tools as an outside agent on this computer calls them with the
// official MCP client, against `brevanto serve` on a copy of the example project,
// with the ElevenLabs and Sarvam keys kept by `brevanto voice key` and one stand-in
// of both services at the addresses the settings name. Each of these calls spends
// the person's credit or sends their voice away, so an outside agent's call waits
// for the person's approval, which `brevanto serve` has no window to give: through
// MCP each is listed, refused and sends nothing. The person then runs each with
// `brevanto tool`: clone_my_voice uploads the microphone, respeak says two words
// again in the clone (and the last three as a recorded sentence, which an export
// carries and `brevanto transcribe` hears back), add_voiceover speaks with it, generate_sound and
// generate_music put their audio in the edit, studio_voice puts the isolated voice
// in place, transcribe with engine sarvam and transcribe_indian replace the
// transcript from 16 kHz clips, and make_voiceover speaks a script with this
// computer's voice onto the project and into a new captioned film. list_voices and
// voiceover_options only read, so an agent calls them itself. edit.json and
// transcript.json are read with jq, the audio with ffprobe. Its cases (agent,
// clone, respeak, heard, voiceover, studio, sarvam, mac) each run on a home, a project and
// a stand-in of their own; those that speak in the clone make it first.
//
// Run inside a keyring of its own (tests/config/keyring/run-with-keyring.sh present).
//
//   node voice-tools-check.mjs PROGRAM SOURCE_DIR BUILD_DIR [CASE]
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { promisify } from 'node:util';

import { answer, checkArguments, connect, freePort, homeEnvironment, homeWithExample, refusal, runCases, serve }
  from './serve.mjs';

const { program, sourceDir, buildDir, only } = checkArguments('voice-tools-check',
  ['agent', 'clone', 'respeak', 'heard', 'voiceover', 'studio', 'sarvam', 'mac']);

const jq = (filter, file) => execFileSync('jq', ['-r', filter, file], { encoding: 'utf8' }).trim();
const probe = (file) =>
  JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-show_streams', '-show_format', '-of', 'json', file],
    { encoding: 'utf8' }));

const elevenKey = 'check-elevenlabs-key';
const sarvamKey = 'check-sarvam-key';
// A person's recorded sentence, for words said again that an export is heard back with.
const sentence = 'he was not an ill disposed young man';

// The example project in a home of its own, both keys kept and the stand-in
// answering at the addresses the settings name; `run` gets what the cases call. No
// key is found anywhere but in the requests' headers after it.
async function withService(run) {
  const { home, project, remove } = homeWithExample(sourceDir, buildDir);
  const env = homeEnvironment(home);

  // Real audio for the replies: MPEG audio as ElevenLabs sends it, a WAVE file as
  // Sarvam's base64 "audios" hold.
  const tone = (name, seconds, args) => {
    const file = path.join(home, name);
    execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', `sine=frequency=330:duration=${seconds}`, ...args, file]);
    return fs.readFileSync(file);
  };
  const mp3 = tone('reply.mp3', 2, ['-ar', '44100', '-ac', '1', '-c:a', 'libmp3lame']);
  // A person's recorded sentence, for words said again that an export is heard back with.
  const spokenFile = path.join(home, 'spoken.mp3');
  execFileSync('ffmpeg', ['-v', 'error', '-i', '/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0880.wav',
    '-ar', '44100', '-ac', '1', '-c:a', 'libmp3lame', spokenFile]);
  const spokenMp3 = fs.readFileSync(spokenFile);
  const wav = tone('reply.wav', 1, ['-ar', '22050', '-ac', '1', '-c:a', 'pcm_s16le']);

  // Both services in their documented forms. ElevenLabs under /v1 with the key in
  // "xi-api-key": POST /v1/voices/add (multipart, "name" and "files") answers
  // {"voice_id", "requires_verification"}; DELETE /v1/voices/{id} {"status": "ok"};
  // POST /v1/text-to-speech/{id}/with-timestamps {"audio_base64", "alignment":
  // {"characters", "character_start_times_seconds", "character_end_times_seconds"}};
  // POST /v1/sound-generation, /v1/music and /v1/audio-isolation (multipart "audio")
  // answer the audio itself. Sarvam at the root with the key in
  // "api-subscription-key": POST /speech-to-text (multipart "file") answers
  // {"request_id", "transcript", "timestamps": {"words", "start_time_seconds",
  // "end_time_seconds"}, "language_code"}.
  const requests = [];
  const service = http.createServer((request, response) => {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => {
      const body = Buffer.concat(chunks);
      const url = new URL(request.url, 'http://127.0.0.1');
      requests.push({ method: request.method, path: url.pathname, query: url.searchParams, headers: request.headers,
        body });
      const json = (status, value) => {
        response.writeHead(status, { 'Content-Type': 'application/json' });
        response.end(JSON.stringify(value));
      };
      const audio = (bytes, type) => {
        response.writeHead(200, { 'Content-Type': type });
        response.end(bytes);
      };
      if (url.pathname.startsWith('/v1/')) {
        if (request.headers['xi-api-key'] !== elevenKey)
          return json(401, { detail: { status: 'invalid_api_key', message: 'Invalid API key' } });
        const p = url.pathname;
        if (p === '/v1/voices' && request.method === 'GET')
          return json(200, { voices: [{ voice_id: 'aria-1', name: 'Aria' }, { voice_id: 'clone-1', name: 'Brevanto · my voice' }] });
        if (p === '/v1/voices/add' && request.method === 'POST')
          return json(200, { voice_id: 'clone-1', requires_verification: false });
        if (p.startsWith('/v1/voices/') && request.method === 'DELETE') return json(200, { status: 'ok' });
        if (/^\/v1\/text-to-speech\/[^/]+\/with-timestamps$/.test(p)) {
          const said = JSON.parse(body.toString('utf8')).text;
          const characters = [...said];
          return json(200, {
            audio_base64: (said === sentence ? spokenMp3 : mp3).toString('base64'),
            alignment: {
              characters,
              character_start_times_seconds: characters.map((_, i) => i * 0.05),
              character_end_times_seconds: characters.map((_, i) => (i + 1) * 0.05),
            },
          });
        }
        if (p === '/v1/sound-generation' || p === '/v1/music' || p === '/v1/audio-isolation') return audio(mp3, 'audio/mpeg');
        return json(404, { detail: { status: 'not_found', message: 'Not found' } });
      }
      if (request.headers['api-subscription-key'] !== sarvamKey)
        return json(403, { error: { message: 'Invalid API key', code: 'invalid_api_key_error' } });
      if (url.pathname === '/speech-to-text')
        return json(200, {
          request_id: `stt-${requests.length}`,
          transcript: 'yeh video bahut accha hai',
          timestamps: { words: ['yeh video', 'bahut accha hai'], start_time_seconds: [0.5, 2], end_time_seconds: [1.5, 3.5] },
          language_code: 'hi-IN',
        });
      if (url.pathname === '/text-to-speech') return json(200, { request_id: 'tts-1', audios: [wav.toString('base64')] });
      return json(404, { error: { message: 'Not found', code: 'not_found' } });
    });
  });

  let server;
  let client;
  try {
    const port = await freePort();
    await new Promise((resolve) => service.listen(port, '127.0.0.1', resolve));
    const base = `http://127.0.0.1:${port}`;
    const settingsFolder = path.join(env.XDG_CONFIG_HOME, 'Brevanto');
    fs.mkdirSync(settingsFolder, { recursive: true });
    fs.writeFileSync(path.join(settingsFolder, 'Brevanto.conf'),
      `[General]\nvoice.elevenLabs.baseURL=${base}/v1/\nvoice.sarvam.baseURL=${base}/\ndub.cloneConsent=true\n`);
    execFileSync(program, ['voice', 'key', 'elevenlabs'], { env, input: `${elevenKey}\n` });
    execFileSync(program, ['voice', 'key', 'sarvam'], { env, input: `${sarvamKey}\n` });

    const sent = (p) => requests.filter((r) => r.path === p);
    const edit = path.join(project, 'edit.json');
    const sfxItems = () => JSON.parse(jq('[.timeline.tracks[] | select(.kind == "sfx")][0].items // []', edit));
    // A call over MCP while no server runs: one started for it and stopped again.
    const startedClient = async (run) => {
      await start();
      try {
        return await run(client);
      } finally {
        await stop();
      }
    };
    // The person's own call from the shell, run without blocking so that the stand-in
    // in this process answers it.
    const answers = [];
    const tool = async (name, args = {}) => {
      const said = (await promisify(execFile)(program, ['tool', name, JSON.stringify({ project, ...args })], { env }));
      answers.push(said.stdout, said.stderr);
      return said.stdout.trim();
    };
    const start = async () => {
      server = await serve(program, home);
      client = await connect(server, 'brevanto-voice-tools-check');
    };
    const stop = async () => {
      await client.close();
      await server.stop();
      client = undefined;
      server = undefined;
    };

    await run({ home, project, env, requests, sent, edit, sfxItems, startedClient, tool });

    // The keys went only into the requests' headers: never into an answer or a body.
    for (const said of answers) {
      assert.ok(!said.includes(elevenKey) && !said.includes(sarvamKey), 'no key in an answer');
    }
    for (const r of requests) {
      const body = r.body.toString('latin1');
      assert.ok(!body.includes(elevenKey) && !body.includes(sarvamKey), `no key in the body of ${r.path}`);
    }
    // Neither key ever reached the other service.
    for (const r of requests) {
      if (r.path.startsWith('/v1/')) assert.equal(r.headers['api-subscription-key'], undefined);
      else assert.equal(r.headers['xi-api-key'], undefined);
    }
  } finally {
    await client?.close();
    await server?.stop();
    service.close();
    remove();
  }
}

// The clone that the cases speaking in it make first.
const makeClone = async (tool) => assert.equal(await tool('clone_my_voice'),
  'Your voice is ready (ElevenLabs voice clone-1). respeak and add_voiceover use it by default.');

await runCases({
  agent: () => withService(async ({ project, requests, startedClient }) => {
    await startedClient(async (client) => {
      const { tools } = await client.listTools();
      const names = tools.map((t) => t.name);
      // transcribe_indian is called by name and not listed: transcribe with engine sarvam is the listed road.
      const family = ['clone_my_voice', 'list_voices', 'respeak', 'add_voiceover', 'generate_sound', 'generate_music',
        'studio_voice'];
      for (const name of [...family, 'transcribe', 'voiceover_options']) assert.ok(names.includes(name), name);
      assert.ok(!names.includes('transcribe_indian'));
      assert.deepEqual(names.filter((n) => family.includes(n)), family, 'the family in its order');

      // Sarvam's speakers and languages come from the program itself.
      const speakers = answer(await client.callTool({ name: 'list_voices', arguments: { service: 'sarvam' } }));
      assert.equal(speakers.speakers.length, 37);
      assert.equal(speakers.speakers[0], 'shubh');
      assert.equal(speakers.languages.length, 23);
      assert.deepEqual(speakers.languages[0], { code: 'hi-IN', name: 'Hindi' });
      // What can speak a script: every engine, the keys stored, no GPU connected.
      const options = answer(await client.callTool({ name: 'voiceover_options',
        arguments: { script: 'Welcome to the tour.\n\nIt takes a minute.', language: 'Hindi' } }));
      assert.deepEqual(options.engines.map((e) => e.engine), ['open', 'mac', 'elevenlabs', 'sarvam']);
      assert.equal(options.language, 'Hindi');
      assert.equal(options.suggested, 'sarvam');
      assert.equal(options.lines, 2);
      const engine = (raw) => options.engines.find((e) => e.engine === raw);
      assert.equal(engine('open').missing, 'Connect your GPU');
      assert.equal(engine('elevenlabs').missing, undefined);
      assert.equal(engine('sarvam').missing, undefined);
      assert.equal(engine('mac').cost, 'Free');
      assert.equal(engine('sarvam').voices[0].id, 'shubh');
      assert.deepEqual(requests, [], 'nothing was asked of any service yet');
      // Unapproved, nothing is spent and the take never leaves this computer.
      const asked = [['clone_my_voice', {}], ['add_voiceover', { text: 'Hi.', output_ms: 0 }],
        ['generate_sound', { prompt: 'whoosh', output_ms: 0 }], ['generate_music', { prompt: 'calm' }],
        ['studio_voice', {}], ['transcribe', { engine: 'sarvam' }], ['respeak', { from: 3, to: 4, text: 'quick look' }],
        ['transcribe_indian', {}]];
      for (const [name, args] of asked) {
        const refused = refusal(await client.callTool({ name, arguments: { project, ...args } }));
        assert.match(refused, new RegExp(`^${name} needs the person's approval, and brevanto serve has no window to ask in`), name);
      }
      assert.deepEqual(requests, []);
    });
  }),
  clone: () => withService(async ({ home, sent, startedClient, tool }) => {
    // The clone: the microphone's first two minutes (all of the 30 s take) go up as AAC in an .m4a.
    assert.equal(await tool('clone_my_voice'),
      'Your voice is ready (ElevenLabs voice clone-1). respeak and add_voiceover use it by default.');
    const cloned = sent('/v1/voices/add');
    assert.equal(cloned.length, 1);
    const form = cloned[0].body.toString('latin1');
    assert.ok(form.includes('name="files"; filename="brevanto-voice-sample.m4a"'), 'the sample is an .m4a');
    assert.ok(form.includes('Content-Type: audio/mp4'), 'sent as MPEG-4 audio');
    const partStart = form.indexOf('\r\n\r\n', form.indexOf('name="files"')) + 4;
    const sampleFile = path.join(home, 'sample.m4a');
    fs.writeFileSync(sampleFile, cloned[0].body.subarray(partStart, form.indexOf('\r\n--', partStart)));
    const sample = probe(sampleFile);
    assert.equal(sample.streams[0].codec_name, 'aac');
    assert.ok(Math.abs(Number(sample.format.duration) - 30) < 0.5, sample.format.duration);
    const listed = answer(await startedClient(async (c) => c.callTool({ name: 'list_voices', arguments: {} })));
    assert.deepEqual(listed.voices, [{ id: 'aria-1', name: 'Aria', mine: false },
      { id: 'clone-1', name: 'Brevanto · my voice', mine: true }]);
    assert.equal(sent('/v1/voices')[0].headers['xi-api-key'], elevenKey);
  }),
  respeak: () => withService(async ({ project, sent, edit, sfxItems, tool }) => {
    await makeClone(tool);
    // Two words said again in the clone: the stretch re-timed and muted, the speech
    // on the Sound effects track where it starts, the transcript corrected.
    const respoken = await tool('respeak', { from: 3, to: 4, text: 'quick look' });
    assert.match(respoken, /^Respoken "quick look" in segment s4 \(0\.50× picture, 2\d\d\d ms of speech\)\.$/);
    const segments = JSON.parse(jq('.timeline.segments', edit));
    assert.deepEqual(segments.map((g) => g.id), ['s1', 's4', 's5', 's2', 's3']);
    assert.equal(segments[1].sourceStartMs, 1906);
    assert.equal(segments[1].sourceEndMs, 2623);
    assert.equal(segments[1].speed, 0.5);
    assert.equal(segments[1].muted, true);
    assert.equal(segments[0].sourceEndMs, 1906);
    assert.equal(segments[2].sourceStartMs, 2623);
    const respokenSound = sfxItems().find((i) => i.file.startsWith('assets/respoken-quick-look-'));
    assert.ok(respokenSound, 'the new words are on the sound effects track');
    assert.equal(respokenSound.anchor.outputMs ?? respokenSound.anchor.sourceMs, 1906);
    const corrected = JSON.parse(jq('[.words[].text]', path.join(project, 'transcript.json')));
    assert.deepEqual(corrected.slice(2, 6), ['this', 'quick', 'look', 'of']);

    assert.equal(corrected.length, 49);
    assert.equal(sent('/v1/text-to-speech/clone-1/with-timestamps').length, 1, 'one speech for the respeak');
  }),
  heard: () => withService(async ({ project, env, sent, edit, tool }) => {
    await makeClone(tool);
    // The edit cut to its last segment, the take's last 10 s, which holds the words
    // said again: the export draws those alone, "Thanks for watching" 6 s into it.
    const cut = JSON.parse(fs.readFileSync(edit, 'utf8'));
    assert.deepEqual(cut.timeline.segments.map((g) => [g.id, g.sourceStartMs]), [['s1', 0], ['s2', 10000], ['s3', 20000]]);
    cut.timeline.segments = cut.timeline.segments.slice(2);
    fs.writeFileSync(edit, JSON.stringify(cut));
    // The last three words said again as a recorded sentence: an export carries the
    // new words where the old ones were, as `brevanto transcribe` hears them back (its
    // sound is what is heard: half the frames to draw).
    assert.match(await tool('respeak', { from: 46, to: 48, text: sentence }), /^Respoken "he was not an ill/);
    const exported = JSON.parse(await tool('export_project', { preset: 'tiny720', name: 'Respoken', fps: 15 }));
    const video = probe(exported.file);
    assert.ok(video.streams.some((st) => st.codec_type === 'audio'), 'the export has sound');
    // Its sound from 5.5 s on, where the respoken words are, is what is heard back.
    const end = path.join(path.dirname(exported.file), 'end.wav');
    execFileSync('ffmpeg', ['-v', 'error', '-ss', '5.5', '-i', exported.file, '-vn', '-c:a', 'pcm_s16le', end]);
    const { stdout: heardBack } = await promisify(execFile)(program, ['transcribe', end], { env });
    const heard = JSON.parse(heardBack.slice(heardBack.indexOf('{'))).words;
    const tail = heard.map((w) => w.text.toLowerCase());
    assert.ok(tail.includes('young') && tail.includes('man'), `the new words are heard: ${tail.join(' ')}`);
    assert.equal(sent('/v1/text-to-speech/clone-1/with-timestamps').length, 1, 'one speech for the respeak');
  }),
  voiceover: () => withService(async ({ project, sent, edit, sfxItems, tool }) => {
    await makeClone(tool);
    // A voiceover in the clone, at two seconds of the edit, on the sound effects track.
    const spoken = await tool('add_voiceover', { text: 'Welcome to the tour.', output_ms: 2000 });
    assert.match(spoken, /^Voiceover added: /);
    const speech = sent('/v1/text-to-speech/clone-1/with-timestamps');
    assert.equal(speech.length, 1, 'one speech for the voiceover');
    assert.equal(JSON.parse(speech[0].body.toString('utf8')).text, 'Welcome to the tour.');
    const sfx = sfxItems;
    const voiceover = sfx().find((i) => i.file.startsWith('assets/voiceover-'));
    assert.ok(voiceover, 'the voiceover is on the sound effects track');
    assert.equal(voiceover.anchor.outputMs, 2000);
    assert.ok(Math.abs(Number(probe(path.join(project, voiceover.file)).format.duration) - 2) < 0.1);

    // A sound effect of the length asked.
    await tool('generate_sound', { prompt: 'soft whoosh', seconds: 2, output_ms: 500 });
    const effect = JSON.parse(sent('/v1/sound-generation')[0].body.toString('utf8'));
    assert.equal(effect.text, 'soft whoosh');
    assert.equal(effect.duration_seconds, 2);
    assert.ok(sfx().some((i) => i.file.startsWith('assets/sfx-')), 'the sound is in the edit');

    // Music as long as the edit, instrumental, as the bed.
    assert.match(await tool('generate_music', { prompt: 'calm lo-fi with soft piano' }), /^Music: /);
    const music = JSON.parse(sent('/v1/music')[0].body.toString('utf8'));
    assert.equal(music.prompt, 'calm lo-fi with soft piano');
    assert.equal(music.force_instrumental, true);
    // As long as the edit: each segment's source length over its speed.
    const editMs = JSON.parse(jq('.timeline.segments', edit))
      .reduce((sum, g) => sum + (g.sourceEndMs - g.sourceStartMs) / (g.speed ?? 1), 0);
    assert.ok(Math.abs(music.music_length_ms - Math.ceil(editMs)) <= 1, `${music.music_length_ms} for ${editMs}`);
    assert.match(jq('[.timeline.tracks[] | select(.kind == "music")][0].items[0].file', edit), /^assets\/music-/);
  }),
  studio: () => withService(async ({ project, sent, edit, tool }) => {
    // Studio voice: the whole microphone up, the isolated voice back as float PCM.
    assert.equal(await tool('studio_voice'), 'Studio voice is on: the isolated voice replaces the microphone in the edit.');
    const isolation = sent('/v1/audio-isolation');
    assert.equal(isolation.length, 1);
    assert.match(isolation[0].body.toString('latin1'), /name="audio"/);
    assert.equal(jq('.voiceCleanup', edit), 'true');
    const clean = probe(path.join(project, 'mic-clean.caf')).streams[0];
    assert.equal(clean.codec_name, 'pcm_f32le');
    assert.ok(Math.abs(Number(clean.duration) - 2) < 0.1);
  }),
  sarvam: () => withService(async ({ project, sent, tool }) => {
    // Hinglish with Sarvam: the 30 s take in two clips, the phrases' words in the
    // transcript on the recording's clock.
    await tool('transcribe', { engine: 'sarvam' });
    const clips = sent('/speech-to-text');
    assert.equal(clips.length, 2);
    for (const clip of clips) {
      assert.equal(clip.headers['api-subscription-key'], sarvamKey);
      assert.match(clip.body.toString('latin1'), /name="file"; filename="clip-\d\.wav"/);
    }
    const words = JSON.parse(jq('.words', path.join(project, 'transcript.json')));
    assert.deepEqual(words.map((w) => w.text).slice(0, 5), ['yeh', 'video', 'bahut', 'accha', 'hai']);
    assert.equal(words.length, 10);
    assert.ok(words[5].startMs >= 25000, 'the second clip starts 25 s in');

    // transcribe_indian in Hindi: the clips in transcribe mode, the transcript replaced.
    const before = sent('/speech-to-text').length;
    assert.equal(await tool('transcribe_indian', { language: 'hi' }), 'Transcribed 10 words with Sarvam.');
    const hindi = sent('/speech-to-text').slice(before);
    assert.equal(hindi.length, 2);
    for (const clip of hindi) {
      assert.match(clip.body.toString('latin1'), /name="mode"\r\n\r\ntranscribe\r\n/);
      assert.match(clip.body.toString('latin1'), /name="language_code"\r\n\r\nhi-IN\r\n/);
    }
    assert.equal(jq('.locale', path.join(project, 'transcript.json')), 'hi-IN');
    assert.equal(jq('.words | length', path.join(project, 'transcript.json')), '10');
  }),
  mac: () => withService(async ({ home, project, env, edit, sfxItems, tool }) => {
    // This computer's voice: onto the project at 1.5 s, then a new film narrated by it.
    const madeOn = JSON.parse(await tool('make_voiceover',
      { script: 'Here is the tour.\n\nIt is short.', engine: 'mac', output_ms: 1500 }));
    assert.equal(madeOn.engine, 'mac');
    assert.equal(madeOn.lines.length, 2);
    assert.match(madeOn.added, /^Added /);
    assert.equal(Number(probe(madeOn.file).format.duration) > 1, true);
    const voiced = sfxItems().find((i) => i.anchor.outputMs === 1500 && i.id !== undefined && !i.file.includes('sfx-'));
    assert.ok(voiced, 'the voiceover is on the timeline at 1.5 s');
    const { stdout: filmAnswer } = await promisify(execFile)(program, ['tool', 'make_voiceover',
      JSON.stringify({ script: 'A narrated film.\n\nWith captions on.', engine: 'mac', new_film: true })], { env });
    const film = JSON.parse(filmAnswer).film;
    assert.equal(path.dirname(film), path.join(fs.realpathSync(home), 'Videos', 'Brevanto'), 'a new project in the library');
    assert.equal(jq('.captions != null', path.join(film, 'edit.json')), 'true');
    const { stdout: captions } = await promisify(execFile)(program, ['captions', film, '--srt'], { env });
    assert.match(captions, /A narrated film\./);
    assert.match(captions, /With captions on\./);
  }),
}, only);
