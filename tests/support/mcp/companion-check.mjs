// The iPhone link as an outside agent sees it with the official MCP client, against
// `brevanto serve` in a keyring of its own: `brevanto companion on` makes the server
// listen for phones (a UDP socket of the server's, seen with ss), companion_status
// says the link runs with no phones paired, and companion_pairing_code gives no link
// and is refused at once (brevanto serve has no window to approve in). After a
// restart the link runs again; `brevanto companion off` stops it at the next start,
// and `brevanto tool companion_pairing_code` then says the link is off.
//
// Run inside a keyring of its own (tests/config/keyring/run-with-keyring.sh present).
//
//   node companion-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';

import { answer, connect, homeWithExample, homeEnvironment, refusal, serve } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node companion-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}
const agentName = 'brevanto-companion-check';
const { home, remove } = homeWithExample(sourceDir, buildDir);
const env = homeEnvironment(home);

// The UDP ports the process listens on, from ss.
const udpPorts = (pid) =>
  execFileSync('ss', ['-Hulnp'], { encoding: 'utf8' })
    .split('\n')
    .filter((line) => line.includes(`pid=${pid},`))
    .map((line) => Number(line.trim().split(/\s+/)[3].split(':').pop()))
    .filter((port) => port > 0);

let server;
let client;
try {
  assert.match(execFileSync(program, ['companion', 'status'], { env, encoding: 'utf8' }), /iPhone link: off/);
  assert.match(execFileSync(program, ['companion', 'on'], { env, encoding: 'utf8' }), /The iPhone link is on/);
  for (let run = 0; run < 2; ++run) {
    server = await serve(program, home);
    client = await connect(server, agentName);
    const status = answer(await client.callTool({ name: 'companion_status', arguments: {} }));
    assert.equal(status.enabled, true);
    assert.equal(status.running, true, JSON.stringify(status));
    assert.equal(status.error, null);
    assert.deepEqual(status.paired, []);
    const pids = execFileSync('pgrep', ['-f', `serve --port ${server.port}`], { encoding: 'utf8' }).trim().split('\n');
    assert.ok(pids.some((pid) => udpPorts(pid).length > 0), `no UDP socket of brevanto serve in ss: ${pids}`);
    const refused = refusal(await client.callTool({ name: 'companion_pairing_code', arguments: {} }));
    assert.doesNotMatch(refused, /brevanto:\/\/pair/);
    await client.close();
    await server.stop();
    client = undefined;
    server = undefined;
  }
  assert.match(execFileSync(program, ['companion', 'status'], { env, encoding: 'utf8' }), /iPhone link: on\nNo paired phones/);
  execFileSync(program, ['companion', 'off'], { env });
  server = await serve(program, home);
  client = await connect(server, agentName);
  const off = answer(await client.callTool({ name: 'companion_status', arguments: {} }));
  assert.equal(off.enabled, false);
  assert.equal(off.running, false);
  const pids = execFileSync('pgrep', ['-f', `serve --port ${server.port}`], { encoding: 'utf8' }).trim().split('\n');
  assert.ok(pids.every((pid) => udpPorts(pid).length === 0), 'off: no UDP socket');
  await client.close();
  await server.stop();
  client = undefined;
  server = undefined;
  // As the person, from the shell, with no program running the link.
  assert.throws(() => execFileSync(program, ['tool', 'companion_pairing_code', '{}'], { env, stdio: 'pipe' }),
    (e) => /The iPhone link is off/.test(String(e.stderr) + String(e.stdout)));
  assert.throws(() => execFileSync(program, ['companion', 'forget', 'Nobody'], { env, stdio: 'pipe' }),
    /No paired phone is called "Nobody"/);
  console.log('companion: the link listens over UDP when on, its status and the approval-gated pairing code through MCP');
} finally {
  await client?.close();
  await server?.stop();
  remove();
}
