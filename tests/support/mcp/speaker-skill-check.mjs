// The speaker, speech-language and skill tools as an outside agent on this computer
// calls them with the official MCP client, against `brevanto serve` on a copy of the
// example project. Speakers are labelled, renamed and fixed through the grouped
// `speakers` and read back from transcript.json with jq; speech_languages and
// detect_spoken_language answer without the Indian-language model. save_skill and
// delete_skill wait for the person's approval, which `brevanto serve` has no window
// to give: through MCP they are refused and change nothing. The person saves a skill
// with a file with `brevanto tool`, the agent lists and reads it (and its file)
// through the grouped `skill`, and the person's delete_skill leaves the folder in the
// freedesktop Trash with its .trashinfo.
//
//   node speaker-skill-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';

import { answer, connect, groupedTool, homeEnvironment, homeWithExample, refusal, serve, text } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node speaker-skill-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}

const jq = (filter, file) => execFileSync('jq', ['-r', filter, file], { encoding: 'utf8' }).trim();

const { home, project, remove } = homeWithExample(sourceDir, buildDir);
const env = homeEnvironment(home);
const transcript = path.join(project, 'transcript.json');

let server;
let client;
try {
  // The person's own call from the shell.
  const tool = async (name, args = {}) =>
    (await promisify(execFile)(program, ['tool', name, JSON.stringify(args)], { env })).stdout.trim();

  server = await serve(program, home);
  client = await connect(server, 'brevanto-speaker-skill-check');
  const { tools } = await client.listTools();
  const names = tools.map((t) => t.name);
  for (const name of ['speakers', 'skill', 'speech_languages', 'detect_spoken_language', 'transcribe'])
    assert.ok(names.includes(name), name);

  // Speakers, on this computer's diarizer, kept in transcript.json.
  const speakers = groupedTool(client, 'speakers');
  assert.equal(refusal(await speakers('list', { project })),
    "Speakers aren't labelled yet. Run speakers(action: label) first.");
  assert.equal(refusal(await speakers('label', { project, speakers: 13 })),
    'Pass speakers between 1 and 12, or leave it out.');
  assert.equal(jq('.speakers // "none"', transcript), 'none', 'nothing written before the checks pass');
  const labelled = answer(await speakers('label', { project, speakers: 2 }));
  assert.deepEqual(labelled.speakers.map((s) => s.name), ['Speaker 1', 'Speaker 2']);
  assert.equal(jq('.speakers | length', transcript), '2');
  assert.equal(jq('[.words[] | select(.speaker == null)] | length', transcript), String(labelled.unlabelledWords));

  assert.equal(text(await speakers('rename', { project, speaker: 'speaker 2', name: 'Tovanne' })),
    'Speaker 2 is now Tovanne.');
  assert.equal(jq('.speakers[1]', transcript), 'Tovanne');
  assert.equal(text(await speakers('set', { project, from: 0, to: 1, speaker: 'Tovanne' })),
    'Words 0\u20131 are now Tovanne.');
  assert.equal(jq('[.words[0].speaker, .words[1].speaker] | map(tostring) | join(",")', transcript), '1,1');
  const words = Number(jq('.words | length', transcript));
  assert.equal(refusal(await speakers('set', { project, from: 0, to: words, speaker: 0 })),
    'Pass from \u2264 to within the transcript.');
  const listed = answer(await speakers('list', { project }));
  assert.equal(listed.turns[0].speaker, 'Tovanne');
  assert.equal(listed.turns[0].from, 0);

  // Speech languages and detection, without the Indian-language model.
  const languages = answer(await client.callTool({ name: 'speech_languages', arguments: {} }));
  assert.equal(languages.indian.length, 22);
  assert.equal(languages.indian_model.installed, false);
  assert.ok(languages.indian.every((row) => row.ready === false && row.tag === `${row.code}-IN`));
  assert.equal(refusal(await client.callTool({ name: 'detect_spoken_language', arguments: { project } })),
    "The Indian-language speech model isn't installed (Settings \u203A Speech).");

  // Skills: an agent's save and delete wait for the person, who isn't there.
  const skill = groupedTool(client, 'skill');
  const logo = path.join(home, 'logo.png');
  fs.writeFileSync(logo, Buffer.from('89504e470d0a1a0a', 'hex'));
  const page = path.join(home, 'intro.html');
  fs.writeFileSync(page, '<h1>Hello</h1>\n');
  const saving = { name: 'Brand Intro', description: 'Our intro', instructions: 'Put the logo first.', files: [logo, page] };
  assert.match(refusal(await skill('save', saving)), /^save_skill needs the person's approval, and brevanto serve has no window to ask in/);
  assert.equal(refusal(await skill('read', { name: 'brand-intro' })), 'No skill "brand-intro". See skill(action: list).');

  const saved = await tool('save_skill', saving);
  const found = /^Saved the skill "brand-intro" \(2 files\) in (.+)\.$/.exec(saved);
  assert.ok(found, saved);
  const folder = found[1];
  assert.equal(fs.readFileSync(path.join(folder, 'SKILL.md'), 'utf8'),
    '---\nname: brand-intro\ndescription: "Our intro"\n---\n\nPut the logo first.\n');

  const list = answer(await skill('list'));
  assert.deepEqual(list.find((s) => s.name === 'brand-intro'),
    { name: 'brand-intro', description: 'Our intro', files: 2, builtIn: false });
  assert.ok(list.some((s) => s.builtIn), 'the built-in skills are listed too');
  const read = answer(await skill('read', { name: 'brand-intro' }));
  assert.equal(read.instructions, 'Put the logo first.');
  assert.deepEqual(read.files, [path.join(folder, 'intro.html'), path.join(folder, 'logo.png')]);
  const html = answer(await skill('read', { name: 'brand-intro', file: read.files[0] }));
  assert.equal(html.text, '<h1>Hello</h1>\n');
  assert.equal(refusal(await skill('read', { name: 'brand-intro', file: '../../../config/Brevanto/Brevanto.conf' })),
    "../../../config/Brevanto/Brevanto.conf isn't inside the skill.");
  assert.equal(refusal(await skill('read', { name: 'brand-intro', file: 'logo.png' })),
    "logo.png isn't a text file under 64 KB. Use its path with a tool instead.");

  assert.match(refusal(await skill('delete', { name: 'brand-intro' })), /^delete_skill needs the person's approval, and brevanto serve has no window to ask in/);
  assert.ok(fs.existsSync(path.join(folder, 'SKILL.md')), 'an unapproved delete leaves the skill');
  await client.close();
  await server.stop();
  client = undefined;
  server = undefined;

  assert.equal(await tool('delete_skill', { name: 'brand-intro' }), 'Moved to the Trash.');
  assert.ok(!fs.existsSync(folder));
  const trash = path.join(env.XDG_DATA_HOME, 'Trash');
  assert.ok(fs.existsSync(path.join(trash, 'files', 'brand-intro', 'SKILL.md')));
  const info = fs.readFileSync(path.join(trash, 'info', 'brand-intro.trashinfo'), 'utf8');
  assert.match(info, /^\[Trash Info\]\nPath=.*brand-intro\nDeletionDate=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\n$/);
  const builtIn = list.find((s) => s.builtIn).name;
  await assert.rejects(tool('delete_skill', { name: builtIn }), (e) => {
    assert.match(e.stdout + e.stderr, /is built into Brevanto and can't be removed\./);
    return true;
  });
  console.log('speakers labelled, renamed and set in transcript.json; speech languages listed; skills read over MCP, ' +
    'saved and deleted into the Trash by the person');
} finally {
  await client?.close();
  await server?.stop();
  remove();
}
