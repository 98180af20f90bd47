// The look tools as an outside agent on this computer calls them with the official
// MCP client, against `brevanto serve` on a copy of the example project: a dissolve
// on every cut, an eased speed ramp, a picture added and keyframed, a stylised look
// and a grade from a .cube file; edit.json is read with jq after each, and
// `brevanto render-frame` draws the first cut half-way through its dissolve.
//
//   node motion-tools-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { connect, homeWithExample, serve, text } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node motion-tools-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}
const agentName = 'brevanto-motion-tools-check';

const jq = (filter, file) => execFileSync('jq', ['-r', filter, file], { encoding: 'utf8' }).trim();

const { home, project, remove } = homeWithExample(sourceDir, buildDir);
let server;
let client;
try {
  server = await serve(program, home);
  client = await connect(server, agentName);
  const call = (name, args) => client.callTool({ name, arguments: { project, ...args } });
  const edit = path.join(project, 'edit.json');

  const { tools } = await client.listTools();
  const names = tools.map((t) => t.name);
  const family = ['set_transition', 'speed_ramp', 'set_keyframes', 'set_effect', 'set_grade'];
  assert.deepEqual(
    names.filter((n) => family.includes(n)),
    family,
    'the look tools are listed once each, in their order',
  );

  const dissolves = JSON.parse(text(await call('set_transition', { all: true, kind: 'dissolve', duration_ms: 1000 })));
  assert.equal(dissolves.applied, 2, JSON.stringify(dissolves));
  assert.equal(jq('[.timeline.segments[] | .transitionIn.kind // "-"] | join(",")', edit), '-,dissolve,dissolve');
  const refused = await call('set_transition', { segment: 's2', kind: 'Dissolve' });
  assert.equal(refused.isError, true);
  assert.match(refused.content[0].text, /^Unknown kind\. Use one of: dissolve, dip-black, .*, ink\.$/);

  const ramp = JSON.parse(text(await call('speed_ramp', { segment: 's3', speed: 3 })));
  assert.equal(ramp.applied, 1, JSON.stringify(ramp));
  assert.ok(ramp.secondsAfter < ramp.secondsBefore, JSON.stringify(ramp));
  assert.equal(jq('[.timeline.segments[] | select(.speed == 3)] | length', edit), '1');

  const picture = path.join(home, 'card.png');
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'color=c=orange:s=320x180', '-frames:v', '1', picture]);
  text(await call('add_image', { file: picture, output_ms: 1000, placement: 'topRight' }));
  const item = jq('[.timeline.tracks[].items[] | select(.kind == "image")][0].id', edit);
  assert.notEqual(item, 'null');
  const keys = [
    { t: 600, v: 1.4, ease: 'overshoot' },
    { t: 0, v: 0.5, ease: 'smooth' },
    { t: 600, v: 1.2 },
  ];
  const animated = JSON.parse(text(await call('set_keyframes', { id: item, property: 'scale', keys })));
  assert.equal(animated.applied, 1, JSON.stringify(animated));
  assert.equal(
    jq(`.timeline.tracks[].items[] | select(.id == "${item}") | .keyframes.scale | map("\\(.t):\\(.v)") | join(",")`, edit),
    '0:0.5,600:1.2',
  );

  assert.equal(text(await call('set_effect', { kind: 'halftone', amount: 0.5 })), 'Effect: Halftone.');
  assert.equal(jq('.effect.kind', edit), 'halftone');
  assert.equal(text(await call('set_effect', { kind: 'none' })), 'No effect.');

  const cube = path.join(home, 'warm.cube');
  const rows = [];
  for (let b = 0; b < 2; b++)
    for (let g = 0; g < 2; g++) for (let r = 0; r < 2; r++) rows.push(`${Math.min(1, r + 0.1)} ${g} ${b * 0.9}`);
  fs.writeFileSync(cube, `LUT_3D_SIZE 2\n${rows.join('\n')}\n`);
  assert.equal(text(await call('set_grade', { lut: cube, look: 'film' })), 'Graded the camera: Film.');
  assert.equal(jq('.grade.lut', edit), 'assets/luts/warm.cube');
  assert.equal(fs.readFileSync(path.join(project, 'assets', 'luts', 'warm.cube'), 'utf8'), fs.readFileSync(cube, 'utf8'));
  const pipe = path.join(home, 'pipe.cube');
  execFileSync('mkfifo', [pipe]);
  const fifo = await call('set_grade', { lut: pipe, exposure: 1 });
  assert.equal(fifo.isError, true);
  assert.match(fifo.content[0].text, /not a regular file/);
  assert.equal(jq('.grade.exposure', edit), '0', 'a table that does not read stores nothing of the call');

  // The first cut is at 8 s of the edit: half-way through its dissolve there.
  const frame = path.join(home, 'dissolve.png');
  execFileSync(program, ['render-frame', project, '--at', '8000', '--out', frame, '--overwrite']);
  assert.ok(fs.statSync(frame).size > 1000);
  // The keyframed picture grows from half its size to 1.2 times in its first 600 ms.
  const orange = (at) => {
    const shot = path.join(home, `card-${at}.png`);
    execFileSync(program, ['render-frame', project, '--at', String(at), '--out', shot, '--overwrite']);
    const rgb = execFileSync('ffmpeg', ['-v', 'error', '-i', shot, '-vf', 'scale=192:108', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-']);
    let count = 0;
    for (let i = 0; i < rgb.length; i += 3) if (rgb[i] > 200 && rgb[i + 1] > 100 && rgb[i + 1] < 190 && rgb[i + 2] < 80) count++;
    return count;
  };
  const small = orange(1000);
  const large = orange(1700);
  assert.ok(small > 0 && large > small * 4, `the picture grows: ${small} then ${large} orange pixels`);
  console.log(`motion-tools-check: transitions, ramp, keyframes, look and grade; mid-dissolve frame at ${frame}`);
} finally {
  await client?.close();
  await server?.stop();
  if (!process.env.BV_KEEP_CHECK) remove();
}
