// The official client's initialize against an address an agent was given, as an
// agent set up from `brevanto agents` makes it: prints the server's name and
// version and, on a second line, "tools" and how many it lists; or why it failed
// (status 1).
//
//   node initialize-check.mjs ADDRESS
import { connect } from './serve.mjs';

const [address] = process.argv.slice(2);
if (!address) {
  console.error('usage: node initialize-check.mjs ADDRESS');
  process.exit(2);
}
try {
  const client = await connect({ address }, 'brevanto-initialize-check');
  const server = client.getServerVersion();
  console.log(`${server.name} ${server.version}`);
  const { tools } = await client.listTools();
  console.log(`tools ${tools.length}`);
  await client.close();
} catch (e) {
  console.error(`initialize failed: ${e.message}`);
  process.exit(1);
}
