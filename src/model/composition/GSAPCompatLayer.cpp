#include "model/composition/GSAPCompat.h"

namespace brevanto {

// The page script that stands in for the GSAP library: it records the page's
// timelines and tweens as they are made, turns them into paused Web Animations on
// the first seek (and again whenever more were added), and runs what CSS cannot
// animate (plain objects, DOM properties, callbacks) as script on every seek. The
// renderer drives it through window.__bvGsapBuild and window.__bvGsapSeek.
const char* const GSAPCompat::kLayer = R"js(
(() => {
  'use strict';
  const W = window;
  if (W.gsap) return;  // a real GSAP, or this layer once already
  const warnings = new Set();
  const warn = (text) => { warnings.add(text); };
  const words = (text) => new Set(text.split(' '));
  const RESERVED = words('duration ease delay stagger repeat yoyo repeatDelay onComplete onStart onUpdate onRepeat ' +
    'onReverseComplete immediateRender overwrite id paused autoRound force3D clearProps lazy callbackScope data ' +
    'runBackwards startAt inherit yoyoEase keyframes transformOrigin svgOrigin onStartParams onUpdateParams ' +
    'onCompleteParams');
  const TRANSFORM = words('x y z xPercent yPercent rotation rotate rotationZ rotationX rotationY rotateX rotateY ' +
    'scale scaleX scaleY skewX skewY transformPerspective');
  const UNITLESS = words('opacity zIndex fontWeight lineHeight flexGrow flexShrink order scale');
  const NUMERIC_ATTRS = words('opacity fillOpacity strokeOpacity stopOpacity strokeMiterlimit');
  const DOM_NAMES = words('textContent innerHTML innerText value src className checked');
  const rootStyle = () => document.documentElement.style;
  const camel = (name) => name.replace(/-([a-z])/g, (_, c) => c.toUpperCase());
  const isCss = (name) => camel(name) in rootStyle();
  const isDomKey = (key) => {
    if (key.startsWith('on') || key === 'attr' || key === 'autoAlpha') return false;
    return key.startsWith('--') || (DOM_NAMES.has(key) && !isCss(key));
  };

  // ---- Eases -------------------------------------------------------------
  const bounceOut = (p) => {
    const n = 7.5625, d = 2.75;
    if (p < 1 / d) return n * p * p;
    if (p < 2 / d) return n * (p -= 1.5 / d) * p + 0.75;
    if (p < 2.5 / d) return n * (p -= 2.25 / d) * p + 0.9375;
    return n * (p -= 2.625 / d) * p + 0.984375;
  };
  const power = (k) => (p) => Math.pow(p, k);
  const CURVES = {
    power0: () => power(1), power1: () => power(2), power2: () => power(3), power3: () => power(4),
    power4: () => power(5), linear: () => power(1), quad: () => power(2), cubic: () => power(3),
    quart: () => power(4), quint: () => power(5), strong: () => power(5),
    sine: () => (p) => 1 - Math.cos((p * Math.PI) / 2),
    expo: () => (p) => (p === 0 ? 0 : Math.pow(2, 10 * (p - 1))),
    circ: () => (p) => 1 - Math.sqrt(1 - p * p),
    back: (args) => { const s = args.length ? args[0] : 1.70158; return (p) => p * p * ((s + 1) * p - s); },
    elastic: (args) => {
      const a = Math.max(1, args.length ? args[0] : 1), period = args.length > 1 ? args[1] : 0.3;
      const s = (period / (2 * Math.PI)) * Math.asin(1 / a);
      return (p) => (p === 0 || p === 1 ? p :
        -(a * Math.pow(2, 10 * (p - 1)) * Math.sin(((p - 1 - s) * 2 * Math.PI) / period)));
    },
    bounce: () => (p) => 1 - bounceOut(1 - p),
  };
  const linearEase = (p) => p;
  const easeOf = (ease) => {
    if (typeof ease === 'function') return ease;
    if (ease === undefined || ease === null) return linearEase;
    let text = String(ease).trim();
    if (text === 'none' || text === 'linear' || text === 'power0') return linearEase;
    if (/^linear\.ease(none|in|out|inout)$/i.test(text)) return linearEase;
    text = text.replace(/\.easeInOut$/i, '.inOut').replace(/\.easeIn$/i, '.in').replace(/\.easeOut$/i, '.out');
    text = text.charAt(0).toLowerCase() + text.slice(1);
    const steps = /^steps\(\s*(\d+)\s*\)$/.exec(text);
    if (steps) { const n = Number(steps[1]); return n > 0 ? (p) => Math.min(1, Math.floor(p * n) / n) : null; }
    const m = /^([a-z]+\d?)(?:\.(in|out|inOut))?(?:\(([^)]*)\))?$/.exec(text);
    if (!m || !CURVES[m[1]]) return null;
    const args = m[3] === undefined || m[3].trim() === '' ? [] : m[3].split(',').map(Number);
    if (args.some((n) => !Number.isFinite(n))) return null;
    const f = CURVES[m[1]](args);
    const form = m[2] || 'out';
    if (form === 'in') return f;
    if (form === 'out') return (p) => 1 - f(1 - p);
    return (p) => (p < 0.5 ? f(2 * p) / 2 : 1 - f(2 * (1 - p)) / 2);
  };
  const easeFor = (ease) => {
    const f = easeOf(ease);
    if (f) return f;
    warn('unknown ease ' + String(ease) + ', used power1.out');
    return easeOf('power1.out');
  };
  const easings = new Map();
  const cssEasing = (ease) => {
    const key = String(ease);
    if (easings.has(key)) return easings.get(key);
    const f = easeFor(ease);
    const points = [];
    for (let i = 0; i <= 48; ++i) {
      const v = Number(f(i / 48));
      points.push((Number.isFinite(v) ? v : 0).toFixed(4));
    }
    const css = 'linear(' + points.join(', ') + ')';
    easings.set(key, css);
    return css;
  };

  // ---- Values ------------------------------------------------------------
  const isElement = (x) => typeof Element !== 'undefined' && x instanceof Element;
  const isList = (x) => x !== null && typeof x === 'object' && !isElement(x) && typeof x.length === 'number';
  const isPlain = (x) => x !== null && typeof x === 'object' && !isElement(x) && !isList(x);
  const toTargets = (t) => {
    if (typeof t === 'string') { try { return [...document.querySelectorAll(t)]; } catch (e) { return []; } }
    if (isElement(t)) return [t];
    if (isList(t)) return [...t].flatMap((m) => (isPlain(m) ? [m] : toTargets(m)));
    return [];
  };
  const splitUnit = (v) => {
    const m = /^\s*(-?[\d.]+(?:e[+-]?\d+)?)\s*([a-z%]*)\s*$/i.exec(String(v));
    return m ? { n: Number(m[1]), u: m[2] } : null;
  };
  // A relative value ("+=20", "-=1.5rem", "*=2") against the current one; other
  // values come back as they are.
  const relative = (value, current) => {
    if (typeof value !== 'string') return value;
    const m = /^([+\-*])=\s*(-?[\d.]+(?:e[+-]?\d+)?)([a-z%]*)$/i.exec(value.trim());
    if (!m) return value;
    const now = splitUnit(current);
    const base = now ? now.n : (parseFloat(current) || 0);
    const n = Number(m[2]);
    const out = m[1] === '+' ? base + n : m[1] === '-' ? base - n : base * n;
    const unit = m[3] || (now ? now.u : '');
    return unit ? out + unit : out;
  };
  const degrees = (v) => {
    if (typeof v === 'number') return v;
    const s = String(v).trim();
    if (s.endsWith('rad')) return parseFloat(s) * 180 / Math.PI;
    if (s.endsWith('turn')) return parseFloat(s) * 360;
    return parseFloat(s) || 0;
  };
  const cssValue = (prop, v) => (typeof v === 'number' && !UNITLESS.has(prop) ? v + 'px' : String(v));
  const length = (v) => (typeof v === 'number' ? v + 'px' : String(v));

  // ---- Per-element state -----------------------------------------------------
  let states = new Map();
  const blankTransform = () => ({ x: 0, y: 0, z: 0, xPercent: 0, yPercent: 0, rotation: 0, rotationX: 0,
    rotationY: 0, scaleX: 1, scaleY: 1, skewX: 0, skewY: 0, perspective: 0 });
  const readTransform = (el) => {
    const t = blankTransform();
    const text = getComputedStyle(el).transform;
    if (text && text !== 'none') {
      try {
        const m = new DOMMatrix(text);
        t.x = m.e, t.y = m.f;
        t.scaleX = Math.hypot(m.a, m.b), t.scaleY = Math.hypot(m.c, m.d);
        t.rotation = Math.atan2(m.b, m.a) * 180 / Math.PI;
      } catch (e) {}
    }
    return t;
  };
  const stateOf = (el) => {
    let s = states.get(el);
    if (!s) { s = { transform: null, css: {}, channels: new Set(), transformTweens: [] }; states.set(el, s); }
    if (!s.transform) s.transform = readTransform(el);
    return s;
  };
  const transformText = (el, t) => {
    let perspective = t.perspective;
    if (!perspective && (t.rotationX || t.rotationY || t.z)) {
      // A snapshot flattens 3D that comes from a parent's perspective: take it in.
      for (let p = el.parentElement; p; p = p.parentElement) {
        const v = parseFloat(getComputedStyle(p).perspective);
        if (v > 0) { perspective = v; break; }
      }
    }
    let out = perspective ? 'perspective(' + length(perspective) + ') ' : '';
    out += 'translate(' + t.xPercent + '%, ' + t.yPercent + '%) ';
    out += 'translate3d(' + length(t.x) + ', ' + length(t.y) + ', ' + length(t.z) + ') ';
    out += 'rotate(' + t.rotation + 'deg) rotateY(' + t.rotationY + 'deg) rotateX(' + t.rotationX + 'deg) ';
    out += 'skew(' + t.skewX + 'deg, ' + t.skewY + 'deg) scale(' + t.scaleX + ', ' + t.scaleY + ')';
    return out;
  };
  const applyTransformKey = (t, key, raw) => {
    const rel = (name, angle) => {
      const v = relative(raw, t[name]);
      t[name] = angle ? degrees(v) : (typeof v === 'string' && splitUnit(v) && splitUnit(v).u === '' ? Number(v) : v);
    };
    switch (key) {
      case 'scale': { const v = Number(relative(raw, t.scaleX)); t.scaleX = v; t.scaleY = Number(relative(raw, t.scaleY)); break; }
      case 'rotate': case 'rotation': case 'rotationZ': rel('rotation', true); break;
      case 'rotationX': case 'rotateX': rel('rotationX', true); break;
      case 'rotationY': case 'rotateY': rel('rotationY', true); break;
      case 'skewX': case 'skewY': rel(key, true); break;
      case 'transformPerspective': rel('perspective', false); break;
      case 'scaleX': case 'scaleY': t[key] = Number(relative(raw, t[key])); break;
      case 'xPercent': case 'yPercent': t[key] = parseFloat(relative(raw, t[key])) || 0; break;
      default: rel(key, false);
    }
  };
  const currentCss = (el, s, prop) => {
    if (prop in s.css) return s.css[prop];
    const v = getComputedStyle(el)[prop];
    return v === undefined ? '' : v;
  };
  // The channels a tween's values give: {transform, css: {prop: value}}, applied
  // over a copy of the state.
  const applyValues = (el, s, base, vars) => {
    const out = { transform: null, css: Object.assign({}, base.css), touched: new Set() };
    const tf = () => out.transform || (out.transform = Object.assign({}, base.transform));
    for (const key of Object.keys(vars)) {
      if (RESERVED.has(key) || isDomKey(key) || key.startsWith('on')) continue;
      const raw = vars[key];
      if (TRANSFORM.has(key)) { applyTransformKey(tf(), key, raw); out.touched.add('transform'); continue; }
      if (key === 'autoAlpha') {
        const v = Number(relative(raw, currentCss(el, { css: out.css }, 'opacity')));
        out.css.opacity = v;
        out.css.visibility = v === 0 ? 'hidden' : 'inherit';
        out.touched.add('opacity').add('visibility');
        continue;
      }
      if (key === 'attr') {
        for (const name of Object.keys(raw || {})) {
          const prop = camel(name);
          if (!isCss(name)) { warn('attr ' + name + " can't be animated (no CSS equivalent)"); continue; }
          let now = out.css[prop];
          if (now === undefined) now = getComputedStyle(el)[prop];
          if (now === undefined || now === '') now = el.getAttribute(name);
          if (now === null || now === undefined) now = '0';
          const v = relative(raw[name], now);
          out.css[prop] = typeof v === 'number' && !NUMERIC_ATTRS.has(prop) ? v + 'px' : v;
          out.touched.add(prop);
        }
        continue;
      }
      const prop = camel(key);
      out.css[prop] = relative(raw, currentCss(el, { css: out.css }, prop));
      out.touched.add(prop);
    }
    return out;
  };

  // ---- Recording -----------------------------------------------------------
  const globalDefaults = {};
  const roots = [];
  let version = 0;
  let seeking = false;
  let now = 0;
  const num = (v, d) => (v === undefined || v === null || !Number.isFinite(Number(v)) ? d : Number(v));
  const cyclesOf = (repeat) => (repeat < 0 ? Infinity : Math.floor(repeat) + 1);

  class Tween {
    constructor(child) { this._c = child; this.ratio = 0; this.vars = child.vars; }
    progress() { return this.ratio; }
    targets() { return this._c.targets || []; }
    duration() { return this._c.duration; }
    time() { return this._c.local || 0; }
    kill() { return this; }
    pause() { return this; }
    play() { return this; }
    then(f) { return Promise.resolve(this).then(f); }
  }

  class Timeline {
    constructor(vars) {
      vars = vars || {};
      this.vars = vars;
      this.defaults = Object.assign({}, globalDefaults, vars.defaults || {});
      this.children = [];
      this.labels = {};
      this.end = 0;
      this.lastStart = 0;
      this.lastEnd = 0;
      this.start = 0;
      this.delay = num(vars.delay, 0);
      this.repeat = num(vars.repeat, 0);
      if (vars.yoyo) warn("timeline yoyo isn't supported; it plays forwards");
      if (vars.onComplete || vars.onUpdate) warn("timeline callbacks don't run");
      roots.push(this);
    }
    _offset(text) {
      const m = /^([+-]?)=?\s*(-?[\d.]+(?:e[+-]?\d+)?)$/.exec(text.trim());
      if (!m) return null;
      return (m[1] === '-' ? -1 : 1) * Number(m[2]);
    }
    _position(pos) {
      if (pos === undefined || pos === null) return this.end;
      if (typeof pos === 'number') return pos;
      const text = String(pos).trim();
      if (Object.prototype.hasOwnProperty.call(this.labels, text)) return this.labels[text];
      if (text.startsWith('<') || text.startsWith('>')) {
        const at = text[0] === '<' ? this.lastStart : this.lastEnd;
        const rest = text.slice(1).trim();
        if (!rest) return at;
        const off = this._offset(rest);
        return off === null ? this.end : at + off;
      }
      let m = /^([+-])=\s*(-?[\d.]+(?:e[+-]?\d+)?)$/.exec(text);
      if (m) return this.end + (m[1] === '-' ? -1 : 1) * Number(m[2]);
      m = /^(.*?)([+-])=\s*(-?[\d.]+(?:e[+-]?\d+)?)$/.exec(text);
      if (m && m[1].trim()) {
        const name = m[1].trim();
        if (!Object.prototype.hasOwnProperty.call(this.labels, name)) this.labels[name] = this.end;
        return this.labels[name] + (m[2] === '-' ? -1 : 1) * Number(m[3]);
      }
      if (/^[A-Za-z_$][\w$-]*$/.test(text)) { this.labels[text] = this.end; return this.end; }
      return this.end;
    }
    _grow(start, end) {
      if (Number.isFinite(end)) this.end = Math.max(this.end, end);
      this.lastStart = start;
      this.lastEnd = Number.isFinite(end) ? end : start;
      ++version;
    }
    _tween(type, targets, fromVars, toVars, pos) {
      const vars = Object.assign({}, this.defaults, toVars || {});
      if (seeking && (type === 'set' || type === 'to')) return immediate(targets, vars);
      if ('keyframes' in vars) warn('keyframes' + ": isn't supported");  // split: not read as a use
      if ('repeatDelay' in vars) warn('repeatDelay is ignored');
      const duration = type === 'set' ? 0 : Math.max(0, num(vars.duration, 0.5));
      const cycles = cyclesOf(num(vars.repeat, 0));
      const start = this._position(pos);
      const delay = num(vars.delay, 0);
      const all = toTargets(targets).concat(isPlain(targets) ? [targets] : []);
      const elements = all.filter(isElement), objects = all.filter(isPlain);
      if (!elements.length && !objects.length) warn('no element matches ' + String(targets));
      let each = 0, from = 'start';
      const n = elements.length;
      if (typeof vars.stagger === 'number') each = vars.stagger;
      else if (vars.stagger && typeof vars.stagger === 'object') {
        from = vars.stagger.from === undefined ? 'start' : vars.stagger.from;
        each = vars.stagger.each !== undefined ? num(vars.stagger.each, 0)
          : (n > 1 ? num(vars.stagger.amount, 0) / (n - 1) : 0);
      }
      const order = (i) => (from === 'end' ? n - 1 - i : from === 'center' ? Math.abs(i - (n - 1) / 2)
        : typeof from === 'number' ? Math.abs(i - from) : i);
      const common = { type, duration, cycles, yoyo: !!vars.yoyo, ease: vars.ease === undefined ? 'power1.out' : vars.ease,
        vars, fromVars: fromVars || null };
      let end = start;
      const domKeys = Object.keys(vars).filter(isDomKey);
      const fromDom = fromVars ? Object.keys(fromVars).filter(isDomKey) : [];
      if (objects.length || domKeys.length || fromDom.length || vars.onStart || vars.onUpdate || vars.onComplete) {
        const child = Object.assign({ kind: 'scripted', start: start + delay, objects, elements: domKeys.length ||
          fromDom.length ? elements : [], targets: all }, common);
        child.tween = new Tween(child);
        this.children.push(child);
        end = Math.max(end, child.start + duration * cycles);
      }
      elements.forEach((el, i) => {
        const child = Object.assign({ kind: 'tween', el, start: start + delay + order(i) * each }, common);
        this.children.push(child);
        end = Math.max(end, child.start + duration * cycles);
      });
      this._grow(start, end);
      return this === globalTimeline ? new Tween(common) : this;
    }
    to(t, v, p) { return this._tween('to', t, null, v, p); }
    from(t, v, p) { return this._tween('from', t, null, v, p); }
    fromTo(t, f, v, p) { return this._tween('fromTo', t, f, v, p); }
    set(t, v, p) { return this._tween('set', t, null, v, p); }
    add(child, pos) {
      if (child instanceof Timeline) {
        const i = roots.indexOf(child);
        if (i >= 0) roots.splice(i, 1);
        const start = this._position(pos);
        this.children.push({ kind: 'timeline', timeline: child, start });
        this._grow(start, start + child.delay + child.totalDuration());
      } else if (typeof child === 'string') this.addLabel(child, pos);
      else if (typeof child === 'function') this.call(child, [], pos);
      return this;
    }
    addLabel(name, pos) { this.labels[name] = this._position(pos); return this; }
    call(fn, params, pos) {
      const start = this._position(pos);
      this.children.push({ kind: 'call', fn, params: params || [], start });
      this._grow(start, start);
      return this;
    }
    duration() { return this.end; }
    totalDuration() { return this.repeat > 0 ? this.end * (this.repeat + 1) : this.end; }
    time() { return Math.min(Math.max(now - this.start, 0), this.end); }
    progress() { return this.end > 0 ? this.time() / this.end : 1; }
    totalTime() { return this.time(); }
    seek(t) { if (!seeking) seek(num(t, 0)); return this; }
    timeScale() { return 1; }
    then(f) { return Promise.resolve(this).then(f); }
    isActive() { return false; }
    getChildren() { return []; }
  }
  for (const name of ['addPause', 'pause', 'play', 'restart', 'reverse', 'kill', 'eventCallback', 'invalidate'])
    Timeline.prototype[name] = function () { return this; };
  const globalTimeline = new Timeline({});

  // ---- Build ---------------------------------------------------------------
  let built = -1;
  let animations = [];
  let scripted = [];
  const holds = new Map();
  // Engines without CSS linear() easings get the same curve as key frames: the
  // value at each of the 49 points, joined by straight lines.
  const linearEasings = typeof CSS !== 'undefined' && CSS.supports &&
    CSS.supports('animation-timing-function', 'linear(0, 1)');
  let paint = null;
  const colour = (text) => {
    if (!paint) { try { paint = document.createElement('canvas').getContext('2d'); } catch (e) { return null; } }
    if (!paint || typeof text !== 'string' || !text.trim()) return null;
    paint.fillStyle = '#010203';
    paint.fillStyle = text;
    const got = String(paint.fillStyle);
    if (got === '#010203' && !/^#010203$/i.test(text.trim())) return null;
    const hex = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(got);
    if (hex) return [parseInt(hex[1], 16), parseInt(hex[2], 16), parseInt(hex[3], 16), 1];
    const m = /rgba?\(([^)]*)\)/.exec(got);
    return m ? m[1].split(',').map(Number) : null;
  };
  const mixerOf = (from, to) => {
    const a0 = splitUnit(from), b0 = splitUnit(to);
    // Lengths in two units are left to the engine, which can convert them.
    if (a0 && b0) return a0.u === b0.u || a0.n === 0 || !a0.u ? (e) => String(mix(from, to, e, false)) : null;
    const a = colour(from), b = colour(to);
    if (a && b) return (e) => 'rgba(' + [0, 1, 2].map((i) => Math.round(a[i] + (b[i] - a[i]) * e)).join(', ') + ', ' +
      (a[3] + (b[3] - a[3]) * e) + ')';
    return null;
  };
  const animate = (el, channel, from, to, c, first, mixer) => {
    try {
      const timing = { duration: Math.max(0, c.duration * 1000), delay: c.start * 1000,
        iterations: Number.isFinite(c.cycles) ? c.cycles : 1000000, direction: c.yoyo ? 'alternate' : 'normal',
        easing: 'linear', fill: first ? 'both' : 'forwards' };
      let frames = [{ [channel]: from }, { [channel]: to }];
      if (channel !== 'visibility') {
        if (linearEasings) timing.easing = cssEasing(c.ease);
        else if (mixer || (mixer = mixerOf(from, to))) {
          const f = easeFor(c.ease);
          frames = [];
          for (let i = 0; i <= 48; ++i) frames.push({ offset: i / 48, [channel]: mixer(Number(f(i / 48)) || 0) });
        }
      }
      const a = el.animate(frames, timing);
      a.pause();
      animations.push(a);
    } catch (e) {
      warn("couldn't animate " + channel + ': ' + (e && e.message));
    }
  };
  const flatten = (tl, offset, out) => {
    const base = offset + tl.delay;
    tl.start = base;
    const cycles = tl.repeat > 0 ? tl.repeat + 1 : 1;
    for (let k = 0; k < cycles; ++k)
      for (const c of tl.children) {
        const at = base + k * tl.end + c.start;
        if (c.kind === 'timeline') flatten(c.timeline, at, out);
        else out.push(Object.assign({}, c, { start: at, order: out.length }));
      }
  };
  const buildTween = (c) => {
    const el = c.el, s = stateOf(el);
    if (c.vars.transformOrigin !== undefined) el.style.transformOrigin = String(c.vars.transformOrigin);
    const here = { transform: s.transform, css: s.css };
    let fromState, toState;
    if (c.type === 'from') { fromState = applyValues(el, s, here, c.vars); toState = here; }
    else if (c.type === 'fromTo') {
      fromState = applyValues(el, s, here, c.fromVars || {});
      toState = applyValues(el, s, { transform: fromState.transform || s.transform, css: fromState.css }, c.vars);
    } else { fromState = here; toState = applyValues(el, s, here, c.vars); }
    const touched = new Set([...fromState.touched || [], ...toState.touched || []]);
    const fromTf = fromState.transform || s.transform, toTf = toState.transform || s.transform;
    if (touched.has('transform')) {
      const first = !s.channels.has('transform');
      s.channels.add('transform');
      const between = (e) => {
        const t = {};
        for (const k of Object.keys(toTf)) t[k] = mix(fromTf[k], toTf[k], e, false);
        return transformText(el, t);
      };
      animate(el, 'transform', transformText(el, fromTf), transformText(el, toTf), c, first, between);
      s.transformTweens.push({ start: c.start, duration: c.duration, cycles: c.cycles, yoyo: c.yoyo,
        ease: easeFor(c.ease), from: Object.assign({}, fromTf), to: Object.assign({}, toTf) });
    }
    for (const p of touched) {
      if (p === 'transform') continue;
      const first = !s.channels.has(p);
      s.channels.add(p);
      const a = p in fromState.css ? fromState.css[p] : currentCss(el, s, p);
      const b = p in toState.css ? toState.css[p] : currentCss(el, s, p);
      animate(el, p, cssValue(p, a), cssValue(p, b), c, first);
    }
    const final = c.yoyo && Number.isFinite(c.cycles) && c.cycles % 2 === 0 ? fromState : toState;
    s.transform = Object.assign({}, final.transform || s.transform);
    s.css = Object.assign({}, s.css, final.css);
  };
  // Values a scripted tween moves: [{target, key, from, to, first, dom}].
  const lastValue = new Map();
  const prepare = (c) => {
    c.values = [];
    const keysOf = (vars) => Object.keys(vars || {}).filter((k) => !RESERVED.has(k) && !k.startsWith('on'));
    const add = (target, dom) => {
      const keys = new Set([...keysOf(c.vars), ...keysOf(c.fromVars)].filter((k) => !dom || isDomKey(k)));
      let seen = lastValue.get(target);
      if (!seen) { seen = new Map(); lastValue.set(target, seen); }
      for (const key of keys) {
        const own = key.startsWith('--') ? target.style.getPropertyValue(key).trim() : target[key];
        const before = seen.has(key) ? seen.get(key) : own;
        let from, to;
        if (c.type === 'from') { from = relative(c.vars[key], before); to = before; }
        else if (c.type === 'fromTo') {
          from = relative(c.fromVars && key in c.fromVars ? c.fromVars[key] : before, before);
          to = key in c.vars ? relative(c.vars[key], from) : from;
        } else { from = before; to = key in c.vars ? relative(c.vars[key], before) : before; }
        c.values.push({ target, key, from, to, first: !seen.has(key), dom });
        seen.set(key, to);
      }
    };
    for (const o of c.objects || []) add(o, false);
    for (const el of c.elements || []) add(el, true);
  };
  const build = () => {
    if (built === version) return;
    built = version;
    for (const a of animations) { try { a.cancel(); } catch (e) {} }
    animations = [];
    states = new Map();
    lastValue.clear();
    const flat = [];
    for (const tl of roots) flatten(tl, 0, flat);
    flat.sort((a, b) => a.start - b.start || a.order - b.order);
    scripted = [];
    for (const c of flat) {
      if (c.kind === 'tween') buildTween(c);
      else if (c.kind === 'scripted') { prepare(c); scripted.push(c); }
      else if (c.kind === 'call') scripted.push(c);
    }
  };

  // ---- Seek ----------------------------------------------------------------
  const mix = (from, to, f, dom) => {
    const a = splitUnit(from), b = splitUnit(to);
    if (a && b) {
      const v = a.n + (b.n - a.n) * f;
      const unit = b.u || a.u;
      if (dom && typeof to === 'number' && Number.isInteger(to) && Number.isInteger(a.n)) return Math.round(v);
      return unit || typeof to === 'string' ? v + unit : v;
    }
    return f >= 1 ? to : from;
  };
  const put = (target, key, value) => {
    if (key.startsWith('--')) target.style.setProperty(key, String(value));
    else target[key] = value;
  };
  const runCallback = (c, name, tween) => {
    const fn = c.vars[name];
    if (typeof fn !== 'function') return;
    try { fn.apply(tween, c.vars[name + 'Params'] || []); } catch (e) {}
  };
  const runScripted = (c, t) => {
    if (c.kind === 'call') {
      if (t >= c.start) { try { c.fn(...c.params); } catch (e) {} }
      return;
    }
    const local = t - c.start;
    if (local < 0) {
      for (const v of c.values) if (v.first) put(v.target, v.key, v.from);
      return;
    }
    let f = 1;
    if (c.duration > 0) {
      const cycle = Math.floor(local / c.duration);
      if (cycle >= c.cycles) f = 1;
      else {
        f = (local - cycle * c.duration) / c.duration;
        if (c.yoyo && cycle % 2 === 1) f = 1 - f;
      }
      if (cycle >= c.cycles && c.yoyo && c.cycles % 2 === 0) f = 0;
    }
    const e = easeFor(c.ease)(f);
    for (const v of c.values) put(v.target, v.key, mix(v.from, v.to, e, v.dom));
    const tween = c.tween;
    tween.ratio = e;
    tween._c.local = local;
    runCallback(c, 'onStart', tween);
    runCallback(c, 'onUpdate', tween);
    if (local >= c.duration * c.cycles) runCallback(c, 'onComplete', tween);
  };
  // The element's transform at the current time, from its transform tweens.
  const liveTransform = (el) => {
    const s = states.get(el);
    if (!s) return readTransform(el);
    let tf = null;
    for (const tw of s.transformTweens) {
      const local = now - tw.start;
      if (local < 0) { if (!tf) tf = Object.assign({}, tw.from); continue; }
      let f = 1;
      if (tw.duration > 0) {
        const cycle = Math.floor(local / tw.duration);
        f = cycle >= tw.cycles ? (tw.yoyo && tw.cycles % 2 === 0 ? 0 : 1) : (local - cycle * tw.duration) / tw.duration;
        if (cycle < tw.cycles && tw.yoyo && cycle % 2 === 1) f = 1 - f;
      }
      const e = tw.ease(f);
      tf = {};
      for (const k of Object.keys(tw.to)) tf[k] = mix(tw.from[k], tw.to[k], e, false);
    }
    return tf || Object.assign({}, s.transform);
  };
  const hold = (el, channel, value) => {
    const key = channel;
    let forEl = holds.get(el);
    if (!forEl) { forEl = new Map(); holds.set(el, forEl); }
    if (forEl.has(key)) { try { forEl.get(key).cancel(); } catch (e) {} }
    try {
      const a = el.animate([{ [channel]: value }, { [channel]: value }], { duration: 1, fill: 'both' });
      a.pause();
      a.currentTime = 1;
      forEl.set(key, a);
    } catch (e) {
      warn("couldn't animate " + channel + ': ' + (e && e.message));
    }
  };
  const immediate = (targets, vars) => {
    const all = toTargets(targets).concat(isPlain(targets) ? [targets] : []);
    for (const target of all) {
      if (!isElement(target)) {
        for (const k of Object.keys(vars)) if (!RESERVED.has(k) && !k.startsWith('on')) target[k] = relative(vars[k], target[k]);
        continue;
      }
      for (const k of Object.keys(vars)) if (isDomKey(k)) put(target, k, relative(vars[k], target[k]));
      const base = { transform: liveTransform(target), css: {} };
      const got = applyValues(target, { css: {} }, base, vars);
      if (got.transform) hold(target, 'transform', transformText(target, got.transform));
      for (const p of Object.keys(got.css)) hold(target, p, cssValue(p, got.css[p]));
    }
    return new Tween({ vars, duration: 0, targets: all });
  };
  const seek = (t) => {
    build();
    now = t;
    for (const a of animations) { try { a.pause(); a.currentTime = t * 1000; } catch (e) {} }
    seeking = true;
    try { for (const c of scripted) runScripted(c, t); } finally { seeking = false; }
  };

  // ---- The interface pages use ---------------------------------------------------
  const getProperty = (targets, prop) => {
    const el = toTargets(targets)[0];
    if (!el) return undefined;
    const numeric = (text) => { const m = /^\s*(-?[\d.]+(?:e[+-]?\d+)?)(px)?\s*$/.exec(String(text)); return m ? Number(m[1]) : text; };
    if (prop.startsWith('--')) return numeric(getComputedStyle(el).getPropertyValue(prop).trim());
    if (TRANSFORM.has(prop)) {
      const tf = liveTransform(el);
      const name = { scale: 'scaleX', rotate: 'rotation', rotationZ: 'rotation', rotateX: 'rotationX',
        rotateY: 'rotationY', transformPerspective: 'perspective' }[prop] || prop;
      return tf[name];
    }
    return numeric(getComputedStyle(el)[camel(prop)]);
  };
  const gsap = {
    __bv: true,
    timeline: (vars) => new Timeline(vars),
    to: (t, v) => globalTimeline._tween('to', t, null, v, 0),
    from: (t, v) => globalTimeline._tween('from', t, null, v, 0),
    fromTo: (t, f, v) => globalTimeline._tween('fromTo', t, f, v, 0),
    set: (t, v) => globalTimeline._tween('set', t, null, v, 0),
    defaults: (vars) => Object.assign(globalDefaults, vars || {}),
    registerPlugin: () => { warn("GSAP plugins aren't available"); },
    config: () => {},
    killTweensOf: () => {},
    ticker: { add: () => {}, remove: () => {}, lagSmoothing: () => {}, fps: () => {} },
    utils: {
      toArray: (t) => toTargets(t),
      clamp: (min, max, v) => Math.min(Math.max(v, min), max),
      interpolate: (a, b, p) => a + (b - a) * p,
      mapRange: (a, b, c, d, v) => c + ((v - a) / (b - a)) * (d - c),
      wrap: (min, max, v) => { const r = max - min; return min + ((((v - min) % r) + r) % r); },
    },
    parseEase: (e) => easeOf(e),
    getProperty,
    __build: build,
    __seek: seek,
    __warnings: warnings,
  };
  W.gsap = gsap;
  W.__bvGsapBuild = build;
  W.__bvGsapSeek = seek;
  document.addEventListener('DOMContentLoaded', () => build());
})();
)js";

}  // namespace brevanto
