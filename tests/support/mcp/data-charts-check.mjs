// Data and charts as a person and an outside agent use them on a copy of the example
// project (its edit shortened to 9 s): the person adds a CSV with `brevanto tool`
// (add_dataset asks the person first, so it is theirs to run), then the agent, with
// the official MCP client, asks insights, makes a chart (saved as chart-<id>.json
// beside the dataset), puts it on the timeline from 1 s for 4 s with its data credit,
// and exports; ffprobe reads the file and a frame at 3 s is kept in
// BUILD_DIR/screenshots as data-chart-frame.png, its bars found by their colour.
//
//   node data-charts-check.mjs PROGRAM SOURCE_DIR BUILD_DIR
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { connect, homeEnvironment, homeWithExample, serve, shortenEdit } from './serve.mjs';

const [program, sourceDir, buildDir] = process.argv.slice(2);
if (!program || !sourceDir || !buildDir) {
  console.error('usage: node data-charts-check.mjs PROGRAM SOURCE_DIR BUILD_DIR');
  process.exit(2);
}
const agentName = 'brevanto-data-charts-check';
const patience = { timeout: 600000 };

function answer(result) {
  assert.equal(result.isError ?? false, false, JSON.stringify(result.content));
  return JSON.parse(result.content[0].text);
}

const { home, project, remove } = homeWithExample(sourceDir, buildDir);
let server;
let client;
try {
  shortenEdit(project);
  let csv = 'Month,Region,Sales\n';
  for (let m = 1; m <= 6; m++)
    for (const [r, region] of ['North', 'South', 'East', 'West'].entries())
      for (let k = 0; k < 3; k++) csv += `2026-0${m}-01,${region},${20 * (r + 1) + m * 3 + k}\n`;
  const file = path.join(home, 'sales.csv');
  fs.writeFileSync(file, csv);
  const added = JSON.parse(execFileSync(program, ['tool', 'add_dataset', JSON.stringify({ path: file })], {
    env: homeEnvironment(home),
    encoding: 'utf8',
  }));
  assert.equal(added.rows, 72);
  assert.deepEqual(added.columns.map((c) => c.name), ['month', 'region', 'sales']);

  server = await serve(program, home);
  client = await connect(server, agentName);
  const call = async (name, args) => answer(await client.callTool({ name, arguments: args }, undefined, patience));

  const findings = await call('insights', { dataset: added.dataset });
  assert.ok(findings.length > 0);
  assert.ok(findings.every((f) => typeof f.finding === 'string' && 'chart' in f));

  const chart = await call('make_chart', {
    spec: { type: 'bar', dataset: added.dataset, x: 'region', y: 'sales', title: 'Sales <by> region' },
  });
  assert.match(chart.chart, /^[A-Za-z0-9_-]+$/);
  assert.deepEqual(chart.data.labels, ['West', 'East', 'South', 'North']);
  assert.match(chart.sql, /GROUP BY/);
  const saved = path.join(home, 'data', 'Brevanto', 'Data', added.dataset, 'charts', `chart-${chart.chart}.json`);
  const savedX = execFileSync('jq', ['-r', '.spec.x', saved], { encoding: 'utf8' }).trim();
  assert.equal(savedX, 'region');

  const missing = await client.callTool({ name: 'chart_to_timeline', arguments: { project, chart: '../x' } });
  assert.equal(missing.isError, true);
  assert.equal(missing.content[0].text, 'No chart ../x. data(action: chart) returns ids.');

  const placed = await call('chart_to_timeline', { project, chart: chart.chart, output_ms: 1000, duration_ms: 4000 });
  assert.equal(placed.durationMs, 4000);
  assert.equal(placed.title, 'Chart: Sales <by> region');
  const edit = JSON.parse(fs.readFileSync(path.join(project, 'edit.json'), 'utf8'));
  const item = edit.timeline.tracks.flatMap((t) => t.items).find((i) => i.id === placed.id);
  assert.equal(item.credit, 'Data: sales (sales.csv)');

  // Half the frames: the chart's picture at 3 s is what is looked at.
  const exported = await call('export_project', { project, preset: 'tiny720', fps: 15 });
  const probe = JSON.parse(
    execFileSync('ffprobe', ['-v', 'error', '-print_format', 'json', '-show_streams', exported.file], {
      encoding: 'utf8',
    }),
  );
  const video = probe.streams.find((s) => s.codec_type === 'video');
  assert.deepEqual([video.width, video.height], [1280, 720]);
  const kept = path.join(buildDir, 'screenshots');
  fs.mkdirSync(kept, { recursive: true });
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-ss', '3', '-i', exported.file, '-frames:v', '1',
    path.join(kept, 'data-chart-frame.png')]);
  // The bars' blue over a good part of the frame.
  const pixels = execFileSync('ffmpeg', ['-v', 'error', '-ss', '3', '-i', exported.file, '-frames:v', '1', '-vf',
    'scale=32:18:flags=area', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], { maxBuffer: 1 << 20 });
  let blue = 0;
  for (let i = 0; i < pixels.length; i += 3) {
    const [r, g, b] = [pixels[i], pixels[i + 1], pixels[i + 2]];
    if (b > 200 && g > 130 && r < 110) blue++;
  }
  assert.ok(blue > 60, `the bars are drawn: ${blue} of 576 pixels their blue`);
  console.log(`data-charts: chart ${chart.chart} placed as ${placed.id}, exported ${exported.file}`);
} finally {
  if (client) await client.close();
  if (server) await server.stop();
  remove();
}
