// The tools an agent runs around a take, as an outside agent calls them with the
// official MCP client against `brevanto serve` on a copy of the example project:
// memory (grouped as `memory`): an agent's remember waits for the person and,
// refused, keeps nothing; the person's remember from a terminal is found by
// memory_get and in memory.json (jq), and forgotten again; delivery_report and
// save_take_review on the take, with review.json read with jq; the creator brain:
// index_library indexes the take, an agent's save_insights and run_brain wait for the
// person and the person's fill brain.json (jq); decision_model is
// refused to a remote caller but reports here; companion_status answers with the
// link off; look (grouped) gets the default look, and an agent's change of it waits
// for the person while the person's from a terminal is kept. Each is also called once
// through `brevanto tool`.
//
//   node agent-take-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { connect, homeWithExample, refusal, serve } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node agent-take-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}

function text(result) {
  assert.equal(result.isError ?? false, false, JSON.stringify(result.content));
  return result.content[0].text;
}
const answer = (result) => JSON.parse(text(result));
const jq = (filter, file) => execFileSync('jq', ['-r', filter, file], { encoding: 'utf8' }).trim();

const { home, project, remove } = homeWithExample(sourceDir, buildDir);
const environment = {
  ...process.env,
  HOME: home,
  XDG_CONFIG_HOME: path.join(home, 'config'),
  XDG_DATA_HOME: path.join(home, 'data'),
  XDG_CACHE_HOME: path.join(home, 'cache'),
  QT_QPA_PLATFORM: 'offscreen',
};
const support = path.join(home, 'data', 'Brevanto');
// One call as the person from a terminal: its answer, or its refusal with ok false.
function tool(name, args) {
  const run = spawnSync(program, ['tool', name, JSON.stringify(args)], { encoding: 'utf8', env: environment });
  return { ok: run.status === 0, out: run.stdout.trim(), err: run.stderr.trim() };
}

let server;
let client;
try {
  // What needs the person's yes is refused after a second: no one answers here.
  server = await serve(program, home, { BREVANTO_APPROVAL_WAIT_SECONDS: '1' });
  client = await connect(server, 'brevanto-agent-take-check');
  const call = (name, args) => client.callTool({ name, arguments: args }, undefined, { timeout: 600000 });

  const { tools } = await client.listTools();
  const names = tools.map((t) => t.name);
  for (const grouped of ['memory', 'look', 'brain'])
    assert.ok(names.includes(grouped), `${grouped} is listed`);
  // The listing says that the memory's changes need the person's yes.
  const memoryAttributes = tools.find((t) => t.name === 'memory')._meta['brevanto/attributes'];
  assert.equal(memoryAttributes.needsConsent, true, JSON.stringify(memoryAttributes));
  assert.deepEqual(memoryAttributes.consentFor, ['memory', 'settings'], JSON.stringify(memoryAttributes));
  assert.deepEqual(tools.find((t) => t.name === 'memory').inputSchema.properties.action.enum, [
    'get', 'remember', 'set_profile', 'forget',
  ]);

  // What the assistant is told of the person is theirs: an agent's note waits for them.
  const held = refusal(await call('memory', { action: 'remember', note: 'Intro always says hi', source: 'check' }));
  assert.ok(held.includes('remember') && held.includes('person'), held);
  assert.deepEqual(answer(await call('memory', { action: 'get' })).notes ?? [], [], 'nothing was kept');
  const remembered = tool('remember', { note: 'Intro always says hi', source: 'check' });
  assert.ok(remembered.ok, remembered.err);
  assert.equal(remembered.out, 'Remembered the note.');
  const read = tool('memory_get', {});
  assert.ok(read.ok, read.err);
  const memory = JSON.parse(read.out);
  assert.equal(memory.notes.at(-1).text, 'Intro always says hi');
  assert.equal(memory.notes.at(-1).source, 'check');
  assert.equal(jq('.notes[-1].text', path.join(support, 'memory.json')), 'Intro always says hi');
  const forgotten = tool('forget', { note_id: memory.notes.at(-1).id });
  assert.ok(forgotten.ok, forgotten.err);
  assert.equal(jq('.notes | length', path.join(support, 'memory.json')), '0');

  // How the take went, and the person's review of it.
  const report = answer(await call('delivery_report', { project }));
  assert.ok(report.wordsPerMinute > 0, JSON.stringify(report));
  assert.equal(text(await call('take_review', {
    action: 'save', project, text: 'Felt good.', confidence: 4, takeTwo: 'no', feelings: ['Confident'],
  })), 'Saved the review for example.');
  const review = path.join(project, 'review.json');
  assert.equal(jq('.confidence', review), '4');
  assert.equal(jq('.takeTwo', review), 'no');
  assert.ok(Number(jq('.delivery.wordsPerMinute', review)) > 0);

  // The creator brain, which every assistant reads: the agent has the take indexed;
  // insights and a pass it would have wait for the person, whose own from a terminal
  // are saved and logged.
  const brainFile = path.join(support, 'brain.json');
  const indexed = answer(await call('brain', { action: 'index' }));
  assert.equal(indexed.added.length, 1, JSON.stringify(indexed));
  assert.equal(jq('.takes[0].id', brainFile), project);
  const indexedBrain = fs.readFileSync(brainFile, 'utf8');
  for (const [action, args] of [['save_insights', { insights: ['Short takes.'] }], ['run', { runtime: 'builtin' }]]) {
    const asked = refusal(await call('brain', { action, ...args }));
    assert.ok(asked.includes('person'), `${action}: ${asked}`);
  }
  assert.equal(fs.readFileSync(brainFile, 'utf8'), indexedBrain, 'the brain is as it was');
  const saving = tool('save_insights', { insights: ['Short takes.', ' '] });
  assert.equal(saving.out, 'Saved 1 insight.', saving.err);
  assert.equal(jq('.insights[0]', brainFile), 'Short takes.');
  const running = tool('run_brain', { runtime: 'builtin' });
  assert.ok(running.ok, running.err);
  assert.ok(running.out.startsWith('Indexed 0 new takes. '), running.out);
  assert.match(jq('.runLog[-1]', brainFile), / builtin: indexed 0; /);
  const reading = tool('creator_context', {});
  assert.ok(reading.ok, reading.err);
  const context = JSON.parse(reading.out);
  assert.equal(context.takesIndexed, 1);
  assert.notEqual(context.lastRun, 'never');
  const fromTerminal = tool('creator_context', { takes: 0 });
  assert.ok(fromTerminal.ok, fromTerminal.err);
  assert.equal(JSON.parse(fromTerminal.out).takes.length, 1);
  const youtube = answer(await call('youtube_results', { refresh: false }));
  assert.equal(youtube.note, 'Not fetched yet: connect YouTube in Settings \u203A Accounts.');

  // The decision model: reported, and set the same way from a terminal.
  const model = answer(await call('decision_model', {}));
  assert.equal(model.provider, 'ozi');
  assert.equal(model.ready, false);
  const teyo = tool('decision_model', { provider: 'teyo', teyo_endpoint: 'http://127.0.0.1:9/v1/firstkeel' });
  assert.ok(teyo.ok, teyo.err);
  assert.equal(JSON.parse(teyo.out).ready, true);
  assert.equal(answer(await call('decision_model', {})).provider, 'teyo');

  // The phone link is off until phones can pair; a pairing link waits for the person.
  const link = answer(await call('companion_status', {}));
  assert.equal(link.enabled, false);
  assert.deepEqual(link.paired, []);
  const pairing = tool('companion_pairing_code', {});
  assert.equal(pairing.ok, false);
  assert.equal(pairing.err, 'The iPhone link is off. The person turns it on in Settings \u203A iPhone.');

  // The default look, field by field.
  const look = answer(await call('look', { action: 'get' }));
  const size = look.bubble.size === 'large' ? 'small' : 'large';
  const asked = refusal(await call('look', { action: 'set', bubble: { size } }));
  assert.ok(asked.includes('look_set') && asked.includes('person'), asked);
  assert.deepEqual(answer(await call('look', { action: 'get' })), look, 'the look is as it was');
  const set = tool('look_set', { bubble: { size } });
  assert.ok(set.ok, set.err);
  const changed = JSON.parse(set.out);
  assert.equal(changed.bubble.size, size);
  assert.deepEqual(changed.canvas, look.canvas);
  const bad = tool('look_set', { bubble: 'huge' });
  assert.equal(bad.ok, false);
  const again = tool('look_get', {});
  assert.ok(again.ok, again.err);
  assert.equal(JSON.parse(again.out).bubble.size, size, 'kept for the application to read');
  const status = tool('app_status', {});
  assert.ok(status.ok, status.err);
  assert.match(JSON.parse(status.out).agentServer, /^http:\/\/127\.0\.0\.1:\d+\/mcp$/);
  console.log('agent take check passed');
} finally {
  await client?.close();
  server?.stop();
  remove();
}
