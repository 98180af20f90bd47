// The script-made drone card (tests/fixtures/drone/make.sh) imported by an outside
// agent with the official MCP client against `brevanto serve` as drone projects of
// the library. place: its best reveal put into the example project with
// add_drone_clip (its item read with jq: speed, in point, ramp, colour match,
// reframe; its asset read with ffprobe against the drone project's picture), its
// flight log drawn over it with drone_overlay and the clip reframed on a subject with
// reframe_aerial; the same placement from the shell with `brevanto tool`, which
// reuses the asset. assemble: a shoot with drone slots assembled, its slots filled
// from the library and an air bed laid under them (air.caf read with ffprobe).
//
//   node aerial-tools-check.mjs PROGRAM SOURCE_DIR BUILD_DIR [place|assemble]
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { answer, checkArguments, connect, homeEnvironment, homeWithExample, refusal, runCases, serve } from './serve.mjs';

const { program, sourceDir, buildDir, only } = checkArguments('aerial-tools-check', ['place', 'assemble']);

function ffprobe(file) {
  const shown = execFileSync('ffprobe', ['-v', 'error', '-of', 'json', '-show_format', '-show_streams', file],
    { encoding: 'utf8' });
  const probe = JSON.parse(shown);
  const video = probe.streams.find((s) => s.codec_type === 'video');
  return { duration: probe.format.duration, size: probe.format.size, width: video.width, height: video.height,
    rate: video.r_frame_rate };
}

function jq(filter, file) {
  return execFileSync('jq', ['-r', filter, file], { encoding: 'utf8' }).trim();
}

// The example project in a home of its own with the card made, the server started
// on it, and the card imported into the library; `run` gets them.
async function withLibrary(run) {
  const { home, project, remove } = homeWithExample(sourceDir, buildDir);
  let server;
  let client;
  try {
    execFileSync('sh', [path.join(sourceDir, 'tests', 'fixtures', 'drone', 'make.sh'), path.join(home, 'fixtures')]);
    server = await serve(program, home);
    client = await connect(server, 'brevanto-aerial-tools-check');
    const call = (name, args) => client.callTool({ name, arguments: args }, undefined, { timeout: 600000 });
    const { tools } = await client.listTools();
    for (const name of ['reframe_aerial', 'add_drone_clip', 'drone_overlay'])
      assert.equal(tools.filter((t) => t.name === name).length, 1, `${name} is listed once`);

    assert.equal(refusal(await call('add_drone_clip', { project })),
      'No drone clips in the library yet. Bring them in with import_drone_clips (without `project`).');
    const imported = answer(await call('import_drone_clips', { files: [path.join(home, 'fixtures', 'Card')] }));
    assert.equal(imported.imported.length, 2, JSON.stringify(imported));
    const reveal = imported.imported.find((i) => i.file === 'DJI_0002.MP4').project;
    await run({ home, project, client, call, reveal });
  } finally {
    await client?.close();
    await server?.stop();
    remove();
  }
}

await runCases({
  place: () => withLibrary(async ({ home, project, call, reveal }) => {
    // The best reveal of the library, into the example project from 1 s for 3 s.
    const placed = answer(await call('add_drone_clip', { project, move: 'rise-reveal', output_ms: 1000, duration_ms: 3000 }));
    assert.equal(placed.from, 'DJI_0002.MP4', JSON.stringify(placed));
    assert.match(placed.steps[0], /^move /);
    assert.ok(placed.steps.some((s) => /^ramp to 0\.5× on the reveal at \d+\.\d s$/.test(s)), JSON.stringify(placed));
    const edit = path.join(project, 'edit.json');
    const item = (id, field) => jq(`[.timeline.tracks[].items[] | select(.id == "${id}")][0]${field}`, edit);
    assert.equal(item(placed.clip, '.file'), 'assets/drone-DJI_0002.mov');
    assert.equal(item(placed.clip, '.anchor.outputMs'), '1000');
    assert.equal(item(placed.clip, '.volume'), '0');
    assert.equal(item(placed.clip, '.speed'), 'null', 'a ramped reveal plays at 1x around its dip');
    assert.equal(item(placed.clip, '.ramp.speed'), '0.5');
    assert.equal(item(placed.clip, '.ramp.holdMs'), '700');
    assert.ok(Number(item(placed.clip, '.inMs')) > 0, 'the part that fits');
    assert.equal(item(placed.clip, '.aerial.follow'), 'scene');
    assert.equal(item(placed.clip, '.aerial.level'), 'true');
    const matched = placed.steps.some((s) => s.startsWith('matched to the A-camera: '));
    assert.equal(item(placed.clip, '.grade.match | type'), matched ? 'object' : 'null');
    assert.deepEqual(ffprobe(path.join(project, 'assets', 'drone-DJI_0002.mov')),
      ffprobe(path.join(reveal, 'camera.mov')), 'the asset is the drone project\'s picture');

    // Its flight log over it: the lower third and the corner map.
    const overlay = answer(await call('drone_overlay', { project, clip: placed.clip, show: ['place', 'altitude', 'map'] }));
    assert.deepEqual(overlay.added.map((a) => a.kind), ['telemetry', 'map'], JSON.stringify(overlay));
    assert.equal(item(overlay.added[0].id, '.durationMs'), item(placed.clip, '.durationMs'));
    assert.equal(item(overlay.added[1].id, '.anchor.outputMs'), '1000');

    // Reframed on a subject for the tall versions.
    const framed = answer(await call('reframe_aerial', {
      project, clip: placed.clip, follow: 'subject', subject_box: [0.6, 0.3, 0.2, 0.3],
    }));
    assert.equal(framed.reframed[0].follow, 'subject', JSON.stringify(framed));
    assert.ok(Number(item(placed.clip, '.aerial.points[0].x')) > 0.6, 'the crop sits on the subject');
    assert.equal(refusal(await call('reframe_aerial', { project, clip: placed.clip, follow: 'Subject' })),
      '`follow` is subject, scene or center.');

    // The same clip from the shell: the asset is shared, a new item placed.
    const shell = JSON.parse(execFileSync(program, ['tool', 'add_drone_clip',
      JSON.stringify({ project, drone: reveal, output_ms: 6000 })], { env: homeEnvironment(home), encoding: 'utf8' }));
    assert.notEqual(shell.clip, placed.clip);
    assert.equal(item(shell.clip, '.file'), 'assets/drone-DJI_0002.mov');
    assert.ok(!fs.existsSync(path.join(project, 'assets', 'drone-DJI_0002-2.mov')));
    console.log('aerial-tools-check place: the library\'s reveal placed with its ramp, match and reframe; the flight '
      + 'log drawn over it; the asset shared with a second placement from the shell');
  }),

  // A shoot with drone slots, its first shot filmed, assembled: the slots take the
  // library's clips and the aerials get their air bed on a Sounds track.
  assemble: () => withLibrary(async ({ home, project, client }) => {
    const tool = (name, args) => JSON.parse(execFileSync(program, ['tool', name, JSON.stringify(args)],
      { env: homeEnvironment(home), encoding: 'utf8' }));
    // The shortest plan, 15 s: the join encodes every second of the cut, the missing shots' stage too.
    tool('plan_shoot', { format: 'couch-interview', product: 'Acme', write: 'none', shoot: 'couch', drone: 'own', seconds: 15 });
    const plan = path.join(home, 'data', 'Brevanto', 'Shoots', 'couch.json');
    const filmed = jq('[.shots[] | select(.spec.support != "drone")][0].id', plan);
    // Its lines the take's first sentence, so that the cut holds those words of the take and not all 30 s.
    tool('update_shot', { shoot: 'couch', shot: filmed, lines: 'Welcome to this short tour of the editor.' });
    const shots = (action, args = {}) => client.callTool({ name: 'shots', arguments: { action, ...args } });
    const director = (action, args = {}) =>
      client.callTool({ name: 'director', arguments: { action, ...args } }, undefined, { timeout: 600000 });
    assert.equal(answer(await shots('done', { shoot: 'couch', shot: filmed, recording: project, good: true })).kept, true);
    const assembled = answer(await director('assemble', { shoot: 'couch', music: false }));
    const filled = assembled.aerials.filter((a) => a.clip);
    assert.ok(filled.length >= 1, JSON.stringify(assembled.aerials));
    for (const a of filled) assert.match(a.from, /^your drone clip DJI_000[12]\.MP4 \(/);
    assert.ok(assembled.aerial_sound.some((l) => /^Air \(aerial\) at \d+\.\d s$/.test(l)), JSON.stringify(assembled));
    const air = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-of', 'json', '-show_streams', '-show_format',
      path.join(assembled.project, 'assets', 'sfx', 'air.caf')], { encoding: 'utf8' }));
    assert.equal(air.streams[0].codec_name, 'pcm_f32le');
    assert.equal(air.streams[0].sample_rate, '48000');
    assert.equal(air.streams[0].channels, 2);
    assert.ok(Math.abs(Number(air.format.duration) - 6) < 0.01, air.format.duration);
    console.log('aerial-tools-check assemble: the drone slots filled from the library, an air bed under them');
  }),
}, only);
