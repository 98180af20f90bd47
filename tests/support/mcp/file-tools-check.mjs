// The GIF, compression and loudness tools as an outside agent on this computer calls
// them with the official MCP client, against `brevanto serve` on a copy of the
// example project: two seconds of the edit as a GIF (read with gifsicle and
// ffprobe), a short export compressed at -16 LUFS (ffprobe reads the file) and its
// loudness measured beside FFmpeg's own EBU R128 meter. Compressing onto files that
// are there already (the earlier copy, a document the agent names with `path`)
// leaves each as it was and writes under the next free number. Its cases (gif,
// compress, copies, beside) each run on a home and a server of their own.
//
//   node file-tools-check.mjs PROGRAM SOURCE_DIR BUILD_DIR [gif|compress|copies|beside]
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { checkArguments, connect, homeWithExample, runCases, serve, shortenEdit } from './serve.mjs';

const { program, sourceDir, buildDir, only } = checkArguments('file-tools-check', ['gif', 'compress', 'copies', 'beside']);
const agentName = 'brevanto-file-tools-check';
// Renders run longer than the client's usual minute on a busy machine.
const patience = { timeout: 600000 };

function answer(result) {
  assert.equal(result.isError ?? false, false, JSON.stringify(result.content));
  return JSON.parse(result.content[0].text);
}

const probe = (file) =>
  JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-show_streams', '-show_format', '-of', 'json', file], { encoding: 'utf8' }));

// FFmpeg's integrated loudness of a file, from its ebur128 filter's summary.
function ffmpegLoudness(file) {
  const run = spawnSync('ffmpeg', ['-nostats', '-i', file, '-map', '0:a', '-af', 'ebur128', '-f', 'null', '-'], { encoding: 'utf8' });
  const summary = run.stderr.slice(run.stderr.lastIndexOf('Summary:'));
  return Number(/I:\s+(-?[\d.]+) LUFS/.exec(summary)[1]);
}

// The shortened example in a home of its own, the server started on it and the
// three tools listed; `run` gets the call.
async function withServer(run) {
  const { home, project, remove } = homeWithExample(sourceDir, buildDir);
  shortenEdit(project);  // 9 s of video to export and compress, not 24
  let server;
  let client;
  try {
    server = await serve(program, home);
    client = await connect(server, agentName);
    const call = (name, args) => client.callTool({ name, arguments: args }, undefined, patience);

    const { tools } = await client.listTools();
    const names = tools.map((t) => t.name);
    for (const name of ['export_gif', 'compress_video', 'measure_loudness']) assert.ok(names.includes(name), `${name} is listed`);
    await run({ home, project, call });
  } finally {
    await client?.close();
    await server?.stop();
    if (!process.env.BV_KEEP_CHECK) remove();
  }
}

// An export to compress, at the loudness it was recorded at (half the frames: what is
// compressed is the file, not the drawing).
async function exportToCompress(project, call) {
  return answer(await call('export_project', { project, preset: 'tiny720', loudness: 'off', name: 'Short', fps: 15 }));
}

await runCases({
  gif: () => withServer(async ({ project, call }) => {
    // Two seconds from 1 s at 10 frames a second, 320 pixels wide.
    const gif = answer(await call('export_gif', { project, from_ms: 1000, to_ms: 3000, width: 320, fps: 10 }));
    assert.equal(gif.frames, 20, JSON.stringify(gif));
    assert.equal(gif.bytes, fs.statSync(gif.file).size);
    const info = execFileSync('gifsicle', ['--info', gif.file], { encoding: 'utf8' });
    assert.match(info, /20 images/, info);
    assert.match(info, /loop forever/, info);
    assert.match(info, /logical screen 320x180/, info);
    assert.match(info, /delay 0\.10s/, info);
    const gifStream = probe(gif.file).streams[0];
    assert.equal(gifStream.codec_name, 'gif');
    assert.equal(gifStream.width, 320);
    console.log(`file-tools-check gif: ${gif.frames} frames`);
  }),
  compress: () => withServer(async ({ project, call }) => {
    const exported = await exportToCompress(project, call);
    const compressed = answer(await call('compress_video', { file: exported.file, preset: 'fit2', loudness: '-16' }));
    assert.equal(path.basename(compressed.file), `${path.basename(exported.file, '.mp4')} (compressed).mp4`);
    assert.equal(compressed.bytesBefore, fs.statSync(exported.file).size);
    assert.equal(compressed.bytesAfter, fs.statSync(compressed.file).size);
    assert.ok(compressed.bytesAfter < 2 * 1000 * 1000 && compressed.bytesAfter < compressed.bytesBefore, JSON.stringify(compressed));
    const streams = probe(compressed.file).streams;
    assert.deepEqual(streams.map((s) => s.codec_type).sort(), ['audio', 'video']);
    const picture = streams.find((s) => s.codec_type === 'video');
    assert.ok(picture.width <= 1280, 'never larger than the source');

    const measured = answer(await call('measure_loudness', { file: compressed.file }));
    const reference = ffmpegLoudness(compressed.file);
    assert.ok(Math.abs(measured.lufs - reference) <= 0.2, `measure_loudness ${measured.lufs} beside FFmpeg's ${reference}`);
    assert.ok(Math.abs(measured.lufs + 16) <= 1, `compressed at -16 LUFS: ${measured.lufs}`);
    assert.ok(measured.peakDB < 0);
    console.log(`file-tools-check compress: ${compressed.bytesBefore} bytes compressed to ${compressed.bytesAfter} at ${measured.lufs} LUFS (FFmpeg ${reference})`);
  }),

  // Files already there keep their bytes: the copy takes the next free number, and
  // the answer names the file written.
  copies: () => withServer(async ({ project, call }) => {
    const exported = await exportToCompress(project, call);
    const bytesOf = (file) => fs.readFileSync(file);
    const earlier = path.join(path.dirname(exported.file), `${path.basename(exported.file, '.mp4')} (compressed).mp4`);
    fs.copyFileSync(exported.file, earlier);
    const firstCopy = bytesOf(earlier);
    const again = answer(await call('compress_video', { file: exported.file, preset: 'tiny720', loudness: 'off' }));
    assert.equal(path.basename(again.file), `${path.basename(exported.file, '.mp4')} (compressed) 2.mp4`);
    assert.ok(bytesOf(earlier).equals(firstCopy), 'the earlier copy is as it was');
    console.log(`file-tools-check copies: ${again.file} beside the copy there`);
  }),
  // A document that `path` names keeps its bytes too.
  beside: () => withServer(async ({ home, project, call }) => {
    const exported = await exportToCompress(project, call);
    const bytesOf = (file) => fs.readFileSync(file);
    const documents = path.join(home, 'Documents');
    fs.mkdirSync(documents, { recursive: true });
    const notes = path.join(documents, 'notes.mp4');
    fs.writeFileSync(notes, 'The person\'s own notes, not a video.\n');
    const before = bytesOf(notes);
    const source = bytesOf(exported.file);
    const beside = answer(await call('compress_video', { file: exported.file, path: notes, preset: 'tiny720', loudness: 'off' }));
    assert.equal(beside.file, path.join(documents, 'notes 2.mp4'));
    assert.ok(bytesOf(notes).equals(before), 'the document `path` named is as it was');
    assert.ok(bytesOf(exported.file).equals(source), 'the video compressed is as it was');
    assert.equal(probe(beside.file).streams.find((s) => s.codec_type === 'video').codec_name, 'hevc', 'the preset\'s codec');
    assert.equal(beside.bytesAfter, fs.statSync(beside.file).size);
    assert.deepEqual(fs.readdirSync(documents).sort(), ['notes 2.mp4', 'notes.mp4'], 'nothing partial is left');

    // What an agent may not do.
    const refusals = [
      [{ file: '/dev/zero' }, '/dev/zero is not a file.'],
      [{ file: exported.file, path: exported.file }, '`path` is the video itself; choose another file to write.'],
    ];
    for (const [args, message] of refusals) {
      const refused = await call('compress_video', args);
      assert.equal(refused.isError, true);
      assert.equal(refused.content[0].text, message);
    }
    console.log(`file-tools-check beside: ${beside.file} beside the document`);
  }),
}, only);
