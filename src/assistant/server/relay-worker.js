// Brevanto's relay: a worker on the person's own Cloudflare account that carries
// requests from anywhere to Brevanto on their computer, over one WebSocket the
// computer keeps open, and hosts media files behind signed, expiring links.
//
// Routes below the worker's address:
//   health            200 once the worker runs
//   connect           the computer's WebSocket (bearer relay key)
//   media/NAME        uploads and deletions in the MEDIA bucket (bearer relay key)
//   m/NAME?exp&sig    a media file for anyone holding a valid, unexpired link
//   anything else     forwarded to the computer as one request frame, answered
//                     from the response frame with the same id
import { DurableObject } from "cloudflare:workers";

// Approvals on the computer wait up to 120 s; a forwarded request outlives them.
const FORWARD_TIMEOUT_MS = 150_000;
// A frame must fit one 32 MiB WebSocket message once its body is Base64.
const LARGEST_FORWARDED_BODY = 24 * 1024 * 1024;
const NULL_BODY_STATUSES = new Set([101, 204, 205, 304]);

const encoder = new TextEncoder();

function json(value, status = 200) {
  return new Response(JSON.stringify(value), { status, headers: { "content-type": "application/json" } });
}

function failure(message, status) {
  return json({ error: { message } }, status);
}

// Equal texts, compared in a time that says nothing about where they differ: both
// are hashed first, so their lengths do not show either.
async function sameSecret(a, b) {
  const [x, y] = await Promise.all([
    crypto.subtle.digest("SHA-256", encoder.encode(a)),
    crypto.subtle.digest("SHA-256", encoder.encode(b)),
  ]);
  return crypto.subtle.timingSafeEqual(x, y);
}

async function hasRelayKey(request, env) {
  const key = typeof env.RELAY_KEY === "string" ? env.RELAY_KEY : "";
  if (key === "") return false;
  return sameSecret(request.headers.get("authorization") ?? "", `Bearer ${key}`);
}

// The runtime's own Base64 where it has it: a byte at a time in script costs more
// than the rest of a forwarded request.
function toBase64(bytes) {
  if (typeof bytes.toBase64 === "function") return bytes.toBase64();
  let binary = "";
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) binary += String.fromCharCode(...bytes.subarray(i, i + step));
  return btoa(binary);
}

function fromBase64(text) {
  if (typeof Uint8Array.fromBase64 === "function") return Uint8Array.fromBase64(text);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

function hex(buffer) {
  return [...new Uint8Array(buffer)].map((b) => b.toString(16).padStart(2, "0")).join("");
}

async function linkSignature(key, name, expiry) {
  const hmac = await crypto.subtle.importKey("raw", encoder.encode(key), { name: "HMAC", hash: "SHA-256" }, false, [
    "sign",
  ]);
  return hex(await crypto.subtle.sign("HMAC", hmac, encoder.encode(`${name}\n${expiry}`)));
}

function objectName(rest) {
  try {
    const name = decodeURIComponent(rest);
    return name === "" || name.includes("/") ? null : name;
  } catch {
    return null;
  }
}

// R2 takes only bodies of a known length; one whose length the request states is
// passed on as it streams in, without being held whole.
async function sizedBody(request) {
  const length = Number.parseInt(request.headers.get("content-length") ?? "", 10);
  if (!request.body || !Number.isSafeInteger(length) || length < 0) return new Uint8Array(await request.arrayBuffer());
  const { readable, writable } = new FixedLengthStream(length);
  request.body.pipeTo(writable).catch(() => {});
  return readable;
}

async function media(request, env, url, name) {
  if (!(await hasRelayKey(request, env))) return failure("wrong or missing relay key", 401);
  if (!env.MEDIA) return failure("this relay has no media bucket", 501);
  const params = url.searchParams;
  const contentType = request.headers.get("content-type") ?? "application/octet-stream";
  try {
    if (request.method === "PUT" && !params.has("uploadId")) {
      await env.MEDIA.put(name, await sizedBody(request), { httpMetadata: { contentType } });
      return json({ ok: true });
    }
    if (request.method === "POST" && params.has("uploads")) {
      const upload = await env.MEDIA.createMultipartUpload(name, { httpMetadata: { contentType } });
      return json({ uploadId: upload.uploadId });
    }
    if (request.method === "PUT" && params.has("uploadId")) {
      const part = Number.parseInt(params.get("part") ?? "", 10);
      if (!Number.isInteger(part) || part < 1 || part > 10000) return failure("part must be 1 to 10000", 400);
      const upload = env.MEDIA.resumeMultipartUpload(name, params.get("uploadId"));
      const uploaded = await upload.uploadPart(part, await sizedBody(request));
      return json({ etag: uploaded.etag });
    }
    if (request.method === "POST" && params.has("uploadId")) {
      const body = await request.json().catch(() => null);
      if (!body || !Array.isArray(body.parts)) return failure("the upload's parts are missing", 400);
      const upload = env.MEDIA.resumeMultipartUpload(name, params.get("uploadId"));
      await upload.complete(body.parts.map((p) => ({ partNumber: p.partNumber, etag: p.etag })));
      return json({ ok: true });
    }
    if (request.method === "DELETE") {
      await env.MEDIA.delete(name);
      return json({ ok: true });
    }
  } catch (error) {
    return failure(`the bucket refused: ${error?.message ?? "unknown failure"}`, 502);
  }
  return failure("method not allowed", 405);
}

async function link(request, env, url, name) {
  if (request.method !== "GET" && request.method !== "HEAD") return failure("method not allowed", 405);
  const key = typeof env.RELAY_KEY === "string" ? env.RELAY_KEY : "";
  const expiry = url.searchParams.get("exp") ?? "";
  const signature = url.searchParams.get("sig") ?? "";
  const refused = failure("this link is not valid or has expired", 403);
  if (key === "" || !/^-?[0-9]{1,19}$/.test(expiry)) return refused;
  if (Number(expiry) <= Math.floor(Date.now() / 1000)) return refused;
  if (!(await sameSecret(signature, await linkSignature(key, name, expiry)))) return refused;
  if (!env.MEDIA) return failure("not found", 404);
  const object = await env.MEDIA.get(name);
  if (!object) return failure("not found", 404);
  const headers = new Headers();
  object.writeHttpMetadata(headers);
  headers.set("etag", object.httpEtag);
  headers.set("content-length", String(object.size));
  return new Response(request.method === "HEAD" ? null : object.body, { headers });
}

export default {
  async fetch(request, env) {
    const url = new URL(request.url);
    const path = url.pathname;
    if (path === "/health") return new Response("ok", { status: 200 });
    if (path.startsWith("/media/")) {
      const name = objectName(path.slice("/media/".length));
      return name ? media(request, env, url, name) : failure("not found", 404);
    }
    if (path.startsWith("/m/")) {
      const name = objectName(path.slice("/m/".length));
      return name ? link(request, env, url, name) : failure("not found", 404);
    }
    if (path === "/connect") {
      if (!(await hasRelayKey(request, env))) return failure("wrong or missing relay key", 401);
      if ((request.headers.get("upgrade") ?? "").toLowerCase() !== "websocket")
        return failure("expected a WebSocket", 426);
    }
    const relay = env.RELAY.get(env.RELAY.idFromName("relay"));
    return relay.fetch(request);
  },
};

// One instance holds the computer's WebSocket and the requests waiting for it.
export class Relay extends DurableObject {
  constructor(ctx, env) {
    super(ctx, env);
    this.socket = null;
    this.pending = new Map();
  }

  async fetch(request) {
    const url = new URL(request.url);
    if (url.pathname === "/connect") return this.connect();
    return this.forward(request, url);
  }

  connect() {
    const [client, server] = Object.values(new WebSocketPair());
    server.accept();
    const previous = this.socket;
    this.socket = server;
    if (previous) {
      try {
        previous.close(1001, "replaced");
      } catch {}
    }
    server.addEventListener("message", (event) => this.received(server, event.data));
    const gone = () => {
      if (this.socket === server) this.socket = null;
    };
    server.addEventListener("close", gone);
    server.addEventListener("error", gone);
    return new Response(null, { status: 101, webSocket: client });
  }

  received(socket, data) {
    if (typeof data !== "string") return;
    if (data === "ping") {
      try {
        socket.send("pong");
      } catch {}
      return;
    }
    let frame;
    try {
      frame = JSON.parse(data);
    } catch {
      return;
    }
    if (!frame || typeof frame.id !== "string") return;
    const waiting = this.pending.get(frame.id);
    if (waiting) waiting(frame);
  }

  async forward(request, url) {
    const socket = this.socket;
    if (!socket)
      return json(
        {
          error:
            "Brevanto isn't connected to this relay right now: open Brevanto on the computer (or run brevanto serve) with Reach from anywhere turned on.",
        },
        503,
      );
    const body = new Uint8Array(await request.arrayBuffer());
    if (body.length > LARGEST_FORWARDED_BODY) return json({ error: "request body too large for the relay" }, 413);
    const headers = {};
    for (const [name, value] of request.headers) headers[name] = value;
    const id = crypto.randomUUID();
    const frame = { id, method: request.method, path: url.pathname + url.search, headers };
    if (body.length > 0) frame.body = toBase64(body);

    let timer;
    const answered = new Promise((resolve) => {
      this.pending.set(id, resolve);
      timer = setTimeout(() => resolve(null), FORWARD_TIMEOUT_MS);
    });
    try {
      socket.send(JSON.stringify(frame));
    } catch {
      this.pending.delete(id);
      clearTimeout(timer);
      return json({ error: "Brevanto's connection to the relay was lost; try again." }, 502);
    }
    const reply = await answered;
    this.pending.delete(id);
    clearTimeout(timer);
    if (!reply) return json({ error: "Brevanto didn't answer in time." }, 504);
    const status = Number.isInteger(reply.status) && reply.status >= 200 && reply.status <= 599 ? reply.status : 502;
    let bytes = null;
    try {
      bytes = typeof reply.body === "string" && reply.body !== "" ? fromBase64(reply.body) : null;
    } catch {
      return json({ error: "Brevanto's answer could not be read." }, 502);
    }
    const contentType = typeof reply.contentType === "string" ? reply.contentType : "application/octet-stream";
    return new Response(NULL_BODY_STATUSES.has(status) ? null : bytes, {
      status,
      headers: { "content-type": contentType },
    });
  }
}
