// An outside agent on this computer imports a phone clip held upright with the
// official MCP client, against `brevanto serve`: a 640x360 clip with a tone, stored
// with a quarter turn in its display matrix as phones store it, becomes a project
// in the library whose screen.mov ffprobe reads as upright HEVC ("hvc1") tagged
// BT.709, whose mic.mov is AAC, and whose manifest (read with jq) has the upright size.
//
//   node import-video-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { connect, homeWithExample, serve } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node import-video-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}
const agentName = 'brevanto-import-video-check';

function answer(result) {
  assert.equal(result.isError ?? false, false, JSON.stringify(result.content));
  return JSON.parse(result.content[0].text);
}

function ffprobe(file, ...args) {
  return JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-of', 'json', ...args, file], { encoding: 'utf8' }));
}

function jq(filter, file) {
  return execFileSync('jq', ['-r', filter, file], { encoding: 'utf8' }).trim();
}

const { home, remove } = homeWithExample(sourceDir, buildDir);
let server;
let client;
try {
  const phone = path.join(home, 'Phone');
  fs.mkdirSync(phone);
  const flat = path.join(phone, 'flat.mp4');
  execFileSync('ffmpeg', [
    '-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=s=640x360:r=30:d=2', '-f', 'lavfi', '-i', 'sine=f=440:d=2',
    '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', flat,
  ]);
  const clip = path.join(phone, 'IMG_0042.MOV');
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-i', flat, '-c', 'copy', '-metadata:s:v:0', 'rotate=90', clip]);
  const before = fs.readFileSync(clip);

  server = await serve(program, home);
  client = await connect(server, agentName);
  const call = (name, args) => client.callTool({ name, arguments: args }, undefined, { timeout: 600000 });

  const { tools } = await client.listTools();
  assert.equal(tools.filter((t) => t.name === 'import_video').length, 1, 'import_video is listed once');

  const result = answer(await call('import_video', { files: [clip, path.join(phone, 'gone.mov')] }));
  assert.equal(result.imported.length, 2, JSON.stringify(result));
  const [made, gone] = result.imported;
  assert.deepEqual(gone, { file: 'gone.mov', error: "gone.mov isn't there." });
  assert.equal(made.file, 'IMG_0042.MOV');
  assert.equal(made.project, path.join(home, 'Videos', 'Brevanto', 'IMG_0042.brevn'));
  assert.equal(made.seconds, 2);
  assert.equal(made.sound, true);

  const screen = ffprobe(path.join(made.project, 'screen.mov'), '-select_streams', 'v:0', '-show_streams').streams[0];
  assert.equal(screen.codec_name, 'hevc');
  assert.equal(screen.codec_tag_string, 'hvc1');
  assert.equal(screen.width, 360);
  assert.equal(screen.height, 640);
  assert.equal(screen.color_primaries, 'bt709');
  assert.equal(screen.color_transfer, 'bt709');
  assert.equal(screen.color_space, 'bt709');
  assert.equal(screen.side_data_list, undefined, 'the pictures are upright themselves');
  const mic = ffprobe(path.join(made.project, 'mic.mov'), '-show_streams').streams;
  assert.deepEqual(mic.map((s) => s.codec_name), ['aac']);

  const manifest = path.join(made.project, 'manifest.json');
  assert.equal(jq('.screenSize.width', manifest), '360');
  assert.equal(jq('.screenSize.height', manifest), '640');
  assert.equal(jq('.displayName', manifest), 'Imported');
  assert.ok(before.equals(fs.readFileSync(clip)), 'the original is unchanged');
  console.log('import-video-check: a turned phone clip imported upright as HEVC in BT.709');
} finally {
  await client?.close();
  await server?.stop();
  remove();
}
