// The item, layout, design and version tools as an outside agent calls them with
// the official MCP client, against `brevanto serve` on a copy of the example
// project: a picture added by add_media is moved and resized by the ids
// timeline_get gives, the segments take layouts and a design of the agent's own
// (shown by `brevanto render-frame`), and versions are saved, combined, restored
// and listed, their files read with jq. version_delete waits for the person, whom
// serve cannot ask (the wait is 2 s here), so the version stays until the person
// deletes it with `brevanto tool`.
//
//   node layout-tools-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { answer, connect, homeWithExample, refusal, serve, text } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node layout-tools-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}
const agentName = 'brevanto-layout-tools-check';

const jq = (filter, file) => execFileSync('jq', ['-r', filter, file], { encoding: 'utf8' }).trim();

const { home, project, remove } = homeWithExample(sourceDir, buildDir);
const edit = path.join(project, 'edit.json');
const versionsFolder = path.join(project, 'versions');
let server;
let client;
try {
  server = await serve(program, home);
  client = await connect(server, agentName);
  const call = (name, args) => client.callTool({ name, arguments: { project, ...args } }, undefined, { timeout: 120000 });

  const { tools } = await client.listTools();
  const names = tools.map((t) => t.name);
  const listed = ['get_timeline', 'swap_layout', 'set_layout_split', 'set_audio_lead', 'punch_ins', 'list_layouts',
    'design_layout', 'history', 'add_media', 'versions'];
  assert.deepEqual(names.filter((n) => listed.includes(n)), listed, 'listed in the family order');
  const versions = tools.find((t) => t.name === 'versions');
  assert.deepEqual(versions.inputSchema.properties.action.enum, ['save', 'list', 'restore', 'combine', 'delete']);

  // A picture, then the item tools on the id the timeline gives it.
  const picture = path.join(home, 'card.png');
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'color=c=orange:s=320x180', '-frames:v', '1', picture]);
  const added = text(await call('add_media', { file: picture, output_ms: 1000, placement: 'topRight' }));
  const addedId = /\(id ([^)]+)\)/.exec(added)?.[1];
  assert.ok(addedId, added);
  const items = answer(await call('timeline_get', {})).tracks.flatMap((t) => t.items);
  const item = items.find((i) => i.kind === 'image');
  assert.equal(item.id, addedId);
  assert.equal(answer(await call('move_item', { id: item.id, output_ms: 2500 })).applied, 1);
  assert.equal(answer(await call('set_item', { id: item.id, w: 0.3, opacity: 0.8 })).applied, 1);
  const moved = answer(await call('timeline_get', {})).tracks.flatMap((t) => t.items).find((i) => i.id === item.id);
  assert.equal(moved.outputStartMs, 2500);
  assert.equal(moved.opacity, 0.8);
  assert.equal(moved.box.w, 0.3);

  // Layouts segment by segment.
  assert.equal(answer(await call('set_layout', { segment: 's1', layout: 'split' })).applied, 1);
  assert.equal(jq('.timeline.segments[0].layout', edit), 'split');
  assert.equal(text(await call('swap_layout', { segment: 's1' })), 'Swapped.');
  assert.equal(
    refusal(await call('set_layout_split', { segment: 's2', split: 0.65 })),
    'That layout has no line between two edge-to-edge halves on a tall frame. set_layout stack or design ' +
      'explainer-split first.',
    'the example is wide: no halves to resize',
  );
  // Every cut of the example touches its sped-up middle segment.
  const lead = answer(await call('set_audio_lead', { segment: 's2', lead_ms: 400 }));
  assert.equal(lead.applied, 0);
  assert.equal(lead.skipped[0].reason, 'Both sides of the cut need normal speed, forwards, not frozen.');
  const punches = answer(await call('punch_ins', { per_minute: 4 }));
  assert.ok(punches.added >= 1, JSON.stringify(punches));

  // A design of the agent's own, saved for every project and used at once.
  const layouts = answer(await call('list_layouts', {}));
  assert.deepEqual(layouts.classic.map((l) => l.id), ['pip', 'split', 'camera', 'screen', 'stack', 'facecam']);
  assert.ok(layouts.designs.some((d) => d.id === 'explainer-split' && d.builtIn));
  assert.match(refusal(await call('design_layout', { name: '?!', tall: { camera: { x: 0, y: 0, w: 1, h: 1 } } })), /^Give it a name\./);
  const slots = {
    screen: { x: 0.03, y: 0.05, w: 0.62, h: 0.9, radius: 0.04 },
    camera: { x: 0.68, y: 0.3, w: 0.29, h: 0.4, radius: 0.5, square: true },
  };
  const designed = answer(await call('design_layout', { name: 'Corner Talk', stage: 'light', tall: slots, wide: slots, apply: 'all' }));
  assert.equal(designed.saved, 'corner-talk');
  assert.ok(designed.applied >= 3, JSON.stringify(designed));
  assert.ok(answer(await call('list_layouts', {})).designs.some((d) => d.id === 'corner-talk' && !d.builtIn));
  assert.equal(jq('[.timeline.segments[].design.id] | unique | join(",")', edit), 'corner-talk');
  const frame = path.join(home, 'corner-talk.png');
  execFileSync(program, ['render-frame', project, '--at', '3000', '--out', frame, '--overwrite']);
  assert.ok(fs.statSync(frame).size > 1000);

  // Versions: saved, combined from stretches, listed newest first, restored.
  const long = answer(await call('versions', { action: 'save', name: 'Long cut' }));
  assert.equal(long.name, 'Long cut');
  assert.equal(jq('.name', path.join(versionsFolder, `${long.id}.json`)), 'Long cut');
  const combined = text(await call('versions', {
    action: 'combine',
    name: 'Teaser',
    parts: [{ version: 'Long cut', from_s: 0, to_s: 3 }, { version: long.id, from_s: 10 }],
  }));
  assert.match(combined, /^Combined Long cut 0–3 s, then Long cut 10–24 s into one edit \(0:17 · .*\), saved as Teaser\. One undo step\.$/);
  const listed2 = answer(await call('versions', { action: 'list' })).versions;
  assert.deepEqual(listed2.map((v) => v.name), ['Teaser', 'Long cut']);
  assert.equal(listed2[0].durationSeconds, 17);
  assert.equal(Number(jq('.timeline.segments | map((.sourceEndMs - .sourceStartMs) / (.speed // 1)) | add | round', edit)), 17000);
  assert.match(text(await call('versions', { action: 'restore', version: 'Long cut' })), /^Restored Long cut \(0:24 · /);
  assert.equal(answer(await call('timeline_get', {})).durationMs, 24000);

  // Deleting waits for the person; serve cannot ask, so nothing goes.
  const teaser = listed2[0].id;
  assert.match(refusal(await call('versions', { action: 'delete', version: 'Teaser' })), /^version_delete needs the person's approval, and brevanto serve has no window to ask in/);
  assert.ok(fs.existsSync(path.join(versionsFolder, `${teaser}.json`)));
  const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, 'config'), XDG_DATA_HOME: path.join(home, 'data') };
  const deleted = execFileSync(program, ['tool', 'version_delete', JSON.stringify({ project, version: 'Teaser' })], { env, encoding: 'utf8' });
  assert.equal(deleted.trim(), 'Deleted Teaser.');
  assert.deepEqual(fs.readdirSync(versionsFolder), [`${long.id}.json`]);

  console.log(`layout-tools-check: item ${item.id} moved, design corner-talk on every segment (${frame}), versions kept`);
  console.log('1 passed, 0 failed');
} finally {
  await client?.close().catch(() => {});
  await server?.stop();
  if (!process.env.BV_KEEP_CHECK) remove();
}
