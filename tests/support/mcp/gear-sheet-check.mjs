// Packing and the call sheet, as an outside agent does them with the official MCP
// client against `brevanto serve` in a home of its own: a saved shoot gets a day
// and two places, gear ticks go round into the shoot file (jq reads them), and the
// call sheet is written as PDF and CSV (pdfinfo: Letter pages; pdftotext: every stop
// and a footer on each page; the CSV row for row the sheet's shots) without the shoot
// file changing; then the same from `brevanto tool`.
//
//   node gear-sheet-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { answer, connect, groupedTool, homeEnvironment, refusal, serve } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node gear-sheet-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}
const jq = (filter, file) => execFileSync('jq', ['-c', filter, file], { encoding: 'utf8' }).trim();
const run = (command, args) => execFileSync(command, args, { encoding: 'utf8' });

const home = fs.mkdtempSync(path.join(os.tmpdir(), 'brevanto-mcp-'));
const env = homeEnvironment(home);
const shoots = path.join(env.XDG_DATA_HOME, 'Brevanto', 'Shoots');
let server;
let client;
try {
  server = await serve(program, home);
  client = await connect(server, 'brevanto-gear-sheet-check');
  const director = groupedTool(client, 'director');
  const { tools } = await client.listTools();
  const actions = tools.find((t) => t.name === 'director').inputSchema.properties.action.enum;
  for (const action of ['gear', 'call_sheet']) assert.ok(actions.includes(action), action);

  answer(await director('plan', { format: 'yc-launch', product: 'Acme', write: 'none', shoot: 'launch' }));
  const file = path.join(shoots, 'launch.json');
  const sf = answer(await director('locations', { shoot: 'launch', date: '2026-06-20' }));
  const roles = sf.setups.map((s) => s.role);
  answer(await director('set_location', { shoot: 'launch', role: roles[0], location: 'crissy-field', time: '09:00' }));
  answer(
    await director('set_location', { shoot: 'launch', role: roles[1], name: 'Rooftop', latitude: 37.7793, longitude: -122.4193 }),
  );

  // Gear: ticks round-trip into the file, sorted; an unknown id ticks nothing.
  const gear = answer(await director('gear', { shoot: 'launch' }));
  const ids = gear.groups.flatMap((g) => g.items.map((i) => i.id));
  assert.ok(ids.includes('lav') && ids.includes('call-sheet'), JSON.stringify(ids));
  assert.equal(gear.groups[0].group, 'Camera');
  const ticked = answer(await director('gear', { shoot: 'launch', tick: ['storage', 'lav'], owned: ['call-sheet'] }));
  assert.equal(ticked.packed, 3);
  assert.equal(jq('.coach.gearTicks', file), '["call-sheet","lav","storage"]');
  answer(await director('gear', { shoot: 'launch', untick: ['lav'] }));
  assert.equal(jq('.coach.gearTicks', file), '["call-sheet","storage"]');
  assert.match(refusal(await director('gear', { shoot: 'launch', tick: ['jetpack'] })), /^No gear item jetpack\. Ids: /);
  assert.equal(jq('.coach.gearTicks', file), '["call-sheet","storage"]');

  // The call sheet, both files, the shoot file untouched.
  const before = fs.readFileSync(file, 'utf8');
  const sheet = answer(await director('call_sheet', { shoot: 'launch', format: 'both' }));
  assert.equal(sheet.files.length, 2);
  const [pdf, csv] = sheet.files;
  assert.equal(path.dirname(pdf), shoots);
  assert.equal(path.basename(pdf), 'Call sheet \u00B7 ' + jq('.title', file).slice(1, -1).replace(/[/:]/g, '-') + ' \u00B7 2026-06-20.pdf');
  assert.equal(path.basename(csv), path.basename(pdf).replace(/\.pdf$/, '.csv'));
  assert.equal(fs.readFileSync(file, 'utf8'), before, 'call_sheet never writes the shoot');
  assert.equal(sheet.date, 'Saturday 20 June 2026');
  assert.match(sheet.sunrise, /^5:\d\d am$/);

  const info = run('pdfinfo', [pdf]);
  assert.match(info, /Page size:\s+612 x 792 pts \(letter\)/);
  assert.match(info, /Title:\s+Call sheet \u00B7 /);
  const pages = Number(/Pages:\s+(\d+)/.exec(info)[1]);
  assert.ok(pages >= 1);
  const text = run('pdftotext', ['-layout', pdf, '-']);
  for (const stop of sheet.stops) assert.ok(text.includes(stop.place.slice(0, 20)), stop.place);
  const pageTexts = text.split('\f').filter((t) => t.trim().length > 0);
  assert.equal(pageTexts.length, pages);
  pageTexts.forEach((t, i) => assert.ok(t.includes(`page ${i + 1} of ${pages}`), `footer of page ${i + 1}`));

  const rows = fs.readFileSync(csv, 'utf8').split('\n');
  assert.equal(rows[0], 'date,time,location,setup,shot,title,size,angle,movement,camera,seconds,lines,permit,drone');
  assert.equal(rows.at(-1), '', 'the text ends with a line feed');
  const shotCount = sheet.stops.reduce((n, s) => n + s.shots.length, 0);
  const madeHere = rows.filter((r) => r.includes(',made in Brevanto,')).length;
  assert.equal(rows.length - 2, shotCount + madeHere);
  assert.ok(rows[1].startsWith(`2026-06-20,${sheet.stops[0].shots[0].split(' ').slice(0, 2).join(' ')},`), rows[1]);

  assert.match(
    refusal(await director('call_sheet', { shoot: 'launch', folder: 'relative/sheets' })),
    /absolute path/,
  );

  // From the shell: gear ticks and a CSV in an absolute folder of our choosing.
  const tool = (name, args) => JSON.parse(execFileSync(program, ['tool', name, JSON.stringify(args)], { env, encoding: 'utf8' }));
  const shelled = tool('gear_plan', { shoot: 'launch', tick: ['lav'] });
  assert.equal(shelled.packed, 3);
  assert.equal(jq('.coach.gearTicks', file), '["call-sheet","lav","storage"]');
  const out = path.join(home, 'sheets');
  const byShell = tool('call_sheet', { shoot: 'launch', format: 'csv', folder: out });
  assert.deepEqual(byShell.files, [path.join(out, path.basename(csv))]);
  assert.equal(fs.readFileSync(byShell.files[0], 'utf8').split('\n').length, rows.length);
  console.log('gear and call sheet: ok');
} finally {
  await client?.close();
  await server?.stop();
  fs.rmSync(home, { recursive: true, force: true });
}
