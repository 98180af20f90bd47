// The workflow tools as an outside agent and the shell reach them, with the official
// MCP client: the tools are offered; `brevanto tool import_workflow` brings in a
// workflow of core nodes (no outside lookups), its report says it waits for the
// person's approval; approve_flow_install from the shell records it, jq reads the
// saved flow.json, and list_my_flows over MCP shows the flow runnable. An import
// without a source and the approval of an id Yours doesn't hold are refused.
//
// Then a community workflow, every outside service played by one https stand-in
// reached by its real host names through a CONNECT proxy (its certificate handed to
// the program as one more authority): find_workflows over MCP finds the Comfy-Org
// template, import_workflow over MCP brings it in with its unknown node class traced
// to its pack in the registry and pinned to the commit its release tag names, its
// model file completed from ComfyUI-Manager's list, a HEAD and the model card; the
// agent's approve_flow_install and test_flow wait for the person and are refused,
// flow.json left byte for byte; the shell approves it and test_flow starts a pod set up for it on the RunPod stand-in.
// inspect_model_link sends the person's Hugging Face token to Hugging Face alone. The
// stand-in's log shows each outside call once, GitHub asked without a token, no other
// host reached, and no answer holds a key.
//
//   node workflows-check.mjs PROGRAM SOURCE_DIR BUILD_DIR   (inside a keyring of its own)
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import net from 'node:net';
import path from 'node:path';

import { gpuPodStandIn, shellTool, writePodSettings } from './gpu-pod-stand-in.mjs';
import { answer, connect, freePort, homeEnvironment, homeWithExample, refusal, serve } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node workflows-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}

const lastLine = (text) => JSON.parse(text.trim().split('\n').pop());

const { home, remove } = homeWithExample(sourceDir, buildDir);
let server;
let client;
let pods;
let community;
let proxy;
try {
  const env = homeEnvironment(home);
  const workflow = { 1: { class_type: 'LoadImage', inputs: { image: 'a.png' } }, 2: { class_type: 'SaveImage', inputs: { images: ['1', 0] } } };
  const missing = spawnSync(program, ['tool', 'import_workflow', '{}'], { env, encoding: 'utf8' });
  assert.notEqual(missing.status, 0);
  assert.match(missing.stderr + missing.stdout, /Pass `url`, `path` or `json`\./);

  const imported = lastLine(execFileSync(program, ['tool', 'import_workflow', JSON.stringify({ json: `\n  ${JSON.stringify(workflow)}`, title: 'Glow' })], { env, encoding: 'utf8' }));
  assert.equal(imported.id, 'yours-glow');
  assert.deepEqual(imported.nodes, ['1: LoadImage', '2: SaveImage']);
  assert.equal(imported.unresolvedNodes, undefined);

  const approved = lastLine(execFileSync(program, ['tool', 'approve_flow_install', JSON.stringify({ id: 'yours-glow' })], { env, encoding: 'utf8' }));
  assert.equal(approved.runnable, true);
  assert.equal(approved.next, 'Ready: test_flow for a cheap check, then generate_run with flow yours-glow.');
  const flowFile = path.join(home, 'data', 'Brevanto', 'Flows', 'Yours', 'yours-glow', 'flow.json');
  assert.equal(execFileSync('jq', ['-r', '.packsConfirmed and .modelsConfirmed', flowFile], { encoding: 'utf8' }).trim(), 'true');

  const refused = spawnSync(program, ['tool', 'approve_flow_install', JSON.stringify({ id: 'yours-nope' })], { env, encoding: 'utf8' });
  assert.notEqual(refused.status, 0);
  assert.match(refused.stderr + refused.stdout, /That link can't be used: no flow yours-nope in Yours\./);

  server = await serve(program, home, {});
  client = await connect(server, 'brevanto-workflows-check');
  const tools = (await client.listTools()).tools.map((t) => t.name);
  for (const name of ['search_workflows', 'find_workflows', 'inspect_model_link', 'import_workflow', 'approve_flow_install', 'list_my_flows']) {
    assert.ok(tools.includes(name), `${name} is offered`);
  }
  const listed = answer(await client.callTool({ name: 'list_my_flows', arguments: {} }));
  assert.deepEqual(listed.map((f) => [f.id, f.runnable, f.needsPersonApproval]), [['yours-glow', true, false]]);
  await client.close();
  client = undefined;
  await server.stop();
  server = undefined;

  // ---- a community workflow, end to end through the stand-ins -------------------------
  const templates = 'abb9cf6477b59c52dbe234c67f82318dadd872b2';
  const manager = '8afdee041650a18e7b66b88a06668c7b684d7c6f';
  const commit = 'e4d1c2b3a4f5061728394a5b6c7d8e9f00112233';
  const hosts = ['raw.githubusercontent.com', 'api.github.com', 'github.com', 'api.comfy.org', 'huggingface.co'];
  const key = path.join(home, 'community-key.pem');
  const cert = path.join(home, 'community-cert.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-days', '1', '-subj', '/CN=brevanto-community-check', '-addext',
    `subjectAltName=${hosts.map((h) => `DNS:${h}`).join(',')}`, '-keyout', key, '-out', cert], { stdio: 'ignore' });
  const glow = {
    1: { class_type: 'CheckpointLoaderSimple', inputs: { ckpt_name: 'glow_base.safetensors' } },
    2: { class_type: 'GlowKJ', inputs: { model: ['1', 0], strength: 0.5 } },
    3: { class_type: 'EmptyLatentImage', inputs: { width: 512, height: 512, batch_size: 1 } },
    4: { class_type: 'SaveImage', inputs: { images: ['2', 0], filename_prefix: 'glow' } },
  };
  const routes = {
    [`GET raw.githubusercontent.com/Comfy-Org/workflow_templates/${templates}/templates/index.json`]: () => [200, {},
      JSON.stringify([{ moduleName: 'default', templates: [{ name: 'glow_portrait', title: 'Glow portrait',
        description: 'A portrait that glows.', mediaType: 'image', tags: ['Portrait'] }] }])],
    [`GET raw.githubusercontent.com/Comfy-Org/workflow_templates/${templates}/templates/glow_portrait.json`]: () =>
      [200, {}, JSON.stringify(glow)],
    'GET api.comfy.org/comfy-nodes/GlowKJ/node': () => [200, {}, JSON.stringify({ id: 'comfyui-kjnodes',
      name: 'KJNodes', repository: 'https://github.com/kijai/ComfyUI-KJNodes', license: 'GPL-3.0',
      latest_version: { version: '1.1.0', createdAt: '2025-01-02T03:04:05Z' } })],
    'GET api.github.com/repos/kijai/ComfyUI-KJNodes/git/ref/tags/v1.1.0': () => [200, {},
      JSON.stringify({ ref: 'refs/tags/v1.1.0', object: { type: 'commit', sha: commit } })],
    [`GET raw.githubusercontent.com/Comfy-Org/ComfyUI-Manager/${manager}/model-list.json`]: () => [200, {},
      JSON.stringify({ models: [{ name: 'Glow base', filename: 'glow_base.safetensors', type: 'checkpoint',
        save_path: 'default', url: 'https://huggingface.co/glow/base/resolve/main/glow_base.safetensors' }] })],
    'HEAD huggingface.co/glow/base/resolve/main/glow_base.safetensors': () => [200, { 'x-linked-size': '2000000000' }, ''],
    'GET huggingface.co/api/models/glow/base': () => [200, {}, JSON.stringify({ gated: false,
      cardData: { license: 'openrail' } })],
    'GET huggingface.co/api/models/glow/base?blobs=true': () => [200, {}, JSON.stringify({ gated: false,
      cardData: { license: 'openrail' }, siblings: [{ rfilename: 'glow_base.safetensors', size: 2000000000 }] })],
  };
  const log = [];
  community = https.createServer({ key: fs.readFileSync(key), cert: fs.readFileSync(cert) }, (request, response) => {
    const line = `${request.method} ${request.headers.host}${request.url}`;
    log.push({ line, authorization: request.headers.authorization, agent: request.headers['user-agent'] });
    const route = routes[line];
    const [status, headers, body] = route ? route() : [404, {}, '{}'];
    response.writeHead(status, { 'Content-Type': 'application/json', ...headers });
    response.end(request.method === 'HEAD' ? undefined : body);
  });
  const proxyRefused = [];
  proxy = http.createServer((request, response) => {
    proxyRefused.push(`${request.method} ${request.url}`);
    response.writeHead(405);
    response.end();
  });
  proxy.on('connect', (request, socket, head) => {
    const [host, port] = request.url.split(':');
    if (!hosts.includes(host) || port !== '443') {
      proxyRefused.push(request.url);
      socket.end('HTTP/1.1 403 Forbidden\r\n\r\n');
      return;
    }
    const upstream = net.connect(community.address().port, '127.0.0.1', () => {
      socket.write('HTTP/1.1 200 Connection Established\r\n\r\n');
      upstream.write(head);
      upstream.pipe(socket);
      socket.pipe(upstream);
    });
    upstream.on('error', () => socket.destroy());
    socket.on('error', () => upstream.destroy());
  });
  await new Promise((resolve) => community.listen(0, '127.0.0.1', resolve));
  await new Promise((resolve) => proxy.listen(0, '127.0.0.1', resolve));
  const runPodKey = 'check-runpod-key';
  pods = gpuPodStandIn({ apiKey: runPodKey, comfy: ({ json }) => json({}, 404) });
  const podPort = await freePort();
  await pods.listen(podPort);
  writePodSettings(home, podPort);
  const netEnv = { https_proxy: `http://127.0.0.1:${proxy.address().port}`, SSL_CERT_FILE: cert };
  const shellEnv = { ...env, ...netEnv };
  execFileSync(program, ['llm', 'key', 'runpod'], { env: shellEnv, input: `${runPodKey}\n` });
  // The person's Hugging Face token and Civitai key, filed as the program files its
  // own items (the RunPod key's attributes with their account names).
  const filed = spawnSync('secret-tool', ['search', '--unlock', 'user', 'runpod.apiKey'], { encoding: 'utf8' });
  const attributes = {};
  for (const line of `${filed.stdout}\n${filed.stderr}`.split('\n')) {
    const attribute = /^attribute\.(\S+) = (.*)$/.exec(line);
    if (attribute) attributes[attribute[1]] = attribute[2];
    const schema = /^schema = (.*)$/.exec(line);
    if (schema) attributes['xdg:schema'] = schema[1];
  }
  assert.equal(attributes.user, 'runpod.apiKey', `the program's own item is found in the keyring: ${JSON.stringify(attributes)}`);
  const tokens = { 'huggingface.token': 'hf_check_secret_token', 'civitai.token': 'civitai-check-secret' };
  for (const [account, secret] of Object.entries(tokens))
    execFileSync('secret-tool', ['store', '--label', account, ...Object.entries({ ...attributes, user: account }).flat()],
      { input: secret });
  const answers = [];

  server = await serve(program, home, netEnv);
  client = await connect(server, 'brevanto-workflows-check');
  const found = answer(await client.callTool({ name: 'find_workflows', arguments: { task: 'glow portrait' } }));
  answers.push(found);
  assert.equal(found.community.length, 1, JSON.stringify(found));
  const item = found.community[0];
  assert.equal(item.id, 'templates:glow_portrait');
  assert.equal(item.licence, 'MIT');
  // The person's Hugging Face token goes to Hugging Face alone, and into no answer.
  const inspected = answer(await client.callTool({ name: 'inspect_model_link', arguments: { url: 'https://huggingface.co/glow/base' } }));
  answers.push(inspected);
  assert.equal(inspected.licence, 'openrail', JSON.stringify(inspected));
  assert.ok(inspected.workflowsForThisBase, JSON.stringify(inspected));
  const importing = await client.callTool({ name: 'import_workflow', arguments: { url: item.workflowURL, title: 'Glow portrait' } });
  assert.ok(!importing.isError, JSON.stringify(importing));
  const report = answer(importing);
  answers.push(report);
  assert.equal(report.id, 'yours-glow-portrait');
  assert.deepEqual(report.packs, [{ repo: 'https://github.com/kijai/ComfyUI-KJNodes', commit, classes: ['GlowKJ'],
    licence: 'GPL-3.0' }]);
  assert.equal(report.unresolvedNodes, undefined);
  assert.deepEqual(report.models, [{ name: 'glow_base.safetensors', folder: 'checkpoints',
    url: 'https://huggingface.co/glow/base/resolve/main/glow_base.safetensors', sizeBytes: 2000000000,
    licence: 'openrail' }]);
  assert.equal(report.runnable, false);
  assert.equal(report.needsPersonApproval, true);
  assert.equal(report.next, 'Show the person the packs (they run on the pod only), the downloads and licences, then approve_flow_install.');
  // An agent's approval and test wait for the person, whom serve has no window to ask.
  const glowFile = path.join(home, 'data', 'Brevanto', 'Flows', 'Yours', 'yours-glow-portrait', 'flow.json');
  const asImported = fs.readFileSync(glowFile);
  for (const name of ['approve_flow_install', 'test_flow']) {
    const held = refusal(await client.callTool({ name, arguments: { id: 'yours-glow-portrait' } }));
    assert.match(held, new RegExp(`^${name} needs the person's approval, and brevanto serve has no window to ask in`), held);
  }
  assert.ok(fs.readFileSync(glowFile).equals(asImported), 'flow.json is byte for byte as imported');
  assert.equal(pods.creates.length, 0, 'no pod was started');
  await client.close();
  client = undefined;
  await server.stop();
  server = undefined;

  const approvedGlow = lastLine(execFileSync(program, ['tool', 'approve_flow_install', JSON.stringify({ id: 'yours-glow-portrait' })], { env: shellEnv, encoding: 'utf8' }));
  answers.push(approvedGlow);
  assert.equal(approvedGlow.runnable, true, JSON.stringify(approvedGlow));
  assert.equal(execFileSync('jq', ['-r', '[.packs[0].commit, .packsConfirmed, .modelsConfirmed, .models[0].sizeBytes] | join(" ")', glowFile], { encoding: 'utf8' }).trim(),
    `${commit} true true 2000000000`);
  // Run beside this process's stand-ins, which answer only while it isn't blocked.
  const testing = await shellTool(program, shellEnv)('test_flow', { id: 'yours-glow-portrait' });
  assert.equal(testing.code, 0, testing.stderr);
  const tested = lastLine(testing.stdout);
  answers.push(tested);
  assert.equal(tested.note, 'A pod set up for this flow is starting (billing from now). Call test_flow again when generate_status shows the pod Ready.', JSON.stringify(tested));
  assert.equal(pods.creates.length, 1);
  assert.equal(pods.creates[0].env.MODEL_SETS, 'yours-glow-portrait');

  const lines = log.map((r) => r.line);
  // The templates' index once for find_workflows and once for the workflows of the
  // inspected model's base; every other call once.
  const index = `GET raw.githubusercontent.com/Comfy-Org/workflow_templates/${templates}/templates/index.json`;
  assert.deepEqual([...lines].sort(), [...Object.keys(routes), index].sort(), `each outside call once: ${JSON.stringify(lines)}`);
  assert.deepEqual(proxyRefused, [], 'no other host is reached');
  for (const r of log) {
    const hub = r.line === 'GET huggingface.co/api/models/glow/base?blobs=true';
    assert.equal(r.authorization, hub ? `Bearer ${tokens['huggingface.token']}` : undefined, `${r.line}: its token only`);
    assert.equal(r.agent, 'Brevanto-remix/1.0');
  }
  for (const a of answers)
    for (const secret of [runPodKey, ...Object.values(tokens)])
      assert.ok(!JSON.stringify(a).includes(secret), `no answer holds a key: ${JSON.stringify(a)}`);
  console.log('workflows-check: passed');
} finally {
  await client?.close();
  await server?.stop();
  pods?.close();
  community?.close();
  proxy?.close();
  remove();
}
