// An outside agent's whole errand against `brevanto serve`, with the official MCP
// client: on a copy of the example project (its edit shortened to 9 s) it pings,
// lists the tools, finds the project, reads its transcript, finds a spoken phrase's
// words by their text, cuts them, exports, and checks the file with ffprobe and the
// project's decision log.
//
//   node agent-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

import { homeWithExample, serve, shortenEdit } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node agent-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}
const agentName = 'brevanto-mcp-check';
const phrase = ['export', 'the', 'video'];
const frameSeconds = 1 / 30;

function textOf(result) {
  assert.equal(result.isError, false, JSON.stringify(result.content));
  return result.content[0].text;
}

const bare = (word) => word.toLowerCase().replace(/^[^\p{L}\p{N}]+|[^\p{L}\p{N}]+$/gu, '');

function editSeconds(project) {
  const edit = JSON.parse(fs.readFileSync(path.join(project, 'edit.json'), 'utf8'));
  const segments = (edit.timeline ?? edit).segments;
  return segments.reduce((sum, s) => sum + (s.sourceEndMs - s.sourceStartMs) / (s.speed ?? 1), 0) / 1000;
}

const { home, project, remove } = homeWithExample(sourceDir, buildDir);
let server;
let client;
try {
  shortenEdit(project);
  server = await serve(program, home);
  const { address, port } = server;
  assert.match(address, new RegExp(`^http://127\\.0\\.0\\.1:${port}/mcp/[0-9a-f]{48}$`));

  // Only the loopback address listens.
  const listening = execFileSync('ss', ['-ltnH', `sport = :${port}`], { encoding: 'utf8' }).trim().split('\n');
  assert.ok(listening.length >= 1 && listening.every((l) => l.includes(`127.0.0.1:${port}`)), listening.join('\n'));

  client = new Client({ name: agentName, version: '1.0.0' });
  const transport = new StreamableHTTPClientTransport(new URL(address), {
    requestInit: { headers: { 'User-Agent': agentName } },
  });
  await client.connect(transport);
  assert.equal(client.getServerVersion().name, 'brevanto');
  await client.ping();

  const { tools } = await client.listTools();
  const names = tools.map((t) => t.name);
  for (const needed of ['list_projects', 'get_transcript', 'cut_words', 'export_project', 'decision_log'])
    assert.ok(names.includes(needed), `${needed} is listed`);

  const call = async (name, args) =>
    textOf(await client.callTool({ name, arguments: args }, undefined, { timeout: 600000 }));

  const projects = JSON.parse(await call('list_projects', {}));
  const found = projects.find((p) => p.name === 'example');
  assert.ok(found, JSON.stringify(projects));
  assert.equal(fs.realpathSync(found.path), fs.realpathSync(project));

  const { words } = JSON.parse(await call('get_transcript', { project: found.path, format: 'words' }));
  const spoken = words.map((w) => bare(w.text));
  const from = spoken.findIndex((_, i) => phrase.every((p, k) => spoken[i + k] === p));
  assert.ok(from >= 0, `"${phrase.join(' ')}" is said`);
  const to = from + phrase.length - 1;

  const before = editSeconds(project);
  const cut = JSON.parse(await call('cut_words', { project: found.path, from, to }));
  assert.equal(cut.wordsCut, words.slice(from, to + 1).map((w) => w.text).join(' '));
  const after = editSeconds(project);
  // The cut holds the phrase and stays within the pauses around it.
  const said = (words[to].sourceEndMs - words[from].sourceStartMs) / 1000;
  const room = (words[to + 1].sourceStartMs - words[from - 1].sourceEndMs) / 1000;
  assert.ok(before - after >= said && before - after <= room, `cut ${before - after} s for ${said}..${room} s`);

  const exported = JSON.parse(await call('export_project', { project: found.path }));
  const file = exported.file;
  assert.ok(file && fs.existsSync(file), JSON.stringify(exported));
  const probe = JSON.parse(
    execFileSync('ffprobe', ['-v', 'error', '-print_format', 'json', '-show_streams', '-show_format', file], {
      encoding: 'utf8',
    }),
  );
  const video = probe.streams.find((s) => s.codec_type === 'video');
  assert.equal(video.codec_name, 'h264');
  assert.equal(video.width, 1920);
  assert.equal(video.height, 1080);
  const seconds = Number(video.duration ?? probe.format.duration);
  assert.ok(Math.abs(seconds - after) <= frameSeconds + 0.005, `the video plays ${seconds} s, the edit ${after} s`);
  assert.ok(Math.abs(before - seconds - (before - after)) <= frameSeconds + 0.005);

  const log = JSON.parse(await call('decision_log', { project: found.path }));
  const cutEntry = log.find((e) => e.tool === 'cut_words');
  assert.ok(cutEntry, JSON.stringify(log));
  assert.equal(cutEntry.by, `agent: ${agentName}`);
  assert.equal(cutEntry.summary, `from: ${from} \u00B7 to: ${to}`);

  console.log(`cut words ${from}-${to} ("${cut.wordsCut}"), exported ${seconds.toFixed(3)} s of h264 1920x1080`);
  console.log('1 passed, 0 failed');
} finally {
  if (client) await client.close().catch(() => {});
  if (server) await server.stop();
  remove();
}
