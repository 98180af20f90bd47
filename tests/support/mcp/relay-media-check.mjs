// The relay tools as an outside agent on this computer calls them with the official
// MCP client, against `brevanto serve` on a copy of the example project and the
// relay worker in miniflare (tests/support/relay) with its R2 bucket, and as the
// person calls them from a terminal (`brevanto tool`): before a relay is saved,
// remote_access says so and relay_media refuses; with the relay saved as setup leaves
// it (its address in the settings, its key in the keyring), an agent's upload, link,
// deletion and connect each wait for the person, and refused (no one answers here)
// leave the bucket and the relay as they were; the person's upload puts a file of the
// project up, the object in the bucket and the signed link give its bytes back, links
// and removals refuse names outside the object names' alphabet or with "..", and a
// deleted object's link finds nothing. The relay key never shows in what the agent or
// the terminal is told.
//
// Run inside a keyring of its own (tests/config/keyring/run-with-keyring.sh present).
//
//   node relay-media-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { startRelay } from '../relay/relay.mjs';
import { connect, homeEnvironment, homeWithExample, refusal, serve } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node relay-media-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}
const agentName = 'brevanto-relay-media-check';
const relayKey = 'relay-media-check-key-' + 'r'.repeat(24);
const patience = { timeout: 600000 };

function answer(result) {
  assert.equal(result.isError ?? false, false, JSON.stringify(result.content));
  assert.equal(result.content[0].text.includes(relayKey), false, 'the relay key is never told');
  return JSON.parse(result.content[0].text);
}

const { home, project, remove } = homeWithExample(sourceDir, buildDir);
const env = homeEnvironment(home);

// One call as the person from a terminal: its answer, or its refusal.
function asThePerson(name, args) {
  const run = spawnSync(program, ['tool', name, JSON.stringify(args)], { encoding: 'utf8', env });
  const said = `${run.stdout}${run.stderr}`;
  assert.equal(said.includes(relayKey), false, 'the relay key is never told');
  return run.status === 0 ? { ok: true, value: JSON.parse(run.stdout) } : { ok: false, text: run.stderr.trim() };
}
// An agent's call that needs the person's yes, which no one gives here: refused, by name.
async function heldForThePerson(call, name, args) {
  const said = refusal(await call(name, args));
  assert.ok(said.includes(name) && said.includes('person'), `${name} ${JSON.stringify(args)}: ${said}`);
}
// The agents' calls that wait for the person are refused after a second.
const refusedSoon = { BREVANTO_APPROVAL_WAIT_SECONDS: '1' };

// The relay as setup saves it: the worker's address in the settings and its key in
// the keyring, filed as the program's key store files its items there (the item of
// a key the program stored itself, with the relay key's account in place of its
// own). Only the attributes are read back, never a secret.
function saveRelay(url) {
  execFileSync(program, ['llm', 'key', 'fal'], { env, input: 'placeholder-key\n' });
  const listed = spawnSync('secret-tool', ['search', '--unlock', 'user', 'thumbnail.falKey'], { encoding: 'utf8' });
  const attributes = {};
  for (const line of `${listed.stdout}\n${listed.stderr}`.split('\n')) {
    const found = /^attribute\.(\S+) = (.*)$/.exec(line);
    if (found) attributes[found[1]] = found[2];
    const schema = /^schema = (.*)$/.exec(line);
    if (schema) attributes['xdg:schema'] = schema[1];
  }
  assert.equal(attributes.user, 'thumbnail.falKey', `the program's own item is found in the keyring: ${JSON.stringify(attributes)}`);
  attributes.user = 'relay.key';
  execFileSync('secret-tool', ['store', '--label', 'relay.key', ...Object.entries(attributes).flat()], { input: relayKey });

  const settingsFile = path.join(env.XDG_CONFIG_HOME, 'Brevanto', 'Brevanto.conf');
  const settings = fs.existsSync(settingsFile) ? fs.readFileSync(settingsFile, 'utf8') : '';
  const lines = `relay.url=${url}\nrelay.media=true`;
  fs.mkdirSync(path.dirname(settingsFile), { recursive: true });
  fs.writeFileSync(settingsFile, /^\[General\]$/m.test(settings)
    ? settings.replace(/^\[General\]$/m, `[General]\n${lines}`)
    : `[General]\n${lines}\n${settings}`);
}

let relay;
let server;
let client;
try {
  relay = await startRelay({ key: relayKey });
  const base = relay.url.toString();

  // Nothing saved yet.
  server = await serve(program, home, refusedSoon);
  client = await connect(server, agentName);
  let call = (name, args) => client.callTool({ name, arguments: args }, undefined, patience);
  const { tools } = await client.listTools();
  for (const name of ['remote_access', 'relay_media']) assert.ok(tools.some((t) => t.name === name), `${name} is listed`);
  // The listing says what each would need the person's yes for.
  const declared = (name) => tools.find((t) => t.name === name)._meta['brevanto/attributes'];
  assert.deepEqual(declared('relay_media').consentFor, ['publishes', 'files'], JSON.stringify(declared('relay_media')));
  assert.deepEqual(declared('remote_access').consentFor, ['network', 'settings', 'keys'], JSON.stringify(declared('remote_access')));
  assert.equal(declared('relay_media').needsConsent, true);
  assert.equal(answer(await call('remote_access', {})).set_up, false);
  const media = path.join(project, 'media-check.bin');
  const bytes = Buffer.from(Array.from({ length: 70000 }, (_, i) => (i * 7 + 3) % 256));
  fs.writeFileSync(media, bytes);
  const early = asThePerson('relay_media', { path: media });
  assert.equal(early.ok, false);
  assert.match(early.text, /^Set up Reach from anywhere first/);
  await client.close();
  await server.stop();

  saveRelay(base);
  server = await serve(program, home, refusedSoon);
  client = await connect(server, agentName);
  call = (name, args) => client.callTool({ name, arguments: args }, undefined, patience);
  const status = answer(await call('remote_access', { action: 'status' }));
  assert.equal(status.set_up, true, JSON.stringify(status));
  assert.equal(status.media_links, true, JSON.stringify(status));
  assert.equal(status.connected, false, JSON.stringify(status));

  // What an agent would publish, link, delete or open waits for the person: refused,
  // the bucket stays empty and the relay off.
  await heldForThePerson(call, 'relay_media', { path: media, hours: 2 });
  await heldForThePerson(call, 'relay_media', { action: 'link', key: 'anything.bin' });
  await heldForThePerson(call, 'relay_media', { action: 'delete', key: 'anything.bin' });
  await heldForThePerson(call, 'remote_access', { action: 'connect' });
  assert.deepEqual((await (await relay.mf.getR2Bucket('MEDIA')).list()).objects, [], 'nothing went up');
  assert.equal(answer(await call('remote_access', {})).connected, false, 'no reach from the internet');

  const uploaded = asThePerson('relay_media', { path: media, hours: 2 });
  assert.ok(uploaded.ok, uploaded.text);
  const up = uploaded.value;
  assert.match(up.key, /^[0-9a-f-]{12}-media-check\.bin$/, JSON.stringify(up));
  assert.equal(up.expires_in_hours, 2);
  const stored = await (await relay.mf.getR2Bucket('MEDIA')).get(up.key);
  assert.ok(stored, 'the object is in the bucket');
  assert.deepEqual(Buffer.from(await stored.arrayBuffer()), bytes);
  const link = new URL(up.url);
  assert.equal(link.origin, new URL(base).origin);
  assert.equal(link.pathname, `/m/${up.key}`);
  const expiry = Number(link.searchParams.get('exp'));
  assert.ok(Math.abs(expiry - (Date.now() / 1000 + 7200)) < 60, `expires in two hours: ${expiry}`);
  const fetched = await fetch(link);
  assert.equal(fetched.status, 200);
  assert.deepEqual(Buffer.from(await fetched.arrayBuffer()), bytes);
  // A link whose signature is not the relay's gives nothing.
  const forged = new URL(link);
  forged.searchParams.set('sig', '0'.repeat(64));
  assert.notEqual((await fetch(forged)).status, 200);

  // A fresh link for the same name works too; names outside the alphabet go nowhere.
  const linked = asThePerson('relay_media', { action: 'link', key: up.key });
  assert.ok(linked.ok, linked.text);
  const again = linked.value;
  assert.equal((await fetch(again.url)).status, 200);
  for (const key of ['../media/x', 'a/b.bin', '..', 'a..b', 'x?y=1', 'x%2e%2e', 'a b', 'é.mp4', `${up.key}#`]) {
    for (const action of ['link', 'delete']) {
      const refused = asThePerson('relay_media', { action, key });
      assert.equal(refused.ok, false, `${action} ${key}`);
      assert.equal(refused.text, "That isn't a media key an upload returned.", `${action} ${key}`);
    }
  }
  await heldForThePerson(call, 'relay_media', { action: 'delete', key: up.key });
  assert.ok(await (await relay.mf.getR2Bucket('MEDIA')).get(up.key), 'still there after the refusals');
  // Files the relay would be read from for ever are refused at once.
  assert.equal(asThePerson('relay_media', { path: '/dev/zero' }).text, '/dev/zero is not a file.');
  const pipe = path.join(home, 'pipe');
  execFileSync('mkfifo', [pipe]);
  assert.equal(asThePerson('relay_media', { path: pipe }).text, `${pipe} is not a file.`);

  assert.deepEqual(asThePerson('relay_media', { action: 'delete', key: up.key }).value, { deleted: up.key });
  assert.equal(await (await relay.mf.getR2Bucket('MEDIA')).get(up.key), null);
  assert.equal((await fetch(again.url)).status, 404);

  console.log(`${bytes.length} bytes up as ${up.key}, read back from the bucket and by its link, then deleted`);
  console.log('1 passed, 0 failed');
} finally {
  await client?.close().catch(() => {});
  await server?.stop();
  await relay?.mf.dispose();
  remove();
}
