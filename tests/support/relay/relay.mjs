// The relay worker in miniflare on 127.0.0.1, as the checks and the program's
// relay tests run it. The runtime pinned here knows compatibility dates up to
// about 2026-04-26, earlier than the date the upload names, so an earlier one is
// given in its place.
import { dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { Miniflare } from "miniflare";

export const workerPath = fileURLToPath(new URL("../../../src/assistant/server/relay-worker.js", import.meta.url));
export const compatibilityDate = "2026-04-20";

export async function startRelay({ key = "k".repeat(40), media = true, port = 0 } = {}) {
  const mf = new Miniflare({
    modules: true,
    scriptPath: workerPath,
    modulesRoot: dirname(workerPath),
    compatibilityDate,
    durableObjects: { RELAY: { className: "Relay", useSQLite: true } },
    bindings: { RELAY_KEY: key },
    r2Buckets: media ? ["MEDIA"] : [],
    host: "127.0.0.1",
    port,
  });
  const url = await mf.ready;
  return { mf, url, key };
}

// A worker of a few lines in the same runtime, to show what the runtime itself costs
// beside the relay; with `relayObject` it also binds a Durable Object class "Relay".
export async function startScript(script, { relayObject = false } = {}) {
  const mf = new Miniflare({
    modules: true,
    script,
    compatibilityDate,
    ...(relayObject ? { durableObjects: { RELAY: { className: "Relay", useSQLite: true } } } : {}),
    host: "127.0.0.1",
    port: 0,
  });
  const url = await mf.ready;
  return { mf, url };
}
