#include "platform/web/PageRuntime.h"

#include <cmath>

#include <fmt/format.h>

#include "foundation/Json.h"

namespace brevanto::web {

namespace {

// Runs before any script of the page (and of its frames). Everything the page can
// learn of time, chance and its caller comes from here.
constexpr const char* kClock = R"js(
(() => {
  'use strict';
  const W = window;
  if (W.__bvClock) return;
  let now = 0;
  let queue = [];
  W.__bvClock = {
    set(ms) {
      now = ms;
      const due = queue;
      queue = [];
      for (const cb of due) { try { cb(now); } catch (e) {} }
    }
  };
  const epoch = 1767225600000;
  const NativeDate = W.Date;
  function PageDate(...args) {
    if (!new.target) return new NativeDate(epoch + now).toString();
    return args.length ? new NativeDate(...args) : new NativeDate(epoch + now);
  }
  PageDate.prototype = NativeDate.prototype;
  PageDate.now = () => epoch + now;
  PageDate.parse = NativeDate.parse;
  PageDate.UTC = NativeDate.UTC;
  W.Date = PageDate;
  W.performance.now = () => now;
  W.requestAnimationFrame = (cb) => { queue.push(cb); return queue.length; };
  W.cancelAnimationFrame = () => {};
  let state = 0x2f6b9e1d;
  Math.random = () => {
    state = (state + 0x6d2b79f5) | 0;
    let t = Math.imul(state ^ (state >>> 15), 1 | state);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  W.__timelines = W.__timelines || {};
  W.__bvT = (id) => (typeof (W.__bvVariables || {})[id] === 'string' ? W.__bvVariables[id] : undefined);
  // Sockets and peer connections bypass the request filter: the page gets none.
  for (const name of ['WebSocket', 'WebTransport', 'RTCPeerConnection', 'webkitRTCPeerConnection', 'EventSource'])
    try { Object.defineProperty(W, name, { value: undefined, configurable: false, writable: false }); } catch (e) {}
})();
)js";

// Runs first among the page's DOMContentLoaded listeners, in the main frame only.
constexpr const char* kRuntime = R"js(
(() => {
  'use strict';
  const W = window;
  if (W !== W.top) return;
  const start = () => {
    const root = document.querySelector('[data-composition-id]');
    const stamp = document.createElement('div');
    stamp.style.cssText = `position:fixed;left:0;top:${__bvStampRow}px;width:100%;height:1px;` +
        'margin:0;padding:0;border:0;z-index:2147483647;pointer-events:none;background:rgb(0,0,0)';
    document.documentElement.appendChild(stamp);
    const paintStamp = (colour) => {
      stamp.style.background = `rgb(${(colour >> 16) & 255},${(colour >> 8) & 255},${colour & 255})`;
    };
    const frame = (t, counter, colour) => {
      W.__bv.seek(t);
      // The stamp changes in the task that finds the page settled, so the first
      // picture that shows it shows the settled page too.
      return W.__bv.settle ? W.__bv.settle().then(() => paintStamp(colour)) : paintStamp(colour);
    };
    W.__bvFrame = (t, counter, colour) => { try { frame(t, counter, colour); } catch (e) { paintStamp(colour); } };
    if (!root) {
      W.__bv = { info: { ok: false }, seek() { return true; } };
      return;
    }
    const width = __bvWidth, height = __bvHeight;
    for (const el of [document.documentElement, document.body]) el.style.background = 'transparent';
    Object.assign(document.body.style, { margin: '0', width: width + 'px', height: height + 'px', overflow: 'hidden' });
    const designW = Number(root.dataset.width) || 0, designH = Number(root.dataset.height) || 0;
    root.style.width = (designW || width) + 'px';
    root.style.height = (designH || height) + 'px';
    // A page written in viewport units (or that asks to) lays itself out again at the
    // render size; any other page of another design size has what it paints fitted.
    const reflows = 'reflow' in root.dataset || /\d(?:vw|vh|vmin|vmax)\b/.test(document.documentElement.outerHTML);
    if (designW > 0 && designH > 0 && !reflows && (designW !== width || designH !== height)) {
      document.body.style.position = 'relative';
      Object.assign(root.style, { position: 'absolute', left: '0', top: '0', transformOrigin: '0 0', transform: 'none' });
      const origin = root.getBoundingClientRect();
      let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
      for (const el of root.querySelectorAll('*')) {
        const cs = getComputedStyle(el);
        if (cs.display === 'none' || cs.visibility === 'hidden') continue;
        const r = el.getBoundingClientRect();
        if (r.width < 1 || r.height < 1) continue;
        const paints = ['IMG', 'SVG', 'CANVAS', 'VIDEO', 'svg'].includes(el.tagName) ||
            (cs.backgroundImage && cs.backgroundImage !== 'none') ||
            !/rgba\(0, 0, 0, 0\)|transparent/.test(cs.backgroundColor) ||
            [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim() !== '');
        if (!paints) continue;
        x0 = Math.min(x0, r.left - origin.left), y0 = Math.min(y0, r.top - origin.top);
        x1 = Math.max(x1, r.right - origin.left), y1 = Math.max(y1, r.bottom - origin.top);
      }
      const pad = 0.04 * Math.min(designW, designH);
      x0 = Math.max(x0 - pad, 0), y0 = Math.max(y0 - pad, 0);
      x1 = Math.min(x1 + pad, designW), y1 = Math.min(y1 + pad, designH);
      if (!(x1 > x0 && y1 > y0)) x0 = 0, y0 = 0, x1 = designW, y1 = designH;
      const bw = x1 - x0, bh = y1 - y0;
      const scale = Math.min(width / bw, height / bh, Math.max(width / designW, height / designH), 1);
      const cx = width / 2 - (x0 + bw / 2) * scale;
      // The box keeps its height relative to the page: a lower third stays low.
      const centreY = ((y0 + bh / 2) / designH) * height;
      const cy = Math.min(Math.max(centreY - bh * scale / 2, 0), height - bh * scale) - y0 * scale;
      root.style.transform = `translate(${cx}px, ${cy}px) scale(${scale})`;
    }
    const given = W.__bvVariables || {};
    const values = Object.assign({}, given);
    for (const [id, value] of Object.entries(values))
      if (value !== null && typeof value !== 'object') root.style.setProperty('--' + id, String(value));
    for (const el of document.querySelectorAll('[data-var-text]')) {
      const value = values[el.dataset.varText];
      if (value === undefined || value === null || typeof value === 'object') continue;
      const node = [...el.childNodes].find((n) => n.nodeType === 3 && n.textContent.trim() !== '');
      if (node) node.textContent = String(value); else el.insertBefore(document.createTextNode(String(value)), el.firstChild);
    }
    for (const el of document.querySelectorAll('[data-var-src]')) {
      const value = values[el.dataset.varSrc];
      if (value) el.src = typeof value === 'object' ? value.url : String(value);
    }
    const clips = [...document.querySelectorAll('.clip[data-start]')];
    if (W.__bvDuration) {
      const authored = Number(root.dataset.duration) || 0;
      for (const clip of clips) {
        const s = Number(clip.dataset.start) || 0, d = Number(clip.dataset.duration) || 0;
        if (authored > 0 && Math.abs(s + d - authored) < 0.001) clip.dataset.duration = String(Math.max(0, W.__bvDuration - s));
      }
      root.dataset.duration = String(W.__bvDuration);
    }
    const info = { ok: true, id: root.dataset.compositionId || '', duration: Number(root.dataset.duration) || 0,
                   width: designW || width, height: designH || height, clips: clips.length };
    let pending = [];
    const gaveUp = new WeakSet();
    const seek = (t) => {
      W.__bvClock.set(t * 1000);
      for (const clip of clips) {
        const s = Number(clip.dataset.start) || 0, d = Number(clip.dataset.duration) || 0;
        clip.style.visibility = !('hidden' in clip.dataset) && s <= t && t < s + d ? 'visible' : 'hidden';
      }
      for (const a of document.getAnimations()) { try { a.pause(); a.currentTime = t * 1000; } catch (e) {} }
      for (const tl of Object.values(W.__timelines)) { try { if (tl && typeof tl.seek === 'function') tl.seek(t); } catch (e) {} }
      const handed = [];
      W.dispatchEvent(new CustomEvent('hf-seek', { detail: { time: t, waitUntil: (p) => handed.push(p) } }));
      pending = handed;
      W.__bvPending = handed;
      void document.body.offsetHeight;
      return true;
    };
    const settle = async () => {
      const waits = [...pending, document.fonts.ready,
                     ...[...document.images].filter((i) => !i.complete).map((i) => i.decode().catch(() => {}))]
          .filter((w) => !(w && typeof w === 'object' && gaveUp.has(w)));
      if (waits.length) {
        let timer;
        const late = new Promise((done) => { timer = setTimeout(() => done('late'), 1500); });
        const outcome = await Promise.race([Promise.allSettled(waits), late]);
        clearTimeout(timer);
        if (outcome === 'late') for (const w of waits) if (w && typeof w === 'object') gaveUp.add(w);
      }
      return true;
    };
    W.__bv = { info, variables: values, seek, settle };
  };
  document.addEventListener('DOMContentLoaded', start, { once: true });
})();
)js";

}  // namespace

unsigned stampColour(unsigned counter) {
  // Never black: the row starts black, so an unsettled page never matches.
  return ((counter & 0xffffu) << 8) | 0x5au;
}

std::string pageStartScript(const Json& variables, double durationSeconds, int stampRow, int width, int height) {
  const Json object = variables.is_object() ? variables : Json::object();
  // The variables reach the page as a JSON text inside a string literal: data only.
  const std::string text = Json(object.dump(-1, ' ', true)).dump(-1, ' ', true);
  const std::string duration =
      std::isfinite(durationSeconds) && durationSeconds > 0 ? fmt::format("{}", durationSeconds) : "undefined";
  return fmt::format(
      "window.__bvVariables = JSON.parse({}); window.__bvDuration = {};\n"
      "var __bvStampRow = {}, __bvWidth = {}, __bvHeight = {};\n{}\n{}",
      text, duration, stampRow, width, height, kClock, kRuntime);
}

}  // namespace brevanto::web
