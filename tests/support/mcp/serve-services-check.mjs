// `brevanto serve` as the program without its windows, seen by the official MCP
// client and the shell, in a keyring of its own: on a port of its own (--port), not
// the settings' one, app_status and `brevanto agents` name the port that answers;
// posts that were uploading when the last run stopped are marked to be checked, and
// one more than six hours late is marked missed, as the program's start does
// (posts.json read with jq); the iPhone link says when it is off and when `brevanto
// companion on` starts it, and `brevanto tool` hands the link's tools to it; a key
// saved and removed with `brevanto llm key` while it runs is seen by its tools at
// once; a project copied into the library while it runs is found by its name; a
// script draft sent to the prompter's pill, a window, is refused in one sentence and
// the server stays up; a call that needs the person's approval is refused at once,
// saying where it can be allowed, over MCP and from the shell.
//
// Run inside a keyring of its own (tests/config/keyring/run-with-keyring.sh present).
//
//   node serve-services-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { answer, connect, freePort, homeEnvironment, homeWithExample, refusal, serve, text } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node serve-services-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}
const agentName = 'brevanto-serve-services-check';
const { home, project, remove } = homeWithExample(sourceDir, buildDir);
const env = homeEnvironment(home);
const shell = (args, input) => execFileSync(program, args, { env, encoding: 'utf8', input, stdio: 'pipe' });

// Two posts as the last run left them: one uploading when it stopped, one whose
// time passed seven hours ago while nothing ran.
const dataFolder = path.join(env.XDG_DATA_HOME, 'Brevanto');
fs.mkdirSync(dataFolder, { recursive: true });
fs.writeFileSync(path.join(dataFolder, 'accounts.json'), JSON.stringify([{
  id: 'BS-1', platform: 'bluesky', handle: '@sam', name: 'Sam', remoteID: 'did:plc:sam', health: 'active',
  connectedAt: 800000000, requiresApproval: false,
}]));
const hoursAgo = (hours) => new Date(Date.now() - hours * 3600 * 1000).toISOString().replace(/\.\d+Z$/, 'Z');
const post = (id, status, scheduledAt) => ({
  id, accountID: 'BS-1', platform: 'bluesky', mediaPath: path.join(project, 'screen.mov'), captions: {}, title: '', text: id,
  hashtags: [], status, approved: true, createdAt: hoursAgo(8), createdBy: 'you', scheduledAt,
});
const postsFile = path.join(dataFolder, 'posts.json');
fs.writeFileSync(postsFile, JSON.stringify([post('uploading', 'posting', hoursAgo(1)), post('late', 'scheduled', hoursAgo(7))]));
const jq = (filter) => execFileSync('jq', ['-r', filter, postsFile], { encoding: 'utf8' }).trim();

// The settings name one port; the server is started on another.
const settingsPort = await freePort();
fs.mkdirSync(path.join(env.XDG_CONFIG_HOME, 'Brevanto'), { recursive: true });
fs.writeFileSync(path.join(env.XDG_CONFIG_HOME, 'Brevanto', 'Brevanto.conf'),
  `[General]\nagentServer.port=${settingsPort}\n`);

let server;
let client;
try {
  server = await serve(program, home);
  assert.notEqual(server.port, settingsPort);
  client = await connect(server, agentName);
  const call = (name, args = {}) => client.callTool({ name, arguments: args }, undefined, { timeout: 120000 });

  // The address that answers.
  const status = answer(await call('app_status'));
  assert.equal(status.agentServer, `http://127.0.0.1:${server.port}/mcp`);
  const agents = shell(['agents']);
  assert.match(agents, new RegExp(`^MCP: http://127\\.0\\.0\\.1:${server.port}/mcp/${server.token}\n`), agents);
  assert.ok(!agents.includes(`:${settingsPort}/`), agents);

  // The posts, as the program's start leaves them.
  assert.match(await server.hears(/^Posts: /), /^Posts: scheduled from here while this runs$/);
  assert.equal(jq('.[] | select(.id == "uploading") | .status'), 'unconfirmed');
  assert.match(jq('.[] | select(.id == "uploading") | .error'), /^Brevanto stopped while this was uploading/);
  assert.equal(jq('.[] | select(.id == "late") | .status'), 'failed');
  assert.match(jq('.[] | select(.id == "late") | .error'), /^Missed: Brevanto wasn't running at /);

  // The iPhone link: off, then on from the shell while the server runs.
  await server.hears(/^iPhone link: off/);
  assert.match(shell(['companion', 'on']), /The iPhone link is on/);
  assert.match(await server.hears(/^iPhone link: listening on UDP port \d+$/), /port [1-9]/);
  assert.equal(answer(await call('companion_status')).running, true);
  // From the shell, the link's tools go to the server that runs it; the pairing code
  // needs the person's approval, which it cannot ask for.
  assert.equal(JSON.parse(shell(['tool', 'companion_status'])).running, true);
  assert.throws(() => shell(['tool', 'companion_pairing_code']), (e) => e.status === 1 &&
    /^companion_pairing_code needs your approval, and brevanto serve, which runs it here, has no window to ask in/
      .test(String(e.stderr)));

  // A key saved and removed from the shell while the server runs.
  const hasKey = async () =>
    answer(await call('thumbnail', { action: 'models' })).find((m) => m.provider === 'fal').has_key;
  assert.equal(await hasKey(), false);
  shell(['llm', 'key', 'fal'], 'fal-key-of-the-check\n');
  const seen = async (wanted) => {
    for (const until = Date.now() + 10000; (await hasKey()) !== wanted;) {
      assert.ok(Date.now() < until, `the key is still ${wanted ? 'missing' : 'there'} after 10 s`);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  };
  await seen(true);
  shell(['llm', 'key', 'fal', '--remove']);
  await seen(false);

  // A project copied into the library while the server runs is found by its name.
  const added = path.join(path.dirname(project), 'second-take.brevn');
  fs.cpSync(project, added, { recursive: true });
  for (const until = Date.now() + 10000; ;) {
    const found = await call('get_project', { project: 'second-take' });
    if (!found.isError) {
      assert.equal(answer(found).path, added);
      break;
    }
    assert.ok(Date.now() < until, `second-take still not found after 10 s: ${refusal(found)}`);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }

  // The prompter's pill is a window: a draft sent to it is refused in one sentence,
  // and the server is still up and sends the draft on without the pill.
  assert.equal(answer(await call('propose_script', { markdown: '# Walk\n\n## Hook\nThis is the example.\n' })).title,
    'Walk');
  assert.match(refusal(await call('use_script_draft', {})), /^The pill is a window, and this Brevanto runs without windows[^.]*\.$/);
  assert.ok(server.running(), 'brevanto serve is still up');
  assert.match(text(await call('use_script_draft', { show: 'none' })), /^On the prompter: "Walk"/);

  // No window to ask the person in: refused at once.
  const started = Date.now();
  assert.match(refusal(await call('companion_pairing_code')),
    /^companion_pairing_code needs the person's approval, and brevanto serve has no window to ask in: .*brevanto tool companion_pairing_code\.$/);
  assert.ok(Date.now() - started < 10000, 'refused at once');

  await client.close();
  client = undefined;
  await server.stop();
  server = undefined;
  // Gone, the settings' address again.
  assert.match(shell(['agents']), new RegExp(`^MCP: http://127\\.0\\.0\\.1:${settingsPort}/mcp/`));
  console.log('serve-services-check: the address that answers, posts recovered, the iPhone link, keys while running');
} finally {
  await client?.close().catch(() => {});
  await server?.stop();
  remove();
}
