// The timeline reading and editing tools as an outside agent calls them with the
// official MCP client, against `brevanto serve` on a copy of the example project:
// timeline_get's ids drive reorder_segments, add_marker and move_item, the saved
// edit is read back with jq and `brevanto timeline`, and undo refuses where no
// editor has the project open.
//
//   node timeline-tools-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { answer, connect, homeWithExample, refusal, serve, text } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node timeline-tools-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}
const agentName = 'brevanto-timeline-tools-check';

const jq = (filter, file) => execFileSync('jq', ['-c', filter, file], { encoding: 'utf8' }).trim();

const { home, project, remove } = homeWithExample(sourceDir, buildDir);
const editFile = path.join(project, 'edit.json');
let server;
let client;
try {
  server = await serve(program, home);
  client = await connect(server, agentName);
  const call = (name, args) => client.callTool({ name, arguments: { project, ...args } }, undefined, { timeout: 600000 });

  const { tools } = await client.listTools();
  const names = tools.map((t) => t.name);
  for (const name of ['get_timeline', 'get_clicks', 'history', 'add_media'])
    assert.ok(names.includes(name), `${name} is listed`);

  const before = answer(await call('timeline_get', {}));
  const ids = before.segments.map((s) => s.id);
  assert.equal(ids.length, 3, JSON.stringify(before.segments));
  assert.equal(before.segments[0].outputStartMs, 0);
  assert.equal(before.segments[1].outputStartMs, before.segments[0].outputEndMs);

  const last = ids.at(-1);
  assert.equal(answer(await call('reorder_segments', { segment: last, to_index: 1e300 })).applied, 1);
  assert.equal(answer(await call('reorder_segments', { segment: last, to_index: 0 })).applied, 1);
  const reordered = answer(await call('timeline_get', {}));
  assert.deepEqual(
    reordered.segments.map((s) => s.id),
    [last, ...ids.slice(0, -1)],
  );
  assert.equal(reordered.durationMs, before.durationMs, 'the order changes, not the length');

  const at = reordered.segments[1].outputStartMs + 10;
  assert.equal(answer(await call('add_marker', { output_ms: at, label: 'Second piece' })).applied, 1);
  assert.equal(jq('[.timeline.markers[] | .label]', editFile), '["Second piece"]');
  const marked = answer(await call('timeline_get', {}));
  assert.equal(marked.markers.at(-1).outputMs, at);

  const missing = answer(await call('move_item', { id: 'i999', output_ms: 0 }));
  assert.equal(missing.applied, 0);
  assert.equal(missing.skipped[0].reason, 'no such item');
  assert.equal(refusal(await call('move_item', { id: 'i1', output_ms: '10' })), 'Pass `id` and `output_ms`.');
  assert.equal(refusal(await call('add_media', { file: '/tmp/notes.txt' })), 'Brevanto adds video, image and audio files.');
  assert.ok(Array.isArray(answer(await call('get_clicks', {}))));

  const closed = 'Undo works in an open editor; open the project first (open_project).';
  assert.equal(refusal(await call('undo', {})), closed);
  assert.equal(refusal(await call('history', { action: 'redo' })), closed);

  const timelineFile = path.join(home, 'timeline.json');
  fs.writeFileSync(timelineFile, jq('.timeline', editFile));
  const printed = execFileSync(program, ['timeline', timelineFile], { encoding: 'utf8' });
  assert.ok(printed.includes(last) && printed.indexOf(last) < printed.indexOf(ids[0]), printed);

  console.log(`${ids.length} segments, ${last} moved first, a marker at ${at} ms`);
  console.log('1 passed, 0 failed');
} finally {
  if (client) await client.close().catch(() => {});
  if (server) await server.stop();
  remove();
}
