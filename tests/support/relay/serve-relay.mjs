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
// miniflare removes its temporary folder (the buckets' files among it, gigabytes
// after a large upload) only after dispose() has returned: the process ends by
// itself once that is done, and at the latest a little later.
let stopping = false;
const stop = async () => {
  if (stopping) return;
  stopping = true;
  setTimeout(() => process.exit(0), 30_000).unref();
  await mf.dispose();
  process.stdin.destroy();
};
process.stdin.on("end", stop);
process.stdin.resume();
process.on("SIGTERM", stop);
process.on("SIGINT", stop);
