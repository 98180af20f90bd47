// The map scene's drawing: pins, a route, shaded countries or states, a country in
// the spotlight or moved at its true size, from window.__bvMapScene (the payload),
// with D3, the TopoJSON client and the atlas the page is given. Every picture is a
// function of the time alone: the page's seek draws it again from nothing.
(() => {
  const P = window.__bvMapScene || {};
  const W = 1920, H = 1080;
  const duration = Number(P.duration) > 0 ? Number(P.duration) : 6;
  const palette = P.palette || {};
  const colour = (role, otherwise) => palette[role] || otherwise;
  // The page lays itself out again at the size it is drawn at (its head is in
  // viewport units), so the map fills the viewport and its 1920 × 1080 drawing
  // scales with it.
  const svg = d3.select('#map').attr('viewBox', `0 0 ${W} ${H}`).style('width', '100vw').style('height', '100vh');
  const atlas = typeof window.__bvAtlas === 'function' ? window.__bvAtlas(P.atlas) : null;
  const objects = atlas && atlas.objects ? atlas.objects : {};
  const layer = objects.countries || objects.states || objects[Object.keys(objects)[0]];
  const shapes = layer ? topojson.feature(atlas, layer).features : [];
  const stops = Array.isArray(P.stops) ? P.stops : [];
  const values = P.values || {};
  const kind = P.kind || 'pins';
  const clamp = (x, a, b) => Math.max(a, Math.min(b, x));
  const ease = (x) => { x = clamp(x, 0, 1); return x < 0.5 ? 4 * x * x * x : 1 - Math.pow(-2 * x + 2, 3) / 2; };
  const nameOf = (f) => (f.properties && f.properties.name) || '';
  const same = (a, b) => String(a).toLowerCase() === String(b).toLowerCase();
  const number = (v) => {
    const a = Math.abs(v);
    const text = a >= 1e9 ? (a / 1e9).toFixed(1).replace(/\.0$/, '') + 'B'
      : a >= 1e6 ? (a / 1e6).toFixed(1).replace(/\.0$/, '') + 'M'
      : a >= 1e4 ? (a / 1e3).toFixed(1).replace(/\.0$/, '') + 'K'
      : Math.round(a).toLocaleString('en-US');
    return (v < 0 ? '\u2212' : '') + (P.prefix || '') + text + (P.suffix || '');
  };

  // The projection: Mercator for true sizes, a globe when asked, the US on Albers.
  const projectionFor = () => {
    if (P.projection === 'globe') return d3.geoOrthographic().clipAngle(90);
    if (kind === 'truesize') return d3.geoMercator();
    if (P.region === 'us') return d3.geoAlbersUsa();
    return d3.geoNaturalEarth1();
  };
  const whole = { type: 'FeatureCollection', features: shapes.length ? shapes : [{ type: 'Sphere' }] };
  const focusShape = P.focus ? shapes.find((f) => same(nameOf(f), P.focus)) : null;
  const subject = (() => {
    if (kind === 'spotlight' && focusShape) return focusShape;
    if (kind === 'truesize' && focusShape) {
      // Both places with room around them, away from the poles Mercator cannot reach.
      const from = d3.geoCentroid(focusShape);
      const to = stops.length ? [stops[0].lon, stops[0].lat] : from;
      const around = [];
      for (const [lon, lat] of [from, to])
        for (const [dx, dy] of [[-35, -25], [35, 25]]) around.push([lon + dx, clamp(lat + dy, -75, 80)]);
      return { type: 'MultiPoint', coordinates: around };
    }
    if (kind === 'choropleth' || !stops.length) return whole;
    const points = stops.map((s) => [s.lon, s.lat]);
    return { type: 'MultiPoint', coordinates: points.length === 1 ? [points[0], [points[0][0] + 8, points[0][1] + 5], [points[0][0] - 8, points[0][1] - 5]] : points };
  })();
  const fitted = (target, margin) => {
    const p = projectionFor();
    if (P.projection === 'globe') {
      const c = d3.geoCentroid(target);
      p.rotate([-c[0], -c[1]]);
    }
    p.fitExtent([[margin, margin + 80], [W - margin, H - margin]], target);
    return p;
  };
  const wide = kind === 'truesize' ? fitted({ type: 'MultiPoint', coordinates: [[-170, -58], [170, 75]] }, 60) : fitted(whole, 60);
  const tight = fitted(subject, kind === 'spotlight' ? 260 : 220);

  // The camera: where the projection stands at time t (push in, pull out or hold).
  const cameraAt = (t) => {
    const move = ease(t / (duration * 0.55));
    let from = wide, to = tight;
    if (P.camera === 'pull-out') { from = tight; to = wide; }
    if (P.camera === 'static') { from = tight; to = tight; }
    const p = projectionFor();
    const s = from.scale() + (to.scale() - from.scale()) * move;
    const a = from.translate(), b = to.translate();
    p.scale(s).translate([a[0] + (b[0] - a[0]) * move, a[1] + (b[1] - a[1]) * move]);
    if (P.projection === 'globe') {
      const r1 = from.rotate(), r2 = to.rotate();
      p.rotate([r1[0] + (r2[0] - r1[0]) * move, r1[1] + (r2[1] - r1[1]) * move]);
    }
    if (P.outro === 'zoom-through' && stops.length) {
      const dive = ease((t - (duration - 0.9)) / 0.9);
      if (dive > 0) {
        const last = p([stops[stops.length - 1].lon, stops[stops.length - 1].lat]) || [W / 2, H / 2];
        const k = 1 + dive * 14;
        const tr = p.translate();
        p.scale(p.scale() * k).translate([last[0] + (tr[0] - last[0]) * k, last[1] + (tr[1] - last[1]) * k]);
      }
    }
    return p;
  };

  const ramp = d3.interpolateRgb(colour('rampLow', colour('land', '#333')), colour('route', '#f43'));
  const numbers = Object.values(values).filter((v) => Number.isFinite(v));
  const lo = numbers.length ? Math.min(...numbers) : 0, hi = numbers.length ? Math.max(...numbers) : 1;
  const valueOf = (f) => {
    for (const key of Object.keys(values)) if (same(key, nameOf(f))) return values[key];
    return undefined;
  };

  const draw = (t) => {
    svg.selectAll('*').remove();
    const p = cameraAt(t);
    const path = d3.geoPath(p);
    svg.append('rect').attr('width', W).attr('height', H).attr('fill', colour('bg', '#0A1628'));
    if (P.projection === 'globe') svg.append('path').attr('d', path({ type: 'Sphere' })).attr('fill', colour('water', '#06101E'));
    const show = ease(t / 0.6);
    const land = svg.append('g').attr('opacity', show);
    const dim = kind === 'spotlight' && focusShape ? 0.35 : 1;
    const reveal = ease((t - 0.4) / (duration * 0.5));
    land.selectAll('path').data(shapes).join('path')
      .attr('d', path)
      .attr('fill', (f) => {
        if (kind === 'choropleth') {
          const v = valueOf(f);
          if (v !== undefined) return ramp(hi > lo ? ((v - lo) / (hi - lo)) * reveal : reveal);
        }
        return colour('land', '#13253F');
      })
      .attr('stroke', colour('border', '#1F3554')).attr('stroke-width', 1)
      .attr('opacity', (f) => (dim < 1 && f !== focusShape ? dim : 1));

    if (P.texture === 'lights' || Array.isArray(P.lights)) {
      const g = svg.append('g').attr('opacity', ease((t - 0.3) / 1.2));
      for (const [lon, lat, pop] of (P.lights || [])) {
        const xy = p([lon, lat]);
        if (!xy) continue;
        g.append('circle').attr('cx', xy[0]).attr('cy', xy[1]).attr('r', clamp(Math.sqrt(pop) / 900, 0.8, 6))
          .attr('fill', colour('lights', colour('pin', '#FFC56B'))).attr('opacity', 0.75);
      }
    }
    if (P.daynight) {
      const hours = Number(P.daynight.hours) || 24;
      const now = new Date(Number(P.daynight.start) + (t / duration) * hours * 3600e3);
      const sunLon = -((now.getUTCHours() + now.getUTCMinutes() / 60) / 24) * 360 + 180;
      svg.append('path').attr('d', path(d3.geoCircle().center([sunLon + 180, 0]).radius(90)()))
        .attr('fill', '#000').attr('opacity', 0.35);
    }

    if (kind === 'spotlight' && focusShape) {
      const lift = ease((t - 0.5) / 1.2);
      svg.append('path').attr('d', path(focusShape)).attr('fill', '#000').attr('opacity', 0.35 * lift)
        .attr('transform', `translate(${10 * lift},${14 * lift})`);
      svg.append('path').attr('d', path(focusShape)).attr('fill', colour('route', '#FB7185'))
        .attr('stroke', colour('label', '#fff')).attr('stroke-width', 2)
        .attr('transform', `translate(${-8 * lift},${-12 * lift})`);
      const globe = d3.geoOrthographic().rotate([-d3.geoCentroid(focusShape)[0], -d3.geoCentroid(focusShape)[1]])
        .fitExtent([[W - 300, H - 300], [W - 60, H - 60]], { type: 'Sphere' });
      const gp = d3.geoPath(globe);
      const g = svg.append('g').attr('opacity', lift);
      g.append('path').attr('d', gp({ type: 'Sphere' })).attr('fill', colour('water', '#06101E')).attr('stroke', colour('border', '#333'));
      g.selectAll('.l').data(shapes).join('path').attr('d', gp).attr('fill', (f) => (f === focusShape ? colour('route', '#f43') : colour('land', '#333')));
    }

    if (kind === 'truesize' && focusShape) {
      const target = P.compareTo ? (shapes.find((f) => same(nameOf(f), P.compareTo)) || null) : null;
      const to = target ? d3.geoCentroid(target) : (stops.length ? [stops[0].lon, stops[0].lat] : d3.geoCentroid(focusShape));
      const from = d3.geoCentroid(focusShape);
      const k = ease((t - 0.8) / (duration * 0.5));
      const dx = (to[0] - from[0]) * k, dy = (to[1] - from[1]) * k;
      const moved = JSON.parse(JSON.stringify(focusShape));
      const shift = (c) => (typeof c[0] === 'number' ? [c[0] + dx, clamp(c[1] + dy, -84, 84)] : c.map(shift));
      moved.geometry.coordinates = shift(moved.geometry.coordinates);
      if (target) svg.append('path').attr('d', path(target)).attr('fill', 'none').attr('stroke', colour('label', '#fff')).attr('stroke-width', 2);
      svg.append('path').attr('d', path(moved)).attr('fill', colour('route', '#FB7185'))
        .attr('stroke', colour('label', '#fff')).attr('stroke-width', 1.5);
    }

    if (kind === 'route' && stops.length >= 2) {
      const legs = [];
      for (let i = 1; i < stops.length; i++) legs.push(d3.geoInterpolate([stops[i - 1].lon, stops[i - 1].lat], [stops[i].lon, stops[i].lat]));
      const travel = clamp((t - 0.8) / (duration * 0.7), 0, 1) * legs.length;
      const pointAt = (u) => { const i = Math.min(legs.length - 1, Math.floor(u)); return legs[i](u - i); };
      const line = [];
      const samples = Math.max(2, Math.ceil(travel * 60));
      const tail = P.trail === 'fade' ? Math.max(0, travel - 0.35) : 0;
      for (let s = 0; s <= samples; s++) line.push(pointAt(tail + (travel - tail) * (s / samples)));
      if (P.trail !== 'none' && travel > 0) {
        svg.append('path').attr('d', path({ type: 'LineString', coordinates: line })).attr('fill', 'none')
          .attr('stroke', colour('route', '#FB7185')).attr('stroke-width', 5).attr('stroke-linecap', 'round')
          .attr('opacity', P.trail === 'fade' ? 0.7 : 1);
      }
      const head = p(pointAt(travel)) || [W / 2, H / 2];
      if (travel > 0 && travel < legs.length) {
        svg.append('circle').attr('cx', head[0]).attr('cy', head[1]).attr('r', 18).attr('fill', colour('route', '#FB7185')).attr('opacity', 0.3);
        svg.append('circle').attr('cx', head[0]).attr('cy', head[1]).attr('r', 7).attr('fill', colour('route', '#FB7185'));
      }
      if (P.traveler && P.traveler.d && travel > 0) {
        const count = clamp(Number(P.traveler.count) || 1, 1, 12);
        const size = clamp(Number(P.traveler.size) || 1, 0.4, 3) * 0.14;
        const ahead = p(pointAt(Math.min(legs.length, travel + 0.02))) || head;
        const angle = Math.atan2(ahead[1] - head[1], ahead[0] - head[0]) * 180 / Math.PI;
        const flip = P.traveler.view !== 'top' && (P.traveler.facing === 'left') !== (ahead[0] < head[0]) ? -1 : 1;
        for (let i = 0; i < count; i++) {
          const back = p(pointAt(Math.max(0, travel - i * 0.03))) || head;
          const bob = P.traveler.gait === 'walk' ? Math.sin(t * 12 + i) * 4 : 0;
          const turn = P.traveler.view === 'top' ? angle + 90 - (Number(P.traveler.angle) || 0) : 0;
          svg.append('path').attr('d', P.traveler.d).attr('fill', colour('label', '#fff'))
            .attr('stroke', colour('bg', '#000')).attr('stroke-width', 8)
            .attr('transform', `translate(${back[0]},${back[1] - 36 + bob}) rotate(${turn}) scale(${size * flip},${size}) translate(-256,-256)`);
        }
      }
    }

    // Pins and their labels pop in one by one; a value counts up.
    if (kind === 'pins' || kind === 'route' || (kind === 'truesize' && stops.length)) {
      stops.forEach((s, i) => {
        const at = 0.8 + i * Math.min(0.6, (duration * 0.5) / Math.max(1, stops.length));
        const k = ease((t - at) / 0.45);
        if (k <= 0) return;
        const xy = p([s.lon, s.lat]);
        if (!xy) return;
        const g = svg.append('g').attr('transform', `translate(${xy[0]},${xy[1]})`).attr('opacity', k);
        g.append('circle').attr('r', 14 * k).attr('fill', colour('pin', '#5EC8F0')).attr('stroke', colour('halo', '#000')).attr('stroke-width', 5);
        const count = Number.isFinite(s.value) ? s.value : (Number.isFinite(values[s.label]) ? values[s.label] : undefined);
        const text = count !== undefined ? `${s.label}  ${number(count * ease((t - at) / 1.2))}` : s.label;
        g.append('text').attr('x', 24).attr('y', 10).attr('font-size', 34).attr('font-weight', 700)
          .attr('fill', colour('label', '#fff')).attr('stroke', colour('halo', '#000')).attr('stroke-width', 8)
          .attr('paint-order', 'stroke').text(text);
      });
    }

    if (kind === 'choropleth' && numbers.length) {
      const g = svg.append('g').attr('transform', `translate(${W - 460},${H - 120})`).attr('opacity', reveal);
      const id = 'bv-ramp';
      const grad = svg.append('defs').append('linearGradient').attr('id', id);
      grad.append('stop').attr('offset', '0%').attr('stop-color', ramp(0));
      grad.append('stop').attr('offset', '100%').attr('stop-color', ramp(1));
      g.append('rect').attr('width', 380).attr('height', 18).attr('rx', 9).attr('fill', `url(#${id})`);
      g.append('text').attr('y', 52).attr('font-size', 26).attr('fill', colour('label', '#fff')).text(number(lo));
      g.append('text').attr('x', 380).attr('y', 52).attr('text-anchor', 'end').attr('font-size', 26).attr('fill', colour('label', '#fff')).text(number(hi));
      const top = Object.keys(values).reduce((a, b) => (values[b] > (values[a] ?? -Infinity) ? b : a), Object.keys(values)[0]);
      const shape = shapes.find((f) => same(nameOf(f), top));
      const c = shape ? p(d3.geoCentroid(shape)) : null;
      if (c) {
        svg.append('text').attr('x', c[0]).attr('y', c[1]).attr('text-anchor', 'middle').attr('font-size', 36).attr('font-weight', 800)
          .attr('fill', colour('label', '#fff')).attr('stroke', colour('halo', '#000')).attr('stroke-width', 8).attr('paint-order', 'stroke')
          .attr('opacity', ease((t - duration * 0.55) / 0.6)).text(`${top} ${number(values[top])}`);
      }
    }

    const head = document.getElementById('head');
    if (head) {
      head.style.opacity = String(ease((t - 0.2) / 0.6));
      head.style.transform = `translateY(${(1 - ease((t - 0.2) / 0.6)) * 2}vh)`;
    }
    if (P.outro === 'zoom-through') svg.attr('opacity', 1 - ease((t - (duration - 0.35)) / 0.35));
  };

  window.__timelines = window.__timelines || {};
  window.__timelines['map-scene'] = { duration, seek: (t) => draw(Math.max(0, Math.min(duration, Number(t) || 0))) };
  draw(0);
})();
