// The channel's YouTube results as an outside agent reads them with the official
// MCP client against `brevanto serve` on a copy of the example project, every
// Google and YouTube address on the scripted stand-in of tests/publishing/walk:
// youtube_results refuses while no channel is connected; the channel is connected
// with `brevanto accounts connect youtube` while the server runs (its tokens in the
// keyring); youtube_results then reads the uploads and their analytics with the
// stored token and keeps them in brain.json (jq); an agent's run_brain waits for the
// person, whose own pass from a terminal reads them again, and so does
// `brevanto tool youtube_results`.
//
// Run inside a keyring of its own (tests/config/keyring/run-with-keyring.sh present).
//
//   node youtube-results-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { answer, connect, homeEnvironment, homeWithExample, refusal, serve, text } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node youtube-results-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}

const jq = (filter, file) => execFileSync('jq', ['-r', filter, file], { encoding: 'utf8' }).trim();

const { home, remove } = homeWithExample(sourceDir, buildDir);
const standInFolder = path.join(home, 'stand-in');
fs.mkdirSync(standInFolder);
const standIn = spawn('python3', [path.join(sourceDir, 'tests/publishing/walk/social-stand-in.py'), standInFolder],
  { stdio: 'inherit' });
const requests = () => fs.readFileSync(path.join(standInFolder, 'requests.log'), 'utf8').trim().split('\n');

let server;
let client;
try {
  const portFile = path.join(standInFolder, 'port');
  for (let i = 0; i < 100 && !fs.existsSync(portFile); ++i) await new Promise((r) => setTimeout(r, 100));
  const base = `http://127.0.0.1:${fs.readFileSync(portFile, 'utf8').trim()}`;

  // The browser: a stand-in for xdg-open that follows the sign-in page's redirect
  // back to the program, as a person who allowed it.
  const bin = path.join(home, 'bin');
  fs.mkdirSync(bin);
  fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\ncurl -sS -L -o "${home}/landed.html" "$1" &\n`,
    { mode: 0o755 });
  const env = { ...homeEnvironment(home), PATH: `${bin}:${process.env.PATH}` };
  const settingsFolder = path.join(env.XDG_CONFIG_HOME, 'Brevanto');
  fs.mkdirSync(settingsFolder, { recursive: true });
  const endpoints = ['google.authorize', 'google.token', 'youtube.api', 'youtube.upload', 'youtube.analytics',
    'youtube.web'].map((name) => `publishing.endpoint.${name}=${base}`);
  fs.writeFileSync(path.join(settingsFolder, 'Brevanto.conf'),
    ['[General]', 'publishing.googleClientID=check-client.apps.googleusercontent.com', ...endpoints, ''].join('\n'));

  server = await serve(program, home, { PATH: env.PATH, BREVANTO_APPROVAL_WAIT_SECONDS: '1' });
  client = await connect(server, 'brevanto-youtube-results-check');
  const call = (name, args) => client.callTool({ name, arguments: args }, undefined, { timeout: 600000 });
  const brainFile = path.join(env.XDG_DATA_HOME, 'Brevanto', 'brain.json');

  assert.equal(refusal(await call('youtube_results', {})),
    'No YouTube channel connected: connect one in Settings \u203A Accounts.');

  execFileSync(program, ['accounts', 'connect', 'youtube'], { env, stdio: 'inherit' });
  const accounts = path.join(env.XDG_DATA_HOME, 'Brevanto', 'accounts.json');
  assert.equal(jq('.[0].platform', accounts), 'youtube');
  assert.doesNotMatch(fs.readFileSync(accounts, 'utf8'), /ya29\.walk/, 'the token is in the keyring only');

  const results = answer(await call('youtube_results', {}));
  assert.equal(results.videos.length, 1, JSON.stringify(results));
  const [video] = results.videos;
  assert.equal(video.id, 'WALKVID');
  assert.equal(video.title, 'Walk video');
  assert.equal(video.views, 321);
  assert.equal(video.seconds, 4);
  assert.equal(video.published, '2026-01-01T10:00:00Z');
  assert.equal(video.watchedPercent, 75);
  assert.equal(video.averageViewSeconds, 3);
  assert.equal(results.summary, 'One YouTube upload so far: Walk video (321 views).');
  assert.match(results.fetched, /Z$/);
  assert.equal(jq('.youtube[0].id', brainFile), 'WALKVID');
  assert.equal(jq('.youtube[0].views', brainFile), '321');
  for (const asked of ['GET /youtube/v3/channels', 'GET /youtube/v3/playlistItems', 'GET /youtube/v3/videos',
    'GET /v2/reports'])
    assert.ok(requests().some((line) => line.startsWith(asked)), `${asked} was asked`);

  // The pass refreshes the channel again before it notices anything.
  const fetchedBefore = requests().filter((line) => line.startsWith('GET /youtube/v3/videos')).length;
  // The pass replaces the insights every assistant reads: an agent's waits for the
  // person (no one answers here), the person's runs.
  const held = refusal(await call('brain', { action: 'run', runtime: 'builtin' }));
  assert.ok(held.includes('run_brain') && held.includes('person'), held);
  const passed = spawnSync(program, ['tool', 'run_brain', JSON.stringify({ runtime: 'builtin' })], { encoding: 'utf8', env });
  assert.equal(passed.status, 0, passed.stderr);
  const pass = passed.stdout.trim();
  assert.ok(pass.startsWith('Indexed 1 new take. '), pass);
  assert.equal(requests().filter((line) => line.startsWith('GET /youtube/v3/videos')).length, fetchedBefore + 1);
  assert.equal(jq('.youtube | length', brainFile), '1');
  const kept = answer(await call('youtube_results', { refresh: false }));
  assert.deepEqual(kept.videos, results.videos);

  // The same refresh from a terminal.
  const fromTerminal = spawnSync(program, ['tool', 'youtube_results', '{}'], { encoding: 'utf8', env });
  assert.equal(fromTerminal.status, 0, fromTerminal.stderr);
  assert.equal(JSON.parse(fromTerminal.stdout).videos[0].id, 'WALKVID');
  console.log('youtube results check passed');
} finally {
  await client?.close();
  await server?.stop();
  standIn.kill();
  remove();
}
