// The publishing tools as an outside agent calls them with the official MCP client,
// against `brevanto serve` on a copy of the example project (its edit shortened to
// 9 s): the project exported, then drafted as posts on two connected accounts (one
// that asks for the person's approval), an unknown account and a file outside the
// library; the posts listed and filtered; one changed, one moved to a local time and
// one canceled; posts.json read back with jq. `brevanto tool` lists the same posts.
//
//   node publishing-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { answer, connect, homeEnvironment, homeWithExample, refusal, serve, shortenEdit, text } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node publishing-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}
const agentName = 'brevanto-publishing-check';
const patience = { timeout: 600000 };

const { home, project, remove } = homeWithExample(sourceDir, buildDir);
shortenEdit(project);
const env = homeEnvironment(home);

// Two accounts as the accounts window stores them (no sign-in is needed to draft).
const dataFolder = path.join(env.XDG_DATA_HOME, 'Brevanto');
fs.mkdirSync(dataFolder, { recursive: true });
const account = (id, platform, requiresApproval) => ({
  id, platform, handle: `@${id}`, name: `Sam on ${platform}`, remoteID: id, health: 'active',
  connectedAt: 800000000, requiresApproval,
});
fs.writeFileSync(path.join(dataFolder, 'accounts.json'),
  JSON.stringify([account('YT-1', 'youtube', true), account('BS-1', 'bluesky', false)]));

let server;
let client;
try {
  server = await serve(program, home);
  client = await connect(server, agentName);
  const call = (name, args) => client.callTool({ name, arguments: args }, undefined, patience);

  const { tools } = await client.listTools();
  const names = tools.map((t) => t.name);
  for (const needed of ['list_social_accounts', 'draft_posts', 'list_posts', 'update_post'])
    assert.ok(names.includes(needed), `${needed} is listed`);

  const accounts = answer(await call('list_social_accounts', {}));
  assert.deepEqual(accounts.accounts.map((a) => [a.id, a.needs_approval]), [['YT-1', true], ['BS-1', false]]);
  assert.equal(accounts.platforms.length, 10);

  // Half the frames: the file is what is posted.
  const exported = answer(await call('export_project', { project, preset: 'tiny720', fps: 15 }));
  assert.ok(fs.existsSync(exported.file), exported.file);

  // Outside the library, and a kind of file no platform takes.
  const elsewhere = path.join(home, 'elsewhere.mp4');
  fs.copyFileSync(exported.file, elsewhere);
  const posts = [
    { account_id: 'YT-1', title: 'A quick tour', text: 'How the example was made.', hashtags: ['tour'] },
    { account_id: 'BS-1', text: 'A quick tour of the example', at: '2030-05-01T09:30:00Z' },
    { account_id: 'nobody' },
  ];
  const drafted = answer(await call('draft_posts', { file: exported.file, project, posts, approve: true,
    at: '2030-05-01T10:00:00.500Z' }));
  assert.equal(drafted.note, 'Drafts wait for approval in Brevanto › Posts unless approved here.');
  const [youtube, bluesky, unknown] = drafted.posts;
  assert.equal(youtube.status, 'waiting for approval', 'the YouTube account asks for approval');
  assert.equal(youtube.when, '2030-05-01T10:00:00Z');
  assert.equal(bluesky.status, 'scheduled', JSON.stringify(bluesky));
  assert.equal(bluesky.when, '2030-05-01T09:30:00Z');
  assert.deepEqual(unknown, { error: 'Unknown account_id; see list_social_accounts.' });
  assert.match(refusal(await call('draft_posts', { file: path.join(project, 'edit.json'), posts })),
    /^edit\.json isn't a m4v, mov, mp4 file\.$/);
  assert.equal(refusal(await call('draft_posts', { file: exported.file, posts, at: 'soon' })),
    "Couldn't read the time soon; use ISO 8601 like 2026-10-28T10:00:00-07:00.");

  const listed = answer(await call('list_posts', {}));
  assert.deepEqual(listed.map((p) => p.id), [youtube.id, bluesky.id], 'newest first');
  assert.equal(listed[0].account, 'Sam on youtube');
  assert.equal(listed[0].clock, 'native');
  assert.equal(listed[1].clock, 'mac', 'no relay is set up');
  assert.deepEqual(answer(await call('list_posts', { status: 'draft' })).map((p) => p.id), [youtube.id]);

  assert.equal(text(await call('update_post', { id: youtube.id, title: 'The quick tour', at: '2030-06-01 12:00' })),
    'Updated.');
  assert.equal(text(await call('update_post', { id: bluesky.id, cancel: true })), 'Canceled.');
  assert.equal(refusal(await call('update_post', { id: bluesky.id, text: 'again' })),
    'Only drafts, scheduled and failed posts can change.');
  assert.equal(refusal(await call('update_post', { id: 'nothing' })), 'No post with that id.');

  // What was stored, read as a person would.
  const file = path.join(dataFolder, 'posts.json');
  const jq = (filter) => execFileSync('jq', ['-c', filter, file], { encoding: 'utf8' }).trim();
  assert.equal(jq(`[.[] | select(.id == "${youtube.id}") | .title, .status, .approved, .createdBy][]`).split('\n')
    .join(' '), `"The quick tour" "draft" false "agent: ${agentName}"`);
  assert.equal(jq(`.[] | select(.id == "${bluesky.id}") | .status`), '"canceled"');
  assert.equal(jq(`.[] | select(.id == "${youtube.id}") | .mediaPath`), JSON.stringify(exported.file));

  // The server keeps the posts while it runs (it schedules them): the shell is told
  // so, and reads the same queue once it has stopped.
  assert.throws(() => execFileSync(program, ['tool', 'list_posts', '{}'], { env, stdio: 'pipe' }),
    (e) => /brevanto serve is running and keeps the posts/.test(String(e.stderr)));
  await client.close();
  client = undefined;
  await server.stop();
  server = undefined;
  const shell = JSON.parse(execFileSync(program, ['tool', 'list_posts', '{"status": "canceled"}'], { env,
    encoding: 'utf8' }));
  assert.deepEqual(shell.map((p) => p.id), [bluesky.id]);
  console.log('publishing check: passed');
} finally {
  await client?.close();
  await server?.stop();
  remove();
}
