// The next generation of the official MCP client against `brevanto serve`: once
// with the plain initialize handshake, once negotiating the version by itself
// (server/discover, then every request carrying its version and client in `_meta`
// and its method in a header). In both it lists and calls tools, and the cut it
// makes is logged under the name the client gives for itself.
//
//   node client2-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
import assert from 'node:assert/strict';

import { Client, StreamableHTTPClientTransport } from '@modelcontextprotocol/client';

import { homeWithExample, serve } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node client2-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}

const { home, project, remove } = homeWithExample(sourceDir, buildDir);
let server;
let passed = 0;
try {
  server = await serve(program, home);
  for (const mode of ['legacy', 'auto']) {
    const name = `brevanto-client2-${mode}`;
    const client = new Client({ name, version: '1.0.0' }, { versionNegotiation: { mode } });
    const transport = new StreamableHTTPClientTransport(new URL(server.address), {
      requestInit: { headers: { 'User-Agent': 'not-the-client-name' } },
    });
    await client.connect(transport);
    try {
      const version = client.getNegotiatedProtocolVersion();
      if (mode === 'auto') assert.equal(version, '2026-07-28');
      else assert.equal(version, '2025-11-25');
      assert.equal(client.getServerVersion().name, 'brevanto');
      // The newer form has no ping.
      if (mode === 'legacy') await client.ping();

      const { tools } = await client.listTools();
      assert.ok(tools.some((t) => t.name === 'cut_words'));
      const projects = await client.callTool({ name: 'list_projects', arguments: {} });
      assert.equal(projects.isError, false);
      assert.ok(JSON.parse(projects.content[0].text).some((p) => p.name === 'example'));

      const word = mode === 'legacy' ? 0 : 1;
      const cut = await client.callTool({ name: 'cut_words', arguments: { project, from: word, to: word } });
      assert.equal(cut.isError, false, JSON.stringify(cut.content));
      assert.equal(typeof cut.structuredContent.wordsCut, 'string');

      const missing = await client.callTool({ name: 'no_such_tool', arguments: {} });
      assert.equal(missing.isError, true);

      const log = await client.callTool({ name: 'decision_log', arguments: { project } });
      const entries = JSON.parse(log.content[0].text).filter((e) => e.tool === 'cut_words');
      // The initialize handshake names the caller by its User-Agent; the newer form
      // by the client's own name in every request.
      const by = mode === 'auto' ? `agent: ${name}` : 'agent: not-the-client-name';
      assert.ok(entries.some((e) => e.by === by), JSON.stringify(entries));
      passed += 1;
      console.log(`${mode}: protocol ${version}, ${tools.length} tools, cut logged as "${by}"`);
    } finally {
      await client.close();
    }
  }
  console.log(`${passed} passed, 0 failed`);
} finally {
  if (server) await server.stop();
  remove();
}
