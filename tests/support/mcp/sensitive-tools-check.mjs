// The sensitive-text tools as an outside agent on this computer calls them with the
// official MCP client, against `brevanto serve` on a copy of the example project
// whose screen shows an API key and an e-mail address: the scan finds both without
// returning either value, stale ids are refused, the masks land in one step, a
// frame drawn with `brevanto render-frame` no longer reads the secrets (the
// `tesseract` command reads it before and after), and the export is checked with
// ffprobe.
//
//   node sensitive-tools-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { connect, homeWithExample, serve, shortenEdit, text } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node sensitive-tools-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}
const agentName = 'brevanto-sensitive-tools-check';
const key = 'sk-proj-AbCdEf0123456789GhIjKlMnOpQr';
const email = 'jane.doe@example.com';

const jq = (filter, file) => execFileSync('jq', ['-r', filter, file], { encoding: 'utf8' }).trim();
// On one thread: tesseract's OpenMP threads spin while they wait, many times slower on a busy machine.
const ocr = (png) => execFileSync('tesseract', [png, '-', '--psm', '3'],
  { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'], env: { ...process.env, OMP_THREAD_LIMIT: '1' } });

const { home, project, remove } = homeWithExample(sourceDir, buildDir);
let server;
let client;
try {
  shortenEdit(project);
  // The take's screen: a settings page with a key and an address on it all along.
  const font = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf';
  const line = (y, words) => `drawtext=fontfile=${font}:fontcolor=black:fontsize=44:x=160:y=${y}:text='${words}'`;
  execFileSync('ffmpeg', [
    '-v', 'error', '-y', '-f', 'lavfi', '-i', 'color=c=white:s=1920x1080:r=30:d=30', '-vf',
    [line(200, 'Account settings'), line(400, `OPENAI_API_KEY=${key}`), line(560, `Contact ${email}`)].join(','),
    '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', path.join(project, 'screen.mov'),
  ]);

  server = await serve(program, home);
  client = await connect(server, agentName);
  const call = (name, args) => client.callTool({ name, arguments: { project, ...args } });
  const edit = path.join(project, 'edit.json');

  const { tools } = await client.listTools();
  const names = tools.map((t) => t.name);
  const family = ['find_sensitive_text', 'blur_sensitive_text'];
  assert.deepEqual(names.filter((n) => family.includes(n)), family, 'both tools are listed once, in their order');

  // Before: the frame at 1 s reads the secrets.
  const before = path.join(home, 'before.png');
  execFileSync(program, ['render-frame', project, '--at', '1000', '--out', before, '--overwrite']);
  assert.match(ocr(before), /example\.com/, 'the drawn frame shows the address before the masks');

  const foundText = text(await call('find_sensitive_text', { use_model: false }));
  assert.ok(!foundText.includes(key) && !foundText.includes(email), 'no value in the answer');
  const found = JSON.parse(foundText);
  const kinds = found.findings.map((f) => f.kind).sort();
  assert.ok(kinds.includes('api_key') || kinds.includes('secret'), JSON.stringify(found));
  assert.ok(kinds.includes('email'), JSON.stringify(found));
  for (const f of found.findings) {
    assert.equal(f.from, 0, JSON.stringify(f));
    assert.equal(f.to, 9, JSON.stringify(f));
  }
  const emailFinding = found.findings.find((f) => f.kind === 'email');
  assert.match(emailFinding.preview, /…@example\.com$/);

  // Ids from another scan's settings are refused, the edit untouched.
  const stale = await call('blur_sensitive_text', { use_model: false, interval_ms: 2000, ids: [emailFinding.id] });
  assert.equal(stale.isError, true);
  assert.equal(
    stale.content[0].text,
    'The edit or the scan settings changed since find_sensitive_text; call it again and pass its new ids.',
  );
  assert.equal(jq('[.timeline.tracks[].items[] | select(.kind == "mask")] | length', edit), '0');

  text(await call('find_sensitive_text', { use_model: false }));
  const ids = found.findings.map((f) => f.id);
  const blurred = JSON.parse(text(await call('blur_sensitive_text', { use_model: false, ids, style: 'pixelate' })));
  assert.equal(blurred.added, found.count * 3, JSON.stringify(blurred)); // one mask per segment
  assert.deepEqual(blurred.findings, ids);
  assert.deepEqual(blurred.zoomed, ids, 'the example zooms in while the secrets show');
  assert.equal(
    jq('[.timeline.tracks[].items[] | select(.kind == "mask") | .maskStyle] | unique | join(",")', edit),
    'pixelate',
  );
  assert.equal(jq('[.timeline.tracks[].items[] | select(.kind == "mask")] | length', edit), String(blurred.added));

  // After: the same frame no longer reads them.
  const after = path.join(home, 'after.png');
  execFileSync(program, ['render-frame', project, '--at', '1000', '--out', after, '--overwrite']);
  const read = ocr(after);
  assert.doesNotMatch(read, /example\.com|sk-proj/, read);
  assert.match(read, /Account settings/, 'the rest of the page still reads');

  // Half the frames: a picture of it is what is read.
  const exported = JSON.parse(text(await call('export_project', { fps: 15 })));
  assert.ok(exported.file && fs.existsSync(exported.file), JSON.stringify(exported));
  const probe = JSON.parse(
    execFileSync('ffprobe', ['-v', 'error', '-print_format', 'json', '-show_streams', '-show_format', exported.file], {
      encoding: 'utf8',
    }),
  );
  const video = probe.streams.find((s) => s.codec_type === 'video');
  assert.equal(video.codec_name, 'h264');
  const seconds = Number(video.duration ?? probe.format.duration);
  assert.ok(Math.abs(seconds - 9) < 0.1, `the export plays ${seconds} s`);
  const still = path.join(home, 'exported.png');
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-ss', '1', '-i', exported.file, '-frames:v', '1', still]);
  assert.doesNotMatch(ocr(still), /example\.com|sk-proj/, 'the exported video hides them too');
  console.log(`sensitive-tools-check: ${blurred.added} masks; frames at ${before} and ${after}`);
} finally {
  await client?.close();
  await server?.stop();
  if (!process.env.BV_KEEP_CHECK) remove();
}
