// The export tools as an outside agent calls them with the official MCP client,
// against `brevanto serve` on a copy of the example project (its edit shortened to
// 9 s, so that the exports render little): a fit-to-size export
// with a cover and subtitles, a saved version at a loudness target, two exports of
// one name started together, the timelines for other editors (xmllint reads the XML,
// the EDL's events are read back), the video's metadata drafted by a model server
// of the test's own on 127.0.0.1 (metadata.json read with jq, and a slowed edit's
// chapters found at its spoken sections' starts), and the subtitles translated by a
// stand-in for Sarvam with a key the check stores in the keyring (.srt and .vtt on
// the export's cue times, both read by ffprobe).
//
//   node export-tools-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
//
// Run inside a keyring of its own (tests/config/keyring/run-with-keyring.sh present).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

import { chatStandIn, freePort, homeWithExample, serve, shortenEdit } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node export-tools-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}
const agentName = 'brevanto-export-tools-check';
// Past the client's own 60 s default: an export waits for its file.
const patience = { timeout: 600000 };

function answer(result) {
  assert.equal(result.isError ?? false, false, JSON.stringify(result.content));
  return JSON.parse(result.content[0].text);
}

function probe(file) {
  const out = JSON.parse(
    execFileSync('ffprobe', ['-v', 'error', '-print_format', 'json', '-show_streams', '-show_format', file], {
      encoding: 'utf8',
    }),
  );
  const video = out.streams.find((s) => s.codec_type === 'video');
  const [num, den] = video.r_frame_rate.split('/').map(Number);
  return { video, fps: num / den, seconds: Number(out.format.duration), bytes: Number(out.format.size) };
}

function editSeconds(edit) {
  const segments = (edit.timeline ?? edit).segments;
  return segments.reduce((sum, s) => sum + (s.sourceEndMs - s.sourceStartMs) / (s.speed ?? 1), 0) / 1000;
}

// A chat-completions server that answers every request with the metadata below,
// as a stream, and keeps what it was asked.
const drafted = {
  title: 'A quick tour',
  description: 'How the example take was made.',
  hashtags: ['#tour', 'editing'],
  thumbnailText: 'Quick tour',
  chapters: [{ section: 0, title: 'Welcome' }],
};
const modelServer = chatStandIn(drafted);
const { asked } = modelServer;

// A Sarvam stand-in: each text comes back with "[hi] " before it; the requests kept.
const sarvamKey = 'check-sarvam-key';
const translations = [];
const sarvamServer = http.createServer((request, response) => {
  let body = '';
  request.on('data', (chunk) => (body += chunk));
  request.on('end', () => {
    const sent = JSON.parse(body || '{}');
    translations.push({ path: request.url, key: request.headers['api-subscription-key'], body: sent });
    response.writeHead(200, { 'Content-Type': 'application/json' });
    response.end(JSON.stringify({ translated_text: `[hi] ${sent.input}` }));
  });
});

// The cues' start and end of an .srt or .vtt file, in milliseconds, shifted by `shiftMs`.
const cueTimes = (file, shiftMs = 0) =>
  fs
    .readFileSync(file, 'utf8')
    .split('\n')
    .filter((line) => line.includes(' --> '))
    .map((line) =>
      line.split(' --> ').map((time) => {
        const [h, m, s, ms] = time.trim().split(/\s/)[0].split(/[:,.]/).map(Number);
        return ((h * 60 + m) * 60 + s) * 1000 + ms + shiftMs;
      }),
    );

// What ffprobe reads a file as: its first stream's codec.
const codecOf = (file) =>
  execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=codec_name', '-of', 'csv=p=0', file], {
    encoding: 'utf8',
  }).trim();

const { home, project, remove } = homeWithExample(sourceDir, buildDir);
let server;
let client;
try {
  const modelPort = await modelServer.listen();
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, 'config'),
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CACHE_HOME: path.join(home, 'cache'),
    QT_QPA_PLATFORM: 'offscreen',
  };
  execFileSync(program, ['llm', 'use', 'thisMac', '--base-url', `http://127.0.0.1:${modelPort}/v1`], { env });
  const sarvamPort = await freePort();
  await new Promise((resolve) => sarvamServer.listen(sarvamPort, '127.0.0.1', resolve));
  execFileSync(program, ['voice', 'key', 'sarvam'], { env, input: `${sarvamKey}\n` });
  // The stand-in's address in the program's settings, beside what `llm use` wrote.
  const settingsFile = path.join(env.XDG_CONFIG_HOME, 'Brevanto', 'Brevanto.conf');
  const settings = fs.readFileSync(settingsFile, 'utf8');
  assert.match(settings, /^\[General\]$/m);
  fs.writeFileSync(
    settingsFile,
    settings.replace(/^\[General\]$/m, `[General]\nvoice.sarvam.baseURL=http://127.0.0.1:${sarvamPort}`),
  );

  // A saved version of the last segment alone, without its first second: 4 s.
  shortenEdit(project);
  const edit = JSON.parse(fs.readFileSync(path.join(project, 'edit.json'), 'utf8'));
  const shorter = structuredClone(edit);
  shorter.timeline.segments = shorter.timeline.segments.slice(-1);
  shorter.timeline.segments[0].sourceStartMs += 1000;
  fs.mkdirSync(path.join(project, 'versions'), { recursive: true });
  fs.writeFileSync(
    path.join(project, 'versions', 'a1b2c3d4.json'),
    JSON.stringify({ createdAt: '2026-12-20T12:00:00Z', document: shorter, id: 'a1b2c3d4', name: 'Short Cut' }),
  );

  server = await serve(program, home);
  client = new Client({ name: agentName, version: '1.0.0' });
  await client.connect(new StreamableHTTPClientTransport(new URL(server.address)));
  const { tools } = await client.listTools();
  const names = tools.map((t) => t.name);
  for (const needed of ['export_project', 'write_metadata', 'translate_subtitles', 'export_timeline', 'export_fcpxml'])
    assert.ok(names.includes(needed), `${needed} is listed`);
  const call = async (name, args) => answer(await client.callTool({ name, arguments: args }, undefined, patience));

  // The exports do not depend on one another: they run side by side.
  // Fit under 2 MB at 30 fps, held on a moment for the cover, with subtitles; the
  // saved version by its name in another letter case, at -16 LUFS; and two exports
  // of one name at once (of the short version), which get two files.
  const fitting = call('export_project', { project, preset: 'fit2', fps: 30, cover_at_ms: 1500, subtitles: true });
  const versioning = call('export_project', { project, version: 'short cut', loudness: '-16', preset: 'tiny720' });
  const twice = Promise.all([
    call('export_project', { project, version: 'a1b2c3d4', name: 'Twice', preset: 'fit1' }),
    call('export_project', { project, version: 'a1b2c3d4', name: 'Twice', preset: 'fit1' }),
  ]);
  // Each is looked at when its turn comes; a failure of one that is not awaited yet
  // is reported there, not as an unhandled rejection.
  for (const pending of [versioning, twice]) pending.catch(() => {});

  const fit = await fitting;
  const fitted = probe(fit.file);
  assert.equal(fitted.video.codec_name, 'h264');
  assert.deepEqual([fitted.video.width, fitted.video.height], [fit.size.width, fit.size.height]);
  assert.equal(fitted.fps, 30);
  assert.ok(fitted.bytes < 2 * 1000 * 1000, `${fitted.bytes} bytes under 2 MB`);
  assert.ok(Math.abs(fitted.seconds - fit.durationSeconds) <= 0.1, `${fitted.seconds} s plays, ${fit.durationSeconds} s said`);
  assert.ok(Math.abs(fit.durationSeconds - (editSeconds(edit) + 0.2)) <= 0.1, 'the cover is held 0.2 s');
  assert.equal(fit.cover, fit.file.replace(/\.mp4$/, '.cover.jpg'));
  assert.ok(fs.existsSync(fit.cover) && fs.existsSync(path.join(project, 'cover.jpg')));
  assert.deepEqual(fit.subtitles, [fit.file.replace(/\.mp4$/, '.srt'), fit.file.replace(/\.mp4$/, '.vtt')]);
  assert.match(fs.readFileSync(fit.subtitles[0], 'utf8'), /^1\n00:00:0\d,\d{3} --> /);
  assert.equal(fit.check.ok, true, JSON.stringify(fit.check));

  const version = await versioning;
  const versioned = probe(version.file);
  assert.deepEqual([versioned.video.width, versioned.video.height], [1280, 720]);
  assert.ok(Math.abs(versioned.seconds - editSeconds(shorter)) <= 0.1, `${versioned.seconds} s for the version`);
  assert.ok(Math.abs(version.check.lufs + 16) <= 1, `${version.check.lufs} LUFS`);

  const [first, second] = await twice;
  assert.notEqual(first.file, second.file);
  assert.deepEqual([path.basename(first.file), path.basename(second.file)].sort(), ['Twice 2.mp4', 'Twice.mp4']);

  // Timelines for other editors: XML that xmllint reads, an EDL whose events cover the edit.
  for (const format of ['premiere', 'fcpxml']) {
    const written = await call('export_timeline', { project, format });
    execFileSync('xmllint', ['--noout', written.file]);
  }
  const fcpxml = await call('export_fcpxml', { project, overwrite: true });
  execFileSync('xmllint', ['--noout', fcpxml.file]);
  const edl = await call('export_timeline', { project, format: 'edl' });
  const events = fs
    .readFileSync(edl.file, 'utf8')
    .split('\n')
    .filter((line) => /^\d{3}\s+AX\s+V\s/.test(line));
  assert.equal(events.length, edit.timeline.segments.length, fs.readFileSync(edl.file, 'utf8'));

  // Metadata drafted by the model server, chapter times from the edit, the edit's
  // credits under the description: a music bed with a credit put in the edit first.
  const credited = structuredClone(edit);
  credited.timeline.tracks = [
    {
      id: 'music',
      kind: 'music',
      name: 'Music',
      items: [
        {
          id: 'bed',
          kind: 'audio',
          file: 'mic.mov',
          title: 'Bed',
          credit: 'Song by A. Person',
          anchor: { sourceMs: 0 },
          durationMs: 4000,
          inMs: 0,
          mediaDurationMs: 30000,
          fillsEdit: false,
          loops: false,
          box: { x: 0.5, y: 0.5, w: 1, h: 1 },
          fit: 'contain',
          opacity: 1,
          volume: 0.2,
          ducks: false,
          duckedVolume: 0.2,
          fadeInMs: 0,
          fadeOutMs: 0,
        },
      ],
      isMuted: false,
      isLocked: false,
      isHidden: false,
    },
  ];
  fs.writeFileSync(path.join(project, 'edit.json'), JSON.stringify(credited));
  assert.deepEqual((await call('get_project', { project })).credits, ['Song by A. Person'], 'the edit was read');
  const metadata = await call('write_metadata', { project });
  assert.equal(metadata.title, 'A quick tour');
  assert.deepEqual(metadata.hashtags, ['tour', 'editing']);
  // One chapter is no chapter list: a video description needs three or more.
  assert.deepEqual(metadata.chapters, []);
  assert.equal(metadata.youtubeChapters, '');
  const saved = JSON.parse(fs.readFileSync(path.join(project, 'metadata.json'), 'utf8'));
  assert.equal(saved.title, 'A quick tour');
  assert.equal(saved.description, 'How the example take was made.\n\nCredits:\nSong by A. Person');
  assert.equal(asked.length, 1);
  assert.equal(asked[0].path, '/v1/chat/completions');
  assert.equal(asked[0].body.response_format.json_schema.name, 'video_metadata');
  assert.match(asked[0].body.messages.at(-1).content, /\[0\] 0:00 /);

  // Subtitles in Hindi through the stand-in, on the original's timing, in Exports.
  const translated = await call('translate_subtitles', { project, language: 'hi', service: 'sarvam' });
  const exportsFolder = path.join(home, 'Videos', 'Brevanto', 'Exports');
  assert.equal(translated.files.length, 2);
  for (const file of translated.files) assert.equal(path.dirname(file), exportsFolder);
  assert.match(translated.files[0], /\.hi\.srt$/);
  assert.match(translated.files[1], /\.hi\.vtt$/);
  assert.ok(translations.length > 0, 'the stand-in was asked');
  for (const t of translations) {
    assert.equal(t.path, '/translate');
    assert.equal(t.key, sarvamKey);
    assert.equal(t.body.target_language_code, 'hi-IN');
  }
  const srt = fs.readFileSync(translated.files[0], 'utf8');
  // The fit's subtitles wait out its 0.2 s cover hold; the translation keeps the edit's own times.
  assert.deepEqual(cueTimes(translated.files[0]), cueTimes(fit.subtitles[0], -200), srt);
  assert.equal((srt.match(/^\[hi\] /gm) ?? []).length, translations.length, srt);
  assert.match(fs.readFileSync(translated.files[1], 'utf8'), /^WEBVTT/);
  assert.deepEqual(cueTimes(translated.files[1]), cueTimes(fit.subtitles[1], -200), 'the .vtt on the same timing');
  assert.equal(codecOf(translated.files[0]), 'subrip');
  assert.equal(codecOf(translated.files[1]), 'webvtt');

  // Chapters start where the spoken sections start: the whole take at 0.4 times its
  // speed (75 s of video) has sections from 0, "Then" and "Finally", each over 20 s
  // long, and the model's three chapters are put at those starts.
  const words = JSON.parse(fs.readFileSync(path.join(project, 'transcript.json'), 'utf8')).words;
  const slow = JSON.parse(fs.readFileSync(path.join(project, 'edit.json'), 'utf8'));
  const speed = 0.4;
  slow.timeline.segments = [{ ...slow.timeline.segments[0], sourceStartMs: 0, sourceEndMs: 30000, speed }];
  slow.timeline.zooms = [];
  fs.writeFileSync(path.join(project, 'edit.json'), JSON.stringify(slow));
  drafted.chapters = [
    { section: 0, title: 'Welcome' },
    { section: 1, title: 'Zooms and the camera' },
    { section: 2, title: 'Export' },
  ];
  const chaptered = await call('write_metadata', { project });
  const startOf = (text) => words.find((w) => w.text === text).startMs / speed;
  const jq = (filter) =>
    JSON.parse(execFileSync('jq', ['-c', filter, path.join(project, 'metadata.json')], { encoding: 'utf8' }));
  const starts = jq('[.chapters[].startMs]');
  assert.equal(starts.length, 3, JSON.stringify(chaptered));
  for (const [i, expected] of [0, startOf('Then'), startOf('Finally')].entries())
    assert.ok(Math.abs(starts[i] - expected) <= 1, `chapter ${i} at ${starts[i]} ms, its section at ${expected}`);
  assert.deepEqual(jq('[.chapters[].title]'), ['Welcome', 'Zooms and the camera', 'Export']);
  assert.equal(jq('.title'), 'A quick tour');
  assert.match(chaptered.youtubeChapters, /^0:00 Welcome\n0:\d\d Zooms and the camera\n0:\d\d Export$/);

  console.log(
    `fit2 ${fitted.bytes} bytes ${fitted.video.width}x${fitted.video.height} ${fitted.seconds} s; version ` +
      `${versioned.seconds} s at ${version.check.lufs} LUFS; ${events.length} EDL events; metadata drafted; ` +
      `${translations.length} cues translated; ${starts.length} chapters at section starts`,
  );
  console.log('1 passed, 0 failed');
} finally {
  if (client) await client.close().catch(() => {});
  if (server) await server.stop();
  modelServer.close();
  sarvamServer.close();
  remove();
}
