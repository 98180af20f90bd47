// The relay worker's routes in miniflare: the relay key, the computer's WebSocket
// and its frames, media uploads and signed links.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { createHmac } from "node:crypto";
import { startRelay } from "./relay.mjs";

const key = "abcdefghijklmnopqrstuvwxyz0123456789abcd";
const relay = await startRelay({ key });
const bare = await startRelay({ key, media: false });
after(async () => {
  await relay.mf.dispose();
  await bare.mf.dispose();
});

const at = (path, r = relay) => new URL(path, r.url).toString();
const bearer = { authorization: `Bearer ${key}` };

// The computer's side of the WebSocket: answers every frame through `answer`.
async function computer(answer, r = relay) {
  const res = await r.mf.dispatchFetch(at("/connect", r), { headers: { upgrade: "websocket", ...bearer } });
  assert.equal(res.status, 101);
  const ws = res.webSocket;
  ws.accept();
  const frames = [];
  ws.addEventListener("message", async (event) => {
    if (event.data === "pong") return frames.push("pong");
    const frame = JSON.parse(event.data);
    frames.push(frame);
    const reply = await answer(frame);
    if (reply) ws.send(JSON.stringify({ id: frame.id, ...reply }));
  });
  return { ws, frames };
}

test("health answers 200 without a key", async () => {
  const res = await relay.mf.dispatchFetch(at("/health"));
  assert.equal(res.status, 200);
});

test("the WebSocket needs the relay key", async () => {
  for (const headers of [{}, { authorization: "Bearer wrong" }, { authorization: `Bearer ${key}x` }, { authorization: key }]) {
    const res = await relay.mf.dispatchFetch(at("/connect"), { headers: { upgrade: "websocket", ...headers } });
    assert.equal(res.status, 401, JSON.stringify(headers));
    assert.equal(res.webSocket, null);
  }
});

test("a request while no computer is connected gets a JSON 503", async () => {
  const res = await bare.mf.dispatchFetch(at("/mcp/passcode", bare), { method: "POST", body: "{}" });
  assert.equal(res.status, 503);
  assert.match(res.headers.get("content-type"), /application\/json/);
  assert.match((await res.json()).error, /isn't connected/);
});

test("requests travel as frames with the query kept in path, answered by id", async () => {
  const { ws, frames } = await computer(async (frame) => ({
    status: 201,
    contentType: "text/plain",
    body: Buffer.from(`${frame.method} ${frame.path} ${Buffer.from(frame.body ?? "", "base64")}`).toString("base64"),
  }));
  ws.send("ping");
  const replies = await Promise.all(
    ["one", "two", "three"].map((word) =>
      relay.mf.dispatchFetch(at(`/mcp/pass?toolsets=core,edit&w=${word}`), {
        method: "POST",
        body: word,
        headers: { "x-custom": "yes" },
      }),
    ),
  );
  for (const [i, word] of ["one", "two", "three"].entries()) {
    assert.equal(replies[i].status, 201);
    assert.equal(replies[i].headers.get("content-type"), "text/plain");
    assert.equal(await replies[i].text(), `POST /mcp/pass?toolsets=core,edit&w=${word} ${word}`);
  }
  const requestFrames = frames.filter((f) => f !== "pong");
  assert.equal(new Set(requestFrames.map((f) => f.id)).size, 3);
  assert.equal(requestFrames[0].headers["x-custom"], "yes");
  assert.ok(frames.includes("pong"));
  ws.close(1001);
});

test("a slow answer is waited for", async () => {
  const { ws } = await computer(
    (frame) => new Promise((resolve) => setTimeout(() => resolve({ status: 200, contentType: "application/json", body: "" }), 1500)),
  );
  const res = await relay.mf.dispatchFetch(at("/anything"));
  assert.equal(res.status, 200);
  ws.close(1001);
});

function signed(name, expiry, k = key) {
  const sig = createHmac("sha256", k).update(`${name}\n${expiry}`).digest("hex");
  return at(`/m/${name}?exp=${expiry}&sig=${sig}`);
}

test("media: whole and multipart uploads, signed links, deletion", async () => {
  const put = await relay.mf.dispatchFetch(at("/media/a-whole.txt"), {
    method: "PUT",
    body: "whole file",
    headers: { ...bearer, "content-type": "text/plain" },
  });
  assert.equal(put.status, 200);
  const later = Math.floor(Date.now() / 1000) + 600;
  const got = await relay.mf.dispatchFetch(signed("a-whole.txt", later));
  assert.equal(got.status, 200);
  assert.equal(got.headers.get("content-type"), "text/plain");
  assert.equal(await got.text(), "whole file");

  for (const [why, url] of [
    ["expired", signed("a-whole.txt", Math.floor(Date.now() / 1000) - 1)],
    ["other key", signed("a-whole.txt", later, "other")],
    ["altered expiry", signed("a-whole.txt", later).replace(`exp=${later}`, `exp=${later + 1}`)],
    ["no signature", at(`/m/a-whole.txt?exp=${later}`)],
  ]) {
    const res = await relay.mf.dispatchFetch(url);
    assert.equal(res.status, 403, why);
    await res.arrayBuffer();
  }

  const start = await relay.mf.dispatchFetch(at("/media/parts.bin?uploads"), {
    method: "POST",
    headers: { ...bearer, "content-type": "application/octet-stream" },
  });
  const { uploadId } = await start.json();
  assert.equal(typeof uploadId, "string");
  const first = Buffer.alloc(5 * 1024 * 1024, 1);
  const second = Buffer.from("tail");
  const parts = [];
  for (const [i, bytes] of [first, second].entries()) {
    const res = await relay.mf.dispatchFetch(
      at(`/media/parts.bin?uploadId=${encodeURIComponent(uploadId)}&part=${i + 1}`),
      { method: "PUT", body: bytes, headers: bearer },
    );
    assert.equal(res.status, 200);
    parts.push({ partNumber: i + 1, etag: (await res.json()).etag });
  }
  const finish = await relay.mf.dispatchFetch(at(`/media/parts.bin?uploadId=${encodeURIComponent(uploadId)}`), {
    method: "POST",
    body: JSON.stringify({ parts }),
    headers: { ...bearer, "content-type": "application/json" },
  });
  assert.equal(finish.status, 200);
  const whole = Buffer.from(await (await relay.mf.dispatchFetch(signed("parts.bin", later))).arrayBuffer());
  assert.ok(whole.equals(Buffer.concat([first, second])));

  const removed = await relay.mf.dispatchFetch(at("/media/parts.bin"), { method: "DELETE", headers: bearer });
  assert.equal(removed.status, 200);
  const gone = await relay.mf.dispatchFetch(signed("parts.bin", later));
  assert.equal(gone.status, 404);
  await gone.arrayBuffer();
});

test("media needs the relay key, and a relay without a bucket answers 501", async () => {
  const unkeyed = await relay.mf.dispatchFetch(at("/media/x.txt"), { method: "PUT", body: "x" });
  assert.equal(unkeyed.status, 401);
  await unkeyed.arrayBuffer();
  const res = await bare.mf.dispatchFetch(at("/media/x.txt", bare), { method: "PUT", body: "x", headers: bearer });
  assert.equal(res.status, 501);
  assert.equal(typeof (await res.json()).error.message, "string");
});
