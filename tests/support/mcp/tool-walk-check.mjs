// Every tool of some toolsets called through `brevanto serve` on a copy of the
// example project, as an outside agent calls them with the official MCP client:
// each once with no arguments and once with plausible ones made from its input
// schema (each action of a grouped tool, the project given where it takes one). The
// server answers every call, within a bound, and is still up at the end: a tool that
// needs a window or the person says so instead of taking the window-less server
// down. The project is put back whenever a call moved or removed it.
//
// Run with no network but the loopback (the CMake test runs it in a network
// namespace of its own), so that no call reaches an outside service; no keyring
// either, so no key is found for any.
//
//   node tool-walk-check.mjs PROGRAM SOURCE_DIR BUILD_DIR TOOLSETS [PART/PARTS]
// TOOLSETS: a comma-separated list of toolsets, or "unlisted" for the tools that are
// callable but not listed. PART/PARTS: every PARTS-th call of their walk from the
// PART-th (1/3, 2/3, 3/3), so that a walk is shared among tests that run side by side
// and a slow tool's calls (an export, a transcription) fall to different parts.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

import { homeWithExample, serve, shortenEdit } from './serve.mjs';

const [program, sourceDir, buildDir, toolsets, share = '1/1'] = process.argv.slice(2);
const [part, parts] = share.split('/').map(Number);
if (!program || !sourceDir || !buildDir || !toolsets || !(part >= 1 && part <= parts)) {
  console.error('usage: node tool-walk-check.mjs PROGRAM SOURCE_DIR BUILD_DIR TOOLSETS [PART/PARTS]');
  process.exit(2);
}
const agentName = 'brevanto-tool-walk';
// How long one call may take before it counts as unanswered: a hang, not a slow
// import or render on a loaded machine (the test's own bound stays the CTest timeout).
const callLimitMs = 60000;
// Callable by name, kept off the list (with the names of the grouped tools' members,
// which the actions of their groups reach).
const unlistedTools = ['move_item', 'set_item', 'set_layout', 'add_marker', 'reorder_segments', 'transcribe_indian'];

const { home, project, remove } = homeWithExample(sourceDir, buildDir);
const examples = path.join(buildDir, 'examples', 'example.brevn');
const output = path.join(home, 'walk-output');
fs.mkdirSync(output, { recursive: true });
const script = path.join(home, 'walk-script.md');
fs.writeFileSync(script, '# Walk\n\n## Hook\nThis is the example.\n\n## Demo\n[cue: Show the editor]\nHere it is.\n');

// A value of a property as a caller who read the schema would give it.
function plausibleText(key) {
  const name = key.toLowerCase();
  if (name === 'project' || name === 'projects') return project;
  if (/(^|_)(out|output|destination|save_to|to_folder|folder)$|outputpath|outpath/.test(name))
    return path.join(output, key);
  if (/url|address|link|endpoint|host/.test(name)) return 'http://127.0.0.1:9/';
  if (/path|file|video|image|audio|source|clip|picture/.test(name)) return path.join(project, 'screen.mov');
  if (/markdown|script/.test(name)) return fs.readFileSync(script, 'utf8');
  if (/language|locale|lang/.test(name)) return 'en';
  if (/(^|_)(at|time|when|date|start|end|from|to)$|_at$|time$|date$/.test(name)) return '2030-01-01T10:00:00Z';
  if (/color|colour/.test(name)) return '#336699';
  if (/id$|ids$/.test(name)) return 'walk-id';
  if (/name|title/.test(name)) return 'Walk';
  return 'A short walk through the example.';
}

function plausible(property, key, depth = 0) {
  if (!property || typeof property !== 'object' || depth > 4) return 'walk';
  if (Array.isArray(property.enum) && property.enum.length) return property.enum[0];
  if ('const' in property) return property.const;
  if ('default' in property) return property.default;
  for (const choice of ['anyOf', 'oneOf'])
    if (Array.isArray(property[choice]) && property[choice].length) return plausible(property[choice][0], key, depth + 1);
  const type = Array.isArray(property.type) ? property.type.find((t) => t !== 'null') : property.type;
  switch (type) {
    case 'string':
      return plausibleText(key);
    case 'integer':
    case 'number': {
      let value = property.minimum ?? (property.exclusiveMinimum !== undefined ? property.exclusiveMinimum + 1 : 1);
      if (property.maximum !== undefined) value = Math.min(value, property.maximum);
      return type === 'integer' ? Math.ceil(value) : value;
    }
    case 'boolean':
      return false;
    case 'array': {
      const count = property.minItems ?? (key === 'project' ? 0 : 1);
      return Array.from({ length: count }, () => plausible(property.items, key.replace(/s$/, ''), depth + 1));
    }
    case 'object': {
      const value = {};
      for (const name of property.required ?? []) value[name] = plausible(property.properties?.[name], name, depth + 1);
      return value;
    }
    default:
      return plausibleText(key);
  }
}

// The plausible arguments of a tool: its required ones and its project; one set for
// each action of a grouped tool, and one for each other word of a short list of
// words a property takes (where a window or a wait may hide: show "pill"), every
// word of a verb (`command`, `show`, or the property named by a grouped tool's
// action word). Of a grouped tool, whose properties are its members' together,
// only the verbs' words are each tried.
function plausibleCalls(tool) {
  const schema = tool.inputSchema ?? {};
  const properties = schema.properties ?? {};
  const base = {};
  for (const name of schema.required ?? []) if (name !== 'action') base[name] = plausible(properties[name], name);
  if ('project' in properties) base.project = project;
  const grouped = Array.isArray(properties.action?.enum);
  const calls = [];
  for (const action of grouped ? properties.action.enum : [undefined]) {
    const call = action === undefined ? base : { ...base, action };
    calls.push(call);
    for (const [name, property] of Object.entries(properties)) {
      if (name === 'action' || !Array.isArray(property.enum)) continue;
      const verb = name === action || name === 'command' || name === 'show';
      if (grouped ? !verb : !verb && property.enum.length > 12) continue;
      for (const word of property.enum) if (word !== call[name]) calls.push({ ...call, [name]: word });
    }
  }
  return calls;
}

let server;
let client;
const unanswered = [];
const killers = [];
const timings = [];

// The server started anew (after one that a call took down) and the client connected.
async function start() {
  server = await serve(program, home);
  const address = new URL(server.address);
  if (toolsets !== 'unlisted') address.searchParams.set('toolsets', toolsets);
  client = new Client({ name: agentName, version: '1.0.0' });
  await client.connect(
    new StreamableHTTPClientTransport(address, { requestInit: { headers: { 'User-Agent': agentName } } }),
  );
}

// Whether the server is still up a moment after a call: one that aborted may not
// have been reaped yet when the call's connection broke.
async function stillUp() {
  for (let i = 0; i < 10 && server.running(); ++i) await new Promise((resolve) => setTimeout(resolve, 20));
  return server.running();
}

try {
  shortenEdit(project);
  await start();
  const { tools } = await client.listTools();
  const walk = (
    toolsets === 'unlisted'
      ? unlistedTools.map((name) => ({ name, inputSchema: { type: 'object', properties: { project: {} } } }))
      : tools
  )
    .flatMap((tool) => [{}, ...plausibleCalls(tool)].map((args) => ({ tool, args })))
    .filter((_, i) => i % parts === part - 1);
  assert.ok(walk.length > 0, `no calls in ${toolsets} ${share}`);

  let calls = 0;
  for (const { tool, args } of walk) {
    const started = Date.now();
    const label = `${tool.name} ${JSON.stringify(args)}`;
    let failure;
    try {
      const result = await client.callTool({ name: tool.name, arguments: args }, undefined, {
        timeout: callLimitMs,
      });
      if (!Array.isArray(result.content) || typeof result.content[0]?.text !== 'string' || !result.content[0].text)
        failure = `no text in ${JSON.stringify(result).slice(0, 300)}`;
    } catch (e) {
      failure = e.message;
    }
    timings.push([Date.now() - started, tool.name]);
    calls += 1;
    if (!(await stillUp())) {
      killers.push(`${label} took brevanto serve down (${server.ended()})`);
      await client.close().catch(() => {});
      await start();
    } else if (failure) {
      unanswered.push(`${label}: ${failure}`);
    }
    // A call that renamed, moved or removed the project: the next ones get it back.
    if (!fs.existsSync(path.join(project, 'manifest.json'))) {
      fs.rmSync(project, { recursive: true, force: true });
      fs.cpSync(examples, project, { recursive: true });
      shortenEdit(project);
    }
  }
  // Still up, and still answering.
  await client.ping();
  assert.ok(server.running(), 'brevanto serve is still running');
  timings.sort((a, b) => b[0] - a[0]);
  console.log(
    `${new Set(walk.map((c) => c.tool.name)).size} tools of ${toolsets} (${share}), ${calls} calls; slowest: ` +
      timings
        .slice(0, 3)
        .map(([ms, name]) => `${name} ${ms} ms`)
        .join(', '),
  );
} finally {
  await client?.close().catch(() => {});
  await server?.stop();
  remove();
}
if (killers.length) console.error(`Calls that took the server down:\n${killers.join('\n')}`);
if (unanswered.length) console.error(`Calls without an answer:\n${unanswered.join('\n')}`);
if (killers.length || unanswered.length) process.exit(1);
