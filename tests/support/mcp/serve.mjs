// What the checks share: a home of their own holding a copy of the example
// project, `brevanto serve` on a free loopback port in that home, and the official
// client connected to it.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

// A check's arguments, and its cases run one after another: all of them, or the one
// its fourth argument names (CMake makes one test of each, McpClient.<check>.<case>,
// so that they run side by side). Each case makes its own home and server.
export function checkArguments(check, cases = []) {
  const [program, sourceDir, buildDir, only] = process.argv.slice(2);
  if (!program || !sourceDir || !buildDir || (only !== undefined && !cases.includes(only))) {
    const which = cases.length ? ` [${cases.join('|')}]` : '';
    console.error(`usage: node ${check}.mjs PROGRAM SOURCE_DIR BUILD_DIR${which}`);
    process.exit(2);
  }
  return { program, sourceDir, buildDir, only };
}

export async function runCases(cases, only) {
  for (const [name, run] of Object.entries(cases)) {
    if (only !== undefined && only !== name) continue;
    await run();
  }
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.on('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// A private folder (mkdtemp makes it 0700) with the example project in its
// library; `remove()` takes it away.
export function homeWithExample(sourceDir, buildDir) {
  const examples = path.join(buildDir, 'examples');
  execFileSync(path.join(sourceDir, 'scripts', 'make-example-project.sh'), [examples], { stdio: 'inherit' });
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'brevanto-mcp-'));
  const project = path.join(home, 'Videos', 'Brevanto', 'example.brevn');
  fs.cpSync(path.join(examples, 'example.brevn'), project, { recursive: true });
  return { home, project, remove: () => fs.rmSync(home, { recursive: true, force: true }) };
}

// The example's edit made shorter, so that an export renders seconds and not its
// 24: the same three segments, the middle one still at 1.5 times, each cut to its
// first stretch (2 s, 3 s and 5 s of the take: 9 s of video); the rest of the edit
// stays. The phrase "export the video" (22 s into the take) is in the middle of
// the last.
export function shortenEdit(project) {
  const file = path.join(project, 'edit.json');
  const edit = JSON.parse(fs.readFileSync(file, 'utf8'));
  const kept = { s1: 2000, s2: 3000, s3: 5000 };
  const segments = edit.timeline.segments;
  if (segments.map((s) => s.id).join() !== 's1,s2,s3') throw new Error('the example edit has other segments');
  for (const segment of segments) segment.sourceEndMs = segment.sourceStartMs + kept[segment.id];
  fs.writeFileSync(file, JSON.stringify(edit));
}

// This process's environment with `home` as the home of the programs it starts: their
// settings, data and caches below it, on the offscreen platform.
export function homeEnvironment(home) {
  return {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, 'config'),
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CACHE_HOME: path.join(home, 'cache'),
    QT_QPA_PLATFORM: 'offscreen',
  };
}

// An https stand-in's certificate for 127.0.0.1, made for the run, and a wrapper
// that runs PROGRAM in a mount namespace of its own whose /etc/ssl/certs holds the
// system's authorities and this one: the program keeps every check of its own and
// trusts that one server besides. Hand `wrapper` and `env` to serve(). Null where
// no mount namespace can be made here (unshare -m needs root or user namespaces).
export function trustingProgram(home, program) {
  const key = path.join(home, 'stand-in-key.pem');
  const cert = path.join(home, 'stand-in-cert.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-days', '1', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', key, '-out', cert],
  { stdio: 'ignore' });
  const certs = path.join(home, 'certs');
  fs.mkdirSync(certs, { recursive: true });
  for (const name of fs.readdirSync('/etc/ssl/certs')) {
    const from = path.join('/etc/ssl/certs', name);
    if (name.endsWith('.pem') && fs.statSync(from, { throwIfNoEntry: false })?.isFile())
      fs.copyFileSync(from, path.join(certs, name));
  }
  fs.copyFileSync(cert, path.join(certs, 'stand-in.pem'));
  execFileSync('openssl', ['rehash', certs]);
  const wrapper = path.join(home, 'serve-trusting.sh');
  fs.writeFileSync(wrapper, '#!/bin/sh\nexec unshare -m sh -c \'mount --bind "$CHECK_CERTS" /etc/ssl/certs && ' +
    'exec "$CHECK_PROGRAM" "$@"\' sh "$@"\n', { mode: 0o755 });
  try {
    execFileSync('unshare', ['-m', 'sh', '-c', `mount --bind "${certs}" /etc/ssl/certs`], { stdio: 'ignore' });
  } catch {
    return null;
  }
  return { key: fs.readFileSync(key), cert: fs.readFileSync(cert), wrapper,
    env: { CHECK_CERTS: certs, CHECK_PROGRAM: program } };
}

// The server, once it has printed its MCP address, with `more` added to its
// environment; `stop()` ends it, `running()` says whether it still runs and `ended()`
// how it ended. `said` holds the lines it printed; `hears(pattern)` waits (at most
// 20 s) for one that matches and gives it.
export async function serve(program, home, more = {}) {
  const port = await freePort();
  const child = spawn(program, ['serve', '--port', String(port)], {
    env: { ...homeEnvironment(home), ...more },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const stop = () =>
    new Promise((resolve) => {
      if (child.exitCode !== null || child.signalCode !== null) return resolve();
      child.on('exit', resolve);
      child.kill('SIGTERM');
    });
  const said = [];
  const lines = readline.createInterface({ input: child.stdout });
  lines.on('line', (line) => said.push(line));
  const hears = (pattern) =>
    new Promise((resolve, reject) => {
      const found = said.find((line) => pattern.test(line));
      if (found !== undefined) return resolve(found);
      const timer = setTimeout(() => {
        lines.off('line', listen);
        reject(new Error(`brevanto serve did not say ${pattern} within 20 s: ${JSON.stringify(said)}`));
      }, 20000);
      const listen = (line) => {
        if (!pattern.test(line)) return;
        clearTimeout(timer);
        lines.off('line', listen);
        resolve(line);
      };
      lines.on('line', listen);
    });
  try {
    const address = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('brevanto serve printed no address within 60 s')), 60000);
      lines.on('line', (line) => {
        const found = /^MCP: (\S+)$/.exec(line);
        if (found) {
          clearTimeout(timer);
          resolve(found[1]);
        }
      });
      child.on('exit', (code) => reject(new Error(`brevanto serve ended early with status ${code}`)));
    });
    const running = () => child.exitCode === null && child.signalCode === null;
    const ended = () => (child.signalCode ? `signal ${child.signalCode}` : `status ${child.exitCode}`);
    return { port, address, token: address.split('/').pop(), stop, running, ended, said, hears };
  } catch (e) {
    await stop();
    throw e;
  }
}

// The official client connected to the server under the agent's name.
export async function connect(server, agentName) {
  const client = new Client({ name: agentName, version: '1.0.0' });
  await client.connect(
    new StreamableHTTPClientTransport(new URL(server.address), {
      requestInit: { headers: { 'User-Agent': agentName } },
    }),
  );
  return client;
}

// A tool's answer that is no error: its text, or that text read as JSON.
export function text(result) {
  assert.equal(result.isError ?? false, false, JSON.stringify(result.content));
  return result.content[0].text;
}
export const answer = (result) => JSON.parse(text(result));

// A tool's refusal: the sentence of an answer that is an error.
export function refusal(result) {
  assert.equal(result.isError, true, JSON.stringify(result.content));
  return result.content[0].text;
}

// A chat-completions server on 127.0.0.1 that answers every request with `content`
// (an object, sent as its JSON text; a string, sent as it is), in one streamed chunk
// or, given `piece`, in deltas of that many characters, and keeps what it was asked
// in `asked`; `listen()` gives its port.
export function chatStandIn(content, { piece } = {}) {
  const asked = [];
  const server = http.createServer((request, response) => {
    let body = '';
    request.on('data', (chunk) => (body += chunk));
    request.on('end', () => {
      asked.push({ path: request.url, body: JSON.parse(body || '{}') });
      const whole = typeof content === 'string' ? content : JSON.stringify(content);
      const pieces = [];
      for (let at = 0; at < whole.length; at += piece ?? whole.length) pieces.push(whole.slice(at, at + (piece ?? whole.length)));
      const chunk = (delta, finish = null) => ({
        id: 'c',
        object: 'chat.completion.chunk',
        choices: [{ index: 0, delta, finish_reason: finish }],
      });
      const events = pieces.map((text, i) => chunk(i === 0 ? { role: 'assistant', content: text } : { content: text }));
      events.push(chunk({}, 'stop'));
      response.writeHead(200, { 'Content-Type': 'text/event-stream' });
      response.end(events.map((e) => `data: ${JSON.stringify(e)}\n\n`).join('') + 'data: [DONE]\n\n');
    });
  });
  const listen = async () => {
    const port = await freePort();
    await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
    return port;
  };
  return { asked, listen, close: () => server.close() };
}

// The chat stand-in listening and saved in `home` as the program's language model.
export async function useChatStandIn(program, home, modelServer) {
  const port = await modelServer.listen();
  execFileSync(program, ['llm', 'use', 'thisMac', '--base-url', `http://127.0.0.1:${port}/v1`], {
    env: homeEnvironment(home),
  });
}

// One action of a grouped tool (`director`, `versions` ...), called by the client.
export const groupedTool =
  (client, group) =>
  (action, args = {}) =>
    client.callTool({ name: group, arguments: { action, ...args } }, undefined, { timeout: 600000 });
