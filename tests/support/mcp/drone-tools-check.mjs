// A drone's card, made with ffmpeg, imported by an outside agent with the official
// MCP client against `brevanto serve`, its table stored with `brevanto tool` (an
// agent's waits for the person, and no one answers here): a
// recording the drone split into two files (each with its flight log, the first with
// its preview) becomes one project whose screen.mov ffprobe reads as the two parts
// copied one after the other without re-encoding; a turned clip with make and model
// tags and an HLG clip become projects of their own, upright and in BT.709; a sound
// file is answered as no clip, by name. drone.json and edit.json are read with jq; no work file is left.
//
//   node drone-tools-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { answer, connect, homeEnvironment, homeWithExample, refusal, serve } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node drone-tools-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}
const agentName = 'brevanto-drone-tools-check';

function ffmpeg(...args) {
  execFileSync('ffmpeg', ['-v', 'error', '-y', ...args]);
}

function ffprobe(file, ...args) {
  return JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-of', 'json', ...args, file], { encoding: 'utf8' }));
}

function jq(filter, file) {
  return execFileSync('jq', ['-r', filter, file], { encoding: 'utf8' }).trim();
}

// A flight log of `frames` frames at 30 a second in the drone's own form.
function flightLog(frames, colorMode) {
  let out = '';
  for (let i = 0; i < frames; i++) {
    const ms = (t) => `00:00:${String(Math.floor(t / 1000)).padStart(2, '0')},${String(t % 1000).padStart(3, '0')}`;
    out += `${i + 1}\n${ms(i * 33)} --> ${ms(i * 33 + 33)}\n<font size="28">FrameCnt: ${i + 1}, DiffTime: 33ms\n`;
    out += `2024-07-12 09:30:15.123\n[iso: 100] [shutter: 1/500.0] [fnum: 1.7] [ev: 0] [color_md: ${colorMode}] `;
    out += `[latitude: 47.37${i}] [longitude: 8.54] [rel_alt: 12.0 abs_alt: 480.0]</font>\n\n`;
  }
  return out;
}

function packets(file) {
  return ffprobe(file, '-select_streams', 'v', '-show_entries', 'packet=pts_time').packets.length;
}

// Names below `folder` of what an import leaves while it works.
function workFiles(folder) {
  return fs
    .readdirSync(folder, { recursive: true })
    .filter((name) => /(^|\/)(\.drone-|Brevanto-drone-)/.test(name));
}

const { home, project, remove } = homeWithExample(sourceDir, buildDir);
let server;
let client;
try {
  const media = path.join(home, 'Card', 'DCIM', '100MEDIA');
  fs.mkdirSync(media, { recursive: true });
  const picture = (seconds, size = '320x180') => ['-f', 'lavfi', '-i', `testsrc2=s=${size}:r=30:d=${seconds}`];
  const sound = (seconds) => ['-f', 'lavfi', '-i', `sine=f=440:d=${seconds}:r=48000`, '-c:a', 'aac', '-shortest'];
  const h264 = ['-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p'];
  ffmpeg(...picture(2), ...sound(2), ...h264, path.join(media, 'DJI_0001.MP4'));
  ffmpeg(...picture(1), ...sound(1), ...h264, path.join(media, 'DJI_0002.MP4'));
  fs.writeFileSync(path.join(media, 'DJI_0001.SRT'), flightLog(60, 'D_LOG_M'));
  fs.writeFileSync(path.join(media, 'DJI_0002.SRT'), flightLog(30, 'D_LOG_M'));
  ffmpeg(...picture(2, '160x90'), ...h264, '-f', 'mp4', path.join(media, 'DJI_0001.LRF'));
  const upright = path.join(home, 'upright.mp4');
  ffmpeg(...picture(1), ...h264, '-metadata', 'make=DJI', '-metadata', 'model=DJI Mini 4 Pro', '-movflags',
    'use_metadata_tags', upright);
  ffmpeg('-i', upright, '-c', 'copy', '-metadata:s:v:0', 'rotate=90', '-metadata', 'make=DJI', '-metadata',
    'model=DJI Mini 4 Pro', '-movflags', 'use_metadata_tags', path.join(media, 'DJI_0010.MP4'));
  ffmpeg(...picture(1), ...h264, '-color_trc', 'arib-std-b67', '-color_primaries', 'bt2020', '-colorspace', 'bt2020nc',
    path.join(media, 'DJI_0020.MP4'));
  ffmpeg('-f', 'lavfi', '-i', 'sine=d=1', path.join(media, 'DJI_0030.MP4'));
  const parts = [packets(path.join(media, 'DJI_0001.MP4')), packets(path.join(media, 'DJI_0002.MP4'))];

  // The person stores the maker's table for every drone from the shell.
  const cube = path.join(home, 'DJI D-Log M to Rec.709.cube');
  let table = 'LUT_3D_SIZE 2\n';
  for (const b of [0, 1]) for (const g of [0, 1]) for (const r of [0, 1]) table += `${r} ${g} ${b}\n`;
  fs.writeFileSync(cube, table);
  const stored = JSON.parse(execFileSync(program, ['tool', 'set_drone_lut', JSON.stringify({ file: cube })], {
    env: homeEnvironment(home),
    encoding: 'utf8',
  }));
  assert.equal(stored.stored_for, 'any drone');
  assert.deepEqual(stored.stored, ['any-drone']);
  assert.equal(stored.path, path.join(home, 'data', 'Brevanto', 'DroneLUTs', 'any-drone.cube'));

  server = await serve(program, home, { BREVANTO_APPROVAL_WAIT_SECONDS: '1' });
  client = await connect(server, agentName);
  const call = (name, args) => client.callTool({ name, arguments: args }, undefined, { timeout: 600000 });
  const { tools } = await client.listTools();
  for (const name of ['import_drone_clips', 'drone_info', 'set_drone_lut', 'apply_drone_look', 'set_clip_speed'])
    assert.equal(tools.filter((t) => t.name === name).length, 1, `${name} is listed once`);

  fs.writeFileSync(path.join(home, 'broken.cube'), 'LUT_3D_SIZE 2\n0 0 0\n');
  // The person's tables are theirs: an agent's waits for them (no one answers here)
  // and theirs from a terminal is checked before it replaces one.
  const heldLut = refusal(await call('set_drone_lut', { file: path.join(home, 'broken.cube'), model: 'DJI Mini 4 Pro' }));
  assert.ok(heldLut.includes('set_drone_lut') && heldLut.includes('person'), heldLut);
  const broken = spawnSync(program, ['tool', 'set_drone_lut',
    JSON.stringify({ file: path.join(home, 'broken.cube'), model: 'DJI Mini 4 Pro' })], { encoding: 'utf8', env: homeEnvironment(home) });
  assert.match(broken.stderr.trim(), /^The LUT should have 8 colour rows but has 1\.$/);
  assert.match(refusal(await call('import_drone_clips', { files: [path.join(home, 'Nothing')] })), /^Nothing at .*Nothing\.$/);

  const result = answer(await call('import_drone_clips', {
    files: [path.join(home, 'Card')], split_bytes: 1, convert_log: 'yes',
  }));
  const library = path.join(home, 'Videos', 'Brevanto');
  assert.deepEqual(result.imported.map((i) => [i.file, i.parts, i.error]), [
    ['DJI_0001.MP4', 2, undefined], ['DJI_0010.MP4', 1, undefined], ['DJI_0020.MP4', 1, undefined],
    ['DJI_0030.MP4', undefined, 'DJI_0030.MP4 has no video track Brevanto can read.'],
  ], JSON.stringify(result));
  const [split, turned, hlg] = result.imported.filter((i) => i.project).map((i) => i.project);
  assert.equal(split, path.join(library, 'DJI_0001.brevn'));
  // Each clip is stored once: its camera recording and its screen are one file.
  for (const project of [split, turned, hlg]) {
    const [camera, screen] = ['camera.mov', 'screen.mov'].map((f) => fs.statSync(path.join(project, f)));
    assert.equal(camera.ino, screen.ino, project);
  }
  assert.deepEqual(workFiles(library), [], 'no work file is left');

  // The split recording: one movie, its pictures copied as they were.
  const screen = path.join(split, 'screen.mov');
  const streams = ffprobe(screen, '-show_streams', '-show_format');
  assert.equal(streams.streams.find((s) => s.codec_type === 'video').codec_name, 'h264', 'not re-encoded');
  assert.ok(Math.abs(Number(streams.format.duration) - 3) < 0.1, streams.format.duration);
  assert.equal(packets(screen), parts[0] + parts[1], 'every picture of both parts once');
  const drone = path.join(split, 'drone.json');
  assert.equal(jq('.parts', drone), '2');
  assert.equal(jq('.originalName', drone), 'DJI_0001.MP4');
  assert.equal(jq('.profile', drone), 'd-log-m');
  assert.equal(jq('.evidence | join(",")', drone), 'srt,lrf,name');
  assert.equal(jq('.srtFile', drone), 'assets/drone/drone-DJI_0001-part1.srt');
  assert.ok(fs.existsSync(path.join(split, jq('.telemetryFile', drone))));
  const edit = path.join(split, 'edit.json');
  assert.equal(jq('.bubble.mirrored', edit), 'false');
  assert.equal(jq('.grade.inputLUT', edit), 'assets/luts/any-drone.cube');
  assert.equal(result.imported[0].converted, 'DJI LUT');

  // The turned clip with its make and model: upright, the maker's facts kept.
  assert.equal(jq('.maker', path.join(turned, 'drone.json')), 'DJI');
  assert.equal(jq('.model', path.join(turned, 'drone.json')), 'DJI Mini 4 Pro');
  assert.equal(jq('.bubble.mirrored', path.join(turned, 'edit.json')), 'false');
  assert.equal(jq('.grade', path.join(turned, 'edit.json')), 'null', 'normal colour gets no look');
  const turnedVideo = ffprobe(path.join(turned, 'screen.mov'), '-select_streams', 'v:0', '-show_streams').streams[0];
  assert.deepEqual([turnedVideo.width, turnedVideo.height], [180, 320]);

  // HLG: tone-mapped to BT.709 by the importer, no log look on top.
  assert.equal(jq('.profile', path.join(hlg, 'drone.json')), 'hlg');
  const hlgVideo = ffprobe(path.join(hlg, 'screen.mov'), '-select_streams', 'v:0', '-show_streams').streams[0];
  assert.equal(hlgVideo.color_transfer, 'bt709');
  assert.equal(result.imported[2].converted, undefined);
  assert.equal(result.imported[2].tone_mapped, 'HDR \u2192 Rec. 709');

  // The split recording into the example project: joined into its assets, full
  // frame on an overlay track from 2 s, with its facts and look on the item.
  const into = answer(await call('import_drone_clips', {
    files: [path.join(media, 'DJI_0001.MP4'), path.join(media, 'DJI_0002.MP4')], split_bytes: 1, convert_log: 'yes',
    project, output_ms: 2000,
  }));
  assert.equal(into.imported.length, 1, JSON.stringify(into));
  const placed = into.imported[0];
  const projectEdit = path.join(project, 'edit.json');
  const item = (id, field) => jq(`[.timeline.tracks[].items[] | select(.id == "${id}")][0]${field}`, projectEdit);
  const placedMedia = item(placed.clip, '.file');
  assert.equal(placedMedia, 'assets/drone-DJI_0001-joined.mov');
  const joined = path.join(project, placedMedia);
  assert.equal(ffprobe(joined, '-show_streams').streams.find((s) => s.codec_type === 'video').codec_name, 'h264');
  assert.equal(packets(joined), parts[0] + parts[1], 'both parts joined into the project');
  assert.equal(item(placed.clip, '.anchor.outputMs'), '2000');
  assert.equal(item(placed.clip, '.volume'), '0');
  assert.equal(item(placed.clip, '.drone.parts'), '2');
  assert.equal(item(placed.clip, '.drone.profile'), 'd-log-m');
  assert.equal(item(placed.clip, '.grade.inputLUT'), 'assets/luts/any-drone.cube');

  // Another card's clip of the same name, from the shell: both media kept.
  const otherCard = path.join(home, 'Other');
  fs.mkdirSync(otherCard);
  ffmpeg(...picture(1), ...h264, '-vf', 'negate', path.join(otherCard, 'DJI_0001.MP4'));
  const shell = JSON.parse(execFileSync(program, ['tool', 'import_drone_clips',
    JSON.stringify({ files: [path.join(otherCard, 'DJI_0001.MP4')], project, output_ms: 5000 })], {
    env: homeEnvironment(home),
    encoding: 'utf8',
  }));
  assert.equal(item(shell.imported[0].clip, '.file'), 'assets/drone-DJI_0001-2.mp4', JSON.stringify(shell));
  assert.ok(fs.existsSync(joined), 'the first clip keeps its media');
  assert.equal(item(shell.imported[0].clip, '.anchor.outputMs'), '5000');
  assert.equal(item(placed.clip, '.file'), placedMedia, 'the first clip stays on the timeline');
  // What the split recording's project knows, asked of the project itself; the clip
  // in the example project slowed to the drone's clean slow motion and given a dip
  // on its reveal, each a change of edit.json.
  const facts = answer(await call('drone_info', { project: split, analyse: false }));
  assert.equal(facts.clip, 'DJI_0001');
  assert.equal(facts.parts, 2);
  // The clip it names is the project's own, by that name.
  const named = answer(await call('drone_info', { project: split, clip: facts.clip, analyse: false }));
  assert.equal(named.clip, 'DJI_0001');
  assert.equal(named.parts, 2);
  assert.deepEqual(facts.recognised_by, ['srt', 'lrf', 'name']);
  assert.equal(facts.conversion, 'LUT assets/luts/any-drone.cube');
  assert.equal(typeof facts.flight, 'object', JSON.stringify(facts));
  assert.ok(facts.track.length > 0 && facts.track.length <= 61);
  assert.ok(!('move' in facts));
  const seen = answer(await call('drone_info', { project, clip: placed.clip }));
  assert.ok(seen.move && seen.move.family, JSON.stringify(seen));
  assert.ok('horizon_tilt_degrees' in seen);
  const removed = answer(await call('apply_drone_look', { project, clip: placed.clip, off: true }));
  assert.equal(removed.applied[0].conversion, 'drone look removed', JSON.stringify(removed));
  assert.equal(item(placed.clip, '.grade.inputLUT'), 'null');
  const looked = answer(await call('apply_drone_look', { project, clip: placed.clip, match_to: 'none', look: 'warm' }));
  assert.equal(looked.applied[0].conversion, 'DJI LUT assets/luts/any-drone.cube', 'the same table is used again');
  assert.equal(item(placed.clip, '.grade.inputLUT'), 'assets/luts/any-drone.cube');
  assert.equal(item(placed.clip, '.grade.look'), 'warm');
  assert.equal(refusal(await call('set_clip_speed', { project, clip: placed.clip, speed: 5 })), '`speed` is 0.25 to 4.');
  const twice = answer(await call('set_clip_speed', { project, clip: placed.clip, speed: 2 }));
  assert.equal(twice.speed, 2);
  assert.equal(item(placed.clip, '.speed'), '2');
  const reveal = answer(await call('set_clip_speed', { project, clip: placed.clip, ramp: 'reveal' }));
  assert.equal(reveal.ramp.hold_ms, 700, JSON.stringify(reveal));
  assert.equal(item(placed.clip, '.ramp.holdMs'), '700');
  assert.equal(item(placed.clip, '.speed'), 'null', 'plays at 1x outside the dip');
  console.log('drone-tools-check: a card imported as three projects, the split recording joined by stream copy; '
    + 'clips added to a project full frame one after another');
} finally {
  await client?.close();
  await server?.stop();
  remove();
}
