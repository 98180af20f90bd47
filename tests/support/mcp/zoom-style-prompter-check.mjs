// Zooms, looks and the prompter as an outside agent on this computer calls them with
// the official MCP client, against `brevanto serve` on a copy of the example
// project: auto_zoom writes the zooms of its clicks into edit.json, set_project_style
// answers get_project's look, fit_overlays finds nothing to fit, and the prompter
// tools load a Markdown script (a new file in Scripts), report it and drive it by
// name and through the grouped `prompter`.
//
//   node zoom-style-prompter-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { connect, homeWithExample, refusal, serve, text } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node zoom-style-prompter-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}
const agentName = 'brevanto-zoom-style-prompter-check';

const script = '# Launch\n\n## Hook\n\nWe saved forty hours.\n\n## Demo\n\n- Open the app\n- Click record\n';

const { home, project, remove } = homeWithExample(sourceDir, buildDir);
let server;
let client;
try {
  // Three clicks far apart, in seconds as the recorder writes them.
  const manifest = JSON.parse(fs.readFileSync(path.join(project, 'manifest.json'), 'utf8'));
  const { width, height } = manifest.screenSize;
  const clicks = [
    [0.5, 0.1, 0.1],
    [2.5, 0.9, 0.2],
    [4.5, 0.2, 0.9],
  ];
  const lines = clicks.flatMap(([t, x, y]) => [
    JSON.stringify({ t, kind: 'down', x: x * width, y: y * height, button: 0 }),
    JSON.stringify({ t: t + 0.05, kind: 'up', x: x * width, y: y * height, button: 0 }),
  ]);
  fs.writeFileSync(path.join(project, 'events.jsonl'), lines.join('\n') + '\n');

  server = await serve(program, home);
  client = await connect(server, agentName);
  const call = (name, args) => client.callTool({ name, arguments: args }, undefined, { timeout: 600000 });

  const { tools } = await client.listTools();
  const names = tools.map((t) => t.name);
  for (const name of ['auto_zoom', 'make_space', 'fit_overlays', 'set_project_style', 'prompter'])
    assert.equal(names.filter((n) => n === name).length, 1, `${name} is listed once`);
  for (const name of ['prompter_status', 'list_scripts', 'prompter_load', 'prompter_control'])
    assert.ok(!names.includes(name), `${name} is listed inside prompter`);
  assert.deepEqual(
    tools.find((t) => t.name === 'prompter').inputSchema.properties.action.enum,
    ['status', 'list_scripts', 'load', 'control'],
  );

  // Zooms from the clicks, written into the edit.
  const zoomed = text(await call('auto_zoom', { project, screen_changes: false }));
  const zooms = JSON.parse(fs.readFileSync(path.join(project, 'edit.json'), 'utf8')).timeline.zooms;
  assert.equal(zoomed, `${zooms.length} zooms.`);
  assert.ok(zooms.length >= 1, zoomed);
  assert.deepEqual(
    zooms.map((z) => z.id),
    zooms.map((_, i) => `z${i + 1}`),
  );

  // The new look is what get_project reports.
  const look = JSON.parse(text(await call('set_project_style', { project, canvas: { aspect: 'vertical' }, cursor: { scale: 2 } })));
  const details = JSON.parse(text(await call('get_project', { project })));
  assert.deepEqual(look, details.look);
  assert.equal(look.canvas.aspect, 'vertical');
  assert.match(refusal(await call('set_project_style', { project, canvas: 'square' })), /^`canvas` doesn't fit/);
  assert.equal(text(await call('fit_overlays', { project })), 'Everything already fits.');

  // A Markdown script saved as a new file in Scripts and put on the prompter.
  const loaded = text(await call('prompter', { action: 'load', markdown: script, show: 'none' }));
  const saved = path.join(home, 'Videos', 'Brevanto', 'Scripts', 'Launch.md');
  assert.equal(loaded, `Loaded "Launch" (${saved}): 2 beats, 9 words, about 0:03.`);
  assert.equal(fs.readFileSync(saved, 'utf8'), script);
  const again = text(await call('prompter', { action: 'load', markdown: script, show: 'none' }));
  assert.ok(again.includes('Launch 2.md'), again);

  const status = JSON.parse(text(await call('prompter', { action: 'status' })));
  assert.equal(status.loaded, true);
  assert.equal(status.title, 'Launch');
  assert.deepEqual(
    status.beats.map((b) => b.title),
    ['Hook', 'Demo'],
  );
  const listed = JSON.parse(text(await call('prompter', { action: 'list_scripts' })));
  assert.equal(listed.scripts.length, 2);

  // An edit of the script's file reaches the prompter by itself within a second or so.
  const second = path.join(path.dirname(saved), 'Launch 2.md');
  fs.writeFileSync(second, script.replace('# Launch', '# Launch again'));
  fs.utimesSync(second, new Date(), new Date(Date.now() + 5000));
  const edited = Date.now();
  while (JSON.parse(text(await call('prompter_status', {}))).title !== 'Launch again') {
    assert.ok(Date.now() - edited < 10000, 'the edited script never reloaded');
    await new Promise((resolve) => setTimeout(resolve, 200));
  }

  // By name, the verb as `command` or `action`; through the group as `command`.
  // The first play counts down 3, 2, 1 before it plays, and says so.
  assert.equal(text(await call('prompter_control', { command: 'play' })),
    'OK: play. Beat 1 "Hook", counting down from 3, then playing.');
  const started = Date.now();
  while (!JSON.parse(text(await call('prompter_status', {}))).playing) {
    assert.ok(Date.now() - started < 10000, 'the countdown never ended');
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  assert.ok(Date.now() - started >= 2500, `played after ${Date.now() - started} ms`);
  assert.equal(text(await call('prompter_control', { action: 'next_beat' })), 'OK: next_beat. Beat 2 "Demo", playing.');
  assert.equal(
    text(await call('prompter', { action: 'control', command: 'next_beat' })),
    'OK: next_beat. Beat 2 "Demo", playing.',
  );
  assert.equal(
    text(await call('prompter', { action: 'control', command: 'set_mode', mode: 'auto' })),
    'OK: set_mode. Beat 2 "Demo", playing.',
  );
  assert.equal(
    refusal(await call('prompter', { action: 'control', command: 'set_mode', mode: 'AUTO' })),
    'mode is voice or auto.',
  );
  await call('prompter', { action: 'control', command: 'set_speed', speed: 1000 });
  assert.equal(JSON.parse(text(await call('prompter_status', {}))).speed, 400);
  await call('prompter_control', { command: 'set_speed', speed: 5 });
  const after = JSON.parse(text(await call('prompter_status', {})));
  assert.equal(after.speed, 10);
  assert.equal(after.mode, 'auto');
  assert.equal(text(await call('prompter_control', { command: 'pause' })), 'OK: pause. Beat 2 "Demo", paused.');

  console.log(`${zooms.length} zooms, look ${look.canvas.aspect}, ${status.beats.length} beats`);
  console.log('1 passed, 0 failed');
} finally {
  if (client) await client.close().catch(() => {});
  if (server) await server.stop();
  remove();
}
