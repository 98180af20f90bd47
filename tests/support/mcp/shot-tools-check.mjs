// The walkthrough shot tools and sync_clicks as an outside agent calls them with the
// official MCP client, against `brevanto serve` on copies of the example project: a
// film's shot list planned through the grouped `shots`, each shot offered and
// reported (two recorded with takes of the library, one skipped), the list read
// back with jq as a person's script would, and a take placed in the film with
// add_recording whose clicks are then landed on the words that describe them.
//
//   node shot-tools-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { answer, connect, homeWithExample, refusal, serve, text } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node shot-tools-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}
const agentName = 'brevanto-shot-tools-check';

const jq = (filter, file) => execFileSync('jq', ['-c', filter, file], { encoding: 'utf8' }).trim();

const { home, project, remove } = homeWithExample(sourceDir, buildDir);
const library = path.dirname(project);
const film = path.join(library, 'Film.brevn');
const takes = [path.join(library, 'Take 1.brevn'), path.join(library, 'Take 2.brevn')];
let server;
let client;
try {
  for (const folder of [film, ...takes]) fs.cpSync(project, folder, { recursive: true });
  server = await serve(program, home);
  client = await connect(server, agentName);
  const call = (name, args) => client.callTool({ name, arguments: args }, undefined, { timeout: 600000 });
  const shots = (action, args = {}) => call('shots', { action, project: film, ...args });

  const { tools } = await client.listTools();
  const names = tools.map((t) => t.name);
  assert.deepEqual(tools.find((t) => t.name === 'shots').inputSchema.properties.action.enum, [
    'plan',
    'next',
    'done',
    'list',
  ]);
  for (const name of ['plan_shots', 'next_shot', 'shot_done', 'list_shots'])
    assert.ok(!names.includes(name), `${name} is listed inside shots`);
  assert.equal(names.filter((n) => n === 'sync_clicks').length, 1, 'sync_clicks is listed once');

  assert.match(refusal(await shots('next')), /^No shot list yet; make one with /);
  assert.equal(
    text(
      await shots('plan', {
        shots: [
          { id: 'settings', title: 'Open the settings', app: 'Brevanto', actions: ['Open Settings', 'Pick a backdrop'] },
          { id: 'zoom', title: 'Place a zoom', seconds: 6 },
          { title: 'Share it' },
        ],
      }),
    ),
    'Saved 3 shots. Call shots(action: next) to record the first.',
  );

  // Each shot in turn: the first two recorded, the last skipped.
  const reports = [{ recording: takes[0] }, { recording: takes[1], note: 'second try' }, { skip: true, note: 'later' }];
  const offered = [];
  for (const report of reports) {
    const next = answer(await shots('next'));
    assert.equal(next.instructions.length, 6);
    assert.equal(next.remaining, reports.length - offered.length);
    assert.deepEqual(answer(await shots('next')), next, 'next changes nothing');
    offered.push(next.shot.id);
    const done = answer(await shots('done', { shot: ` ${next.shot.id} `, ...report }));
    assert.equal(done.saved, next.shot.id);
    assert.equal(done.remaining, reports.length - offered.length);
  }
  assert.deepEqual(offered, ['settings', 'zoom', 'shot-3']);
  const finished = answer(await shots('next'));
  assert.equal(finished.done, true);
  assert.deepEqual(finished.shots, [
    { id: 'settings', recording: takes[0] },
    { id: 'zoom', recording: takes[1] },
    { id: 'shot-3', recording: null },
  ]);
  assert.deepEqual(
    answer(await shots('list')).map((row) => [row.id, row.status, row.note]),
    [
      ['settings', 'recorded', null],
      ['zoom', 'recorded', 'second try'],
      ['shot-3', 'skipped', 'later'],
    ],
  );
  const list = path.join(film, 'shots.json');
  assert.equal(jq('[.[] | .status]', list), '["recorded","recorded","skipped"]');
  assert.equal(jq('.[0].recording', list), JSON.stringify(takes[0]));
  assert.equal(jq('.[2] | has("recording")', list), 'false');
  assert.match(fs.readFileSync(list, 'utf8'), /"recording": "\\\/.*Take 1\.brevn"/, 'slashes written escaped');
  assert.equal(refusal(await shots('next', { shoot: 'launch' })), 'No shoot launch; see director(action: list).');

  // The first take's first 6 s in the film from its first second; its clicks at 2 s
  // and 4 s belong to "open" (5.6 s into the film) and "settings" (6.7 s).
  text(await call('add_recording', { project: film, recording: takes[0], from_s: 0, to_s: 6, output_ms: 1000 }));
  const edit = () => JSON.parse(fs.readFileSync(path.join(film, 'edit.json'), 'utf8'));
  const clip = edit()
    .timeline.tracks.flatMap((t) => t.items)
    .find((item) => item.kind === 'video');
  assert.ok(clip, JSON.stringify(edit().timeline.tracks));
  assert.match(
    refusal(await call('sync_clicks', { project: film, item: clip.id, clicks_s: [2, 4], words: ['open'] })),
    /one word per click/,
  );
  const synced = answer(
    await call('sync_clicks', { project: film, item: clip.id, clicks_s: [2, 4], words: ['open', 'Settings'] }),
  );
  assert.equal(synced.misses_ms.length, 2);
  assert.equal(synced.misses_ms[1], 0, 'the second click lands on its word');
  const warped = edit()
    .timeline.tracks.flatMap((t) => t.items)
    .find((item) => item.id === clip.id);
  assert.ok(warped.warp, JSON.stringify(warped));
  const points = warped.warp.points ?? warped.warp;
  assert.equal(Math.trunc(points.at(-1).from), synced.durationMs);
  assert.equal(Math.round(points[2].from), 5710, 'the second click plays when "settings" is said');
  const cleared = answer(await call('sync_clicks', { project: film, item: clip.id, clear: true }));
  assert.equal(cleared.durationMs, Math.trunc(points.at(-1).to));

  console.log(`${offered.length} shots, clicks missed by ${synced.misses_ms.join(', ')} ms`);
  console.log('1 passed, 0 failed');
} finally {
  if (client) await client.close().catch(() => {});
  if (server) await server.stop();
  remove();
}
