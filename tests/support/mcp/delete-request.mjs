// One delete_project call (or another tool's, given with its further arguments as
// JSON) as an outside agent on this computer makes it with the official MCP client,
// against a server that is already running (the program on the desktop, where the
// person answers it). Prints the answer as one JSON line, {"isError": ..., "text":
// ...}, once the call has come back. A PROJECT of "-" gives the tool none.
//
// With a TOOL of "+", ARGUMENTS_JSON is a list of [tool, arguments] pairs that one
// session calls in turn, as an agent runs a take: one line a call, {"tool": ...,
// "isError": ..., "text": ...}, printed as each comes back.
//
//   node delete-request.mjs MCP_ADDRESS PROJECT [TOOL [ARGUMENTS_JSON]]
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const [address, project, tool = 'delete_project', more = '{}'] = process.argv.slice(2);
if (!address || !project) {
  console.error('usage: node delete-request.mjs MCP_ADDRESS PROJECT [TOOL [ARGUMENTS_JSON]]');
  process.exit(2);
}
const calls = tool === '+' ? JSON.parse(more) : [[tool, JSON.parse(more)]];
const agentName = 'brevanto-delete-request';
const client = new Client({ name: agentName, version: '1.0.0' });
try {
  await client.connect(
    new StreamableHTTPClientTransport(new URL(address), {
      requestInit: { headers: { 'User-Agent': agentName } },
    }),
  );
  const { tools } = await client.listTools();
  for (const [name] of calls) if (!tools.some((t) => t.name === name)) throw new Error(`${name} is not listed`);
  for (const [name, args] of calls) {
    const result = await client.callTool(
      { name, arguments: project === '-' ? args : { ...args, project } },
      undefined,
      { timeout: 300000 },
    );
    const answer = { isError: result.isError ?? false, text: result.content?.[0]?.text ?? '' };
    console.log(JSON.stringify(tool === '+' ? { tool: name, ...answer } : answer));
  }
} finally {
  await client.close().catch(() => {});
}
