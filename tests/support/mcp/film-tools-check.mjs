// new_film as an outside agent sees it with the official MCP client, against
// `brevanto serve` in a home of its own: listed with its parameters and as a tool
// that changes things, and, since it makes a project, asked of the person first.
// serve has no window to ask in, so both calls (the voice on this computer, and an
// ElevenLabs voice at a stand-in's address) are refused at once, saying so, with no
// project made and nothing sent to the stand-in.
//
//   node film-tools-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

import { connect, freePort, homeWithExample, serve } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node film-tools-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}
const agentName = 'brevanto-film-tools-check';

// An ElevenLabs stand-in that keeps every request it gets.
const asked = [];
const elevenLabs = http.createServer((request, response) => {
  asked.push(request.url);
  response.writeHead(500, { 'Content-Type': 'application/json' });
  response.end('{}');
});

const { home, project, remove } = homeWithExample(sourceDir, buildDir);
const library = path.dirname(project);
let server;
let client;
try {
  const port = await freePort();
  await new Promise((resolve) => elevenLabs.listen(port, '127.0.0.1', resolve));
  const settingsFolder = path.join(home, 'config', 'Brevanto');
  fs.mkdirSync(settingsFolder, { recursive: true });
  fs.writeFileSync(
    path.join(settingsFolder, 'Brevanto.conf'),
    `[General]\nvoice.elevenLabs.baseURL=http://127.0.0.1:${port}/v1/\n`,
  );

  server = await serve(program, home);
  client = await connect(server, agentName);
  const { tools } = await client.listTools();
  const film = tools.find((t) => t.name === 'new_film');
  assert.ok(film, 'new_film is listed');
  assert.deepEqual(film.inputSchema.required, ['title', 'script']);
  assert.deepEqual(Object.keys(film.inputSchema.properties).sort(), [
    'placeholder',
    'script',
    'shape',
    'sources',
    'stage',
    'title',
    'voice',
  ]);
  assert.deepEqual(film.inputSchema.properties.shape.enum, ['wide', 'vertical', 'square']);
  assert.equal(film.inputSchema.properties.placeholder.type, 'boolean');
  assert.equal(film.annotations?.readOnlyHint ?? false, false);

  const script = '# Launch\n\n## Hook\n\nHello and welcome.\n';
  const before = fs.readdirSync(library).sort();
  for (const voice of ['system', '21m00Tcm4TlvDq8ikWAM']) {
    const result = await client.callTool(
      { name: 'new_film', arguments: { title: 'Launch', script, voice, placeholder: true } },
      undefined,
      { timeout: 120000 },
    );
    assert.equal(result.isError, true, JSON.stringify(result.content));
    assert.match(result.content[0].text, /^new_film needs the person's approval, and brevanto serve has no window to ask in/);
  }
  assert.deepEqual(fs.readdirSync(library).sort(), before, 'no film was made');
  assert.deepEqual(asked, [], 'nothing was sent to ElevenLabs');
  console.log('1 passed, 0 failed');
} finally {
  await client?.close().catch(() => {});
  await server?.stop();
  elevenLabs.close();
  remove();
}
