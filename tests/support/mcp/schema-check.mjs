// Every tool `brevanto serve` lists, as an outside agent sees it through the official
// MCP client: its input schema compiles as JSON Schema (the 2020-12 dialect, with
// Ajv's strict checks), each default it shows is valid against its own property, and
// a value beyond a property's maximum or below its minimum comes back as an error
// naming the property, before any handler runs.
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

// The action of a grouped tool that takes the property: the first one its
// description names ("(get, set) What ..."), else the first of all.
function actionFor(tool, property) {
  const actions = tool.inputSchema.properties?.action?.enum;
  if (!actions) return undefined;
  const named = /^\(([^)]*)\) /.exec(property.description ?? '');
  return named ? named[1].split(', ')[0] : actions[0];
}

const { home, remove } = homeWithExample(sourceDir, buildDir);
let server;
let client;
const problems = [];
try {
  server = await serve(program, home);
  client = await connect(server, 'brevanto-schema-check');
  const { tools } = await client.listTools();
  assert.ok(tools.length > 40, `only ${tools.length} tools listed`);
  let refusals = 0;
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
      const outside = [];
      if (typeof property.maximum === 'number') outside.push(property.maximum + 1 + Math.abs(property.maximum));
      if (typeof property.minimum === 'number') outside.push(property.minimum - 1 - Math.abs(property.minimum));
      for (const value of outside) {
        const args = { [name]: value };
        const action = actionFor(tool, property);
        if (action) args.action = action;
        const result = await client.callTool({ name: tool.name, arguments: args });
        const text = result.content?.[0]?.text ?? '';
        if (!result.isError || !text.includes(`\`${name}\``))
          problems.push(`${tool.name}.${name} = ${value}: ${result.isError ? 'refused as' : 'accepted:'} ${text}`);
        ++refusals;
      }
    }
  }
  console.log(`${tools.length} tools, ${refusals} values outside their ranges refused`);
} finally {
  await client?.close();
  await server?.stop();
  remove();
}
if (problems.length) {
  console.error(problems.join('\n'));
  process.exit(1);
}
