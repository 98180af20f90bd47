// The agent server's speed beside the MCP SDK's stateless example server, both on
// 127.0.0.1: ab's requests per second and p99 for tools/list and a trivial
// tools/call at 1, 8 and 32 concurrent clients; tools/list latency and the event
// loop's lag while 32 clients wait in a 5 s tool; 300 idle sockets, when they are
// closed and whether anyone else slows down; 100 SDK clients looping.
//
//   node agent_bench.mjs FIXTURE_SERVER MCP_SUPPORT_DIR [REQUESTS]
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { pathToFileURL } from 'node:url';

const [fixtureArg, supportArg, requestsArg] = process.argv.slice(2);
if (!fixtureArg || !supportArg) {
  console.error('usage: node agent_bench.mjs FIXTURE_SERVER MCP_SUPPORT_DIR [REQUESTS]');
  process.exit(2);
}
const fixtureServer = path.resolve(fixtureArg);
const support = path.resolve(supportArg);
const requests = Number(requestsArg ?? 5000);
const { freePort } = await import(pathToFileURL(path.join(support, 'serve.mjs')));
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'brevanto-agent-bench-'));

// The servers' info lines (one per tool call) are left out: while ab runs nobody
// reads their pipe, and a full pipe would stop the server.
const children = new Set();
process.on('exit', () => {
  for (const child of children) child.kill('SIGTERM');
  fs.rmSync(scratch, { recursive: true, force: true });
});
function start(command, args, options = {}) {
  const env = { ...process.env, QT_LOGGING_RULES: '*.info=false' };
  const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'], env, ...options });
  children.add(child);
  child.on('exit', () => children.delete(child));
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const address = new Promise((resolve, reject) => {
    readline.createInterface({ input: child.stdout }).on('line', (line) => {
      const found = /^MCP: (\S+)$/.exec(line);
      if (found) resolve(found[1]);
    });
    child.on('exit', (code) => reject(new Error(`${command} ended with ${code}: ${stderr}`)));
  });
  const stop = () =>
    new Promise((resolve) => {
      if (child.exitCode !== null) return resolve(stderr);
      child.on('exit', () => resolve(stderr));
      child.kill('SIGTERM');
    });
  return { address, stop };
}

const body = (method, params) => JSON.stringify({ jsonrpc: '2.0', id: 1, method, params });
const listBody = body('tools/list', {});
const noopBody = body('tools/call', { name: 'noop', arguments: {} });

function ab(url, payload, concurrency) {
  const file = path.join(scratch, 'body.json');
  fs.writeFileSync(file, payload);
  const out = execFileSync(
    'ab',
    ['-q', '-n', String(requests), '-c', String(concurrency), '-p', file, '-T', 'application/json',
      '-H', 'Accept: application/json, text/event-stream', url],
    { encoding: 'utf8', maxBuffer: 1 << 24, timeout: 240000 },
  );
  const rps = Number(/Requests per second:\s+([\d.]+)/.exec(out)[1]);
  const p50 = Number(/\s50%\s+(\d+)/.exec(out)[1]);
  const p99 = Number(/\s99%\s+(\d+)/.exec(out)[1]);
  const failed = Number(/Failed requests:\s+(\d+)/.exec(out)[1]);
  const non2xx = /Non-2xx responses:\s+(\d+)/.exec(out);
  return { rps, p50, p99, failed: failed + (non2xx ? Number(non2xx[1]) : 0) };
}

// One POST on a connection of its own; resolves with the milliseconds it took.
function post(url, payload) {
  return new Promise((resolve, reject) => {
    const began = process.hrtime.bigint();
    const request = http.request(
      url,
      { method: 'POST', agent: false, headers: { 'Content-Type': 'application/json', Accept: 'application/json, text/event-stream' } },
      (response) => {
        response.resume();
        response.on('end', () => resolve(Number(process.hrtime.bigint() - began) / 1e6));
      },
    );
    request.on('error', reject);
    request.end(payload);
  });
}

const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * (sorted.length - 1)))];
};
async function latencies(url, count) {
  const out = [];
  for (let i = 0; i < count; i++) out.push(await post(url, listBody));
  return { median: quantile(out, 0.5), p99: quantile(out, 0.99) };
}

const load = Number(os.loadavg()[0].toFixed(2));
console.log(`load average before: ${load} (${os.cpus().length} cores), ${requests} requests a run`);

// 1. Side by side.
const brevanto = start(fixtureServer, ['--port', String(await freePort())]);
const reference = start(process.execPath, [path.join(support, 'reference-server.mjs'), String(await freePort())], { cwd: support });
const servers = { brevanto: await brevanto.address, reference: await reference.address };
const table = [];
for (const [label, payload] of [['tools/list', listBody], ['tools/call noop', noopBody]]) {
  for (const c of [1, 8, 32]) {
    const mine = ab(servers.brevanto, payload, c);
    const theirs = ab(servers.reference, payload, c);
    table.push({ request: label, c, brevanto: mine, reference: theirs });
    console.log(
      `${label.padEnd(16)} -c ${String(c).padStart(2)}: brevanto ${mine.rps.toFixed(0)} req/s p50 ${mine.p50} ms p99 ${mine.p99} ms` +
        ` (failed ${mine.failed}); reference ${theirs.rps.toFixed(0)} req/s p50 ${theirs.p50} ms p99 ${theirs.p99} ms` +
        ` (failed ${theirs.failed}); ${(mine.rps / theirs.rps).toFixed(1)}x the requests`,
    );
  }
}
await reference.stop();
for (const row of table.filter((r) => r.request === 'tools/call noop')) {
  const met = row.brevanto.rps >= 5 * row.reference.rps && row.brevanto.p99 * 5 <= Math.max(row.reference.p99, 1);
  console.log(`tools/call -c ${row.c}: 5x the requests and a fifth of the p99: ${met ? 'met' : 'not met'}`);
}

// 2. tools/list while 32 clients wait in a slow tool, and the event loop's lag then.
await brevanto.stop();
const lagged = start(fixtureServer, ['--port', String(await freePort()), '--lag']);
const lagUrl = await lagged.address;
const idle = await latencies(lagUrl, 200);
const sleepers = Array.from({ length: 32 }, () => post(lagUrl, body('tools/call', { name: 'sleep_ms', arguments: { ms: 5000 } })));
await new Promise((r) => setTimeout(r, 200));
const busy = await latencies(lagUrl, 200);
await Promise.all(sleepers);
console.log(
  `tools/list alone: median ${idle.median.toFixed(2)} ms p99 ${idle.p99.toFixed(2)} ms; ` +
    `while 32 wait in sleep_ms(5000): median ${busy.median.toFixed(2)} ms p99 ${busy.p99.toFixed(2)} ms`,
);

// 3. 300 idle sockets: closed by the server at its 30 s deadline, nobody slowed.
const { port } = new URL(lagUrl);
const opened = Date.now();
const closedAfter = await new Promise((resolve) => {
  const times = [];
  for (let i = 0; i < 300; i++) {
    const socket = net.connect(Number(port), '127.0.0.1');
    socket.on('close', () => {
      times.push((Date.now() - opened) / 1000);
      if (times.length === 300) resolve(times);
    });
    socket.on('error', () => {});
  }
  setTimeout(async () => {
    const during = await latencies(lagUrl, 100);
    console.log(`tools/list beside 300 idle sockets: median ${during.median.toFixed(2)} ms p99 ${during.p99.toFixed(2)} ms`);
  }, 2000);
});
console.log(
  `300 idle sockets closed after ${quantile(closedAfter, 0).toFixed(1)} to ${quantile(closedAfter, 1).toFixed(1)} s`,
);
console.log((await lagged.stop()).trim());

// 4. 100 SDK clients looping list and call for 10 s.
const sdk = path.join(support, 'node_modules', '@modelcontextprotocol', 'sdk', 'dist', 'esm', 'client');
const { Client } = await import(pathToFileURL(path.join(sdk, 'index.js')));
const { StreamableHTTPClientTransport } = await import(pathToFileURL(path.join(sdk, 'streamableHttp.js')));
const looped = start(fixtureServer, ['--port', String(await freePort())]);
const loopUrl = await looped.address;
const timings = { list: [], call: [] };
const until = Date.now() + 10000;
await Promise.all(
  Array.from({ length: 100 }, async (_, i) => {
    const client = new Client({ name: `bench-${i}`, version: '1.0.0' });
    await client.connect(new StreamableHTTPClientTransport(new URL(loopUrl)));
    while (Date.now() < until) {
      let began = performance.now();
      await client.listTools();
      timings.list.push(performance.now() - began);
      began = performance.now();
      await client.callTool({ name: 'noop', arguments: {} });
      timings.call.push(performance.now() - began);
    }
    await client.close();
  }),
);
await looped.stop();
for (const [op, values] of Object.entries(timings))
  console.log(
    `100 SDK clients, ${op}: ${values.length} in 10 s, p95 ${quantile(values, 0.95).toFixed(1)} ms p99 ${quantile(values, 0.99).toFixed(1)} ms`,
  );
console.log(`load average after: ${os.loadavg()[0].toFixed(2)}`);
