// Reads a recorded chat-completions stream (a file of server-sent events) through
// the vendor's own stream helpers and prints what they make of it as one JSON line:
// {"text", "calls": [{"id", "name", "arguments"}], "usage"} or {"error"}.
// No request leaves this process: the client's fetch answers with the file.
import { readFileSync } from 'node:fs';
import OpenAI from 'openai';

const body = readFileSync(process.argv[2]);
const fetchFixture = async () =>
  new Response(body, { status: 200, headers: { 'content-type': 'text/event-stream' } });
const client = new OpenAI({ apiKey: 'fixture', baseURL: 'http://127.0.0.1:9/v1', fetch: fetchFixture, maxRetries: 0 });

try {
  const stream = client.chat.completions.stream({
    model: 'fixture',
    messages: [{ role: 'user', content: 'fixture' }],
    stream_options: { include_usage: true },
  });
  const completion = await stream.finalChatCompletion();
  const message = completion.choices[0]?.message ?? {};
  const calls = (message.tool_calls ?? []).map((c) => ({ id: c.id, name: c.function.name, arguments: c.function.arguments }));
  console.log(JSON.stringify({ text: message.content ?? '', calls, usage: completion.usage ?? null }));
} catch (error) {
  console.log(JSON.stringify({ error: String(error?.message ?? error) }));
}
