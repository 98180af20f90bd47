// Assembling a filmed Director shoot from `brevanto tool`, with no program running:
// the example project filed as the kept take of a planned shoot's first shot, a
// project already standing at the cut's name, then assemble_shoot makes the next cut
// beside it ("… · Cut 2") with a session to review, the shoot linked to it and the
// take only read; the answer's "project", "session" and "missing" read with jq.
//
//   node assemble-shoot-command-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { homeEnvironment, homeWithExample } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node assemble-shoot-command-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}
const jq = (filter, input) => execFileSync('jq', ['-c', filter], { input, encoding: 'utf8' }).trim();
const jqFile = (filter, file) => execFileSync('jq', ['-c', filter, file], { encoding: 'utf8' }).trim();

const { home, project, remove } = homeWithExample(sourceDir, buildDir);
const env = homeEnvironment(home);
try {
  const tool = (name, args) => execFileSync(program, ['tool', name, JSON.stringify(args)], { env, encoding: 'utf8' });
  // The shortest plan, 15 s: the join encodes every second of the cut, the missing shots' stage too.
  JSON.parse(tool('plan_shoot', { format: 'couch-interview', product: 'Acme', write: 'none', shoot: 'couch', seconds: 15 }));
  const file = path.join(env.XDG_DATA_HOME, 'Brevanto', 'Shoots', 'couch.json');
  const firstShot = jqFile('.shots[0].id', file).replaceAll('"', '');
  // Its lines the take's first sentence, so that the cut holds those words of the take and not all 30 s.
  tool('update_shot', { shoot: 'couch', shot: firstShot, lines: 'Welcome to this short tour of the editor.' });
  const kept = JSON.parse(tool('shots', { action: 'done', shoot: 'couch', shot: firstShot, recording: project, good: true }));
  assert.equal(kept.kept, true);
  const before = fs.readFileSync(path.join(project, 'manifest.json'), 'utf8');
  const earlier = path.join(path.dirname(project), 'Acme \u00B7 Couch interview \u00B7 Cut.brevn');
  fs.mkdirSync(earlier);

  const byCommand = tool('assemble_shoot', { shoot: 'couch', music: false });
  const second = JSON.parse(jq('.project', byCommand));
  assert.equal(path.dirname(second), path.dirname(project), second);
  assert.equal(path.basename(second).endsWith(' \u00B7 Cut 2.brevn'), true, second);
  assert.deepEqual(fs.readdirSync(earlier), [], 'the project standing at the name is left alone');
  assert.match(JSON.parse(jq('.session', byCommand)), /^[0-9a-f]{8}$/);
  const missing = JSON.parse(jq('.missing', byCommand));
  assert.ok(Array.isArray(missing) && missing.length > 0 && !missing.includes(firstShot), byCommand);
  assert.equal(jqFile('.framesPerSecond', path.join(second, 'manifest.json')), '30');
  assert.equal(jqFile('.project', file), JSON.stringify(second), 'the shoot links its cut');
  assert.equal(fs.readFileSync(path.join(project, 'manifest.json'), 'utf8'), before, 'the take is only read');
  console.log('assemble shoot from the command line: ok');
} finally {
  remove();
}
