// The flight map's drawing: a drone's GPS path over the atlas the payload names,
// drawn as the flight goes, with the place's name and the height flown, from
// window.__bvFlightMap. "corner" is a small locator map over the footage, "full" a
// whole-frame scene. Every picture is a function of the time alone.
(() => {
  const P = window.__bvFlightMap || {};
  const W = 1920, H = 1080;
  const duration = Number(P.duration) > 0 ? Number(P.duration) : 8;
  const samples = (Array.isArray(P.samples) ? P.samples : []).filter((s) => Array.isArray(s) && s.length >= 4);
  const accent = P.accent || '#FF5A36';
  const feet = P.units === 'ft';
  const svg = d3.select('#map').attr('viewBox', `0 0 ${W} ${H}`);
  const atlas = typeof window.__bvAtlas === 'function' ? window.__bvAtlas(P.atlas) : null;
  const objects = atlas && atlas.objects ? atlas.objects : {};
  const layer = objects.counties || objects.countries || objects[Object.keys(objects)[0]];
  const shapes = layer ? topojson.feature(atlas, layer).features : [];
  const corner = P.layout !== 'full';
  const box = corner ? [[W - 620, 60], [W - 60, 480]] : [[0, 0], [W, H]];
  const track = { type: 'LineString', coordinates: samples.map((s) => [s[2], s[1]]) };
  const locator = Number(P.locator) > 0 ? Number(P.locator) : 0.6;
  const clamp = (x, a, b) => Math.max(a, Math.min(b, x));
  const t0 = samples.length ? samples[0][0] : 0, t1 = samples.length ? samples[samples.length - 1][0] : 1;

  // The map shows the path with room around it: a share of the box set by "locator".
  const projection = d3.geoMercator();
  if (samples.length >= 2) {
    const pad = (1 - locator) * Math.min(box[1][0] - box[0][0], box[1][1] - box[0][1]) / 2;
    projection.fitExtent([[box[0][0] + pad, box[0][1] + pad], [box[1][0] - pad, box[1][1] - pad]], track);
  }
  const path = d3.geoPath(projection);

  // Flight time at the graphic's time t: the whole log over the scene, or the
  // clip's own time (offset) when the map rides along a clip.
  const flightAt = (t) => (P.sync === 'clip' ? t0 + (Number(P.offset) || 0) + t : t0 + (t / duration) * (t1 - t0));

  const draw = (t) => {
    svg.selectAll('*').remove();
    const show = clamp(t / 0.5, 0, 1);
    const g = svg.append('g').attr('opacity', show);
    if (corner) {
      g.append('rect').attr('x', box[0][0]).attr('y', box[0][1]).attr('width', box[1][0] - box[0][0])
        .attr('height', box[1][1] - box[0][1]).attr('rx', 24).attr('fill', 'rgba(10,14,20,0.82)');
      g.append('clipPath').attr('id', 'bv-box').append('rect').attr('x', box[0][0]).attr('y', box[0][1])
        .attr('width', box[1][0] - box[0][0]).attr('height', box[1][1] - box[0][1]).attr('rx', 24);
    } else {
      g.append('rect').attr('width', W).attr('height', H).attr('fill', '#0A0E14');
    }
    const land = g.append('g').attr('clip-path', corner ? 'url(#bv-box)' : null);
    land.selectAll('path').data(shapes).join('path').attr('d', path).attr('fill', '#1B222D').attr('stroke', '#2C3646').attr('stroke-width', 1);
    const now = flightAt(t);
    const flown = samples.filter((s) => s[0] <= now);
    if (flown.length >= 1) {
      const here = flown[flown.length - 1];
      if (flown.length >= 2)
        land.append('path').attr('d', path({ type: 'LineString', coordinates: flown.map((s) => [s[2], s[1]]) }))
          .attr('fill', 'none').attr('stroke', accent).attr('stroke-width', 5).attr('stroke-linecap', 'round');
      const xy = projection([here[2], here[1]]);
      land.append('circle').attr('cx', xy[0]).attr('cy', xy[1]).attr('r', 16).attr('fill', accent).attr('opacity', 0.3);
      land.append('circle').attr('cx', xy[0]).attr('cy', xy[1]).attr('r', 7).attr('fill', accent);
      const height = feet ? here[3] * 3.28084 : here[3];
      g.append('text').attr('x', box[0][0] + 28).attr('y', box[1][1] - 28).attr('font-size', corner ? 30 : 44)
        .attr('font-weight', 700).attr('fill', '#fff').text(`${Math.round(height)} ${feet ? 'ft' : 'm'}`);
    }
    if (P.place) {
      g.append('text').attr('x', box[0][0] + 28).attr('y', box[0][1] + (corner ? 50 : 90)).attr('font-size', corner ? 32 : 64)
        .attr('font-weight', 800).attr('fill', '#fff').text(P.place);
    }
  };

  window.__timelines = window.__timelines || {};
  window.__timelines['flight-map'] = { duration, seek: (t) => draw(Math.max(0, Math.min(duration, Number(t) || 0))) };
  draw(0);
})();
