// Graphics added by an outside agent with the official MCP client, against
// `brevanto serve` on a copy of the example project (its edit shortened to 9 s):
// add_composition lists the templates, answers the check's warnings with the graphic,
// refuses a page that can't render with its findings, adds a community block from
// the download cache, make_map_scene adds a route map, the brand an agent would set
// waits for the person while the person's from a terminal is kept, and the export shows the
// page, the map and the block drawn over the video at their times (ffprobe for the
// file, ffmpeg for the frames' pixels). The frames are kept in
// BUILD_DIR/screenshots as graphics-*.png. Its cases (compositions, map, export) each
// run on a home and a server of their own; export places what it draws itself.
//
//   node graphics-check.mjs PROGRAM SOURCE_DIR BUILD_DIR [compositions|map|export]
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { checkArguments, connect, homeEnvironment, homeWithExample, refusal, runCases, serve, shortenEdit }
  from './serve.mjs';

const { program, sourceDir, buildDir, only } = checkArguments('graphics-check', ['compositions', 'map', 'export']);
const agentName = 'brevanto-graphics-check';
const patience = { timeout: 600000 };

function answer(result) {
  assert.equal(result.isError ?? false, false, JSON.stringify(result.content));
  return JSON.parse(result.content[0].text);
}

// The left half green, the right half magenta, and a line in Helvetica; a timer the
// linter warns about.
const page = `<html><body style="margin:0">
<div data-composition-id="halves" data-width="1920" data-height="1080" data-duration="3" style="position:relative;width:1920px;height:1080px">
  <div class="clip" data-start="0" data-duration="3" style="position:absolute;left:0;top:0;width:960px;height:1080px;background:rgb(0,255,0)"></div>
  <div class="clip" data-start="0" data-duration="3" style="position:absolute;left:960px;top:0;width:960px;height:1080px;background:rgb(255,0,255)"></div>
  <p style="position:absolute;left:40px;top:40px;font-family: Helvetica; font-size: 60px">Halves</p>
</div>
<script>setTimeout(() => {}, 10);</script>
</body></html>`;

// The community block "intro-sweep" as the download left it in the cache: the
// whole frame blue.
const bluePage = `<html><body style="margin:0">
<div data-composition-id="intro-sweep" data-width="1920" data-height="1080" data-duration="2" style="position:relative;width:1920px;height:1080px;background:rgb(0,0,255)"></div>
</body></html>`;
// The shortened example in a home of its own and the server started on it; `run`
// gets the calls.
async function withServer(run) {
  const { home, project, remove } = homeWithExample(sourceDir, buildDir);
  let server;
  let client;
  try {
    shortenEdit(project);
    // What needs the person's yes is refused after a second: no one answers here.
    server = await serve(program, home, { BREVANTO_APPROVAL_WAIT_SECONDS: '1' });
    client = await connect(server, agentName);
    const call = async (name, args) =>
      answer(await client.callTool({ name, arguments: { project, ...args } }, undefined, patience));
    await run({ home, project, client, call });
  } finally {
    if (client) await client.close();
    if (server) await server.stop();
    remove();
  }
}

// The page of halves from 1 s for 3 s, with the check's warning.
async function addPage(call) {
  const added = await call('add_composition', { html: page, output_ms: 1000, duration_ms: 3000 });
  assert.deepEqual(Object.keys(added).sort(), ['durationMs', 'id', 'images', 'title', 'track', 'warnings']);
  assert.equal(added.durationMs, 3000);
  assert.deepEqual(added.warnings, ["Timers don't follow the render clock, so what they change may not appear."]);
  return added;
}

// The community block from the download cache at 7 s.
async function addBlock(home, call) {
  const blockFolder = path.join(home, 'data', 'Brevanto', 'community-blocks', 'v3', 'intro-sweep');
  fs.mkdirSync(blockFolder, { recursive: true });
  fs.writeFileSync(path.join(blockFolder, 'index.html'), bluePage);
  const block = await call('add_composition', { block: 'intro-sweep', output_ms: 7000, duration_ms: 1800 });
  assert.equal(block.durationMs, 1800);
}

// A route map in a light look over 4–6 s; an invented stop is reported, not fatal.
async function addMap(call) {
  const map = await call('make_map_scene', {
    kind: 'route',
    places: ['Lisbon', 'Madrid', 'Qwertyville'],
    style: 'sakura-light',
    title: 'Lisbon to Madrid',
    output_ms: 4000,
    duration_ms: 2000,
  });
  assert.deepEqual(Object.keys(map).sort(),
    ['durationMs', 'id', 'images', 'not_found', 'places', 'region', 'style', 'title', 'track', 'warnings']);
  assert.deepEqual([map.title, map.region, map.style], ['Map: Lisbon to Madrid', 'world', 'sakura-light']);
  assert.deepEqual(map.places, ['Lisbon', 'Madrid']);
  assert.deepEqual(map.not_found, ['Qwertyville']);
  return map;
}

await runCases({
  compositions: () => withServer(async ({ home, project, client, call }) => {
    const templates = await call('list_composition_templates', {});
    assert.ok(templates.some((t) => t.id === 'lower-third' && Array.isArray(t.variables)));

    const added = await addPage(call);

    const refused = await client.callTool(
      { name: 'add_composition', arguments: { project, html: '<p>No root</p>' } },
      undefined,
      patience,
    );
    assert.equal(refused.isError, true);
    assert.match(refused.content[0].text, /missing_composition_root/);

    // The brand is kept in the person's memory: an agent's waits for them, theirs is kept.
    const held = refusal(await client.callTool({ name: 'set_brand', arguments: { accent: '#FF5A36', name: 'Ada' } }));
    assert.ok(held.includes('set_brand') && held.includes('person'), held);
    const brand = spawnSync(program, ['tool', 'set_brand', JSON.stringify({ accent: '#FF5A36', name: 'Ada' })],
      { encoding: 'utf8', env: homeEnvironment(home) });
    assert.equal(brand.status, 0, brand.stderr);
    assert.equal(brand.stdout.trim(), 'Brand saved (accent, name).');
    const template = await call('add_composition', { template: 'lower-third', output_ms: 5000, duration_ms: 2000 });
    const changed = await client.callTool({
      name: 'update_composition',
      arguments: { project, id: template.id, variables: { role: 'Host' } },
    });
    assert.equal(changed.content[0].text, `Updated ${template.id}.`);
    const checked = await call('check_composition', { id: added.id, preview_at: 1.5 });
    assert.equal(checked.verdict, 'native');
    assert.match(checked.preview, /brevanto-composition-check-[^/]+\/frame-1\.50\.png$/);
    const still = JSON.parse(
      execFileSync('ffprobe', ['-v', 'error', '-print_format', 'json', '-show_streams', checked.preview], {
        encoding: 'utf8',
      }),
    );
    assert.deepEqual([still.streams[0].width, still.streams[0].height], [1920, 1080]);
    const gsap = '<div data-composition-id="g" data-duration="2"></div>' +
      '<script src="https://cdn.jsdelivr.net/npm/gsap@3/dist/gsap.min.js"></script><script>gsap.to("#g", {x: 1})</script>';
    const converted = await call('convert_composition', { html: gsap });
    assert.equal(converted.removedScripts, 1);
    assert.equal((await call('convert_composition', { html: converted.html })).html, converted.html);
    console.log(`graphics-check compositions: added ${added.id} on ${added.track}`);
  }),
  map: () => withServer(async ({ project, client, call }) => {
    const map = await addMap(call);
    const mapCheck = await call('check_composition', { id: map.id, preview_at: 1.5 });
    const kept = path.join(buildDir, 'screenshots');
    fs.mkdirSync(kept, { recursive: true });
    fs.copyFileSync(mapCheck.preview, path.join(kept, 'graphics-map-preview.png'));
    const wrongKind = await client.callTool({ name: 'make_map_scene', arguments: { project, kind: 'Route' } });
    assert.equal(wrongKind.isError, true);
    assert.equal(wrongKind.content[0].text, 'kind is route, pins, choropleth, spotlight or truesize.');
    console.log(`graphics-check map: ${map.id}`);
  }),
  // The page, a lower third, the block and the map, drawn at their times in the export.
  export: () => withServer(async ({ home, call }) => {
    await addPage(call);
    await call('add_composition', { template: 'lower-third', output_ms: 5000, duration_ms: 2000 });
    await addBlock(home, call);
    await addMap(call);
    const kept = path.join(buildDir, 'screenshots');
    fs.mkdirSync(kept, { recursive: true });
    // Half the frames: the pictures are what is looked at, at their times.
    const exported = await call('export_project', { preset: 'tiny720', fps: 15 });
    const probe = JSON.parse(
      execFileSync('ffprobe', ['-v', 'error', '-print_format', 'json', '-show_streams', exported.file], {
        encoding: 'utf8',
      }),
    );
    const video = probe.streams.find((s) => s.codec_type === 'video');
    assert.deepEqual([video.width, video.height], [1280, 720]);
    // One frame at 2 s, 16 x 9 pixels of RGB: the left columns green, the right magenta.
    const pixels = execFileSync('ffmpeg', ['-v', 'error', '-ss', '2', '-i', exported.file, '-frames:v', '1', '-vf',
      'scale=16:9:flags=area', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], { maxBuffer: 1 << 20 });
    const at = (x, y) => [...pixels.subarray((y * 16 + x) * 3, (y * 16 + x) * 3 + 3)];
    const near = (got, want) => got.every((v, i) => Math.abs(v - want[i]) < 40);
    assert.ok(near(at(3, 6), [0, 255, 0]), `green on the left: ${at(3, 6)}`);
    assert.ok(near(at(12, 6), [255, 0, 255]), `magenta on the right: ${at(12, 6)}`);
    // The map at 5 s (light all over, the lower third aside) and the block at 7.9 s.
    for (const [name, second] of [['page', 2], ['map', 5], ['block', 7.9]])
      execFileSync('ffmpeg', ['-v', 'error', '-y', '-ss', String(second), '-i', exported.file, '-frames:v', '1',
        path.join(kept, `graphics-${name}.png`)]);
    const frame = (second) => {
      const bytes = execFileSync('ffmpeg', ['-v', 'error', '-ss', String(second), '-i', exported.file, '-frames:v', '1',
        '-vf', 'scale=16:9:flags=area', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], { maxBuffer: 1 << 20 });
      return (x, y) => [...bytes.subarray((y * 16 + x) * 3, (y * 16 + x) * 3 + 3)];
    };
    const mapFrame = frame(5);
    for (const [x, y] of [[14, 1], [14, 4], [8, 2]])
      assert.ok(mapFrame(x, y).every((v) => v > 170), `the light map at (${x}, ${y}): ${mapFrame(x, y)}`);
    const blockFrame = frame(7.9);
    assert.ok(near(blockFrame(8, 4), [0, 0, 255]), `the blue block: ${blockFrame(8, 4)}`);
    console.log(`graphics-check export: ${exported.file}`);
  }),
}, only);
