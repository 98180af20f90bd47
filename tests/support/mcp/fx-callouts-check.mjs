// The callout, head-text and reaction tools as an outside agent on this computer
// calls them with the official MCP client, against `brevanto serve` on a copy of the
// example project whose words were changed to call for a facepalm. stickers: a
// reaction sticker, a freeze-frame callout with its label, words around the head (no
// camera file in the example: where a head usually is), each read back with jq, and
// `brevanto render-frame` pictures of the callout, the sticker and the words. gif:
// the reaction as a KLIPY GIF: a stand-in for KLIPY on this computer answers the
// search, serves the file and takes the share report, with the key stored by
// `brevanto llm key klipy` and the stand-in's address in the settings; the GIF is
// drawn. export: all of them on the edit, exported and read with ffprobe.
//
// KLIPY's stand-in is https, as its files are fetched over nothing else: its
// certificate is made for the run and trusted by the server alone, in a mount
// namespace of its own (without one, the cases that use it end with status 77).
//
// Run inside a keyring of its own (tests/config/keyring/run-with-keyring.sh present).
//
//   node fx-callouts-check.mjs PROGRAM SOURCE_DIR BUILD_DIR [stickers|gif|export]
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';

import { checkArguments, connect, freePort, homeEnvironment, homeWithExample, runCases, serve, trustingProgram }
  from './serve.mjs';

const { program, sourceDir, buildDir, only } = checkArguments('fx-callouts-check', ['stickers', 'gif', 'export']);
const agentName = 'brevanto-fx-callouts-check';

function answer(result) {
  assert.equal(result.isError ?? false, false, JSON.stringify(result.content));
  return result.content[0].text;
}

const jq = (filter, file) => execFileSync('jq', ['-r', filter, file], { encoding: 'utf8' }).trim();
const klipyKey = 'check-klipy-key';

// The example project in a home of its own, its words changed ("... short demo of
// editing" becomes "Oops, I broke it!"), and the server started on it: with KLIPY's
// stand-in trusted, its key kept and its address in the settings when `klipy`.
// `run` gets what the cases call; the frames drawn go into `shots`.
async function withServer(klipy, run) {
  const { home, project, remove } = homeWithExample(sourceDir, buildDir);
  const env = homeEnvironment(home);
  const transcriptFile = path.join(project, 'transcript.json');
  const transcript = JSON.parse(fs.readFileSync(transcriptFile, 'utf8'));
  ['Oops,', 'I', 'broke', 'it!'].forEach((text, i) => (transcript.words[4 + i].text = text));
  fs.writeFileSync(transcriptFile, JSON.stringify(transcript));
  const trusting = klipy ? trustingProgram(home, program) : undefined;
  if (trusting === null) {
    console.log('skipped: no mount namespace here (unshare -m)');
    remove();
    process.exit(77);
  }

  const klipyRequests = [];
  let klipyServer;
  let klipyBase;
  if (trusting) {
    // A KLIPY stand-in in the service's own forms: GET {base}/{key}/gifs/search with
    // q, per_page, customer_id, locale and content_filter answers
    // {"result": true, "data": {"data": [...], "current_page", "per_page", "has_next"}},
    // each item with id, slug, title, type and its files by size ("hd", "md", "sm",
    // "xs"), each by format ("gif", "webp", "mp4") with url, width, height and size;
    // POST {base}/{key}/gifs/share/{slug} with customer_id and q takes the report.
    const gifFile = path.join(home, 'facepalm.mp4');
    execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'mandelbrot=s=480x360:r=10', '-frames:v', '15',
      '-pix_fmt', 'yuv420p', '-c:v', 'libx264', gifFile]);
    const rendition = (format, width, height) => ({
      url: `${klipyBase}/media/facepalm-4711.${format}`, width, height, size: fs.statSync(gifFile).size,
    });
    klipyServer = https.createServer({ key: trusting.key, cert: trusting.cert }, (request, response) => {
      let body = '';
      request.on('data', (chunk) => (body += chunk));
      request.on('end', () => {
        const url = new URL(request.url, klipyBase);
        klipyRequests.push({ method: request.method, path: url.pathname, query: url.searchParams, body });
        const json = (status, value) => {
          response.writeHead(status, { 'Content-Type': 'application/json' });
          response.end(JSON.stringify(value));
        };
        const [, api, v1, key, product, verb, slug] = url.pathname.split('/');
        if (url.pathname === '/media/facepalm-4711.mp4') {
          response.writeHead(200, { 'Content-Type': 'video/mp4' });
          return response.end(fs.readFileSync(gifFile));
        }
        if (api !== 'api' || v1 !== 'v1' || product !== 'gifs') return json(404, { result: false });
        if (key !== klipyKey) return json(401, { result: false, errors: { message: ['Invalid API key'] } });
        if (request.method === 'GET' && verb === 'search') {
          const sizes = { hd: [480, 360], md: [320, 240], sm: [220, 165], xs: [120, 90] };
          const file = Object.fromEntries(
            Object.entries(sizes).map(([size, [w, h]]) => [
              size, { gif: rendition('gif', w, h), webp: rendition('webp', w, h), mp4: rendition('mp4', w, h) },
            ]),
          );
          const item = { id: 4711, slug: 'facepalm-4711', title: 'facepalm reaction', type: 'gif', file };
          const perPage = Number(url.searchParams.get('per_page') ?? 24);
          return json(200, { result: true, data: { data: [item], current_page: 1, per_page: perPage, has_next: false } });
        }
        if (request.method === 'POST' && verb === 'share' && slug) return json(200, { result: true });
        return json(404, { result: false });
      });
    });
    // "... short demo of editing" becomes "Oops, I broke it!".
  }
  const shots = {};
  let server;
  let client;
  try {
    const call = (name, args) => client.callTool({ name, arguments: { project, ...args } });
    if (trusting) {
      const klipyPort = await freePort();
      await new Promise((resolve) => klipyServer.listen(klipyPort, '127.0.0.1', resolve));
      klipyBase = `https://127.0.0.1:${klipyPort}`;
      execFileSync(program, ['llm', 'key', 'klipy'], { env, input: `${klipyKey}\n` });
      const settingsFile = path.join(env.XDG_CONFIG_HOME, 'Brevanto', 'Brevanto.conf');
      const settings = fs.existsSync(settingsFile) ? fs.readFileSync(settingsFile, 'utf8') : '';
      const line = `klipy.baseURL=${klipyBase}/api/v1/`;
      fs.mkdirSync(path.dirname(settingsFile), { recursive: true });
      fs.writeFileSync(settingsFile, /^\[General\]$/m.test(settings)
        ? settings.replace(/^\[General\]$/m, `[General]\n${line}`)
        : `[General]\n${line}\n${settings}`);
      assert.equal(execFileSync(program, ['llm', 'show'], { env, encoding: 'utf8' }).includes(klipyKey), false,
        'the key is never shown');
      // The server reads its settings when it starts.
      server = await serve(trusting.wrapper, home, trusting.env);
    } else {
      server = await serve(program, home);
    }
    client = await connect(server, agentName);
    await run({ home, project, client, call, edit: path.join(project, 'edit.json'), klipyRequests, shots });
    // The keyring's private folder goes with the run: the pictures can be kept elsewhere.
    if (process.env.BV_CHECK_FRAMES)
      for (const file of Object.values(shots)) fs.copyFileSync(file, path.join(process.env.BV_CHECK_FRAMES, path.basename(file)));
  } finally {
    await client?.close();
    await server?.stop();
    klipyServer?.close();
    if (!process.env.BV_KEEP_CHECK) remove();
  }
}

// The sticker, the callout and the words around the head put on the edit, each read back.
async function decorate({ client, call, edit }) {
  const { tools } = await client.listTools();
  const names = tools.map((t) => t.name);
  const family = ['add_callout', 'add_reactions', 'add_emoji_pops', 'add_head_text'];
  assert.deepEqual(names.filter((n) => family.includes(n)), family, 'listed once each, in their order');

  const reactions = JSON.parse(answer(await call('add_reactions', { source: 'sticker' })));
  assert.equal(reactions.added, 1, JSON.stringify(reactions));
  assert.equal(reactions.reactions[0].sticker, 'person_facepalming');
  const again = JSON.parse(answer(await call('add_reactions', { source: 'sticker' })));
  assert.equal(again.added, 1);
  assert.equal(jq('[.timeline.tracks[].items[] | select(.title | startswith("Reaction"))] | length', edit), '1',
    'a second call replaces the first');

  const callout = JSON.parse(answer(await call('add_callout', { output_ms: 1000, text: 'Saved 40 hours' })));
  assert.equal(callout.label, 'Saved 40 hours (behind the speaker)', JSON.stringify(callout));
  assert.equal(jq('[.timeline.segments[] | select(.freeze == true)] | length', edit), '1');
  assert.equal(jq('.timeline.tracks[].items[] | select(.title == "Callout: Saved 40 hours") | .variables.accent', edit),
    'hours');

  const words = await call('add_head_text', { output_ms: 6000, text: 'Big <b>news</b>', accent: 'news', style: 'stack' });
  assert.match(answer(words), /^"Big <b>news<\/b>" as stack behind the speaker \(no face found there/);
  assert.equal(jq('.timeline.tracks[].items[] | select(.title | startswith("Head text")) | .behindPerson', edit), 'true');
  const refused = await call('add_head_text', { text: 'x', style: 'Arc' });
  assert.equal(refused.isError, true);
}

// The reaction as KLIPY's GIF in place of the sticker, and the use reported.
async function placeGif({ project, call, edit, klipyRequests }) {
  const reactions = () => jq('[.timeline.tracks[].items[] | select(.title | startswith("Reaction"))] | length', edit);
  if (reactions() === '0') assert.equal(JSON.parse(answer(await call('add_reactions', { source: 'sticker' }))).added, 1);
  assert.equal(reactions(), '1', 'the sticker');
  const gif = JSON.parse(answer(await call('add_reactions', { source: 'gif' })));
  assert.equal(gif.added, 1, JSON.stringify(gif));
  assert.equal(gif.reactions[0].gif, 'facepalm reaction', JSON.stringify(gif));
  assert.equal(gif.reactions[0].query.length > 0, true);
  const search = klipyRequests.find((r) => r.path.endsWith('/gifs/search'));
  assert.ok(search, JSON.stringify(klipyRequests.map((r) => r.path)));
  assert.equal(search.path, `/api/v1/${klipyKey}/gifs/search`);
  assert.equal(search.query.get('content_filter'), 'high');
  assert.match(search.query.get('customer_id'), /^[0-9a-f]{32}$/);
  const placed = JSON.parse(
    jq('[.timeline.tracks[].items[] | select(.title | startswith("Reaction"))]', edit),
  );
  assert.equal(placed.length, 1, 'the GIF replaces the sticker');
  assert.equal(placed[0].credit, 'GIF via KLIPY');
  assert.equal(placed[0].loops, true);
  assert.ok(placed[0].durationMs >= 1500, JSON.stringify(placed[0]));
  assert.ok(fs.existsSync(path.resolve(project, placed[0].file)), `the GIF is copied into the project: ${placed[0].file}`);
  // The share report is sent on its own; it arrives soon after.
  for (let i = 0; i < 100 && !klipyRequests.some((r) => r.method === 'POST'); ++i)
    await new Promise((resolve) => setTimeout(resolve, 50));
  const share = klipyRequests.find((r) => r.method === 'POST');
  assert.ok(share, 'the use is reported');
  assert.equal(share.path, `/api/v1/${klipyKey}/gifs/share/facepalm-4711`);
  assert.equal(JSON.parse(share.body).q, gif.reactions[0].query);
  return gif;
}

await runCases({
  stickers: () => withServer(false, async (the) => {
    const { home, project, shots } = the;
    await decorate(the);
    for (const [name, at] of [['callout', 1500], ['sticker', 5100], ['head-text', 6600]]) {
      shots[name] = path.join(home, `${name}.png`);
      execFileSync(program, ['render-frame', project, '--at', String(at), '--out', shots[name], '--overwrite']);
      assert.ok(fs.statSync(shots[name]).size > 1000);
    }
    console.log(`fx-callouts-check stickers: sticker, callout and head text; frames ${Object.values(shots).join(' ')}`);
  }),
  gif: () => withServer(true, async (the) => {
    const { home, project, call, shots } = the;
    await placeGif(the);
    // Where the GIF shows on the edit's clock.
    const timeline = JSON.parse(answer(await call('timeline_get', {})));
    const gifItem = timeline.tracks.flatMap((t) => t.items).find((i) => i.title.startsWith('Reaction'));
    assert.ok(gifItem && gifItem.outputStartMs !== null, JSON.stringify(gifItem));
    const gifAt = gifItem.outputStartMs;
    shots.gif = path.join(home, 'gif.png');
    execFileSync(program, ['render-frame', project, '--at', String(gifAt + 700), '--out', shots.gif, '--overwrite']);
    assert.ok(fs.statSync(shots.gif).size > 1000);
    console.log(`fx-callouts-check gif: a KLIPY GIF; frame ${shots.gif}`);
  }),
  export: () => withServer(true, async (the) => {
    const { project, client, call } = the;
    await decorate(the);
    await placeGif(the);
    // How long the edit plays. Half the frames and a small picture to draw; a loaded
    // machine may take more than the client's usual minute.
    const timeline = JSON.parse(answer(await call('timeline_get', {})));
    const exported = JSON.parse(answer(await client.callTool(
      { name: 'export_project', arguments: { project, fps: 15, preset: 'tiny720' } }, undefined, { timeout: 300_000 })));
    assert.ok(exported.file && fs.existsSync(exported.file), JSON.stringify(exported));
    const probe = JSON.parse(execFileSync('ffprobe',
      ['-v', 'error', '-print_format', 'json', '-show_streams', '-show_format', exported.file], { encoding: 'utf8' }));
    const video = probe.streams.find((s) => s.codec_type === 'video');
    const audio = probe.streams.find((s) => s.codec_type === 'audio');
    assert.ok(video && audio, JSON.stringify(probe.streams.map((s) => s.codec_type)));
    assert.equal(video.codec_name, 'hevc');  // the small preset's
    const seconds = Number(video.duration ?? probe.format.duration);
    assert.ok(Math.abs(seconds - timeline.durationMs / 1000) <= 0.05, `the video plays ${seconds} s, the edit ${timeline.durationMs} ms`);
    assert.ok(Math.abs(Number(audio.duration ?? seconds) - seconds) <= 0.1, `the sound plays ${audio.duration} s`);
    console.log(`fx-callouts-check export: sticker, callout, head text and a KLIPY GIF; exported ${seconds} s`);
  }),
}, only);
