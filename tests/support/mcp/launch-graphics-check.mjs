// A launch shoot's graphics, as an outside agent makes the cut with the official MCP
// client against `brevanto serve` in a home of its own: a short launch plan with the
// product's logo and a backer, the example project filed as its first shot's kept
// take, then assemble_shoot places the backed lockup, the problem frame, the feature
// callout and the end card, none refused; the tall version's callout is placed clear
// of the head and the lockup's logo lies beside its page, read with jq.
//
//   node launch-graphics-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { answer, connect, homeEnvironment, homeWithExample, serve } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node launch-graphics-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}
const jqFile = (filter, file) => execFileSync('jq', ['-c', filter, file], { encoding: 'utf8' }).trim();

const { home, project, remove } = homeWithExample(sourceDir, buildDir);
const env = homeEnvironment(home);
let server;
let client;
try {
  // The product's logo, a picture of the person's own.
  const logo = path.join(home, 'loop-logo.png');
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'color=c=orange:s=64x64', '-frames:v', '1', logo]);
  server = await serve(program, home);
  client = await connect(server, 'brevanto-launch-graphics-check');
  // Joining the take re-encodes it, which takes longer than the client's usual minute on a loaded machine.
  const director = (action, args = {}) =>
    client.callTool({ name: 'director', arguments: { action, ...args } }, undefined, { timeout: 600000 });
  const shots = (action, args = {}) => client.callTool({ name: 'shots', arguments: { action, ...args } });
  answer(await director('plan', {
    format: 'yc-launch', product: 'Loop', one_line: 'Shared notes for teams', url: 'loop.app', logo,
    backers: [{ name: 'Acme Ventures' }], write: 'none', shoot: 'launch', seconds: 15,
  }));
  const file = path.join(env.XDG_DATA_HOME, 'Brevanto', 'Shoots', 'launch.json');
  assert.deepEqual(JSON.parse(jqFile('[.beats[].graphic.template // empty]', file)),
    ['backed-lockup', 'problem-frame', 'feature-callout', 'end-card']);
  const firstShot = JSON.parse(jqFile('.shots[0].id', file));
  // Its lines the take's first sentence, so that the cut holds those words of the take and not all 30 s.
  answer(await director('update', { shoot: 'launch', shot: firstShot, lines: 'Welcome to this short tour of the editor.' }));
  assert.equal(answer(await shots('done', { shoot: 'launch', shot: firstShot, recording: project, good: true })).kept, true);

  const assembled = answer(await director('assemble', { shoot: 'launch', music: false, fill_gaps: false }));
  assert.deepEqual(assembled.graphics, ['backed-lockup', 'problem-frame', 'feature-callout', 'end-card'],
    JSON.stringify(assembled.problems));
  assert.ok(!assembled.problems.some((p) => p.includes("wasn't added") || p.includes('No template')),
    JSON.stringify(assembled.problems));

  // The tall version, saved in the cut: its callout placed, the lockup's logo copied in.
  const cut = assembled.project;
  assert.ok(assembled.versions.some((v) => v.name === '9:16'), JSON.stringify(assembled.versions));
  const folder = path.join(cut, 'versions');
  const version = fs.readdirSync(folder).map((name) => path.join(folder, name))
    .find((f) => f.endsWith('.json') && JSON.parse(jqFile('.name', f)) === '9:16');
  assert.ok(version, fs.readdirSync(folder).join(', '));
  const items = '[.document.timeline.tracks[].items[] | select(.templateID != null)]';
  assert.deepEqual(JSON.parse(jqFile(`${items} | map(.templateID)`, version)),
    ['backed-lockup', 'problem-frame', 'feature-callout', 'end-card']);
  assert.equal(JSON.parse(jqFile(`${items} | map(select(.templateID == "feature-callout"))[0].variables.place`, version)),
    'above');
  const lockup = JSON.parse(jqFile(`${items} | map(select(.templateID == "backed-lockup"))[0]`, version));
  assert.equal(lockup.variables.name, 'Loop');
  assert.equal(lockup.variables.backedBy, 'Acme Ventures');
  assert.ok(fs.existsSync(path.join(cut, path.dirname(lockup.file), lockup.variables.logo)), lockup.variables.logo);
  console.log('launch graphics: ok');
} finally {
  await client?.close();
  await server?.stop();
  remove();
}
