// Runs the relay worker on 127.0.0.1 until stdin closes or a signal comes, and
// prints its address as one JSON line: {"url": "http://127.0.0.1:PORT/"}.
// node serve-relay.mjs KEY [--no-media]
import { startRelay } from "./relay.mjs";

const key = process.argv[2];
if (!key) {
  console.error("Usage: node serve-relay.mjs KEY [--no-media]");
  process.exit(2);
}
const { mf, url } = await startRelay({ key, media: !process.argv.includes("--no-media") });
process.stdout.write(JSON.stringify({ url: url.toString() }) + "\n");
const stop = async () => {
  await mf.dispose();
  process.exit(0);
};
process.stdin.on("end", stop);
process.stdin.resume();
process.on("SIGTERM", stop);
process.on("SIGINT", stop);
