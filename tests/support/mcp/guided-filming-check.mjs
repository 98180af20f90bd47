// Filming a Director shoot from outside a running window, as an outside agent calls
// the tools with the official MCP client against `brevanto serve` in a home of its
// own: with nothing being filmed, shoot_status reports a shoot's progress only and
// end_shooting says so; next_shot with `shoot` answers the shot to film with its
// slate and steps; shot_done files the example project as a take (once, however
// often it is named), keeps it and skips a shot with a note, read back from the
// shoot's file with jq; shoot_report lists what is recorded and missing; then the
// same from `brevanto tool`.
//
//   node guided-filming-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { answer, connect, homeEnvironment, homeWithExample, refusal, serve, text } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node guided-filming-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}
const jq = (filter, file) => execFileSync('jq', ['-c', filter, file], { encoding: 'utf8' }).trim();

const { home, project, remove } = homeWithExample(sourceDir, buildDir);
const env = homeEnvironment(home);
let server;
let client;
try {
  // A shoot planned without lines from the command line, then given lines for its first shot.
  const tool = (name, args) => execFileSync(program, ['tool', name, JSON.stringify(args)], { env, encoding: 'utf8' });
  JSON.parse(tool('plan_shoot', { format: 'couch-interview', product: 'Acme', write: 'none', shoot: 'couch' }));
  tool('update_shot', { shoot: 'couch', shot: 's01', lines: 'What are you building?' });
  const file = path.join(env.XDG_DATA_HOME, 'Brevanto', 'Shoots', 'couch.json');
  assert.ok(fs.existsSync(file));

  server = await serve(program, home);
  client = await connect(server, 'brevanto-guided-filming-check');
  const director = (action, args = {}) => client.callTool({ name: 'director', arguments: { action, ...args } });
  const shots = (action, args = {}) => client.callTool({ name: 'shots', arguments: { action, ...args } });

  const status = answer(await director('status', { shoot: 'couch' }));
  assert.equal(status.shooting, false);
  assert.equal(status.shoot, 'couch');
  assert.ok(status.to_record > 0);
  assert.ok(!('stage' in status), 'no live keys while nothing is filmed');
  assert.equal(text(await director('end')), 'No shoot is being filmed.');

  const next = answer(await shots('next', { shoot: 'couch', order: 'story' }));
  assert.equal(next.shot.id, 's01');
  assert.equal(next.slate, 's01 \u00B7 take 1');
  assert.equal(next.take, 1);
  assert.equal(next.capture, 'camera');
  assert.match(next.position, /^Shot 1 of \d+$/);
  assert.ok(!('cameras' in next), 'no session stands on the shot here');
  assert.match(next.steps.at(-1), /^shots\(action: done\) with shoot couch and shot s01: /,
    'the tools named as agents see them');
  assert.match(refusal(await shots('next', { shoot: 'couch', shot: 'nope' })), /^No shot nope in this shoot; see /);

  const kept = answer(await shots('done', { shoot: 'couch', shot: 's01', recording: project, good: true }));
  assert.equal(kept.take, 1);
  assert.equal(kept.kept, true);
  const again = answer(await shots('done', { shoot: 'couch', shot: 's01', recording: project }));
  assert.equal(again.take, 1, 'the same recording is the same take');
  assert.equal(jq('[.shots[] | select(.id == "s01") | .status, (.takes | length), .picked, .takes[0].project]', file),
    JSON.stringify(['picked', 1, 0, project]));
  const skipped = answer(await shots('done', { shoot: 'couch', shot: 's02', skip: true, note: 'No time' }));
  assert.equal(skipped.skipped, 's02');
  assert.equal(jq('[.shots[] | select(.id == "s02") | .status, .note]', file), '["skipped","No time"]');

  const report = answer(await director('report', { shoot: 'couch' }));
  assert.ok(report.recorded.includes('s01'));
  assert.ok(report.missing.includes('s02 (skipped)'));
  assert.equal(report.ready, false);
  assert.equal(report.assembled, null);
  assert.equal(report.rows.find((r) => r.shot === 's01').picked, 1);

  // The same from the command line, with no program running: the shoot's file alone.
  const byCommand = JSON.parse(tool('shoot_status', { shoot: 'couch' }));
  assert.equal(byCommand.kept, 1);
  assert.equal(byCommand.skipped, 1);
  assert.deepEqual(JSON.parse(tool('shoot_report', { shoot: 'couch' })).missing, report.missing);
  console.log('guided filming: ok');
} finally {
  await client?.close();
  await server?.stop();
  remove();
}
