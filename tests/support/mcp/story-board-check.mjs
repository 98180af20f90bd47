// The story board tools as an outside agent calls them with the official MCP
// client, against `brevanto serve` on a copy of the example project and a second
// recording beside it in the library: story_board gives the take's contact sheet
// (its footage index built on first use) and, with the library, scenes of both; then
// story_assemble cuts the take to two of its scenes in story order with a scene of
// the second recording between them, which `brevanto timeline` shows as the cut and
// a clip over it. Picks of nothing but the other recording change nothing.
//
//   node story-board-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { answer, connect, homeWithExample, refusal, serve, text } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node story-board-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}
const agentName = 'brevanto-story-board-check';

const jq = (filter, file) => execFileSync('jq', ['-r', filter, file], { encoding: 'utf8' }).trim();

const { home, project, remove } = homeWithExample(sourceDir, buildDir);
const second = path.join(path.dirname(project), 'second take.brevn');
fs.cpSync(project, second, { recursive: true });
const edit = path.join(project, 'edit.json');
let server;
let client;
try {
  server = await serve(program, home);
  client = await connect(server, agentName);
  const call = (name, args) => client.callTool({ name, arguments: { project, ...args } }, undefined, { timeout: 300000 });

  const { tools } = await client.listTools();
  const board = tools.find((t) => t.name === 'story_board');
  const assemble = tools.find((t) => t.name === 'story_assemble');
  assert.ok(board && assemble, 'both listed');
  assert.equal(board.annotations?.readOnlyHint, true);
  assert.deepEqual(assemble.inputSchema.required, ['picks']);
  assert.equal(board.inputSchema.properties.beats.type, 'array');

  // The contact sheet: the take's scenes, its index built and kept in the project.
  const sheet = answer(await call('story_board', {})).scenes;
  assert.ok(sheet.length >= 2, JSON.stringify(sheet));
  assert.ok(fs.existsSync(path.join(project, 'footage-index.json')));
  for (const scene of sheet) {
    assert.equal(scene.project, project);
    assert.ok(['screen', 'camera'].includes(scene.track));
    assert.ok(scene.from_s < scene.to_s);
  }

  // With the library, the second recording's scenes come too; a beat gets candidates.
  const both = answer(await call('story_board', { library: true })).scenes;
  assert.ok(both.some((s) => s.project === second), 'the second recording is searched');
  assert.deepEqual([...new Set(both.map((s) => s.project))], [project, second], 'this take first');
  const beats = answer(await call('story_board', { beats: ['Open the dashboard', '   ', 'Wrap up'], per_beat: 50 }));
  assert.equal(beats.beats.length, 2);
  for (const b of beats.beats) assert.ok(b.candidates.length <= 12);

  // The cut: two of the take's stretches in story order, the other take's between.
  const picks = [
    { project, from_s: 20, to_s: 24, track: 'screen' },
    { project: second, from_s: 2, to_s: 4, track: 'screen' },
    { project, from_s: 1, to_s: 3, track: 'screen' },
  ];
  const cut = answer(await call('story_assemble', { picks }));
  assert.deepEqual(cut, { pieces: 2, clipsFromOtherRecordings: 1, seconds: 6 });
  assert.equal(jq('[.timeline.segments[] | "\\(.id):\\(.sourceStartMs)-\\(.sourceEndMs)"] | join(",")', edit),
    's4:20000-24000,s5:1000-3000', 'ids after the highest, in story order');
  assert.equal(jq('[.timeline.tracks[].items[] | select(.kind == "video")] | length', edit), '1');
  const timelineFile = path.join(home, 'timeline.json');
  fs.writeFileSync(timelineFile, jq('.timeline', edit));
  const printed = execFileSync(program, ['timeline', timelineFile], { encoding: 'utf8' });
  assert.match(printed, /^Edit duration: 6000 ms of 30000 ms recorded$/m, printed);
  assert.match(printed, /s4 +starts at 0 ms +\(source 20000 to 24000 ms\)/, printed);
  assert.match(printed, /s5 +starts at 4000 ms +\(source 1000 to 3000 ms\)/, printed);
  assert.match(printed, /: 1 item\(s\)/, printed);
  // The clip stands one millisecond before the end of the piece before it, full frame.
  assert.equal(jq('[.timeline.tracks[].items[] | select(.kind == "video")][0].anchor.outputMs', edit), '3999');
  assert.equal(jq('[.timeline.tracks[].items[] | select(.kind == "video")][0].file', edit),
    'assets/second-take-screen-20-40.mov');

  // Refusals change nothing.
  const before = fs.readFileSync(edit, 'utf8');
  assert.equal(refusal(await call('story_assemble', { picks: [{ project: second, from_s: 0, to_s: 2 }] })),
    'Pick at least one scene from this recording; the others come in as clips over it.');
  assert.equal(refusal(await call('story_assemble', { picks: { project, from_s: 0, to_s: 2 } })),
    'Pass `picks` from story_board, in story order.');
  assert.equal(fs.readFileSync(edit, 'utf8'), before);

  console.log(`${sheet.length} scenes, a cut of 2 pieces with 1 clip from the second take`);
  console.log('1 passed, 0 failed');
} finally {
  if (client) await client.close().catch(() => {});
  if (server) await server.stop();
  remove();
}
