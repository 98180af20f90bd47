// Where to film, as an outside agent asks it with the official MCP client, against
// `brevanto serve` in a home of its own whose language model is a chat-completions
// stand-in on 127.0.0.1 answering in small deltas: the built-in San Francisco
// catalogue answered without a request, another city asked once and then answered
// from the run, a listed and a typed place put on a saved shoot (jq reads the file:
// the coach changed, the shots and takes untouched); then the same on a copy of the
// plan from `brevanto tool`, with the device's zone far from the place.
//
//   node location-tools-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { answer, chatStandIn, connect, groupedTool, homeEnvironment, refusal, serve, useChatStandIn } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node location-tools-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}
const agentName = 'brevanto-location-tools-check';
const jq = (filter, file) => execFileSync('jq', ['-c', filter, file], { encoding: 'utf8' }).trim();

// What the model suggests for Lisbon, fenced as models like to, after which it chats on.
const lisbonPlace = (name, kind, indoor, roles) => ({
  name,
  kind,
  latitude: 38.7071,
  longitude: -9.1364,
  timeZone: 'Europe/Lisbon',
  indoor,
  background: 'The river',
  roles,
  cameraFacing: indoor ? null : 200,
  light: 'Soft',
  wind: 'Breezy by the water',
  noise: '',
  crowds: 'Busy on weekends',
  owner: 'lisboa',
  windyAfternoons: false,
});
const suggestion = {
  places: [
    lisbonPlace('Praca do Comercio', 'landmark', false, ['landmark', 'rail']),
    lisbonPlace('Cais das Colunas', 'waterfront', false, []),
    lisbonPlace('Cafe A Brasileira', 'cafe', true, ['couch', 'desk']),
  ],
  owners: [{ id: 'lisboa', name: 'Lisbon city', rule: 'Ask the city.', permit: 'yes', link: 'https://lisboa.example/film' }],
  airspace: 'Lisbon airport lies close to the centre.',
};
const modelServer = chatStandIn('```json\n' + JSON.stringify(suggestion) + '\n```\nEnjoy the shoot!', { piece: 9 });
const { asked } = modelServer;

const home = fs.mkdtempSync(path.join(os.tmpdir(), 'brevanto-mcp-'));
const env = homeEnvironment(home);
const shoots = path.join(env.XDG_DATA_HOME, 'Brevanto', 'Shoots');
let server;
let client;
try {
  await useChatStandIn(program, home, modelServer);
  server = await serve(program, home);
  client = await connect(server, agentName);
  const director = groupedTool(client, 'director');

  const { tools } = await client.listTools();
  const actions = tools.find((t) => t.name === 'director').inputSchema.properties.action.enum;
  for (const action of ['locations', 'set_location']) assert.ok(actions.includes(action), action);

  // A saved shoot with nobody writing lines; its file before any place is chosen.
  answer(await director('plan', { format: 'yc-launch', product: 'Acme', write: 'none', shoot: 'launch' }));
  const file = path.join(shoots, 'launch.json');
  const shotsBefore = jq('.shots', file);

  // San Francisco, the built-in city: no request.
  const sf = answer(await director('locations', { shoot: 'launch', date: '2026-06-21', crew: 3 }));
  assert.equal(sf.curated, true);
  assert.equal(sf.city, 'San Francisco');
  assert.equal(asked.length, 0, 'the built-in city asks no model');
  const roles = sf.setups.map((s) => s.role);
  assert.ok(roles.length >= 2, JSON.stringify(roles));
  const card = sf.setups[0].places[0];
  assert.equal(card.time_zone, 'America/Los_Angeles');
  assert.match(card.sunrise, /^5:\d\d am$/);
  assert.ok(card.unverified.includes('drone rule'), 'the hand-written facts say nobody checked them');
  assert.equal(jq('[.coach.date, .coach.crew, .answers.city]', file), '["2026-06-21",3,"San Francisco"]');

  // Another city: asked once, then answered from the run's catalogue.
  assert.equal(
    refusal(await director('locations', { city: 'Lisbon', date: '2026-02-30' })),
    'date is yyyy-MM-dd, e.g. 2026-11-07.',
  );
  const lisbon = answer(await director('locations', { city: 'Lisbon', date: '2026-06-23' }));
  assert.equal(asked.length, 1, 'the model was asked once');
  assert.equal(asked[0].path, '/v1/chat/completions');
  assert.equal(asked[0].body.response_format.json_schema.name, 'locations');
  assert.equal(lisbon.curated, false);
  assert.equal(typeof lisbon.generated_by, 'string', 'the model that answered is named');
  const cais = lisbon.setups.flatMap((s) => s.places).find((p) => p.id === 'gen-cais-das-colunas');
  assert.ok(cais, JSON.stringify(lisbon.setups));
  assert.equal(cais.unverified[0], 'everything on this card (generated: check before you go)');
  const again = answer(await director('locations', { city: 'lisbon', date: '2026-06-23' }));
  assert.equal(asked.length, 1, 'later calls reuse the catalogue');
  assert.ok(!('generated_by' in again));
  assert.deepEqual(again.setups, lisbon.setups);

  // A listed place and a typed one on the shoot; the shots stay as they were.
  const listed = answer(await director('set_location', { shoot: 'launch', role: roles[0], location: 'crissy-field', time: '07:30' }));
  assert.equal(listed.card.id, 'crissy-field');
  assert.equal(listed.card.planned, '07:30');
  assert.deepEqual(listed.unplaced, roles.slice(1));
  const typed = answer(
    await director('set_location', { shoot: 'launch', role: roles[1], name: 'Rooftop', latitude: 37.7793, longitude: -122.4193 }),
  );
  assert.equal(typed.card.id, 'typed-37.7793,-122.4193');
  assert.equal(
    jq(`[.coach.places["${roles[0]}"].location.id, .coach.places["${roles[0]}"].time, .coach.places["${roles[1]}"].location.generated]`, file),
    '["crissy-field","07:30",true]',
  );
  assert.equal(jq('.shots', file), shotsBefore, 'shots and takes untouched');
  assert.equal(jq('[.shots[].takes | length] | add', file), '0');
  assert.equal(
    refusal(await director('set_location', { shoot: 'launch', role: roles[0], name: 'Pole', latitude: 90.5, longitude: 0 })),
    'latitude/longitude out of range.',
  );
  const chosen = answer(await director('locations', { shoot: 'launch' }));
  assert.equal(chosen.setups[0].chosen.id, 'crissy-field');
  assert.equal(chosen.date, '2026-06-21', 'the stored day is kept');

  // From the shell, on a copy of the plan, with the device's zone in Tokyo.
  const copy = path.join(shoots, 'walk.json');
  const plan = JSON.parse(fs.readFileSync(file, 'utf8'));
  plan.id = 'walk';
  delete plan.coach;
  fs.writeFileSync(copy, JSON.stringify(plan));
  const tokyo = { ...env, TZ: 'Asia/Tokyo' };
  const tool = (name, args) =>
    JSON.parse(execFileSync(program, ['tool', name, JSON.stringify(args)], { env: tokyo, encoding: 'utf8' }));
  const byShell = tool('suggest_locations', { shoot: 'walk', date: '2026-06-21', fly_drone: true });
  assert.equal(byShell.is_this_commercial.question, 'Is this commercial?');
  assert.match(byShell.setups[0].places[0].sunrise, /^5:\d\d am$/, 'San Francisco time, not Tokyo');
  assert.match(byShell.setups[0].places[0].sunset, /^8:\d\d pm$/);
  const walkBefore = jq('.shots', copy);
  const byShellListed = tool('set_location', { shoot: 'walk', role: roles[0], location: 'crissy-field' });
  assert.ok(byShellListed.card.best_from);
  const byShellTyped = tool('set_location', {
    shoot: 'walk',
    role: roles[1],
    name: 'Belem',
    latitude: 38.6916,
    longitude: -9.216,
    time_zone: 'Europe/Lisbon',
    indoor: false,
    time: '20:30',
  });
  assert.equal(byShellTyped.card.time_zone, 'Europe/Lisbon');
  assert.match(byShellTyped.card.sunset, /^9:\d\d pm$/, 'Lisbon time, not Tokyo');
  assert.equal(
    jq(`[.coach.flyDrone, .coach.places["${roles[0]}"].owner.id, .coach.places["${roles[1]}"].location.timeZone]`, copy),
    '[true,"nps","Europe/Lisbon"]',
  );
  assert.equal(jq('.shots', copy), walkBefore);
  assert.equal(asked.length, 1, 'San Francisco from the shell asks no model either');
  console.log('location tools: ok');
} finally {
  await client?.close();
  await server?.stop();
  modelServer.close();
  fs.rmSync(home, { recursive: true, force: true });
}
