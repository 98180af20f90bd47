// The video plan and highlight tools as an outside agent calls them with the
// official MCP client, against `brevanto serve` on a copy of the example project.
// Without a decision model: plan_video takes two storyboards written from the
// transcript's words and proposes the one picked, get_plan and approve_plan report
// it waiting for the person, apply_plan refuses it, and find_highlights and
// best_hook say they need a decision model. The plan is then marked approved in
// plan.json as the person's Approve writes it, and the server started again with a
// stand-in for the self-hosted decision server: apply_plan builds the storyboard
// into an edit session, which is reviewed and applied (jq reads plan.json and
// edit.json, `brevanto timeline` prints the cut), and the highlight tools answer
// from the stand-in's ratings.
//
//   node video-plan-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

import { answer, connect, freePort, homeEnvironment, homeWithExample, refusal, serve, text } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node video-plan-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}
const agentName = 'brevanto-video-plan-check';
const patience = { timeout: 600000 };

const jq = (filter, file) => execFileSync('jq', ['-r', filter, file], { encoding: 'utf8' }).trim();

// The decision server's stand-in: every question rated on its four levels, the
// hook of the sentence "Finally we export the video and share it." (the fifth,
// index 4) gripping and every other hook mild, every span clear and every payoff
// strong.
const asked = [];
const decisions = http.createServer((request, response) => {
  let body = '';
  request.on('data', (chunk) => (body += chunk));
  request.on('end', () => {
    const sent = JSON.parse(body || '{}');
    asked.push({ path: request.url, body: sent });
    const answers = {};
    for (const key of Object.keys(sent.questions ?? {})) {
      const level = key === 'h4' ? 3 : key.startsWith('h') ? 1 : key.startsWith('c') ? 2 : 3;
      answers[key] = { type: 'score', score: level };
    }
    response.writeHead(200, { 'Content-Type': 'application/json' });
    response.end(JSON.stringify({ answers }));
  });
});

const { home, project, remove } = homeWithExample(sourceDir, buildDir);
const planFile = path.join(project, 'plan.json');
const editFile = path.join(project, 'edit.json');
const env = homeEnvironment(home);
let server;
let client;
try {
  server = await serve(program, home);
  client = await connect(server, agentName);
  let call = (name, args = {}) => client.callTool({ name, arguments: { project, ...args } }, undefined, patience);

  const { tools } = await client.listTools();
  for (const name of ['plan_video', 'plan', 'find_highlights', 'best_hook'])
    assert.ok(tools.some((t) => t.name === name), `${name} is listed`);
  // get_plan, approve_plan and apply_plan are listed as the grouped plan tool's
  // actions and still answer by their own names.
  const grouped = tools.find((t) => t.name === 'plan');
  assert.deepEqual(grouped.inputSchema.properties.action.enum, ['get', 'approve', 'apply']);
  const highlights = tools.find((t) => t.name === 'find_highlights');
  assert.equal(highlights.annotations?.readOnlyHint, true);
  assert.deepEqual(Object.keys(highlights.inputSchema.properties).sort(),
    ['count', 'max_seconds', 'min_seconds', 'project', 'weights']);

  // Storyboards from the transcript's own words: each range runs from a sentence's
  // first word to its last, in recording seconds.
  const words = JSON.parse(fs.readFileSync(path.join(project, 'transcript.json'), 'utf8')).words;
  const sentences = [];
  for (const w of words) {
    if (!sentences.length || /[.!?]$/.test(sentences.at(-1).at(-1).text)) sentences.push([]);
    sentences.at(-1).push(w);
  }
  assert.equal(sentences.length, 6, 'the example says six sentences');
  const said = (i) => sentences[i].map((w) => w.text).join(' ');
  const range = (i) => ({ fromSeconds: sentences[i][0].startMs / 1000, toSeconds: sentences[i].at(-1).endMs / 1000 });
  const seconds = (list) => list.reduce((sum, i) => sum + range(i).toSeconds - range(i).fromSeconds, 0);
  const board = (title, hook, beats) => ({
    title,
    hook: { text: said(hook), range: range(hook), onScreen: { text: 'A short tour', template: 'lower-third' } },
    beats: beats.map((i, n) => ({ purpose: n ? 'close' : 'show', ranges: [range(i)] })),
    endCard: { title: 'Brevanto', cta: 'Try it', durationSeconds: 2 },
    music: { mood: 'calm', bpm: 90 },
  });
  const tour = board('The tour', 0, [2, 4]);
  const camera = board('The camera', 3, [2, 4]);
  const brief = {
    goal: 'Show the editor in a few seconds',
    audience: 'people who record their screen',
    lengthSeconds: Math.round(seconds([0, 2, 4]) * 10) / 10,
    tone: ['calm'],
    mustInclude: [],
  };

  // No decision model: two storyboards that pass wait for a pick, then the pick is proposed.
  const unpicked = answer(await call('plan_video', { brief, candidates: [tour, camera] }));
  assert.match(unpicked.note, /^Not scored: no decision model set up/);
  assert.equal(unpicked.ranked.length, 2);
  assert.equal(unpicked.next, 'Call plan_video again with the same candidates and `pick`.');
  assert.equal(fs.existsSync(planFile), false);
  const proposed = answer(await call('plan_video', { brief, candidates: [tour, camera], pick: 1 }));
  assert.equal(proposed.proposed, 1);
  assert.equal(proposed.status, 'proposed');
  assert.equal(jq('.status', planFile), 'proposed');
  assert.equal(jq('.storyboard.title', planFile), 'The tour');
  assert.equal(jq('.storyboard.hook.text', planFile), 'Welcome to this short tour of the editor.');
  // Huge picks are refused, never read as some other candidate.
  for (const pick of [1e300, -1e300, 0, 3])
    assert.equal(refusal(await call('plan_video', { brief, candidates: [tour, camera], pick })), '`pick` is 1–2.');
  assert.equal(jq('.storyboard.title', planFile), 'The tour');

  const got = answer(await call('get_plan'));
  assert.equal(got.status, 'proposed');
  assert.equal(typeof got.created, 'number');
  assert.equal(got.storyboard.beats.length, 2);
  // Only the person approves: the tool says so and changes nothing.
  assert.deepEqual(answer(await call('approve_plan')), {
    status: 'proposed',
    note: "Waiting for the person: they approve the storyboard on the card in Brevanto's editor chat. Don't build until plan(action: get) says approved.",
  });
  assert.equal(jq('.status', planFile), 'proposed');
  assert.equal(refusal(await call('apply_plan')),
    "The person hasn't approved this plan yet. They approve it on the storyboard card in the app (plan(action: approve) opens it).");

  const noModel = 'Finding highlights needs a decision model: set up Ozi, Mirn or Teyo in Brevanto Settings › AI.';
  assert.equal(refusal(await call('find_highlights')), noModel);
  assert.equal(refusal(await call('best_hook', { count: 2 })), noModel);

  // The person's Approve, as it lands in plan.json. The running server keeps the
  // plan it read (the disk is read once), so it still reports it proposed.
  const approved = path.join(home, 'plan-approved.json');
  fs.writeFileSync(approved, execFileSync('jq', ['.status = "approved"', planFile], { encoding: 'utf8' }));
  fs.renameSync(approved, planFile);
  assert.equal(answer(await call('get_plan')).status, 'proposed');
  await client.close();
  client = undefined;
  await server.stop();
  server = undefined;

  // The stand-in set up as the self-hosted decision server, then the server again.
  const decisionsPort = await freePort();
  await new Promise((resolve) => decisions.listen(decisionsPort, '127.0.0.1', resolve));
  execFileSync(program, ['decisions', 'use', 'teyo', '--endpoint', `http://127.0.0.1:${decisionsPort}/v1/firstkeel`],
    { env });
  server = await serve(program, home);
  client = await connect(server, agentName);
  call = (name, args = {}) => client.callTool({ name, arguments: { project, ...args } }, undefined, patience);

  assert.equal(answer(await call('get_plan')).status, 'approved');
  assert.deepEqual(answer(await call('approve_plan')), { status: 'approved', note: 'Approved. Build it with plan(action: apply).' });
  const before = fs.readFileSync(editFile, 'utf8');
  const built = answer(await call('apply_plan', { agent: agentName }));
  assert.deepEqual(built.graphics, ['Hook: lower-third', 'End card']);
  assert.deepEqual(built.todo, ['Music: calm, 90 BPM; find it with library_search or generate_music, then add_music.']);
  assert.match(built.next, /edit_session\(action: review\) and edit_session\(action: apply\)\.$/);
  assert.equal(jq('.status', planFile), 'applied');
  assert.equal(refusal(await call('apply_plan')),
    'This plan is already built. Make a new one with plan_video to change it.');
  // Built into the session's draft: the project's own edit is untouched so far.
  assert.equal(fs.readFileSync(editFile, 'utf8'), before);

  const review = answer(await call('review_edit_session'));
  assert.ok(JSON.stringify(review).length > 2, 'the review says what would change');
  text(await call('apply_edit_session'));

  // The project's edit is the storyboard: the hook's sentence, then the two beats'.
  const kept = jq('[.timeline.segments[] | "\\(.sourceStartMs)-\\(.sourceEndMs)"] | join(",")', editFile).split(',');
  assert.equal(kept.length, 3, kept.join());
  const inside = (span, i) => {
    const [from, to] = span.split('-').map(Number);
    const r = range(i);
    return from <= r.fromSeconds * 1000 && from >= r.fromSeconds * 1000 - 500 &&
      to >= r.toSeconds * 1000 && to <= r.toSeconds * 1000 + 500;
  };
  [0, 2, 4].forEach((sentence, n) => assert.ok(inside(kept[n], sentence), `${kept[n]} holds sentence ${sentence}`));
  assert.deepEqual(JSON.parse(jq('[.timeline.tracks[].items[] | select(.kind == "composition") | .title]', editFile)),
    ['Hook: A short tour', 'End card']);
  const timelineFile = path.join(home, 'timeline.json');
  fs.writeFileSync(timelineFile, jq('.timeline', editFile));
  const printed = execFileSync(program, ['timeline', timelineFile], { encoding: 'utf8' });
  assert.match(printed, /^Edit duration: \d+ ms of 30000 ms recorded$/m, printed);
  const [, duration] = /^Edit duration: (\d+) ms/m.exec(printed);
  assert.ok(Number(duration) > 7000 && Number(duration) < 10000, printed);
  for (const span of kept) {
    const [from, to] = span.split('-');
    assert.match(printed, new RegExp(`\\(source ${from} to ${to} ms[,)]`), printed);
  }

  // The highlight tools read the edit as it is now: sentences 2 and 4 (the hook's
  // sentence alone is under the shortest span of 5 s).
  const found = answer(await call('find_highlights', { min_seconds: 2 }));
  assert.deepEqual(found.highlights.map((h) => [h.fromSeconds, h.toSeconds]), [[21, 23.8], [1, 3.4], [10.5, 13.3]]);
  for (const h of found.highlights) assert.ok('payoff' in h && h.clarity === 0.67 && h.payoff === 1);
  assert.equal(found.highlights[0].text, said(4));
  assert.equal(found.highlights[0].hook, 1);
  const hooks = answer(await call('best_hook', { count: 1e300 })).hooks;
  assert.deepEqual(hooks.map((h) => h.fromSeconds), [21, 1, 10.5]);
  assert.deepEqual(hooks[0], { fromSeconds: 21, toSeconds: 23.8, text: said(4), score: 0.9, hook: 1, clarity: 0.67 });
  assert.equal(refusal(await call('find_highlights')), 'No sentences in this edit are the right length to judge.');
  assert.ok(asked.length >= 2);
  for (const r of asked) assert.equal(r.path, '/v1/firstkeel');

  console.log(`plan built into ${kept.length} pieces (${duration} ms); ${found.highlights.length} highlights, ` +
    `${hooks.length} hooks from ${asked.length} requests`);
  console.log('1 passed, 0 failed');
} finally {
  if (client) await client.close().catch(() => {});
  if (server) await server.stop();
  decisions.close();
  remove();
}
