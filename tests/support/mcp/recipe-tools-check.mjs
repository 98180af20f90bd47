// The recipe tools and make_instant_versions as an outside agent calls them with the
// official MCP client (listed as one grouped `recipe` tool), against `brevanto serve`
// on a copy of the example project, and as the person calls them from a terminal
// (`brevanto tool`): an agent's save_recipe needs the person (refused at once: no one
// can allow it here) and stores nothing; the person's keeps a recipe in recipes.json
// (read with jq); list_recipes lists it after the usual cut and the built-ins,
// run_recipe runs its steps on the project (`brevanto timeline` shows the marker and
// the dip cuts) and hands its judgment step back, delete_recipe is refused the same
// way and the person's
// own `brevanto tool delete_recipe` takes it away. make_instant_versions then saves
// the three versions without touching the project's edit, and version_list lists them.
//
//   node recipe-tools-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { answer, connect, homeWithExample, refusal, serve, text } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node recipe-tools-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}
const agentName = 'brevanto-recipe-tools-check';

const jq = (filter, file) => execFileSync('jq', ['-c', filter, file], { encoding: 'utf8' }).trim();

const { home, project, remove } = homeWithExample(sourceDir, buildDir);
const editFile = path.join(project, 'edit.json');
const recipesFile = path.join(home, 'data', 'Brevanto', 'recipes.json');
const environment = {
  ...process.env,
  HOME: home,
  XDG_CONFIG_HOME: path.join(home, 'config'),
  XDG_DATA_HOME: path.join(home, 'data'),
  XDG_CACHE_HOME: path.join(home, 'cache'),
  QT_QPA_PLATFORM: 'offscreen',
};
function timelineText() {
  const file = path.join(home, 'timeline.json');
  fs.writeFileSync(file, jq('.timeline', editFile));
  return execFileSync(program, ['timeline', file], { encoding: 'utf8', env: environment });
}
let server;
let client;
try {
  server = await serve(program, home);
  client = await connect(server, agentName);
  let call = (name, args) => client.callTool({ name, arguments: args }, undefined, { timeout: 600000 });

  // The four recipe tools are listed as one, `recipe`, with an action each.
  const { tools } = await client.listTools();
  for (const name of ['recipe', 'make_instant_versions'])
    assert.equal(tools.filter((t) => t.name === name).length, 1, `${name} is listed once`);
  const grouped = tools.find((t) => t.name === 'recipe');
  assert.deepEqual(grouped.inputSchema.properties.action.enum, ['list', 'run', 'status', 'save', 'delete']);
  assert.equal(grouped.inputSchema.properties.steps.type, 'array');
  let recipe = (action, args) => call('recipe', { action, ...args });

  // A marker, dip cuts, then a part for the agent; the project is never stored.
  const steps = [
    { tool: 'add_marker', arguments: { output_ms: 1500, label: 'Recipe mark', project: '/elsewhere.brevn' } },
    { tool: 'set_transition', arguments: { all: true, kind: 'dip-black', duration_ms: 400 } },
    { tool: 'assistant', arguments: { prompt: 'Check the pacing.' } },
  ];
  // The person's recipes are theirs: an agent's save needs them.
  const held = refusal(await recipe('save', { name: 'Marked Dips!', summary: 'A mark and dip cuts', steps }));
  assert.ok(held.includes('save_recipe') && held.includes('person'), held);
  assert.equal(fs.existsSync(recipesFile), false, 'nothing was stored');
  await client.close();
  client = undefined;
  await server.stop();
  server = undefined;

  // Saved by the person from a terminal.
  const saving = (args) =>
    spawnSync(program, ['tool', 'save_recipe', JSON.stringify(args)], { encoding: 'utf8', env: environment });
  const saved = saving({ name: 'Marked Dips!', summary: 'A mark and dip cuts', steps });
  assert.equal(saved.status, 0, saved.stderr);
  assert.equal(saved.stdout.trim(),
    'Saved "Marked Dips!" (3 steps). Run it with recipe(action: run) {"recipe": "marked-dips-"}.');
  assert.equal(jq('[.[] | .id]', recipesFile), '["marked-dips-"]');
  assert.equal(jq('.[0] | keys_unsorted', recipesFile), '["builtIn","id","name","steps","summary"]');
  assert.equal(jq('.[0].steps[0].arguments', recipesFile), '{"label":"Recipe mark","output_ms":1500}');
  assert.equal(jq('[.[0].steps[].tool]', recipesFile), '["add_marker","set_transition","assistant"]');
  assert.equal(saving({ name: 'YouTube', steps: [{ tool: 'clean_up' }] }).stderr.trim(),
    'That name belongs to a built-in recipe.');
  assert.equal(saving({ name: 'Late', steps: [steps[2], steps[0]] }).stderr.trim(),
    'Put assistant steps at the end, after the tool steps.');
  assert.equal(jq('length', recipesFile), '1', 'refusals store nothing');
  // A first step that fails ends a run there, with nothing handed back.
  const bad = saving({ name: 'Bad mark', steps: [{ tool: 'add_marker', arguments: {} }, steps[1], steps[2]] });
  assert.equal(bad.status, 0, bad.stderr);
  assert.match(bad.stdout, /^Saved "Bad mark"/);

  server = await serve(program, home, { BREVANTO_APPROVAL_WAIT_SECONDS: '2' });
  client = await connect(server, agentName);
  call = (name, args) => client.callTool({ name, arguments: args }, undefined, { timeout: 600000 });
  recipe = (action, args) => call('recipe', { action, ...args });

  const listed = answer(await recipe('list', {}));
  assert.equal(listed.length, 13);
  assert.equal(listed[0].id, 'usual');
  assert.equal(listed[1].id, 'polished');
  assert.deepEqual(listed.at(-2), {
    id: 'marked-dips-',
    name: 'Marked Dips!',
    summary: 'A mark and dip cuts',
    builtIn: false,
    steps: [
      { tool: 'add_marker', arguments: { label: 'Recipe mark', output_ms: 1500 } },
      { tool: 'set_transition', arguments: { all: true, duration_ms: 400, kind: 'dip-black' } },
      { tool: 'assistant', arguments: { prompt: 'Check the pacing.' } },
    ],
  });
  const suited = answer(await recipe('list', { project }));
  assert.equal(suited.saved.length, 13);
  assert.ok(Array.isArray(suited.for_this_recording));

  // Run by its name in another case: each step on this project, the judgment last.
  assert.doesNotMatch(timelineText(), /Marker|dip-black/);
  const ran = answer(await recipe('run', { recipe: 'marked dips!', project }));
  assert.equal(ran.recipe, 'Marked Dips!');
  assert.equal(ran.ok, true, JSON.stringify(ran));
  assert.deepEqual(ran.steps.map((s) => [s.tool, s.ok]), [['add_marker', true], ['set_transition', true]]);
  assert.deepEqual(ran.for_you, ['Check the pacing.']);
  assert.equal(ran.next, 'Now do the for_you steps yourself, in order, with the tools.');
  const printed = timelineText();
  assert.match(printed, /^Marker \S+ "Recipe mark" at source \d+ ms$/m, printed);
  assert.match(printed, /s2 +starts at .*dip-black in\)/, printed);
  assert.match(printed, /s3 +starts at .*dip-black in\)/, printed);
  assert.equal(
    refusal(await recipe('run', { recipe: 'Marked', project })),
    'No recipe "Marked". See recipe(action: list).',
  );

  // The first step of "Bad mark" fails: the run ends there. The tools answer by
  // their own names too.
  const failed = answer(await call('run_recipe', { recipe: 'bad-mark', project }));
  assert.equal(failed.ok, false);
  assert.equal(failed.steps.length, 1);
  assert.equal(failed.steps[0].ok, false);
  assert.equal(failed.for_you, undefined);

  // An outside agent's delete needs the person; no one can allow it here.
  assert.match(refusal(await recipe('delete', { recipe: 'bad-mark' })), /^delete_recipe needs the person's approval, and brevanto serve has no window to ask in/);
  assert.equal(jq('[.[] | .id]', recipesFile), '["marked-dips-","bad-mark"]');
  await client.close();
  client = undefined;
  await server.stop();
  server = undefined;

  // The person deletes it on this computer; a built-in can't be deleted.
  const tool = (args) =>
    spawnSync(program, ['tool', 'delete_recipe', JSON.stringify(args)], { encoding: 'utf8', env: environment });
  const builtIn = tool({ recipe: 'youtube' });
  assert.equal(builtIn.status, 1, builtIn.stderr);
  assert.equal(builtIn.stderr.trim(), 'No saved recipe with that id.');
  const deleted = tool({ recipe: 'bad-mark' });
  assert.equal(deleted.status, 0, deleted.stderr);
  assert.equal(deleted.stdout.trim(), 'Deleted.');
  assert.equal(jq('[.[] | .id]', recipesFile), '["marked-dips-"]');

  // Instant versions: three saved versions, the project's own edit as it was.
  server = await serve(program, home);
  client = await connect(server, agentName);
  const editBefore = fs.readFileSync(editFile);
  const made = answer(await call('make_instant_versions', { project }));
  assert.deepEqual(
    made.versions.map((v) => v.name),
    ['Instant \u00b7 Clean', 'Instant \u00b7 Kinetic', 'Instant \u00b7 Story'],
  );
  for (const version of made.versions) assert.equal(version.skipped, undefined, JSON.stringify(version));
  assert.ok(fs.readFileSync(editFile).equals(editBefore), "the project's own edit is untouched");
  const versions = answer(await call('version_list', { project })).versions.map((v) => v.name);
  for (const name of made.versions.map((v) => v.name)) assert.ok(versions.includes(name), `${name} in ${versions}`);

  console.log(`a recipe of ${ran.steps.length} tool steps run, ${made.versions.length} instant versions made`);
  console.log('1 passed, 0 failed');
} finally {
  if (client) await client.close().catch(() => {});
  if (server) await server.stop();
  remove();
}
