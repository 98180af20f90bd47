// The Director's planning tools as an outside agent calls them with the official
// MCP client, against `brevanto serve` in a home of its own whose language model
// is a chat-completions stand-in on 127.0.0.1: the formats and the questionnaire
// through the grouped `director`, a plan made with the lines the stand-in writes,
// a shot changed and read back from the shoot's file with jq, the stored document
// returned whole, and refusals that leave the file as it was; then the same tools
// from `brevanto tool`.
//
//   node director-tools-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { answer, chatStandIn, connect, groupedTool, homeEnvironment, refusal, serve, useChatStandIn } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node director-tools-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}
const agentName = 'brevanto-director-tools-check';
const jq = (filter, file) => execFileSync('jq', ['-c', filter, file], { encoding: 'utf8' }).trim();

// What the model writes: lines for two shots, the features callout, a note.
const written = {
  shots: [
    { id: 's01', lines: "Hi, I'm Ada. This is Acme." },
    { id: 's04', lines: 'Cuts itself while you talk.' },
  ],
  graphics: [{ beat: 2, vars: [{ key: 'items', value: 'Cuts\nCaptions' }] }],
  note: 'Assumed a small team.',
};
const modelServer = chatStandIn(written);
const { asked } = modelServer;

const home = fs.mkdtempSync(path.join(os.tmpdir(), 'brevanto-mcp-'));
const env = homeEnvironment(home);
const shoots = path.join(env.XDG_DATA_HOME, 'Brevanto', 'Shoots');
let server;
let client;
try {
  await useChatStandIn(program, home, modelServer);
  server = await serve(program, home);
  client = await connect(server, agentName);
  const director = groupedTool(client, 'director');

  const { tools } = await client.listTools();
  const names = tools.map((t) => t.name);
  for (const name of ['list_formats', 'shoot_questions', 'plan_shoot', 'update_shot', 'list_shoot'])
    assert.ok(!names.includes(name), `${name} is listed inside director`);
  const actions = tools.find((t) => t.name === 'director').inputSchema.properties.action.enum;
  for (const action of ['formats', 'questions', 'plan', 'update', 'list']) assert.ok(actions.includes(action), action);

  const formats = answer(await director('formats'));
  assert.equal(formats.formats.length, 7);
  assert.equal(formats.formats[0].id, 'yc-launch');
  const questions = answer(await director('questions')).questions;
  assert.equal(questions.length, 15);
  assert.equal(questions.find((q) => q.key === 'setting').default, 'couch');

  assert.match(refusal(await director('list', { shoot: 'latest' })), /^No shoots yet; make one with /);
  assert.equal(
    refusal(await director('plan', { format: 'yc-launch', product: 'Acme', setting: 'Couch' })),
    'setting is one of couch, office, cafe, street, park, landmark, home.',
  );
  assert.ok(!fs.existsSync(shoots) || fs.readdirSync(shoots).length === 0, 'a refused plan saves nothing');

  // Planned with the lines the model writes.
  const plan = answer(await director('plan', { format: 'yc-launch', product: 'Acme', url: 'acme.dev', shoot: 'launch' }));
  assert.equal(plan.id, 'launch');
  assert.equal(asked.length, 1, 'the model was asked once');
  assert.equal(asked[0].path, '/v1/chat/completions');
  assert.equal(plan.shots.find((s) => s.id === 's01').lines, "Hi, I'm Ada. This is Acme.");
  assert.equal(plan.beats[2].graphic.vars.items, 'Cuts\nCaptions');
  assert.equal(plan.note, 'Assumed a small team.');
  assert.ok(plan.prompter.includes("Hi, I'm Ada."));
  const file = path.join(shoots, 'launch.json');
  assert.equal(jq('.linesBy != null', file), 'true');

  // The plan is listed at once.
  const listed = answer(await director('list')).shoots;
  assert.deepEqual(
    listed.map((s) => [s.id, s.format, s.shots]),
    [['launch', 'yc-launch', 9]],
  );

  // A shot changed, and read back from the file as a person's script would.
  const before = fs.readFileSync(file, 'utf8');
  assert.match(refusal(await director('update', { shot: 's04', angle: 'low' })), /^low isn't a angle\. Use one of: eye, /);
  assert.equal(refusal(await director('update', { shot: 's04', size: 'MS' })), 'size is one of ecu, cu, mcu, ms, mws, ws, ews.');
  assert.equal(fs.readFileSync(file, 'utf8'), before, 'a refused change leaves the file');
  const changed = answer(await director('update', { shoot: 'launch', shot: 's04', seconds: 8, size: 'ms', note: 'Smile' }));
  assert.equal(changed.shot.seconds, 8);
  assert.ok(Array.isArray(changed.problems));
  assert.equal(jq('[.shots[] | select(.id == "s04") | .seconds, .spec.size, .note]', file), '[8,"ms","Smile"]');
  assert.equal(jq('[.shots[] | select(.id == "s05") | .seconds]', file), '[2]');

  // The stored document, whole.
  const document = answer(await director('list', { shoot: 'latest', json: true }));
  assert.deepEqual(document, JSON.parse(fs.readFileSync(file, 'utf8')));
  const shooting = answer(await director('list', { shoot: 'launch', order: 'shooting' }));
  assert.ok(shooting.shooting_order.length > 0 && !('shots' in shooting));

  // The same tools from the command line, on the same folder.
  const tool = (name, args) =>
    JSON.parse(execFileSync(program, ['tool', name, JSON.stringify(args)], { env, encoding: 'utf8' }));
  const byCommand = tool('update_shot', { shot: 's01', lines: 'Hello again.' });
  assert.equal(byCommand.shot.lines, 'Hello again.');
  assert.equal(jq('.shots[] | select(.id == "s01") | .lines', file), '"Hello again."');
  assert.deepEqual(
    tool('list_shoot', { shoot: 'launch', json: true }),
    JSON.parse(fs.readFileSync(file, 'utf8')),
  );
  const byNone = tool('plan_shoot', { format: 'walk-talk', product: 'Acme', write: 'none', shoot: 'walk' });
  assert.equal(byNone.lines_by, null);
  assert.deepEqual(
    answer(await director('list')).shoots.map((s) => s.id).sort(),
    ['launch', 'walk'],
  );
  assert.equal(asked.length, 1, 'nothing more was asked of the model');
  console.log('director tools: ok');
} finally {
  await client?.close();
  await server?.stop();
  modelServer.close();
  fs.rmSync(home, { recursive: true, force: true });
}
