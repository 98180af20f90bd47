// The script tools as an outside agent on this computer calls them with the official
// MCP client, against `brevanto serve`: list_directions, a script proposed and read
// back (through the grouped `script_draft` too), used (the file in the Scripts
// folder, the prompter loaded), a script file imported, and a video made with ffmpeg
// measured as a direction: the agent's save of it waits for the person (no one
// answers here), the person's from a terminal is what list_directions then offers
// and jq reads in directions.json.
//
//   node script-tools-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { connect, homeEnvironment, homeWithExample, serve, text } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node script-tools-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}
const agentName = 'brevanto-script-tools-check';

function refusal(result) {
  assert.equal(result.isError, true, JSON.stringify(result.content));
  return result.content[0].text;
}

const script = '# Launch day\n\n## Hook\nWe saved forty hours.\n\n## Demo\n[cue: Click Record]\nPress it once.\n';

const { home, remove } = homeWithExample(sourceDir, buildDir);
let server;
let client;
try {
  server = await serve(program, home, { BREVANTO_APPROVAL_WAIT_SECONDS: '1' });
  client = await connect(server, agentName);
  const call = (name, args) => client.callTool({ name, arguments: args }, undefined, { timeout: 600000 });

  const { tools } = await client.listTools();
  const names = tools.map((t) => t.name);
  for (const name of ['list_directions', 'propose_script', 'import_script_file', 'analyze_reference', 'script_draft'])
    assert.ok(names.includes(name), `${name} is listed`);
  assert.deepEqual(tools.find((t) => t.name === 'propose_script').inputSchema.required, ['markdown']);
  assert.deepEqual(tools.find((t) => t.name === 'propose_script').inputSchema.properties.aspect.enum, [
    '16:9',
    '9:16',
    '1:1',
  ]);

  // The listing: the fourteen built-ins and the Director's five, the formats and the guides.
  const listing = JSON.parse(text(await call('list_directions', {})));
  assert.equal(listing.directions.length, 19);
  assert.equal(listing.directions[0].id, 'product-launch');
  assert.equal(listing.formats.length, 11);
  assert.ok(listing.writing.startsWith('How to write it:'));
  const brief = JSON.parse(text(await call('list_directions', { id: 'product-launch', seconds: 30 })));
  assert.ok(brief.brief.includes('Length 30 s at 160 WPM ≈ 80 spoken words.'), brief.brief);
  assert.match(refusal(await call('list_directions', { id: 'nope' })), /^No direction nope\. Ids: product-launch, /);

  // Proposed, then read back by name and through the grouped tool.
  assert.equal(refusal(await call('propose_script', { markdown: '  ' })), 'Pass the script as `markdown`.');
  const proposedText = text(
    await call('propose_script', { markdown: script, brief: 'A launch', direction: 'product-launch', targetSeconds: 30 }),
  );
  const proposed = JSON.parse(proposedText);
  // The report's checks, read with jq: far under its target, and no closing call to action.
  const jq = (filter, input) => execFileSync('jq', ['-c', filter], { input }).toString().trim();
  assert.equal(
    jq('.report.problems', proposedText),
    JSON.stringify([
      'It runs about 2.8 s for a 30 s target (-91 %): aim for about 75 spoken words at 150 words a minute.',
      'No closing call to action: end with a short beat (≤ 5 s) that tells people what to do next.',
    ]),
  );
  assert.equal(jq('[.report.estimatedSeconds, (.report.beats | map(.seconds))]', proposedText), '[2.8,[1.6,1.2]]');
  assert.equal(proposed.title, 'Launch day');
  assert.equal(proposed.report.wordCount, 7);
  assert.deepEqual(
    proposed.report.beats.map((b) => b.title),
    ['Hook', 'Demo'],
  );
  assert.deepEqual(proposed.report.beats[1].cues, ['Click Record']);
  const draft = JSON.parse(text(await call('get_script_draft', {})));
  assert.equal(draft.draft.directionID, 'product-launch');
  assert.equal(draft.draft.markdown, script);
  assert.deepEqual(JSON.parse(text(await call('script_draft', { action: 'get' }))), draft);

  // Used: saved in the Scripts folder and on the prompter.
  const file = path.join(home, 'Videos', 'Brevanto', 'Scripts', 'Launch day.md');
  const used = text(await call('script_draft', { action: 'use', show: 'none' }));
  assert.match(used, /^On the prompter: "Launch day" \(.*\), 2 beats, about 0:0\d\. Press Record when ready\.$/);
  assert.ok(used.includes(`(${file})`), used);
  assert.equal(fs.readFileSync(file, 'utf8'), script);
  const status = JSON.parse(text(await call('prompter', { action: 'status' })));
  assert.equal(status.loaded, true);
  assert.equal(status.path, file);
  assert.equal(status.title, 'Launch day');

  // A script file with beats becomes the draft, kept word for word; notes come back as text.
  const dropped = path.join(home, 'dropped.md');
  fs.writeFileSync(dropped, '# Tour\n\n## Hook\nHere is the tour.\n');
  const importedText = text(await call('import_script_file', { path: dropped }));
  const imported = JSON.parse(importedText);
  assert.equal(jq('[.report.wordCount, .report.problems, .report.fills]', importedText), '[4,[],null]');
  assert.equal(imported.kind, 'script');
  assert.equal(imported.title, 'Tour');
  assert.equal(JSON.parse(text(await call('get_script_draft', {}))).draft.verbatim, true);
  const notes = path.join(home, 'notes.txt');
  fs.writeFileSync(notes, 'A few thoughts about the tour.\n');
  assert.equal(JSON.parse(text(await call('import_script_file', { path: notes }))).kind, 'source');
  assert.equal(
    refusal(await call('import_script_file', { path: path.join(home, 'slides.rtf') })),
    'Only .md and .txt files can be a script (this is .rtf).',
  );

  // A direction learned from a video: two greys, one cut, no sound.
  const video = path.join(home, 'Liked clip.mp4');
  execFileSync('ffmpeg', [
    '-loglevel', 'error', '-y',
    '-f', 'lavfi', '-i', 'color=c=0x808080:s=160x90:r=30:d=2',
    '-f', 'lavfi', '-i', 'color=c=0x202020:s=160x90:r=30:d=2',
    '-filter_complex', '[0][1]concat=n=2:v=1', '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', video,
  ]);
  // Measured for the agent; saved among the person's directions only from the person.
  const measured = JSON.parse(text(await call('analyze_reference', { file: video, save: false })));
  assert.equal(measured.saved, false);
  const held = refusal(await call('analyze_reference', { file: video }));
  assert.ok(held.includes('analyze_reference') && held.includes('person'), held);
  const learning = spawnSync(program, ['tool', 'analyze_reference', JSON.stringify({ file: video })],
    { encoding: 'utf8', env: homeEnvironment(home) });
  assert.equal(learning.status, 0, learning.stderr);
  const learned = JSON.parse(learning.stdout);
  assert.equal(learned.saved, true);
  assert.equal(learned.direction.id, 'ref-liked-clip');
  assert.equal(learned.direction.title, 'Like Liked clip');
  assert.deepEqual(learned.direction.aspect, ['16:9']);
  assert.equal(learned.measured.cuts.length, 1);
  const offered = spawnSync(program, ['tool', 'list_directions', '{}'], { encoding: 'utf8', env: homeEnvironment(home) });
  assert.equal(offered.status, 0, offered.stderr);
  const after = JSON.parse(offered.stdout);
  assert.equal(after.directions.length, 20);
  assert.equal(after.directions.at(-1).id, 'ref-liked-clip');
  const directionsFile = path.join(home, 'data', 'Brevanto', 'directions.json');
  const read = execFileSync('jq', ['-r', '.[] | "\\(.id) \\(.title) \\(.defaultDurationS) \\(.beatTemplate | length)"', directionsFile], {
    encoding: 'utf8',
  });
  assert.equal(read.trim(), 'ref-liked-clip Like Liked clip 4 3');
  assert.equal(
    refusal(await call('analyze_reference', { url: 'https://www.youtube.com/watch?v=1', save: false })),
    "Brevanto can't download from www.youtube.com pages. Save the video to this computer and pass `file`.",
  );
  console.log('script tools: ok');
} finally {
  await client?.close();
  await server?.stop();
  remove();
}
