// A chart drawn from window.__bvChart ({spec, data}) with D3, as a function of the
// time alone: bars grow, lines draw, numbers count, then it fades. The page's seek
// draws it again from nothing, so a preview frame equals the exported one.
(() => {
  const P = window.__bvChart || {};
  const spec = P.spec || {};
  const data = P.data || {};
  const duration = Math.max(0.5, Number(spec.durationMs || 6000) / 1000);
  const light = spec.theme === 'light';
  const ink = light ? '#1d2230' : '#f4f6fb';
  const faint = light ? 'rgba(29,34,48,.18)' : 'rgba(244,246,251,.18)';
  const colours = spec.palette === 'brand'
    ? ['#ff5a36', '#ffb03b', '#2ec4b6', '#6c63ff', '#f25f9b', '#3fa7ff']
    : ['#3fa7ff', '#ffb03b', '#2ec4b6', '#f25f9b', '#8f7cff', '#8bd450', '#ff7a59', '#c0c6d4'];
  const W = 1920, H = 1080, M = { l: 160, r: 110, t: 250, b: 130 };
  const svg = d3.select('#chart').attr('viewBox', `0 0 ${W} ${H}`);
  const root = document.getElementById('root');
  const labels = data.labels || [];
  const series = data.series || [];
  const decimals = Number.isInteger(spec.decimals) ? spec.decimals : null;
  const fmt = (v) => {
    const n = Number(v) || 0;
    const d = decimals !== null ? decimals : Math.abs(n) >= 100 || Number.isInteger(n) ? 0 : 1;
    return (spec.prefix || '') + n.toLocaleString('en-US', { minimumFractionDigits: d, maximumFractionDigits: d }) + (spec.suffix || '');
  };
  const ease = d3.easeCubicOut;
  const clamp01 = (x) => Math.max(0, Math.min(1, x));
  const grow = (t) => (spec.animation === 'none' ? 1 : ease(clamp01(t / Math.min(2.2, duration * 0.5))));
  const alphaAt = (t) => {
    const fadeIn = spec.animation === 'none' ? 1 : clamp01(t / 0.4);
    return Math.min(fadeIn, clamp01((duration - t) / 0.6));
  };
  const first = (series[0] && series[0].values) || [];
  const text = (g, x, y, s, size, anchor, weight) =>
    g.append('text').attr('x', x).attr('y', y).attr('fill', ink).attr('font-size', size)
      .attr('text-anchor', anchor || 'start').attr('font-weight', weight || 500).text(s);

  function bars(g, p) {
    const x = d3.scaleBand().domain(labels.map((_, i) => i)).range([M.l, W - M.r]).padding(0.22);
    const all = series.flatMap((s) => s.values);
    const y = d3.scaleLinear().domain([Math.min(0, d3.min(all) || 0), d3.max(all) || 1]).nice().range([H - M.b, M.t]);
    const inner = d3.scaleBand().domain(series.map((_, i) => i)).range([0, x.bandwidth()]).padding(0.08);
    series.forEach((s, k) => s.values.forEach((v, i) => {
      const top = y(0) + (y(v) - y(0)) * p;
      g.append('rect').attr('x', x(i) + inner(k)).attr('width', inner.bandwidth())
        .attr('y', Math.min(top, y(0))).attr('height', Math.abs(y(0) - top)).attr('fill', colours[k % colours.length]).attr('rx', 6);
      if (series.length === 1) text(g, x(i) + x.bandwidth() / 2, Math.min(top, y(0)) - 14, fmt(v * p), 30, 'middle', 700);
    }));
    labels.forEach((l, i) => text(g, x(i) + x.bandwidth() / 2, H - M.b + 46, l, 28, 'middle'));
  }

  function lines(g, p, area) {
    const x = d3.scalePoint().domain(labels.map((_, i) => i)).range([M.l, W - M.r]);
    const all = series.flatMap((s) => s.values);
    const y = d3.scaleLinear().domain([Math.min(0, d3.min(all) || 0), d3.max(all) || 1]).nice().range([H - M.b, M.t]);
    g.append('clipPath').attr('id', 'reveal').append('rect').attr('x', 0).attr('y', 0).attr('height', H)
      .attr('width', M.l + (W - M.l - M.r) * p + 4);
    const drawn = g.append('g').attr('clip-path', 'url(#reveal)');
    series.forEach((s, k) => {
      const c = colours[k % colours.length];
      const pts = s.values.map((v, i) => [x(i), y(v)]);
      if (area) drawn.append('path').attr('d', d3.area().x((d) => d[0]).y0(y(0)).y1((d) => d[1])(pts)).attr('fill', c).attr('opacity', 0.35);
      drawn.append('path').attr('d', d3.line()(pts)).attr('fill', 'none').attr('stroke', c).attr('stroke-width', 7);
      const last = Math.max(0, Math.min(pts.length - 1, Math.floor(p * (pts.length - 1) + 1e-9)));
      if (pts.length) text(g, pts[last][0], pts[last][1] - 22, fmt(s.values[last]), 30, 'middle', 700);
    });
    const step = Math.max(1, Math.ceil(labels.length / 10));
    labels.forEach((l, i) => { if (i % step === 0) text(g, x(i), H - M.b + 46, l, 26, 'middle'); });
  }

  function pie(g, p, hole) {
    const r = 330, cx = W / 2 - 220, cy = (H + M.t) / 2 - 40;
    const arcs = d3.pie().sort(null)(first.map((v) => Math.max(0, v)));
    const arc = d3.arc().innerRadius(hole ? r * 0.55 : 0).outerRadius(r);
    const total = d3.sum(first) || 1;
    arcs.forEach((a, i) => {
      g.append('path').attr('transform', `translate(${cx},${cy})`).attr('d', arc({ ...a, startAngle: a.startAngle * p, endAngle: a.endAngle * p }))
        .attr('fill', colours[i % colours.length]);
      const ly = M.t + 40 + i * 58;
      g.append('rect').attr('x', cx + r + 120).attr('y', ly - 30).attr('width', 34).attr('height', 34).attr('rx', 6).attr('fill', colours[i % colours.length]);
      text(g, cx + r + 170, ly, `${labels[i] || ''}  ${Math.round((first[i] / total) * 100 * p)}%`, 32);
    });
    if (hole) text(g, cx, cy + 20, fmt(total * p), 58, 'middle', 800);
  }

  function scatter(g, p) {
    const xs = data.xs || first.map((_, i) => i);
    const x = d3.scaleLinear().domain(d3.extent(xs)).nice().range([M.l, W - M.r]);
    const y = d3.scaleLinear().domain(d3.extent(first)).nice().range([H - M.b, M.t]);
    first.forEach((v, i) => g.append('circle').attr('cx', x(xs[i])).attr('cy', y(v)).attr('r', 11 * p).attr('fill', colours[0]).attr('opacity', 0.8));
    g.append('line').attr('x1', M.l).attr('x2', W - M.r).attr('y1', H - M.b).attr('y2', H - M.b).attr('stroke', faint).attr('stroke-width', 3);
  }

  function race(g, t) {
    const periods = data.periods || series.map((s) => s.name);
    const frames = series.length ? series : [{ name: '', values: [] }];
    const at = clamp01(t / Math.max(0.1, duration - 1)) * Math.max(0, frames.length - 1);
    const k = Math.floor(at), f = at - k;
    const now = labels.map((l, i) => {
      const a = (frames[k].values[i] || 0), b = ((frames[Math.min(k + 1, frames.length - 1)].values || [])[i] || 0);
      return { l, i, v: a + (b - a) * f };
    }).sort((a, b) => b.v - a.v).slice(0, 10);
    const x = d3.scaleLinear().domain([0, d3.max(now, (d) => d.v) || 1]).range([M.l + 200, W - M.r - 160]);
    now.forEach((d, rank) => {
      const y = M.t + rank * 66;
      g.append('rect').attr('x', M.l + 200).attr('y', y).attr('height', 54).attr('rx', 6).attr('width', Math.max(0, x(d.v) - x(0))).attr('fill', colours[d.i % colours.length]);
      text(g, M.l + 185, y + 38, d.l, 30, 'end', 600);
      text(g, x(d.v) + 14, y + 38, fmt(d.v), 30, 'start', 700);
    });
    text(g, W - M.r, H - M.b + 40, periods[Math.min(periods.length - 1, Math.round(at))] || '', 90, 'end', 800).attr('opacity', 0.5);
  }

  function counter(g, p) {
    text(g, W / 2, H / 2 + 80, fmt((first[0] || 0) * p), 220, 'middle', 800);
    if (labels[0]) text(g, W / 2, H / 2 + 170, labels[0], 44, 'middle');
  }

  function gauge(g, p) {
    const v = first[0] || 0, goal = Number(spec.target) || Math.max(v, 1);
    const cx = W / 2, cy = H - M.b - 60, r = 420;
    const a = d3.arc().innerRadius(r * 0.72).outerRadius(r).startAngle(-Math.PI / 2);
    g.append('path').attr('transform', `translate(${cx},${cy})`).attr('d', a({ endAngle: Math.PI / 2 })).attr('fill', faint);
    const share = clamp01(v / goal) * p;
    g.append('path').attr('transform', `translate(${cx},${cy})`).attr('d', a({ endAngle: -Math.PI / 2 + Math.PI * share })).attr('fill', colours[0]);
    text(g, cx, cy - 40, fmt(v * p), 120, 'middle', 800);
    text(g, cx, cy + 40, 'of ' + fmt(goal), 36, 'middle');
  }

  function table(g, p) {
    const cols = data.columns || [];
    const cells = data.cells || [];
    const w = (W - M.l - M.r) / Math.max(1, cols.length);
    cols.forEach((c, j) => text(g, M.l + j * w, M.t + 20, c, 34, 'start', 800));
    const shown = Math.ceil(Math.min(cells.length, 10) * p);
    cells.slice(0, shown).forEach((row, i) => row.forEach((c, j) => text(g, M.l + j * w, M.t + 90 + i * 62, c, 30)));
  }

  function draw(t) {
    svg.selectAll('*').remove();
    // The card the chart sits on, so that it reads over any picture. Videos are
    // composed in linear light, where a dark fill lets far more of the picture
    // through than a browser's blend does: .99 there looks as .88 does here.
    svg.append('rect').attr('x', 0).attr('y', 0).attr('width', W).attr('height', H).attr('rx', 28)
      .attr('fill', light ? 'rgba(250,250,247,.94)' : 'rgba(14,17,26,.99)');
    const g = svg.append('g');
    const p = grow(t);
    root.style.opacity = String(alphaAt(t));
    switch (spec.type) {
      case 'line': lines(g, p, false); break;
      case 'area': lines(g, p, true); break;
      case 'pie': pie(g, p, false); break;
      case 'donut': pie(g, p, true); break;
      case 'scatter': scatter(g, p); break;
      case 'bar_race': race(g, t); break;
      case 'counter': counter(g, p); break;
      case 'gauge': gauge(g, p); break;
      case 'table': table(g, p); break;
      default: bars(g, p);
    }
  }

  draw(duration * 0.6);
  window.__timelines = window.__timelines || {};
  window.__timelines['data-chart'] = { duration, seek: (t) => draw(Math.max(0, Math.min(duration, Number(t) || 0))) };
})();
