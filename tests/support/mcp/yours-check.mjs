// The person's own flows as an outside agent sees them with the official MCP client:
// `brevanto flows import` saves a shared package into Yours (flow.json and
// original.json read with jq), list_my_flows lists it and the flow from pasted text,
// delete_my_flow refuses an id that leads out of Yours and removes a flow, and
// `brevanto tool` does the same from the shell.
//
//   node yours-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
import assert from 'node:assert/strict';
import { execFile, execFileSync, spawnSync } from 'node:child_process';
import { promisify } from 'node:util';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';

import { answer, connect, homeEnvironment, homeWithExample, serve } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node yours-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}

const { home, remove } = homeWithExample(sourceDir, buildDir);
let server;
let client;
try {
  const env = homeEnvironment(home);
  const yours = path.join(home, 'data', 'Brevanto', 'Flows', 'Yours');
  const original = { 1: { class_type: 'SaveImage', inputs: { images: ['2', 0] } } };
  // A package as another person's program writes it; the seed is larger than a
  // double holds exactly.
  const packageText = `{"bvflow": 1, "original": ${JSON.stringify(original)}, "flow": {
    "flow": {"id": "yours-glow", "title": "Glow", "summary": "", "category": "look", "symbol": "s",
      "licence": {"name": "MIT"}, "modelSets": [], "output": "image", "estimatedSeconds": 1, "inputs": [],
      "graph": {"1": {"class_type": "KSampler", "inputs": {"seed": 18446744073709551615}}}},
    "models": [], "packs": [{"repo": "https://github.com/owner/pack", "commit": "abcdef1", "classes": ["X"]}],
    "credit": {"author": "Ann", "licence": "MIT"}, "unresolved": [], "issues": [],
    "packsConfirmed": true, "modelsConfirmed": true, "createdAt": 10.5, "originalFormat": "api"}}`;
  const file = path.join(home, 'glow.bvflow');
  fs.writeFileSync(file, packageText);
  const imported = JSON.parse(execFileSync(program, ['flows', 'import', file], { env, encoding: 'utf8' }));
  assert.equal(imported.id, 'yours-glow');
  assert.equal(imported.ready, false, 'its pack waits for the person');
  const pasted = JSON.parse(
    execFileSync(program, ['flows', 'import', '-', '--title', 'Pasted'], { env, encoding: 'utf8', input: packageText }),
  );
  assert.equal(pasted.id, 'yours-pasted');
  const flowFile = path.join(yours, 'yours-glow', 'flow.json');
  assert.equal(execFileSync('jq', ['-r', '.flow.id', flowFile]).toString().trim(), 'yours-glow');
  assert.equal(execFileSync('jq', ['-r', '.packsConfirmed', flowFile]).toString().trim(), 'false');
  assert.match(fs.readFileSync(flowFile, 'utf8'), /"seed": 18446744073709551615/);
  assert.equal(
    execFileSync('jq', ['-c', '.', path.join(yours, 'yours-glow', 'original.json')]).toString().trim(),
    JSON.stringify(original),
  );
  // A workflow as ComfyUI's editor saves it: a picture in, a prompt, a sampler, a save.
  const uiWorkflow = {
    nodes: [
      { id: 1, type: 'LoadImage', inputs: [], widgets_values: ['photo.png', 'image'] },
      { id: 2, type: 'CheckpointLoaderSimple', inputs: [], widgets_values: ['models\\sd_xl_base_1.0.safetensors'] },
      { id: 3, type: 'CLIPTextEncode', inputs: [{ name: 'clip', type: 'CLIP', link: 1 }], widgets_values: ['a glowing cat'] },
      { id: 4, type: 'KSampler', inputs: [{ name: 'model', type: 'MODEL', link: 2 }, { name: 'positive', type: 'CONDITIONING', link: 3 }],
        widgets_values: [18446744073709551615, 'randomize', 20, 7, 'euler', 'normal', 1] },
      { id: 5, type: 'SaveImage', inputs: [{ name: 'images', type: 'IMAGE', link: 4 }], widgets_values: ['out'] },
    ],
    links: [[1, 2, 1, 3, 0, 'CLIP'], [2, 2, 0, 4, 0, 'MODEL'], [3, 3, 0, 4, 1, 'CONDITIONING'], [4, 1, 0, 5, 0, 'IMAGE']],
  };
  const uiFile = path.join(home, 'cat.json');
  fs.writeFileSync(uiFile, JSON.stringify(uiWorkflow).replace('18446744073709552000', '18446744073709551615'));
  const fromUi = JSON.parse(execFileSync(program, ['flows', 'import', uiFile, '--title', 'Glowing cat'], { env, encoding: 'utf8' }));
  assert.equal(fromUi.id, 'yours-glowing-cat');
  const uiFlow = path.join(yours, 'yours-glowing-cat', 'flow.json');
  assert.equal(execFileSync('jq', ['-r', '[.flow.inputs[].key] | join(",")', uiFlow]).toString().trim(), 'image,prompt,seed,steps');
  assert.equal(execFileSync('jq', ['-r', '.models[0].name + " " + .models[0].folder', uiFlow]).toString().trim(),
    'sd_xl_base_1.0.safetensors checkpoints');
  assert.match(fs.readFileSync(uiFlow, 'utf8'), /"defaultValue": 18446744073709551615/);
  assert.equal(execFileSync('jq', ['-r', '.nodes | length', path.join(yours, 'yours-glowing-cat', 'original.json')]).toString().trim(), '5');
  // Workflows inside pictures and videos, made by the fixture script.
  const pictures = path.join(home, 'pictures');
  execFileSync('python3', [path.join(sourceDir, 'tests', 'support', 'make-workflow-files.py'), pictures]);
  for (const [file, id] of [['text.png', 'yours-png'], ['ztxt.png', 'yours-ztxt'], ['workflow.webp', 'yours-webp'],
    ['workflow.mp4', 'yours-mp4'], ['workflow.webm', 'yours-webm']]) {
    const made = JSON.parse(execFileSync(program, ['flows', 'import', path.join(pictures, file), '--title', id.slice(6)],
      { env, encoding: 'utf8' }));
    assert.equal(made.id, id, file);
    assert.equal(execFileSync('jq', ['-r', '.flow.inputs[0].key + " " + .originalFormat', path.join(yours, id, 'flow.json')])
      .toString().trim(), 'image ui', file);
    assert.equal(execFileSync('jq', ['-r', '.extra.title', path.join(yours, id, 'original.json')]).toString().trim(),
      'Picture flow', file);
    execFileSync(program, ['tool', 'delete_my_flow', JSON.stringify({ id })], { env, encoding: 'utf8' });
  }
  const stripped = spawnSync(program, ['flows', 'import', path.join(pictures, 'none.png')], { env, encoding: 'utf8' });
  assert.match(stripped.stderr, /No ComfyUI workflow is stored in that file\./);

  // A link: GitHub's blob page of a workflow, reached by its real host names through a
  // CONNECT proxy that leads only to an https stand-in on 127.0.0.1 whose certificate
  // the program trusts through SSL_CERT_FILE; any other host is refused and noted.
  const served = path.join(home, 'served');
  fs.mkdirSync(path.join(served, 'owner', 'repo', 'main'), { recursive: true });
  fs.copyFileSync(uiFile, path.join(served, 'owner', 'repo', 'main', 'glow_cat.json'));
  const cert = path.join(home, 'cert.pem');
  const key = path.join(home, 'key.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '1',
    '-subj', '/CN=stand-in', '-addext', 'subjectAltName=DNS:github.com,DNS:raw.githubusercontent.com', '-keyout', key, '-out', cert],
  { stdio: 'ignore' });
  const portFile = path.join(home, 'port');
  const fileServer = spawn('python3', [path.join(sourceDir, 'tests', 'support', 'https-file-server.py'), cert, key, served, portFile,
    path.join(home, 'served.log')], { stdio: 'ignore' });
  try {
    for (let i = 0; i < 100 && !fs.existsSync(portFile); i += 1) await new Promise((r) => setTimeout(r, 50));
    const servedPort = Number(fs.readFileSync(portFile, 'utf8'));
    const refusedHosts = [];
    const proxy = net.createServer((client) => {
      client.once('data', (head) => {
        const [method, target] = head.toString('latin1').split(' ');
        const host = target.split(':')[0];
        if (method !== 'CONNECT' || !['github.com', 'raw.githubusercontent.com'].includes(host)) {
          refusedHosts.push(target);
          client.end('HTTP/1.1 403 Forbidden\r\n\r\n');
          return;
        }
        const upstream = net.connect(servedPort, '127.0.0.1', () => {
          client.write('HTTP/1.1 200 Connection established\r\n\r\n');
          client.pipe(upstream);
          upstream.pipe(client);
        });
        upstream.on('error', () => client.destroy());
      });
      client.on('error', () => {});
    });
    await new Promise((resolve) => proxy.listen(0, '127.0.0.1', resolve));
    const linkEnv = { ...env, SSL_CERT_FILE: cert, https_proxy: `http://127.0.0.1:${proxy.address().port}` };
    const fetched = await promisify(execFile)(program, ['flows', 'import', 'https://github.com/owner/repo/blob/main/glow_cat.json'],
      { env: linkEnv, encoding: 'utf8' });
    const linked = JSON.parse(fetched.stdout);
    assert.equal(linked.id, 'yours-glow-cat');
    assert.equal(linked.credit, 'glow cat by owner https://github.com/owner/repo/blob/main/glow_cat.json');
    const linkedFlow = path.join(yours, 'yours-glow-cat', 'flow.json');
    assert.equal(execFileSync('jq', ['-r', '.credit.via + " " + .credit.author', linkedFlow]).toString().trim(), 'link owner');
    assert.match(fs.readFileSync(path.join(home, 'served.log'), 'utf8'), /GET \/owner\/repo\/main\/glow_cat\.json/);
    // Run without blocking, since the proxy answers from this process.
    const missing = await promisify(execFile)(program, ['flows', 'import', 'https://github.com/owner/repo/blob/main/none.json'],
      { env: linkEnv, encoding: 'utf8' }).catch((e) => e);
    assert.match(missing.stderr, /Couldn't fetch the workflow: HTTP 404\./);
    assert.deepEqual(refusedHosts, [], 'nothing left the stand-in');
    proxy.close();
    execFileSync(program, ['tool', 'delete_my_flow', JSON.stringify({ id: 'yours-glow-cat' })], { env, encoding: 'utf8' });
  } finally {
    fileServer.kill();
  }

  const linkRefused = spawnSync(program, ['flows', 'import', 'https://evil.example/flow.json'], { env, encoding: 'utf8' });
  assert.notEqual(linkRefused.status, 0);
  assert.match(linkRefused.stderr, /not evil\.example/);
  execFileSync(program, ['tool', 'delete_my_flow', JSON.stringify({ id: 'yours-glowing-cat' })], { env, encoding: 'utf8' });

  const refused = spawnSync(program, ['flows', 'import', path.join(home, 'missing.json')], { env, encoding: 'utf8' });
  assert.notEqual(refused.status, 0);
  assert.match(refused.stderr, /That link can't be used: not a file on this computer\./);

  server = await serve(program, home, {});
  client = await connect(server, 'brevanto-yours-check');
  const listed = answer(await client.callTool({ name: 'list_my_flows', arguments: {} }));
  assert.deepEqual(listed.map((f) => f.id), ['yours-pasted', 'yours-glow']);
  assert.equal(listed[1].credit, 'by Ann (MIT)');
  assert.equal(listed[1].needsPersonApproval, true);
  const outside = await client.callTool({ name: 'delete_my_flow', arguments: { id: 'yours-/../../Documents' } });
  assert.equal(outside.isError, true);
  assert.match(outside.content[0].text, /No flow yours-\/\.\.\/\.\.\/Documents in Yours\./);
  const deleted = await client.callTool({ name: 'delete_my_flow', arguments: { id: 'yours-pasted' } });
  assert.equal(deleted.isError ?? false, false, JSON.stringify(deleted));
  assert.match(JSON.stringify(deleted.content), /Deleted yours-pasted\./);
  assert.deepEqual(answer(await client.callTool({ name: 'list_my_flows', arguments: {} })).map((f) => f.id), ['yours-glow']);
  await client.close();
  client = undefined;
  await server.stop();
  server = undefined;

  // The same from the shell.
  const shellList = JSON.parse(execFileSync(program, ['tool', 'list_my_flows', '{}'], { env, encoding: 'utf8' }).trim().split('\n').pop());
  assert.deepEqual(shellList.map((f) => f.id), ['yours-glow']);
  execFileSync(program, ['tool', 'delete_my_flow', JSON.stringify({ id: 'yours-glow' })], { env, encoding: 'utf8' });
  assert.equal(fs.existsSync(path.join(yours, 'yours-glow')), false);
  assert.deepEqual(JSON.parse(execFileSync(program, ['flows', 'list'], { env, encoding: 'utf8' })), []);
  console.log('yours-check: passed');
} finally {
  await client?.close();
  await server?.stop();
  remove();
}
