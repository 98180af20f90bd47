// list_projects, the call an agent makes first and most, beside a trivial tool on
// the same server: `brevanto serve` in a home whose library holds 100 projects,
// the official MCP SDK client calling each tool in turn, rounds alternating which
// goes first. Prints each side's median and p99 and their ratio; give it an older
// build's program as well to see both side by side.
//
//   node list_projects_bench.mjs SUPPORT_DIR EXAMPLE_BUNDLE PROGRAM [OTHER_PROGRAM] [CALLS]
import { randomUUID } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [supportArg, exampleArg, programArg, ...rest] = process.argv.slice(2);
if (!supportArg || !exampleArg || !programArg) {
  console.error('usage: node list_projects_bench.mjs SUPPORT_DIR EXAMPLE_BUNDLE PROGRAM [OTHER_PROGRAM] [CALLS]');
  process.exit(2);
}
const numeric = rest.filter((a) => /^\d+$/.test(a));
const programs = [programArg, ...rest.filter((a) => !/^\d+$/.test(a))].map((p) => path.resolve(p));
const calls = Number(numeric[0] ?? 200);
const rounds = 3;
const { serve, connect, text } = await import(pathToFileURL(path.join(path.resolve(supportArg), 'serve.mjs')));

// 100 projects: the example's manifest under 100 names, ids and days.
const home = fs.mkdtempSync(path.join(os.tmpdir(), 'brevanto-list-bench-'));
const library = path.join(home, 'Videos', 'Brevanto');
const manifest = JSON.parse(fs.readFileSync(path.join(exampleArg, 'manifest.json'), 'utf8'));
for (let i = 0; i < 100; i++) {
  const bundle = path.join(library, `Take ${String(i).padStart(3, '0')}.brevn`);
  fs.mkdirSync(bundle, { recursive: true });
  const own = { ...manifest };
  if ('id' in own) own.id = randomUUID().toUpperCase();
  if ('createdAt' in own) own.createdAt = new Date(Date.UTC(2026, 0, 1) + i * 86400000).toISOString().replace(/\.\d+Z$/, 'Z');
  fs.writeFileSync(path.join(bundle, 'manifest.json'), JSON.stringify(own));
}

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
async function timed(client, name, args) {
  const times = [];
  for (let i = 0; i < calls; i++) {
    const start = process.hrtime.bigint();
    text(await client.callTool({ name, arguments: args }));
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  return times;
}

const trivial = { name: 'memory_get', args: {} };
const load = () => os.loadavg()[0].toFixed(1);
try {
  for (const program of programs) {
    const server = await serve(program, home);
    const client = await connect(server, 'list-projects-bench');
    try {
      const first = await timed(client, 'list_projects', {});  // the first scan, and warming up
      const listed = JSON.parse(text(await client.callTool({ name: 'list_projects', arguments: { limit: 1000 } })));
      if (listed.length !== 100) throw new Error(`${listed.length} projects listed, not 100`);
      const sides = { list_projects: [], [trivial.name]: [] };
      for (let round = 0; round < rounds; round++) {
        const order = round % 2 ? [trivial.name, 'list_projects'] : ['list_projects', trivial.name];
        for (const name of order)
          sides[name].push(...(await timed(client, name, name === 'list_projects' ? {} : trivial.args)));
      }
      const stats = Object.fromEntries(
        Object.entries(sides).map(([name, times]) => {
          const sorted = [...times].sort((a, b) => a - b);
          return [name, { median: quantile(sorted, 0.5), p99: quantile(sorted, 0.99) }];
        }),
      );
      const l = stats.list_projects;
      const t = stats[trivial.name];
      console.log(`${program} (load ${load()}; first list ${first[0].toFixed(1)} ms)`);
      console.log(`  list_projects   median ${l.median.toFixed(2)} ms  p99 ${l.p99.toFixed(2)} ms`);
      console.log(`  ${trivial.name.padEnd(15)} median ${t.median.toFixed(2)} ms  p99 ${t.p99.toFixed(2)} ms`);
      console.log(`  ratio (median)  ${(l.median / t.median).toFixed(2)}×   (p99) ${(l.p99 / t.p99).toFixed(2)}×`);
    } finally {
      await client.close().catch(() => {});
      await server.stop();
    }
  }
} finally {
  fs.rmSync(home, { recursive: true, force: true });
}
