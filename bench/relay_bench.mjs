// Requests through the relay beside the same requests straight to the agent
// server: the fixture server keeps a connection to the relay worker run by
// miniflare on 127.0.0.1, and 32 clients at once send a trivial tools/call (noop)
// and tools/list, ROUNDS times over, each way, after a few unmeasured rounds.
// Prints each way's per-request round trip (min, median, p99) and the median ratio,
// then the same for two workers of a few lines in the same runtime (one answering
// at once, one passing through a Durable Object), which show what miniflare itself
// costs apart from the relay.
// The requests are made by curl (32 transfers at a time in one process, each timed
// by curl itself), so a client's own cost, which in JavaScript outweighed the relay,
// stays small and the same on both sides.
//
//   node relay_bench.mjs FIXTURE_SERVER [ROUNDS]
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath, pathToFileURL } from 'node:url';

const [fixtureArg, roundsArg] = process.argv.slice(2);
if (!fixtureArg) {
  console.error('usage: node relay_bench.mjs FIXTURE_SERVER [ROUNDS]');
  process.exit(2);
}
const rounds = Number(roundsArg ?? 50);
const here = path.dirname(fileURLToPath(import.meta.url));
const { startRelay, startScript } = await import(pathToFileURL(path.join(here, '../tests/support/relay/relay.mjs')));
const { freePort } = await import(pathToFileURL(path.join(here, '../tests/support/mcp/serve.mjs')));

// Every port is chosen free now: miniflare binds port 0 itself, and the agent
// server gets one the system just handed out (its default may be in use).
const key = 'benchbenchbenchbenchbenchbenchbenchbench';
const relay = await startRelay({ key, media: false });
const port = await freePort();
const child = spawn(path.resolve(fixtureArg), ['--port', String(port), '--relay', relay.url.toString(), key], {
  stdio: ['ignore', 'pipe', 'inherit'],
  env: { ...process.env, QT_LOGGING_RULES: '*.info=false' },
});
const lines = readline.createInterface({ input: child.stdout });
const found = {};
await new Promise((resolve, reject) => {
  child.on('exit', (code) => reject(new Error(`the agent server ended (${code}) before it printed its addresses`)));
  lines.on('line', (line) => {
    const mcp = /^MCP: (\S+)$/.exec(line);
    const remote = /^Remote passcode: (\S+)$/.exec(line);
    if (mcp) found.local = mcp[1];
    if (remote) found.remote = remote[1];
    if (found.local && found.remote) resolve();
  });
}).catch(async (error) => {
  await relay.mf.dispose();
  throw error;
});
const through = new URL(`mcp/${found.remote}`, relay.url).toString();

const body = (method, params) => JSON.stringify({ jsonrpc: '2.0', id: 1, method, params });
async function timed(url, payload) {
  const start = process.hrtime.bigint();
  const res = await fetch(url, { method: 'POST', headers: { 'content-type': 'application/json' }, body: payload });
  await res.arrayBuffer();
  if (res.status !== 200) throw new Error(`${url.includes(found.remote) ? 'relay' : 'direct'} answered ${res.status}`);
  return Number(process.hrtime.bigint() - start) / 1e6;
}

// Until the fixture server's connection is up, the relay answers 503.
for (let i = 0; ; ++i) {
  try {
    await timed(through, body('tools/list', {}));
    break;
  } catch (error) {
    if (i > 200) throw error;
    await new Promise((r) => setTimeout(r, 100));
  }
}

const stats = (ms) => {
  const sorted = [...ms].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { min: sorted[0], median: at(0.5), p99: at(0.99) };
};
const fmt = (s) => `min ${s.min.toFixed(2)} ms, median ${s.median.toFixed(2)} ms, p99 ${s.p99.toFixed(2)} ms`;

// A few unmeasured rounds each way first, so neither side's first requests (the
// worker's script compiling, connections opening) count against it.
const payloads = [
  ['noop call', body('tools/call', { name: 'noop', arguments: {} })],
  ['tools/list', body('tools/list', {})],
];
for (const [, payload] of payloads)
  for (const url of [found.local, through])
    for (let r = 0; r < 5; ++r) await Promise.all(Array.from({ length: 32 }, () => timed(url, payload)));

// One curl keeps 32 requests in flight until ROUNDS × 32 are done; each line it
// writes is one request's status and round trip in seconds.
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'relay-bench-'));
function curlTimes(url, payload, count, way = url === through ? 'relay' : 'direct') {
  const data = path.join(scratch, 'body.json');
  fs.writeFileSync(data, payload);
  const config = ['parallel', 'parallel-max = 32', 'parallel-immediate', 'silent', 'show-error', 'no-progress-meter'];
  config.push('header = "content-type: application/json"', `data-binary = "@${data}"`);
  config.push('write-out = "%{http_code} %{time_total}\\n"');
  for (let i = 0; i < count; ++i) config.push(`url = "${url}"`, 'output = "/dev/null"');
  return new Promise((resolve, reject) => {
    const curl = spawn('curl', ['--config', '-'], { stdio: ['pipe', 'pipe', 'inherit'] });
    let out = '';
    curl.stdout.on('data', (chunk) => (out += chunk));
    curl.on('error', reject);
    curl.on('close', (code) => {
      if (code !== 0) return reject(new Error(`curl ended with ${code}`));
      const ms = [];
      for (const line of out.trim().split('\n')) {
        const [status, seconds] = line.split(' ');
        if (status !== '200') return reject(new Error(`${way} answered ${status}`));
        ms.push(Number(seconds) * 1000);
      }
      resolve(ms);
    });
    curl.stdin.end(config.join('\n') + '\n');
  });
}
for (const [, payload] of payloads) for (const url of [found.local, through]) await curlTimes(url, payload, 5 * 32);

console.log(`load average ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}; ${rounds} × 32 requests, 32 at a time`);
let directMedian = 0;
for (const [name, payload] of payloads) {
  const result = {};
  for (const [way, url] of [
    ['direct', found.local],
    ['relay', through],
  ]) {
    result[way] = stats(await curlTimes(url, payload, rounds * 32));
    console.log(`${name}, ${way}: ${fmt(result[way])}`);
  }
  console.log(`${name}: relay / direct median ${(result.relay.median / result.direct.median).toFixed(2)}x`);
  directMedian = result.direct.median;
}

// What the runtime costs by itself, in the same run and with the same curl: a worker
// that answers at once, and one that first hands the request to a Durable Object as
// the relay does. The relay's own share is what it takes beyond the second.
const answer = `new Response('{}', { headers: { 'content-type': 'application/json' } })`;
const floors = [
  ['worker answering at once', `export default { async fetch(r) { await r.arrayBuffer(); return ${answer}; } };`, false],
  [
    'worker through a Durable Object',
    `import { DurableObject } from 'cloudflare:workers';
export default { fetch(r, env) { return env.RELAY.get(env.RELAY.idFromName('relay')).fetch(r); } };
export class Relay extends DurableObject { async fetch(r) { await r.arrayBuffer(); return ${answer}; } }`,
    true,
  ],
];
for (const [way, script, relayObject] of floors) {
  const floor = await startScript(script, { relayObject });
  const url = floor.url.toString();
  await curlTimes(url, payloads[1][1], 5 * 32, way);
  const measured = stats(await curlTimes(url, payloads[1][1], rounds * 32, way));
  console.log(`${way}: ${fmt(measured)}; / direct tools/list median ${(measured.median / directMedian).toFixed(2)}x`);
  await floor.mf.dispose();
}
fs.rmSync(scratch, { recursive: true, force: true });
child.kill('SIGTERM');
await relay.mf.dispose();
