// RunPod's REST API and its proxy on 127.0.0.1, as the checks that rent a pod meet
// them: /v1/pods lists, creates and deletes pods (Bearer key); the proxy gives each
// pod's port a path "/<pod>-<port>", where the pod's set-up serves status.txt on
// 8080 and ComfyUI on 8188, both only with the pod's own token. What ComfyUI answers
// is the check's: `comfy(rest, request, body, json)` answers a path below 8188.
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

export function gpuPodStandIn({ apiKey, comfy, readyAfter = 2 }) {
  const pods = new Map();
  const creates = [];
  const counts = { deletes: 0, statusReads: 0 };
  const server = http.createServer((request, response) => {
    const chunks = [];
    request.on('data', (c) => chunks.push(c));
    request.on('end', () => {
      const raw = Buffer.concat(chunks);
      const body = raw.toString('latin1');
      const json = (value, status = 200) => {
        response.writeHead(status, { 'Content-Type': 'application/json' });
        response.end(JSON.stringify(value));
      };
      const url = new URL(request.url, 'http://127.0.0.1');
      const proxied = /^\/([A-Za-z0-9]+)-(8080|8188)(\/.*)$/.exec(url.pathname);
      if (proxied) {
        const [, id, port, rest] = proxied;
        const pod = pods.get(id);
        if (!pod) return json({ error: 'no such pod' }, 404);
        if (request.headers.authorization !== `Bearer ${pod.token}`) return json({ error: 'unauthorized' }, 401);
        if (port === '8080') {
          counts.statusReads += 1;
          response.writeHead(200, { 'Content-Type': 'text/plain' });
          return response.end(counts.statusReads < readyAfter ? 'downloading models 1/1\n' : 'ready\n');
        }
        return comfy({ rest, url, request, response, body, raw, json });
      }
      if (request.headers.authorization !== `Bearer ${apiKey}`) return json({ error: 'Unauthorized' }, 401);
      if (request.method === 'GET' && url.pathname === '/v1/pods') return json([...pods.values()].map((p) => p.pod));
      if (request.method === 'POST' && url.pathname === '/v1/pods') {
        const made = JSON.parse(body);
        creates.push(made);
        const id = `podA${creates.length}`;
        const pod = { id, name: made.name, desiredStatus: 'RUNNING', costPerHr: 0.59, gpu: { displayName: 'A40' } };
        pods.set(id, { pod, token: made.env.POD_TOKEN });
        return json(pod, 201);
      }
      const del = /^\/v1\/pods\/([A-Za-z0-9]+)$/.exec(url.pathname);
      if (request.method === 'DELETE' && del) {
        counts.deletes += 1;
        if (!pods.delete(del[1])) return json({ error: 'pod not found' }, 404);
        response.writeHead(204);
        return response.end();
      }
      json({ error: 'not found' }, 404);
    });
  });
  return {
    server,
    pods,
    creates,
    counts,
    listen: (port) => new Promise((resolve) => server.listen(port, '127.0.0.1', resolve)),
    close: () => server.close(),
  };
}

// Writes the settings that send the program's RunPod calls and pod addresses to the
// stand-in on `port` (and the lines given) into the settings file of `home`.
export function writePodSettings(home, port, more = []) {
  const settingsFolder = path.join(home, 'config', 'Brevanto');
  fs.mkdirSync(settingsFolder, { recursive: true });
  const settingsFile = path.join(settingsFolder, 'Brevanto.conf');
  const before = fs.existsSync(settingsFile) ? fs.readFileSync(settingsFile, 'utf8') : '[General]\n';
  const general = before.match(/^\[General\]$/m) ? before : `[General]\n${before}`;
  fs.writeFileSync(settingsFile, general.replace(/^\[General\]$/m, ['[General]',
    `runpod.restHost=http://127.0.0.1:${port}`, `runpod.podAddress=http://127.0.0.1:${port}/{pod}-{port}`,
    ...more].join('\n')));
}

// `brevanto tool NAME ARGS` as a program of its own: its exit code and output.
export function shellTool(program, env) {
  return (name, args) => new Promise((resolve) => {
    execFile(program, ['tool', name, JSON.stringify(args)], { env, encoding: 'utf8', timeout: 60000 },
      (error, stdout, stderr) => resolve({ code: error ? error.code : 0, stdout, stderr }));
  });
}
