// The project tools as an outside agent on this computer calls them with the
// official MCP client, against `brevanto serve` on copies of the example project:
// list and describe, transcribe again (transcript.json removed), correct a word,
// preview an edit (nothing written), apply it (the timeline shows the cut), keep the
// last take of a script line read twice, key a green screen with a gradient behind
// the person, open, rename, and a delete that needs the person's approval (serve
// has no window to ask in, so it is refused at once, saying where it can be allowed).
//
//   node project-tools-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { connect, homeWithExample, refusal, serve } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node project-tools-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}
const agentName = 'brevanto-project-tools-check';
const projectTools = [
  'list_projects',
  'get_project',
  'open_project',
  'rename_project',
  'delete_project',
  'get_transcript',
  'correct_transcript',
  'propose_edit',
  'apply_edit',
  'keep_last_takes',
  'set_project_style',
];

function answer(result) {
  assert.equal(result.isError ?? false, false, JSON.stringify(result.content));
  return result.content[0].text;
}

// What `brevanto timeline` says of the project's edit.
function timelineText(project, home) {
  const file = path.join(home, 'timeline.json');
  fs.writeFileSync(file, JSON.stringify(JSON.parse(fs.readFileSync(path.join(project, 'edit.json'), 'utf8')).timeline));
  return execFileSync(program, ['timeline', file], { encoding: 'utf8', env: { ...process.env, HOME: home } });
}

const { home, project, remove } = homeWithExample(sourceDir, buildDir);
const library = path.dirname(project);
const spare = path.join(library, 'Spare.brevn');
const retake = path.join(library, 'Retake.brevn');
let server;
let client;
try {
  fs.cpSync(project, spare, { recursive: true });
  // A prompter take whose line was read twice: the first reading broke off.
  fs.cpSync(project, retake, { recursive: true });
  fs.writeFileSync(path.join(retake, 'script.md'), '# Retake\n\n## Intro\nHello and welcome to the show.\n');
  const transcript = JSON.parse(fs.readFileSync(path.join(project, 'transcript.json'), 'utf8'));
  const said = ['Hello', 'and', 'welcome', 'um,', 'Hello', 'and', 'welcome', 'to', 'the', 'show.'];
  transcript.words = said.map((text, i) => ({ text, startMs: 1000 + 500 * i, endMs: 1400 + 500 * i }));
  fs.writeFileSync(path.join(retake, 'transcript.json'), JSON.stringify(transcript));
  fs.rmSync(path.join(retake, 'edit.json'), { force: true });
  fs.rmSync(path.join(project, 'transcript.json'));

  server = await serve(program, home);
  client = await connect(server, agentName);
  const call = (name, args) => client.callTool({ name, arguments: args }, undefined, { timeout: 600000 });

  const { tools } = await client.listTools();
  for (const name of projectTools) assert.equal(tools.filter((t) => t.name === name).length, 1, `${name} is listed once`);
  assert.equal(tools.find((t) => t.name === 'delete_project').annotations?.destructiveHint, true);

  // No one can allow it here: refused at once, and the project stays.
  assert.match(
    refusal(await call('delete_project', { project: spare })),
    /^delete_project needs the person's approval, and brevanto serve has no window to ask in: .*brevanto tool delete_project\.$/,
  );
  assert.ok(fs.existsSync(path.join(spare, 'manifest.json')), 'still there');

  const projects = JSON.parse(answer(await call('list_projects', {})));
  assert.deepEqual(projects.map((p) => p.name).sort(), ['Retake', 'Spare', 'example']);
  const details = JSON.parse(answer(await call('get_project', { project })));
  assert.equal(details.path, project);
  assert.equal(details.openInEditor, false);

  // Transcribed again on this computer.
  const words = JSON.parse(answer(await call('get_transcript', { project, format: 'words' }))).words;
  assert.ok(words.length > 20, `${words.length} words heard`);
  assert.ok(fs.existsSync(path.join(project, 'transcript.json')), 'transcript.json written again');

  assert.equal(
    answer(await call('correct_transcript', { project, from: 0, to: 0, text: 'Howdy' })),
    'Words 0\u20130 now read "Howdy".',
  );
  assert.equal(JSON.parse(fs.readFileSync(path.join(project, 'transcript.json'), 'utf8')).words[0].text, 'Howdy');

  const ops = [{ op: 'cut_range', sourceFromMs: 2000, sourceToMs: 3000 }];
  const editBefore = fs.readFileSync(path.join(project, 'edit.json'));
  const proposed = JSON.parse(answer(await call('propose_edit', { project, ops })));
  assert.ok(fs.readFileSync(path.join(project, 'edit.json')).equals(editBefore), 'a proposal writes nothing');
  const applied = JSON.parse(answer(await call('apply_edit', { project, ops })));
  assert.deepEqual(applied, proposed);
  assert.match(timelineText(project, home), /source \d+ to 2000 ms\)\n.*source 3000 to/s);

  const kept = JSON.parse(answer(await call('keep_last_takes', { project: retake })));
  // The words of the reading that was cut, as the take said them.
  assert.deepEqual(kept.takesCut, ['Hello and welcome um,']);
  assert.equal(kept.wordsCut, 'Hello and welcome um,');
  assert.match(timelineText(retake, home), /source 0 to 1000 ms\)\n.*source 3000 to/s);
  assert.equal(answer(await call('keep_last_takes', { project: retake })), 'No earlier takes left to cut.');

  const style = { chromaKey: { screen: 'green' }, background: { gradient: { _0: 'ember' } } };
  const look = JSON.parse(answer(await call('set_project_style', { project, bubble: style })));
  assert.deepEqual(look.bubble.chromaKey, { screen: 'green', tolerance: 0.45, softness: 0.4 });
  const savedBubble = JSON.parse(fs.readFileSync(path.join(project, 'edit.json'), 'utf8')).bubble;
  assert.deepEqual(savedBubble, look.bubble);
  assert.deepEqual(savedBubble.background, { gradient: { _0: 'ember' } });

  assert.match(refusal(await call('open_project', { project })), /^There's no window to open example in/);
  assert.equal(
    answer(await call('rename_project', { project: retake, name: 'Kept takes' })),
    'Renamed Retake to Kept takes.',
  );
  assert.ok(fs.existsSync(path.join(library, 'Kept takes.brevn', 'manifest.json')));
  // The list read at once after a rename already holds it under its new name.
  const renamed = JSON.parse(answer(await call('list_projects', {})));
  assert.deepEqual(renamed.map((p) => p.name).sort(), ['Kept takes', 'Spare', 'example']);
  // A folder another program put in the library comes with a later read; reads
  // meanwhile answer from the list as it stands.
  fs.cpSync(spare, path.join(library, 'Copied.brevn'), { recursive: true });
  const copiedBy = Date.now() + 20000;
  let reads = 0;
  for (;;) {
    reads += 1;
    const names = JSON.parse(answer(await call('list_projects', {}))).map((p) => p.name);
    if (names.includes('Copied')) break;
    assert.ok(Date.now() < copiedBy, `the copy is still not listed after ${reads} reads`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  fs.rmSync(path.join(library, 'Copied.brevn'), { recursive: true });
  assert.equal(
    refusal(await call('rename_project', { project: path.join(library, 'Kept takes.brevn'), name: 'example' })),
    "There's already a recording called example.",
  );

  assert.ok(fs.existsSync(path.join(spare, 'manifest.json')), 'still there');
  assert.ok(!fs.existsSync(path.join(home, 'data', 'Trash', 'files', 'Spare.brevn')));

  console.log(`${words.length} words transcribed, cut ${applied.wordsCut ? `"${applied.wordsCut}"` : 'a second'}`);
  console.log('1 passed, 0 failed');
} finally {
  if (client) await client.close().catch(() => {});
  if (server) await server.stop();
  remove();
}
