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

// What a pod set up for the shipped flow catalogue answers at /object_info: ComfyUI's
// core classes from the built-in snapshot and the later core and node-pack classes of
// tests/fixtures/comfy/pod-nodes.json.
export function podObjectInfo(sourceDir) {
  const read = (file) => JSON.parse(fs.readFileSync(path.join(sourceDir, file), 'utf8')).nodes;
  return { ...read('src/generate/resources/comfy-core-nodes.json'), ...read('tests/fixtures/comfy/pod-nodes.json') };
}

// A ComfyUI that runs prompts in the forms of its HTTP API, for the `comfy` of
// gpuPodStandIn: /object_info answers `objectInfo`; an upload keeps its file name; a
// prompt with a class the catalogue lacks or without one of a class's required inputs
// is refused with its node_errors, as ComfyUI validates; an accepted one is done at
// its second look at /history/<id>, with the outputs `outputs(graph)` gives (node id
// to {images|audio: [{filename, subfolder, type}]}); /view serves `files` by name.
export function comfyRunner({ objectInfo, outputs, files = {} }) {
  const prompts = new Map();
  const uploads = [];
  const handler = ({ rest, url, response, body, json }) => {
    if (rest === '/object_info') return json(objectInfo);
    if (rest === '/queue') return json({ queue_running: [], queue_pending: [] });
    if (rest === '/interrupt') return json({});
    if (rest === '/upload/image') {
      const name = /filename="([^"]*)"/.exec(body)[1];
      uploads.push(name);
      return json({ name, subfolder: '', type: 'input' });
    }
    if (rest === '/prompt') {
      const graph = JSON.parse(body).prompt;
      const nodeErrors = {};
      for (const [id, node] of Object.entries(graph)) {
        const entry = objectInfo[node.class_type];
        const missing = entry ? Object.keys(entry.input?.required ?? {}).filter((k) => !(k in (node.inputs ?? {}))) : [];
        if (entry && missing.length === 0) continue;
        const errors = entry
          ? missing.map((name) => ({ type: 'required_input_missing', message: 'Required input is missing', details: name }))
          : [{ type: 'invalid_prompt', message: `Cannot execute because node ${node.class_type} does not exist.` }];
        nodeErrors[id] = { errors, dependent_outputs: [], class_type: node.class_type };
      }
      if (Object.keys(nodeErrors).length > 0) {
        return json({ error: { type: 'prompt_outputs_failed_validation', message: 'Prompt outputs failed validation',
          details: '', extra_info: {} }, node_errors: nodeErrors }, 400);
      }
      const id = `p-${prompts.size + 1}`;
      prompts.set(id, { graph, looks: 0 });
      return json({ prompt_id: id, number: prompts.size, node_errors: {} });
    }
    const history = /^\/history\/(.+)$/.exec(rest);
    if (history) {
      const prompt = prompts.get(history[1]);
      if (!prompt) return json({});
      prompt.looks += 1;
      if (prompt.looks < 2) return json({});
      return json({ [history[1]]: { status: { status_str: 'success', completed: true }, outputs: outputs(prompt.graph) } });
    }
    if (rest === '/view') {
      const file = files[url.searchParams.get('filename')];
      if (!file) return json({}, 404);
      response.writeHead(200, { 'Content-Type': 'application/octet-stream' });
      return response.end(file);
    }
    return json({}, 404);
  };
  return { handler, prompts, uploads };
}

// The files a graph's save nodes of `classType` write, by node id, as ComfyUI's history
// lists them: the prefix's last part, a counter and `extension`, below the prefix's folder.
export function savedFiles(graph, classType, kind, extension) {
  const out = {};
  for (const [id, node] of Object.entries(graph)) {
    if (node.class_type !== classType) continue;
    const prefix = String(node.inputs.filename_prefix ?? 'ComfyUI');
    const slash = prefix.lastIndexOf('/');
    out[id] = { [kind]: [{ filename: `${prefix.slice(slash + 1)}_00001_.${extension}`, subfolder: slash < 0 ? '' : prefix.slice(0, slash),
      type: 'output' }] };
  }
  return out;
}
