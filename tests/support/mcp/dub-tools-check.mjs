// The dubbing tools as an outside agent on this computer calls them with the
// official MCP client, against `brevanto serve` on a copy of the example project
// (a flite-spoken take), with the Sarvam key kept by `brevanto voice key` and a
// stand-in of Sarvam at the address the settings name. dub_plan, dub_update_line
// and dub_status answer through MCP; dub_translate and dub_generate spend the
// person's credit, so through MCP they wait for the person's approval, which
// `brevanto serve` has no window to give, and send nothing; the person runs them
// with `brevanto tool`. The dub goes into Hindi: dub.json is read with jq, the mix
// with ffprobe, and a second make speaks nothing that was spoken before.
//
// Run inside a keyring of its own (tests/config/keyring/run-with-keyring.sh present).
//
//   node dub-tools-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { promisify } from 'node:util';

import { connect, freePort, homeEnvironment, homeWithExample, refusal, serve } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node dub-tools-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}

const jq = (filter, file) => execFileSync('jq', ['-r', filter, file], { encoding: 'utf8' }).trim();
const probe = (file) =>
  JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-show_streams', '-show_format', '-of', 'json', file],
    { encoding: 'utf8' }));

const { home, project, remove } = homeWithExample(sourceDir, buildDir);
const env = homeEnvironment(home);

// A WAVE file as Sarvam's base64 "audios" hold: a second of speech-like tone.
const wavFile = path.join(home, 'reply.wav');
execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'sine=frequency=220:duration=1', '-ar', '22050', '-ac', '1',
  '-c:a', 'pcm_s16le', wavFile]);
const wav = fs.readFileSync(wavFile);

// Sarvam in its documented forms, the key in "api-subscription-key": POST /translate
// {"input", "source_language_code", "target_language_code", "model"} answers
// {"request_id", "translated_text", "source_language_code"}; POST /text-to-speech
// {"text", "target_language_code" or "language_code", "speaker", "model", "pace", ...}
// answers {"request_id", "audios": [base64 WAVE]}.
const sarvamKey = 'check-sarvam-key';
const requests = [];
const service = http.createServer((request, response) => {
  const chunks = [];
  request.on('data', (chunk) => chunks.push(chunk));
  request.on('end', () => {
    const body = Buffer.concat(chunks);
    const url = new URL(request.url, 'http://127.0.0.1');
    requests.push({ method: request.method, path: url.pathname, headers: request.headers, body });
    const json = (status, value) => {
      response.writeHead(status, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify(value));
    };
    if (request.headers['api-subscription-key'] !== sarvamKey)
      return json(403, { error: { message: 'Invalid API key', code: 'invalid_api_key_error' } });
    if (url.pathname === '/translate') {
      const asked = JSON.parse(body.toString('utf8'));
      return json(200, { request_id: `tr-${requests.length}`, translated_text: `हिंदी ${asked.input}`,
        source_language_code: asked.source_language_code });
    }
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
  fs.writeFileSync(path.join(settingsFolder, 'Brevanto.conf'), `[General]\nvoice.sarvam.baseURL=${base}/\n`);
  execFileSync(program, ['voice', 'key', 'sarvam'], { env, input: `${sarvamKey}\n` });

  const sent = (p) => requests.filter((r) => r.path === p);
  const dubFile = path.join(project, 'dub', 'hi', 'dub.json');
  const tool = async (name, args = {}) =>
    JSON.parse((await promisify(execFile)(program, ['tool', name, JSON.stringify({ project, ...args })], { env }))
      .stdout);
  const structured = (result) => {
    assert.ok(!result.isError, result.content?.[0]?.text);
    return result.structuredContent ?? JSON.parse(result.content[0].text);
  };

  server = await serve(program, home);
  client = await connect(server, 'brevanto-dub-tools-check');
  const { tools } = await client.listTools();
  const names = tools.map((t) => t.name);
  for (const name of ['dub_plan', 'dub_translate', 'dub_update_line', 'dub_generate', 'dub_status',
    'dub_regenerate_line'])
    assert.ok(names.includes(name), name);

  // The plan: a Bulbul voice, Sarvam translating, the background kept quieter.
  const refusedTag = await client.callTool({ name: 'dub_plan', arguments: { project, language: '../../x' } });
  assert.match(refusal(refusedTag), /^Pick one of: te, hi, ta/);
  const plan = structured(await client.callTool({ name: 'dub_plan',
    arguments: { project, language: 'hi', voice: 'indian', translator: 'sarvam', background: 'quieter',
      keep: 'Brevanto, ' } }));
  assert.equal(plan.language_name, 'Hindi');
  assert.equal(plan.voice.kind, 'indian');
  assert.equal(plan.translator, 'sarvam');
  assert.ok(plan.lines > 0);
  // Sarvam's translation and Bulbul's speech, both in rupees.
  assert.match(plan.cost, /^≈ (< )?₹\d+\.\d\d$/);
  assert.deepEqual(plan.cost_items.map((i) => i.what.split(' ')[0]), ['Translate', 'Speak']);
  assert.ok(plan.leaves_mac.some((n) => n.startsWith('Sarvam gets the text of your')));
  // With only a Sarvam key: where its credit is seen, and no ElevenLabs credit asked for.
  assert.equal(plan.sarvam_credit, "Sarvam doesn't report credit through its API; see https://dashboard.sarvam.ai.");
  assert.equal(plan.elevenlabs_credit_left, undefined);
  assert.equal(jq('.background', dubFile), 'quieter');
  assert.equal(jq('.keepAsIs | join(",")', dubFile), 'Brevanto');
  assert.equal(jq('[.lines[] | select(.translation != null)] | length', dubFile), '0');
  const lineCount = plan.lines;

  // Unapproved, nothing is translated or spoken.
  for (const name of ['dub_translate', 'dub_generate']) {
    const refused = refusal(await client.callTool({ name, arguments: { project, language: 'hi' } }));
    assert.match(refused, new RegExp(`^${name} needs the person's approval, and brevanto serve has no window to ask in`), name);
  }
  assert.deepEqual(requests, []);

  // The person translates: one request a line, each line saved with its translation.
  const translated = await tool('dub_translate', { language: 'hi' });
  assert.equal(translated.lines.length, lineCount);
  assert.equal(sent('/translate').length, lineCount);
  assert.equal(JSON.parse(sent('/translate')[0].body).target_language_code, 'hi-IN');
  assert.equal(jq('[.lines[] | select(.translation != null)] | length', dubFile), String(lineCount));
  for (const line of translated.lines) assert.ok(['fits', 'stretched', 'uses_pause', 'too_long'].includes(line.fit));

  // A hand edit over MCP; a caller named in the arguments is not who asked.
  const fixed = structured(await client.callTool({ name: 'dub_update_line',
    arguments: { project, language: 'hi', line: 0, text: '  नमस्ते दोस्तों  ', pace: 3, __brevanto_caller: 'you' } }));
  assert.equal(fixed.translation, 'नमस्ते दोस्तों');
  assert.equal(fixed.pace, 2);
  assert.equal(jq('.lines[0].edited', dubFile), 'true');

  // The person makes the dub: every line spoken once, mixed, kept as the Hindi dub version.
  const made = await tool('dub_generate', { language: 'hi' });
  assert.equal(made.spoken, lineCount);
  assert.equal(made.version, 'Hindi dub');
  assert.equal(sent('/text-to-speech').length, lineCount);
  const speech = JSON.parse(sent('/text-to-speech')[0].body);
  assert.equal(speech.speaker, 'shubh');
  assert.equal(speech.model, 'bulbul:v3');
  const mix = probe(path.join(project, 'dub', 'hi', 'mix.caf'));
  assert.equal(mix.streams[0].codec_name, 'pcm_f32le');
  assert.equal(Number(mix.streams[0].sample_rate), 48000);
  assert.equal(mix.streams[0].channels, 1);
  const seconds = Number(jq('.duration', path.join(project, 'manifest.json')));
  assert.ok(Math.abs(Number(mix.format.duration) - seconds) < 0.05, `${mix.format.duration} s for ${seconds} s`);
  assert.ok(fs.existsSync(path.join(project, 'dub', 'bed.caf')), 'the background bed');
  assert.equal(jq('.locale', path.join(project, 'dub', 'hi', 'transcript.json')), 'hi');
  assert.equal(jq('.dub.mix', path.join(project, 'edit.json')), 'dub/hi/mix.caf');
  const versions = fs.readdirSync(path.join(project, 'versions'))
    .map((f) => jq('.name', path.join(project, 'versions', f)));
  assert.ok(versions.includes('Hindi dub'));
  assert.ok(versions.some((n) => n.startsWith('Original (')), versions.join());

  // Again with the takes forgotten: the take cache speaks them, nothing is paid twice.
  const script = JSON.parse(fs.readFileSync(dubFile, 'utf8'));
  for (const line of script.lines) delete line.take;
  fs.writeFileSync(dubFile, JSON.stringify(script));
  const again = await tool('dub_generate', { language: 'hi', open: false });
  assert.equal(again.spoken, lineCount);
  assert.equal(again.billed.lines_from_cache, lineCount);
  assert.equal(sent('/text-to-speech').length, lineCount);

  const status = structured(await client.callTool({ name: 'dub_status', arguments: { project, language: 'HI-in' } }));
  assert.equal(status.dubs.length, 1);
  assert.equal(status.dubs[0].spoken, lineCount);
  assert.equal(status.dubs[0].version, 'Hindi dub');
  console.log(`dub tools: ${lineCount} lines planned, translated and spoken into Hindi with Sarvam; the mix is ` +
    `${mix.format.duration} s of 48 kHz mono float; a second make came from the take cache`);
} finally {
  await client?.close();
  await server?.stop();
  service.close();
  remove();
}
