// The sound and overlay effect tools as an outside agent on this computer calls them
// with the official MCP client, against `brevanto serve` on a copy of the example
// project: sound effects on the cuts, a music bed of steady clicks that the cuts
// move onto, a blur over the middle of the screen, fog and light, an outlined
// speaker and an emoji pop on "Finally"; edit.json is read with jq after each, and
// `brevanto render-frame` draws the blur and the pop.
//
//   node fx-sounds-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { connect, freePort, homeWithExample, serve, text } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node fx-sounds-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}
const agentName = 'brevanto-fx-sounds-check';

const jq = (filter, file) => execFileSync('jq', ['-r', filter, file], { encoding: 'utf8' }).trim();

// The share of a frame's pixels that `match` takes, on a 192 x 108 copy of it.
function share(frame, match) {
  const rgb = execFileSync('ffmpeg', ['-v', 'error', '-i', frame, '-vf', 'scale=192:108', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-']);
  let count = 0;
  for (let i = 0; i < rgb.length; i += 3) if (match(rgb[i], rgb[i + 1], rgb[i + 2])) count++;
  return count / (rgb.length / 3);
}

const { home, project, remove } = homeWithExample(sourceDir, buildDir);
let server;
let client;
try {
  // The depth model set_atmosphere installs first comes from the hub the settings
  // name: here a port nothing listens on, so the download fails at once and the look
  // is kept all the same.
  const settingsFolder = path.join(home, 'config', 'Brevanto');
  fs.mkdirSync(settingsFolder, { recursive: true });
  fs.writeFileSync(
    path.join(settingsFolder, 'Brevanto.conf'),
    `[General]\ndepthModel.hubURL=https://127.0.0.1:${await freePort()}\n`,
  );
  server = await serve(program, home);
  client = await connect(server, agentName);
  const call = (name, args) => client.callTool({ name, arguments: { project, ...args } });
  const edit = path.join(project, 'edit.json');
  const render = (at, name) => {
    const frame = path.join(home, name);
    execFileSync(program, ['render-frame', project, '--at', String(at), '--out', frame, '--overwrite']);
    assert.ok(fs.statSync(frame).size > 1000);
    return frame;
  };

  const { tools } = await client.listTools();
  const names = tools.map((t) => t.name);
  for (const name of ['auto_sfx', 'cut_to_beat', 'add_mask', 'set_atmosphere', 'set_person_look', 'add_emoji_pops'])
    assert.ok(names.includes(name), `${name} is listed`);

  // The example has two cuts: a whoosh on each and a riser into the first. The
  // synthesised sounds, so that no outside library is asked.
  const sfx = JSON.parse(text(await call('auto_sfx', { library: false })));
  assert.equal(sfx.added, 3, JSON.stringify(sfx));
  assert.deepEqual(sfx.sounds.map((s) => s.kind), ['riser', 'whoosh', 'whoosh']);
  assert.equal(jq('[.timeline.tracks[] | select(.kind == "sfx")][0].name', edit), 'Sounds');
  assert.equal(jq('[.timeline.tracks[].items[] | select(.kind == "audio") | .file] | unique | join(",")', edit),
    'assets/sfx/riser.caf,assets/sfx/whoosh.caf');
  for (const file of ['riser', 'whoosh']) assert.ok(fs.statSync(path.join(project, 'assets', 'sfx', `${file}.caf`)).size > 1000);
  assert.deepEqual(JSON.parse(text(await call('auto_sfx', { library: false }))).added, 0, 'a second run stacks nothing');

  const noMusic = await call('cut_to_beat', {});
  assert.equal(noMusic.isError, true);
  assert.equal(noMusic.content[0].text, "There's no music to cut to. Add some with add_music.");
  // Clicks at 120 beats a minute from 0.1 s, longer than the edit: the first cut (8 s
  // into the edit) is 100 ms before a beat.
  const clicks = path.join(home, 'clicks.m4a');
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i',
    "aevalsrc='0.8*sin(2*PI*1200*t)*exp(-60*mod(t+0.4,0.5))':s=44100:d=40", '-c:a', 'aac', clicks]);
  text(await call('add_music', { file: clicks }));
  const music = jq('[.timeline.tracks[] | select(.kind == "music")][0].items[0].file', edit);
  assert.notEqual(music, 'null');
  const beat = JSON.parse(text(await call('cut_to_beat', { tolerance_ms: 250 })));
  assert.equal(beat.cuts, 2, JSON.stringify(beat));
  assert.ok(Math.abs(beat.bpm - 120) < 2, `120 beats a minute: ${JSON.stringify(beat)}`);
  const side = path.join(project, music.replace(/\.[^./]+$/, '.beats.json'));
  assert.ok(Math.abs(jq('.bpm', side) - 120) < 2, 'the analysis is kept beside the music');
  assert.ok(beat.cutsMoved >= 1, JSON.stringify(beat));
  const firstEnd = Number(jq('.timeline.segments[0].sourceEndMs', edit));
  assert.ok(Math.abs(firstEnd - 8100) <= 25, `the first cut moves onto the beat: ${firstEnd}`);

  const refused = await call('add_mask', { style: 'Dim' });
  assert.equal(refused.isError, true);
  const mask = text(await call('add_mask', { style: 'blur', x: 0.5, y: 0.5, w: 0.5, h: 0.5, output_ms: 1000 }));
  assert.match(mask, /^Added blur i\d+ for 3\.0 s\. Adjust the box with set_item\.$/);
  assert.equal(jq('[.timeline.tracks[].items[] | select(.kind == "mask")][0] | "\\(.maskStyle) \\(.durationMs) \\(.box.w)"', edit),
    'blur 3000 0.5');

  assert.equal(text(await call('set_atmosphere', { fog: 0.5, color: '#ff5a36' })),
    'Fog 50 %, light 0 % in #FF5A36, while the camera fills the frame.');
  assert.equal(jq('"\\(.atmosphere.fog) \\(.atmosphere.color)"', edit), '0.5 #FF5A36');
  assert.equal((await call('set_atmosphere', { color: 'red' })).isError, true);
  assert.equal(text(await call('set_person_look', { outline: 0.4, background: 'mono', spotlight: [{ from_s: 2, to_s: 5 }] })),
    'Speaker look: outline 40 %, mono background, 1 spotlight, while the camera fills the frame.');
  assert.equal(jq('"\\(.personLook.outline) \\(.personLook.background) \\(.personLook.spotlight | length)"', edit), '0.4 mono 1');

  // "Finally" is said 21 s into the take: 15 s into the edit.
  const pops = JSON.parse(text(await call('add_emoji_pops', {})));
  assert.deepEqual(pops, { added: 1, pops: ['finally at 21 s'] });
  const pop = jq('[.timeline.tracks[].items[] | select(.title | startswith("Emoji \u00B7 "))][0] | "\\(.file) \\(.box.x)"', edit);
  assert.equal(pop, 'assets/emoji-party_popper.png 0.905');
  assert.deepEqual(JSON.parse(text(await call('add_emoji_pops', {}))), pops);
  assert.equal(jq('[.timeline.tracks[].items[] | select(.title | startswith("Emoji \u00B7 "))] | length', edit), '1',
    'a second call replaces the first one\'s pop');

  // The blur at 2 s of the edit and the pop at 15.5 s, one frame each to look at.
  const blurred = render(2000, 'blur.png');
  const popped = render(15500, 'pop.png');
  assert.deepEqual(JSON.parse(text(await call('add_emoji_pops', { remove: true }))), { removed: true });
  const plain = render(15500, 'no-pop.png');
  // The pop is warm colours in the top right corner that the frame without it lacks.
  const corner = (frame) => {
    const crop = path.join(home, `corner-${path.basename(frame)}`);
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-i', frame, '-vf', 'crop=iw*0.2:ih*0.35:iw*0.8:0', crop]);
    return share(crop, (r, g, b) => r > 180 && b < 120 && r - b > 90);
  };
  assert.ok(corner(popped) > corner(plain) + 0.02, `the pop shows: ${corner(popped)} against ${corner(plain)}`);
  console.log(`fx-sounds-check: sounds, beat (${beat.bpm.toFixed(1)} bpm, ${beat.cutsMoved} cuts moved), mask, looks and a pop; frames ${blurred} and ${popped}`);
} finally {
  await client?.close();
  await server?.stop();
  if (!process.env.BV_KEEP_CHECK) remove();
}
