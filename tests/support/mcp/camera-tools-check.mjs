// The camera tools as an outside agent on this computer calls them with the official
// MCP client, against `brevanto serve` on a two-camera take made here with ffmpeg
// and espeak-ng: 8 s of a test-pattern screen, a front camera of a drawn face (a
// drawn pointing hand held up beside it from 2 s to 6 s), a side camera of the same
// face with its red dimmed and its blue raised, and three spoken sentences. Every
// tool of the angles family and of the effects list is called, and recording_privacy
// sets what recordings hide; edit.json is read with jq after each call and the
// settings file after the privacy calls. `brevanto render-frame` draws the switched
// angle, the same angle once its colour is matched, and the facecam before and after
// it is resized.
//
// The drawn frames are kept in BUILD_DIR/screenshots as camera-tools-*.png.
//
//   node camera-tools-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { connect, freePort, refusal, serve, text } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node camera-tools-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}
const agentName = 'brevanto-camera-tools-check';
const seconds = 8;

const jq = (filter, file) => execFileSync('jq', ['-r', filter, file], { encoding: 'utf8' }).trim();
const ffmpeg = (args) => execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-y', ...args]);

// The mean red, green and blue (0-255) of a frame's box, given in fractions of it.
function meanColour(frame, [x, y, w, h]) {
  const rgb = ffmpeg(['-i', frame, '-vf', `crop=iw*${w}:ih*${h}:iw*${x}:ih*${y},scale=64:64`,
    '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-']);
  const sum = [0, 0, 0];
  for (let i = 0; i < rgb.length; i += 3) for (let c = 0; c < 3; c++) sum[c] += rgb[i + c];
  return sum.map((s) => s / (rgb.length / 3));
}

// The face the frontal-face cascade finds (skin, hair, brows, shaded eye sockets,
// nose and mouth on a plain background), 640 x 480.
const faceSvg = `<svg xmlns="http://www.w3.org/2000/svg" width="640" height="480">
<defs><radialGradient id="skin" cx="320" cy="240" r="120" gradientUnits="userSpaceOnUse">
<stop offset="0" stop-color="rgb(235,200,175)"/><stop offset="1" stop-color="rgb(180,140,115)"/></radialGradient></defs>
<rect width="640" height="480" fill="rgb(90,100,110)"/>
<ellipse cx="320" cy="159.4" rx="110" ry="80.6" fill="rgb(40,30,25)"/>
<ellipse cx="320" cy="240" rx="100" ry="130" fill="url(#skin)"/>
<rect x="256" y="188" width="48" height="10.4" fill="rgb(60,40,30)"/>
<rect x="336" y="188" width="48" height="10.4" fill="rgb(60,40,30)"/>
${[280, 360].map((x) => `<ellipse cx="${x}" cy="216.6" rx="30" ry="20.8" fill="rgb(150,110,95)"/>
<ellipse cx="${x}" cy="219.2" rx="20" ry="13" fill="rgb(245,245,240)"/>
<ellipse cx="${x}" cy="219.2" rx="10" ry="13" fill="rgb(35,25,20)"/>
<circle cx="${x}" cy="219.2" r="4" fill="rgb(10,10,10)"/>`).join('\n')}
<rect x="312" y="227" width="16" height="52" fill="rgb(150,110,90)"/>
<ellipse cx="320" cy="312.8" rx="32" ry="13" fill="rgb(120,50,50)"/>
</svg>`;

// The sentences and when each starts (s); the words share a sentence's sound by
// their letters.
const sentences = [
  [0.5, 'Here is the front camera.'],
  [3.0, 'Now look over at the side.'],
  [5.6, 'That is all for today.'],
];

// A take of two cameras in a library folder of its own home.
function makeTake(home) {
  const work = path.join(home, 'work');
  const project = path.join(home, 'Videos', 'Brevanto', 'Two cameras.brevn');
  fs.mkdirSync(work, { recursive: true });
  fs.mkdirSync(project, { recursive: true });
  const face = path.join(work, 'face.png');
  fs.writeFileSync(path.join(work, 'face.svg'), faceSvg);
  ffmpeg(['-i', path.join(work, 'face.svg'), '-frames:v', '1', face]);
  const hand = path.join(sourceDir, 'tests', 'fixtures', 'hands', 'pointing-hand.png');
  const h264 = ['-c:v', 'libx264', '-preset', 'ultrafast', '-crf', '16', '-threads', '2'];
  ffmpeg(['-f', 'lavfi', '-i', `testsrc2=s=640x360:r=10:d=${seconds}`, ...h264, '-pix_fmt', 'yuv420p',
    path.join(project, 'screen.mov')]);
  ffmpeg(['-loop', '1', '-framerate', '10', '-i', face, '-loop', '1', '-framerate', '10', '-i', hand,
    '-filter_complex', "[0][1]overlay=x=400:y=200:enable='between(t,2,6)',format=yuv420p", '-t', String(seconds),
    ...h264, path.join(project, 'camera.mov')]);
  ffmpeg(['-loop', '1', '-framerate', '10', '-i', face, '-t', String(seconds),
    '-vf', 'colorchannelmixer=rr=0.8:bb=1.15,format=yuv420p', ...h264, path.join(project, 'camera-2.mov')]);

  const words = [];
  const inputs = [];
  const filters = [];
  sentences.forEach(([start, line], i) => {
    const wav = path.join(work, `s${i}.wav`);
    execFileSync('espeak-ng', ['-v', 'en-us', '-s', '190', '-w', wav, line]);
    const spoken = Number(execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of',
      'csv=p=0', wav], { encoding: 'utf8' }));
    const parts = line.split(' ');
    const per = (spoken * 1000) / parts.reduce((n, w) => n + w.length + 1, 0);
    let at = start * 1000;
    for (const word of parts) {
      const span = (word.length + 1) * per;
      words.push({ text: word, startMs: Math.round(at), endMs: Math.round(at + span - 0.3 * per), confidence: 0.95 });
      at += span;
    }
    inputs.push('-i', wav);
    filters.push(`[${i}:a]aresample=48000,adelay=${start * 1000}:all=1[d${i}]`);
  });
  ffmpeg([...inputs, '-filter_complex',
    `${filters.join(';')};${sentences.map((_, i) => `[d${i}]`).join('')}amix=inputs=${sentences.length}:normalize=0,` +
    `apad=whole_dur=${seconds},atrim=0:${seconds},aformat=channel_layouts=mono[a]`,
    '-map', '[a]', '-c:a', 'aac', '-b:a', '96k', path.join(project, 'mic.mov')]);
  fs.writeFileSync(path.join(project, 'transcript.json'),
    JSON.stringify({ engine: 'apple', locale: 'en-US', source: 'microphone', version: 1, words }));

  const bubble = { corner: 'bottomRight', mirrored: false, shape: 'circle', size: 'medium' };
  const canvas = { aspect: 'source', backdrop: { none: {} }, cornerRadius: 0, defaultLayout: 'pip', padding: 0, shadow: false };
  fs.writeFileSync(path.join(project, 'manifest.json'), JSON.stringify({
    appVersion: '0.1', bubble, canvas, cameraName: 'Front camera', cameraSize: { width: 640, height: 480 },
    cameras: [
      { file: 'camera.mov', name: 'Front camera', deviceID: 'front', isMain: true, isContinuity: false,
        isDeskView: false, size: { width: 640, height: 480 } },
      { file: 'camera-2.mov', name: 'Side camera', deviceID: 'side', isMain: false, isContinuity: false,
        isDeskView: false, size: { width: 640, height: 480 } },
    ],
    createdAt: '2026-03-05T13:07:09Z', displayName: 'Two cameras', droppedFrames: 0, duration: seconds,
    framesPerSecond: 10, geometry: { screenRect: [[0, 0], [640, 360]], videoSize: [640, 360] }, pauseCount: 0,
    preset: 'high', screenSize: { width: 640, height: 360 }, tracks: ['screen', 'camera', 'microphone'], version: 1,
  }));
  // The camera fills the frame for the first 4 s; the facecam stands over the screen
  // after that.
  fs.writeFileSync(path.join(project, 'edit.json'), JSON.stringify({
    bubble, canvas, cameraHidesInSilence: false, voiceCleanup: false, zoomMotionBlur: false, version: 1,
    timeline: {
      markers: [], tracks: [], zooms: [], sourceDurationMs: seconds * 1000,
      segments: [
        { id: 's1', sourceStartMs: 0, sourceEndMs: 4000, speed: 1, layout: 'camera' },
        { id: 's2', sourceStartMs: 4000, sourceEndMs: seconds * 1000, speed: 1, layout: 'facecam' },
      ],
    },
  }));
  return project;
}

const home = fs.mkdtempSync(path.join(os.tmpdir(), 'brevanto-mcp-'));
let server;
let client;
try {
  const project = makeTake(home);
  const edit = path.join(project, 'edit.json');
  // The depth model comes from the hub the settings name: here a port nothing
  // listens on, so that nothing is fetched.
  const settingsFolder = path.join(home, 'config', 'Brevanto');
  fs.mkdirSync(settingsFolder, { recursive: true });
  fs.writeFileSync(path.join(settingsFolder, 'Brevanto.conf'),
    `[General]\ndepthModel.hubURL=https://127.0.0.1:${await freePort()}\n`);

  server = await serve(program, home);
  client = await connect(server, agentName);
  const call = (name, args = {}) =>
    client.callTool({ name, arguments: { project, ...args } }, undefined, { timeout: 600000 });
  const angles = (args) => call('angles', args);
  const shots = {};
  const render = (at, name) => {
    shots[name] = path.join(home, `${name}.png`);
    execFileSync(program, ['render-frame', project, '--at', String(at), '--out', shots[name], '--overwrite'],
      { env: { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, 'config'), QT_QPA_PLATFORM: 'offscreen' } });
    assert.ok(fs.statSync(shots[name]).size > 1000);
    return shots[name];
  };

  const { tools } = await client.listTools();
  const names = tools.map((t) => t.name);
  // The effects list in its order, then the angles (the hand tools under one name)
  // and the tools about the next take.
  const effects = ['auto_sfx', 'cut_to_beat', 'add_mask', 'set_atmosphere', 'set_person_look', 'add_callout',
    'add_reactions', 'add_emoji_pops', 'add_head_text', 'set_facecam', 'focus_pull', 'parallax_stills',
    'find_gestures', 'add_gesture_callouts', 'zoom_motion_blur', 'camera_in_silence', 'voice_cleanup'];
  assert.deepEqual(names.filter((n) => effects.includes(n)), effects);
  for (const name of ['angles', 'multicam_autocut', 'match_colors', 'recording_privacy'])
    assert.ok(names.includes(name), `${name} is listed`);
  // The check before a take reads the recorder's live camera and microphone, which
  // only the running program has (its own check is tried on the test desktop).
  assert.ok(!names.includes('pre_record_check'), 'pre_record_check needs the running program');
  assert.deepEqual(tools.find((t) => t.name === 'angles').inputSchema.properties.action.enum,
    ['list', 'set', 'set_offset', 'clear']);

  // The take's two cameras, the front one the main.
  const listed = JSON.parse(text(await angles({ action: 'list' })));
  assert.deepEqual(listed.angles.map((a) => [a.file, a.name, a.kind, a.main, a.size.width]),
    [['camera.mov', 'Front camera', 'camera', true, 640], ['camera-2.mov', 'Side camera', 'camera', false, 640]]);
  assert.deepEqual([listed.cuts, listed.colour_matched, listed.offsets_ms], [[], [], {}]);

  // The side camera by a word of its name from 1 s of the edit to 3.5 s, and back.
  assert.equal(text(await angles({ action: 'set', camera: 'side', output_ms: 1000, until_output_ms: 3500 })),
    'Showing camera-2.mov from 1000 ms to 3500 ms.');
  assert.equal(jq('[.multicam.switches[] | "\\(.sourceMs):\\(.camera)"] | join(",")', edit),
    '1000:camera-2.mov,3500:camera.mov');
  assert.match(refusal(await angles({ action: 'set', camera: 'Back camera', output_ms: 0 })), /^No camera Back camera/);
  const front = render(500, 'front-angle');
  const switched = render(2000, 'switched-angle');

  // Nudged by 120 ms, held at 2 s either way, and the main camera refused.
  assert.equal(text(await angles({ action: 'set_offset', camera: 'camera-2.mov', offset_ms: 120 })),
    'camera-2.mov is 120 ms off the main camera.');
  assert.equal(jq('.multicam.offsets["camera-2.mov"]', edit), '120');
  assert.equal(text(await angles({ action: 'set_offset', camera: 'Side', offset_ms: -5000 })),
    'camera-2.mov is -2000 ms off the main camera.');
  assert.match(refusal(await angles({ action: 'set_offset', camera: 'camera.mov', offset_ms: 50 })),
    /^The main camera is the reference/);
  text(await angles({ action: 'set_offset', camera: 'Side', offset_ms: 0 }));
  assert.equal(jq('.multicam.offsets // "none"', edit), 'none');

  // The side camera's cast undone on the face: red up by about 1/0.8, blue down by
  // about 1/1.15, green as it was.
  const matched = JSON.parse(text(await call('match_colors')));
  assert.equal(matched.matched.length, 1, JSON.stringify(matched));
  const gains = matched.matched[0];
  assert.equal(gains.camera, 'camera-2.mov');
  assert.ok(Math.abs(gains.red - 1.25) < 0.06 && Math.abs(gains.green - 1) < 0.04 && Math.abs(gains.blue - 0.87) < 0.05,
    JSON.stringify(gains));
  assert.equal(jq('.multicam.color["camera-2.mov"].red', edit), String(gains.red));
  const evened = render(2000, 'matched-colour');
  // The face's centre in the three frames: the switched angle's cast is gone once matched.
  const faceBox = [0.4, 0.42, 0.2, 0.16];
  const [f, s, m] = [front, switched, evened].map((frame) => meanColour(frame, faceBox));
  assert.ok(f[0] - s[0] > 20, `the side camera is less red: ${f} against ${s}`);
  for (let c = 0; c < 3; c++) assert.ok(Math.abs(m[c] - f[c]) < 8, `matched like the front camera: ${m} against ${f}`);

  // Auto cuts along the sentences replace the hand-made ones: eight seconds hold no
  // cut-away, so the edit is left with as many cuts as the answer counts.
  const cut = JSON.parse(text(await call('multicam_autocut', { preset: 'lively', match_colors: true })));
  assert.equal(cut.cameras, 2);
  assert.equal(cut.preset, 'lively');
  assert.equal(jq('.multicam.switches | length', edit), String(cut.cuts));
  assert.equal(cut.matchedColors, cut.cuts > 0);
  const cameras = jq('[.multicam.switches[].camera] | unique | join(",")', edit);
  if (cut.cuts > 0) assert.match(cameras, /camera(-2)?\.mov/);

  // A cut by hand again; the cuts go, the colour stays unless asked, then both go.
  text(await angles({ action: 'set', camera: 'Side camera', output_ms: 5000 }));
  assert.equal(text(await angles({ action: 'clear' })), 'The main camera shows throughout.');
  assert.equal(jq('.multicam.switches | length', edit), '0');
  assert.equal(jq('.multicam.color | keys | join(",")', edit), 'camera-2.mov');
  assert.deepEqual(JSON.parse(text(await call('match_colors', { off: true }))), { matched: [] });
  assert.equal(jq('.multicam.color | length', edit), '0');
  // Also where there are no angles left to clear.
  assert.equal(text(await angles({ action: 'clear', colours: true })), 'The main camera shows throughout.');

  // The facecam cut-out at 60 % of its size, on the left, with a shadow; the usual
  // one first to compare.
  const usual = render(6000, 'facecam-usual');
  assert.equal(text(await call('set_facecam', { size: 0.6, x: 0.2, edge: 'shadow' })),
    'Facecam cut-out 60 % of its usual size, centred at 20 % across. Shows where a segment uses the facecam layout.');
  assert.equal(jq('"\\(.bubble.facecamScale) \\(.bubble.facecamX) \\(.bubble.facecamEdge)"', edit), '0.6 0.2 shadow');
  assert.match(text(await call('set_facecam', { size: 9 })), /^Facecam cut-out 160 %/);
  assert.equal(jq('.bubble.facecamScale', edit), '1.6');
  text(await call('set_facecam', { size: 0.6 }));
  assert.equal(refusal(await call('set_facecam', { edge: 'neon' })),
    'edge is glow, shadow or none.');
  assert.equal(jq('.bubble.facecamEdge', edit), 'shadow');
  const resized = render(6000, 'facecam-resized');
  // The face now stands a fifth of the way across, where the screen showed before.
  const leftFace = [0.18, 0.8, 0.04, 0.05];
  const [was, now] = [usual, resized].map((frame) => meanColour(frame, leftFace));
  assert.ok(now[0] > now[1] && now[1] > now[2] && now[0] > 150, `skin at 20 % across: ${now}`);
  assert.ok(Math.abs(was[0] - now[0]) + Math.abs(was[1] - now[1]) + Math.abs(was[2] - now[2]) > 60,
    `the usual facecam was not there: ${was} against ${now}`);

  // Edit-wide switches.
  assert.equal(text(await call('zoom_motion_blur', {})), 'Zooms now blur while they move.');
  assert.equal(jq('.zoomMotionBlur', edit), 'true');
  assert.equal(text(await call('camera_in_silence', { hide: true })), 'The camera now hides during long pauses.');
  assert.equal(jq('.cameraHidesInSilence', edit), 'true');
  assert.equal(text(await call('camera_in_silence', { hide: false })), 'The camera stays on.');
  assert.equal(jq('.cameraHidesInSilence', edit), 'false');

  // No pictures to push in; going flat needs no model.
  assert.deepEqual(JSON.parse(text(await call('parallax_stills', { on: false }))),
    { changed: 0, note: 'No full-frame pictures in this edit.' });

  // A focus pull while the camera fills the frame, then none.
  assert.equal(text(await call('focus_pull', { pulls: [{ from_s: 1, to_s: 2.5 }] })),
    '1 focus pull, while the camera fills the frame.');
  assert.equal(jq('.atmosphere.pulls | length', edit), '1');
  assert.equal(text(await call('focus_pull', { off: true })), 'No focus pulls.');

  // The microphone cleaned into a copy beside the original.
  const cleaned = text(await call('voice_cleanup', {}));
  assert.equal(jq('.voiceCleanup', edit), 'true', cleaned);
  assert.ok(fs.statSync(path.join(project, 'mic.mov')).size > 1000, 'the original stays');

  // The scan of the kept parts answers in its own shape; the drawn pointing hand is
  // no hand to the palm network, so no held gesture is found and none is placed.
  const gestures = JSON.parse(text(await call('find_gestures')));
  assert.ok(Array.isArray(gestures.gestures), JSON.stringify(gestures));
  assert.equal(gestures.next, gestures.gestures.length > 0 ? 'add_gesture_callouts with the indexes to place (or all).'
    : 'No held gestures in this edit.');
  const placed = JSON.parse(text(await call('add_gesture_callouts', { indexes: [0] })));
  assert.equal(placed.added, Math.min(gestures.gestures.length, 1), JSON.stringify(placed));
  assert.equal(jq('[.timeline.tracks[].items[] | select(.title | startswith("Gesture"))] | length', edit),
    String(placed.added));

  // The rest of the effects list on the same take, each read back from edit.json.
  const sfx = JSON.parse(text(await call('auto_sfx', { library: false })));
  assert.ok(sfx.added >= 1, JSON.stringify(sfx));
  assert.equal(jq('[.timeline.tracks[].items[] | select(.kind == "audio")] | length', edit), String(sfx.added));
  assert.equal(refusal(await call('cut_to_beat', {})), "There's no music to cut to. Add some with add_music.");
  assert.match(text(await call('add_mask', { style: 'blur', x: 0.2, y: 0.2, w: 0.3, h: 0.3, output_ms: 500 })),
    /^Added blur i\d+ for /);
  assert.equal(jq('[.timeline.tracks[].items[] | select(.kind == "mask")] | length', edit), '1');
  text(await call('set_atmosphere', { fog: 0.3 }));
  assert.equal(jq('.atmosphere.fog', edit), '0.3');
  text(await call('set_person_look', { outline: 0.4 }));
  assert.equal(jq('.personLook.outline', edit), '0.4');
  const reactions = JSON.parse(text(await call('add_reactions', { source: 'sticker' })));
  assert.equal(jq('[.timeline.tracks[].items[] | select(.title | startswith("Reaction"))] | length', edit),
    String(reactions.added));
  const pops = JSON.parse(text(await call('add_emoji_pops', {})));
  assert.equal(jq('[.timeline.tracks[].items[] | select(.title | startswith("Emoji"))] | length', edit),
    String(pops.added));
  text(await call('add_head_text', { output_ms: 1500, text: 'Front', style: 'stack' }));
  assert.equal(jq('[.timeline.tracks[].items[] | select(.title | startswith("Head text"))] | length', edit), '1');
  const callout = JSON.parse(text(await call('add_callout', { output_ms: 5000, text: 'Two cameras' })));
  assert.ok(callout.label.startsWith('Two cameras'), JSON.stringify(callout));
  assert.equal(jq('[.timeline.segments[] | select(.freeze == true)] | length', edit), '1');

  const tool = (name, args) => client.callTool({ name, arguments: args }, undefined, { timeout: 600000 });
  // What recordings hide, kept in the settings; an app that is not running fails
  // the call before anything of it is written.
  const conf = path.join(settingsFolder, 'Brevanto.conf');
  const privacy = JSON.parse(text(await tool('recording_privacy', { desktop_icons: true, notifications: true })));
  assert.deepEqual(privacy, { desktopIcons: true, notifications: true, onScreen: false, onlyApps: [] });
  assert.match(fs.readFileSync(conf, 'utf8'), /privacy\.hideDesktopIcons=true/);
  assert.match(refusal(await tool('recording_privacy', { desktop_icons: false, only_apps: ['Nowhere App'] })),
    /^No running app called Nowhere App\. Running: /);
  assert.match(fs.readFileSync(conf, 'utf8'), /privacy\.hideDesktopIcons=true/);
  assert.deepEqual(JSON.parse(text(await tool('recording_privacy', {}))), privacy);

  const kept = path.join(buildDir, 'screenshots');
  fs.mkdirSync(kept, { recursive: true });
  for (const [name, file] of Object.entries(shots)) fs.copyFileSync(file, path.join(kept, `camera-tools-${name}.png`));
  console.log(`camera-tools-check: gains ${gains.red} ${gains.green} ${gains.blue}, ${cut.cuts} auto cuts; ` +
    `frames in ${kept}`);
} finally {
  await client?.close().catch(() => {});
  await server?.stop();
  if (!process.env.BV_KEEP_CHECK) fs.rmSync(home, { recursive: true, force: true });
}
