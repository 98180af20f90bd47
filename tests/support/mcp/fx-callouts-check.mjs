// The callout, head-text and reaction tools as an outside agent on this computer
// calls them with the official MCP client, against `brevanto serve` on a copy of the
// example project whose words were changed to call for a facepalm: a reaction
// sticker, a freeze-frame callout with its label, words around the head (no camera
// file in the example: where a head usually is), each read back with jq, and
// `brevanto render-frame` pictures of the callout, the sticker and the words.
//
//   node fx-callouts-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { connect, homeWithExample, serve } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node fx-callouts-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}
const agentName = 'brevanto-fx-callouts-check';

function answer(result) {
  assert.equal(result.isError ?? false, false, JSON.stringify(result.content));
  return result.content[0].text;
}

const jq = (filter, file) => execFileSync('jq', ['-r', filter, file], { encoding: 'utf8' }).trim();

const { home, project, remove } = homeWithExample(sourceDir, buildDir);
// "... short demo of editing" becomes "Oops, I broke it!".
const transcriptFile = path.join(project, 'transcript.json');
const transcript = JSON.parse(fs.readFileSync(transcriptFile, 'utf8'));
['Oops,', 'I', 'broke', 'it!'].forEach((text, i) => (transcript.words[4 + i].text = text));
fs.writeFileSync(transcriptFile, JSON.stringify(transcript));

let server;
let client;
try {
  server = await serve(program, home);
  client = await connect(server, agentName);
  const call = (name, args) => client.callTool({ name, arguments: { project, ...args } });
  const edit = path.join(project, 'edit.json');

  const { tools } = await client.listTools();
  const names = tools.map((t) => t.name);
  const family = ['add_callout', 'add_reactions', 'add_emoji_pops', 'add_head_text'];
  assert.deepEqual(names.filter((n) => family.includes(n)), family, 'listed once each, in their order');

  const reactions = JSON.parse(answer(await call('add_reactions', { source: 'sticker' })));
  assert.equal(reactions.added, 1, JSON.stringify(reactions));
  assert.equal(reactions.reactions[0].sticker, 'person_facepalming');
  const again = JSON.parse(answer(await call('add_reactions', { source: 'sticker' })));
  assert.equal(again.added, 1);
  assert.equal(jq('[.timeline.tracks[].items[] | select(.title | startswith("Reaction"))] | length', edit), '1',
    'a second call replaces the first');

  const callout = JSON.parse(answer(await call('add_callout', { output_ms: 1000, text: 'Saved 40 hours' })));
  assert.equal(callout.label, 'Saved 40 hours (behind the speaker)', JSON.stringify(callout));
  assert.equal(jq('[.timeline.segments[] | select(.freeze == true)] | length', edit), '1');
  assert.equal(jq('.timeline.tracks[].items[] | select(.title == "Callout: Saved 40 hours") | .variables.accent', edit),
    'hours');

  const words = await call('add_head_text', { output_ms: 6000, text: 'Big <b>news</b>', accent: 'news', style: 'stack' });
  assert.match(answer(words), /^"Big <b>news<\/b>" as stack behind the speaker \(no face found there/);
  assert.equal(jq('.timeline.tracks[].items[] | select(.title | startswith("Head text")) | .behindPerson', edit), 'true');
  const refused = await call('add_head_text', { text: 'x', style: 'Arc' });
  assert.equal(refused.isError, true);

  const shots = {};
  for (const [name, at] of [['callout', 1500], ['sticker', 5100], ['head-text', 6600]]) {
    shots[name] = path.join(home, `${name}.png`);
    execFileSync(program, ['render-frame', project, '--at', String(at), '--out', shots[name], '--overwrite']);
    assert.ok(fs.statSync(shots[name]).size > 1000);
  }
  console.log(`fx-callouts-check: sticker, callout and head text; frames ${Object.values(shots).join(' ')}`);
} finally {
  await client?.close();
  await server?.stop();
  if (!process.env.BV_KEEP_CHECK) remove();
}
