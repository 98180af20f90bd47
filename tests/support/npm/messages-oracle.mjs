// Reads a recorded Messages stream (a file of server-sent events) through the
// vendor's own stream accumulator and prints its final message as one JSON line:
// {"text", "calls": [{"id", "name", "input"}], "usage", "stop_reason", "stop_details"}
// or {"error"}. No request leaves this process: the client's fetch answers with the file.
import { readFileSync } from 'node:fs';
import Anthropic from '@anthropic-ai/sdk';

const body = readFileSync(process.argv[2]);
const fetchFixture = async () =>
  new Response(body, { status: 200, headers: { 'content-type': 'text/event-stream' } });
const client = new Anthropic({ apiKey: 'fixture', baseURL: 'http://127.0.0.1:9', fetch: fetchFixture, maxRetries: 0 });

try {
  const stream = client.messages.stream({
    model: 'fixture',
    max_tokens: 16,
    messages: [{ role: 'user', content: 'fixture' }],
  });
  const message = await stream.finalMessage();
  const text = message.content.filter((b) => b.type === 'text').map((b) => b.text).join('');
  const calls = message.content.filter((b) => b.type === 'tool_use').map((b) => ({ id: b.id, name: b.name, input: b.input }));
  console.log(JSON.stringify({ text, calls, usage: message.usage ?? null, stop_reason: message.stop_reason ?? null,
                               stop_details: message.stop_details ?? null }));
} catch (error) {
  console.log(JSON.stringify({ error: String(error?.message ?? error) }));
}
