// Assembling a filmed Director shoot from outside a running window, as an outside
// agent calls the tools with the official MCP client against `brevanto serve` in a
// home of its own: the example project filed as the kept take of a planned shoot's
// first shot, then assemble_shoot joins it into a new project with a session to
// review, its answer's "project", "session" and "missing" read with jq, the new
// project's manifest and the shoot's link to it too. assemble-shoot-command-check
// does the same from `brevanto tool`.
//
//   node assemble-shoot-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { answer, connect, homeEnvironment, homeWithExample, serve } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node assemble-shoot-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}
const jq = (filter, input) => execFileSync('jq', ['-c', filter], { input, encoding: 'utf8' }).trim();
const jqFile = (filter, file) => execFileSync('jq', ['-c', filter, file], { encoding: 'utf8' }).trim();

const { home, project, remove } = homeWithExample(sourceDir, buildDir);
const env = homeEnvironment(home);
let server;
let client;
try {
  const tool = (name, args) => execFileSync(program, ['tool', name, JSON.stringify(args)], { env, encoding: 'utf8' });
  // The shortest plan, 15 s: the join encodes every second of the cut, the missing shots' stage too.
  JSON.parse(tool('plan_shoot', { format: 'couch-interview', product: 'Acme', write: 'none', shoot: 'couch', seconds: 15 }));
  const file = path.join(env.XDG_DATA_HOME, 'Brevanto', 'Shoots', 'couch.json');
  const firstShot = jqFile('.shots[0].id', file).replaceAll('"', '');
  // Its lines the take's first sentence, so that the cut holds those words of the take and not all 30 s.
  tool('update_shot', { shoot: 'couch', shot: firstShot, lines: 'Welcome to this short tour of the editor.' });

  server = await serve(program, home);
  client = await connect(server, 'brevanto-assemble-shoot-check');
  const shots = (action, args = {}) => client.callTool({ name: 'shots', arguments: { action, ...args } });
  // Joining the take re-encodes it, which takes longer than the client's usual minute on a loaded machine.
  const director = (action, args = {}) =>
    client.callTool({ name: 'director', arguments: { action, ...args } }, undefined, { timeout: 600000 });
  const kept = answer(await shots('done', { shoot: 'couch', shot: firstShot, recording: project, good: true }));
  assert.equal(kept.kept, true);
  const before = fs.readFileSync(path.join(project, 'manifest.json'), 'utf8');

  const assembled = JSON.stringify(answer(await director('assemble', { shoot: 'couch', music: false })));
  const cut = JSON.parse(jq('.project', assembled));
  assert.equal(path.basename(cut).endsWith(' \u00B7 Cut.brevn'), true, cut);
  assert.match(JSON.parse(jq('.session', assembled)), /^[0-9a-f]{8}$/);
  const missing = JSON.parse(jq('.missing', assembled));
  assert.deepEqual(JSON.parse(jq('[.versions[].name][0:2]', assembled)), ['9:16', '4:5'], assembled);
  assert.ok(Array.isArray(missing) && missing.length > 0 && !missing.includes(firstShot), assembled);
  assert.equal(jqFile('[.framesPerSecond, .screenSize, .cameraName, (.tracks | length)]', path.join(cut, 'manifest.json')),
    '[30,{"height":1080,"width":1920},"Director",3]');
  assert.equal(fs.readFileSync(path.join(cut, 'director.json'), 'utf8'), '{"format":"couch-interview","shoot":"couch"}');
  assert.equal(jqFile('.project', file), JSON.stringify(cut), 'the shoot links its cut');
  assert.equal(fs.readFileSync(path.join(project, 'manifest.json'), 'utf8'), before, 'the take is only read');
  console.log('assemble shoot: ok');
} finally {
  await client?.close();
  await server?.stop();
  remove();
}
