// Every tool `brevanto serve` lists, as an outside agent sees it through the official
// MCP client: its input schema compiles as JSON Schema (the 2020-12 dialect, with
// Ajv's strict checks) and each default it shows is valid against its own property.
// A value outside a range comes back as an error naming the property (every tool's
// are walked in tests/tools/ToolDeclarationsTests.cpp, where no handler can run).
//
//   node schema-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
import assert from 'node:assert/strict';

import Ajv2020 from 'ajv/dist/2020.js';

import { connect, homeWithExample, serve } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node schema-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}

const ajv = new Ajv2020({ strict: true, allowUnionTypes: true });

const { home, remove } = homeWithExample(sourceDir, buildDir);
let server;
let client;
const problems = [];
try {
  server = await serve(program, home);
  client = await connect(server, 'brevanto-schema-check');
  const { tools } = await client.listTools();
  assert.ok(tools.length > 40, `only ${tools.length} tools listed`);
  for (const tool of tools) {
    try {
      ajv.compile(tool.inputSchema);
    } catch (e) {
      problems.push(`${tool.name}: ${e.message}`);
      continue;
    }
    for (const [name, property] of Object.entries(tool.inputSchema.properties ?? {})) {
      if ('default' in property && !ajv.validate(property, property.default))
        problems.push(`${tool.name}.${name}: its default ${JSON.stringify(property.default)} is not valid`);
    }
  }
  // A value outside the schema's list is refused before the tool runs.
  const odd = await client.callTool({
    name: 'remix_run',
    arguments: { video: '/nowhere/reference.mp4', character: '/nowhere/face.png', engine: 'sideways' },
  });
  assert.equal(odd.isError, true, JSON.stringify(odd.content));
  assert.match(odd.content[0].text, /`engine`/);
  console.log(`${tools.length} tools, every schema compiled`);
} finally {
  await client?.close();
  await server?.stop();
  remove();
}
if (problems.length) {
  console.error(problems.join('\n'));
  process.exit(1);
}
