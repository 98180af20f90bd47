/*
 * Builds the JavaScript that makes a page render the same way for the same time. pageStartScript
 * sets the caller's values as globals, then adds a clock standing at 0, the socket removal and a
 * runtime that waits for DOMContentLoaded. From then on each window.__bvFrame call seeks: it sets
 * the clock, shows or hides clips, and moves animations and registered timelines to that time. It
 * then settles, waiting at most 1500 ms for fonts, images and handed-over promises, and paints the
 * stamp row last. stampColour computes the matching colour on the C++ side, and animeScript feeds
 * __timelines, which the seek walks.
 */
#include "platform/web/PageRuntime.h"

#include <cctype>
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
  // Text slots take the caller's words as the parser meets them, so the page's
  // own inline scripts already read the edited text.
  const fill = (el) => {
    if (!el || el.nodeType !== 1 || el.__bvText || !el.hasAttribute('data-var-text')) return;
    const given = W.__bvVariables || {};
    const id = el.getAttribute('data-var-text');
    if (!Object.prototype.hasOwnProperty.call(given, id)) return;
    const value = given[id];
    if (value !== null && typeof value === 'object') return;
    const node = [...el.childNodes].find((n) => n.nodeType === 3 && n.textContent.trim() !== '');
    if (!node) return;
    node.textContent = String(value);
    el.__bvText = true;
  };
  try {
    new MutationObserver((records) => {
      for (const r of records)
        for (const n of r.addedNodes) {
          if (n.nodeType === 3) { fill(n.parentNode); continue; }
          if (n.nodeType !== 1) continue;
          fill(n);
          for (const el of n.querySelectorAll('[data-var-text]')) fill(el);
        }
    }).observe(document, { childList: true, subtree: true });
  } catch (e) {}
  W.__bvDeclared = () => {
    const holder = document.querySelector('[data-composition-variables]') || document.documentElement;
    const defaults = {};
    try {
      const list = JSON.parse((holder && holder.getAttribute('data-composition-variables')) || '[]');
      if (Array.isArray(list))
        for (const d of list) if (d && typeof d === 'object' && typeof d.id === 'string') defaults[d.id] = d.default;
    } catch (e) {}
    return defaults;
  };
  W.__hyperframes = { getVariables: () => Object.assign(W.__bvDeclared(), W.__bvVariables || {}) };
})();
)js";

// Sockets and peer connections can bypass the request filter: the page gets none.
constexpr const char* kNoSockets = R"js(
(() => {
  'use strict';
  for (const name of ['WebSocket', 'WebTransport', 'RTCPeerConnection', 'webkitRTCPeerConnection', 'EventSource'])
    try { Object.defineProperty(window, name, { value: undefined, configurable: false, writable: false }); } catch (e) {}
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
    const values = Object.assign(W.__bvDeclared(), given);
    W.__bvWords = Array.isArray(values.__bvWords) ? values.__bvWords : [];
    for (const [id, value] of Object.entries(values))
      if (value !== null && typeof value !== 'object') root.style.setProperty('--' + id, String(value));
    // Text drawn on the brand colour stays readable: dark on a light brand, else white.
    const brand = /^#?([0-9a-f]{6})$/i.exec(String(values['brand-primary'] ?? '').trim());
    if (brand) {
      const channel = (i) => {
        const c = parseInt(brand[1].slice(i * 2, i * 2 + 2), 16) / 255;
        return c <= 0.04045 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4);
      };
      const luminance = 0.2126 * channel(0) + 0.7152 * channel(1) + 0.0722 * channel(2);
      root.style.setProperty('--brand-on-primary', luminance > 0.4 ? '#111111' : '#ffffff');
    }
    for (const el of document.querySelectorAll('[data-var-text]')) {
      const id = el.dataset.varText, value = values[id];
      if (value === undefined || value === null || typeof value === 'object' || el.__bvText) continue;
      // A default the element already shows keeps its spacing and entities as written.
      const own = Object.prototype.hasOwnProperty.call(given, id);
      if (!own && el.textContent.trim() === String(value).trim()) continue;
      const node = [...el.childNodes].find((n) => n.nodeType === 3 && n.textContent.trim() !== '');
      if (node) node.textContent = String(value); else el.insertBefore(document.createTextNode(String(value)), el.firstChild);
    }
    for (const el of document.querySelectorAll('[data-var-src]')) {
      const value = values[el.dataset.varSrc];
      if (value) el.src = typeof value === 'object' ? value.url : String(value);
    }
    W.__hyperframes = { getVariables: () => Object.assign({}, values) };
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
    const call = (name, ...args) => { if (typeof W[name] === 'function') W[name](...args); };
    const seek = (t) => {
      W.__bvClock.set(t * 1000);
      // Converted animation code builds its tweens on first use.
      call('__bvGsapBuild');
      for (const clip of clips) {
        const s = Number(clip.dataset.start) || 0, d = Number(clip.dataset.duration) || 0;
        clip.style.visibility = !('hidden' in clip.dataset) && s <= t && t < s + d ? 'visible' : 'hidden';
      }
      for (const a of document.getAnimations()) { try { a.pause(); a.currentTime = t * 1000; } catch (e) {} }
      for (const tl of Object.values(W.__timelines)) { try { if (tl && typeof tl.seek === 'function') tl.seek(t); } catch (e) {} }
      call('__bvGsapSeek', t);
      const handed = [];
      W.dispatchEvent(new CustomEvent('hf-seek', { detail: { time: t, waitUntil: (p) => handed.push(p) } }));
      pending = handed;
      W.__bvPending = handed;
      void document.body.offsetHeight;
      return true;
    };
    const settle = async () => {
      // A wait that once ran out of time is not waited for again: it costs its time once.
      const gaveUp = W.__bvGaveUp || (W.__bvGaveUp = new WeakSet());
      const ready = W.__hf && W.__hf.buildReady && typeof W.__hf.buildReady === 'object' ? Object.values(W.__hf.buildReady) : [];
      const loads = Array.isArray(W.__bvLoads) ? W.__bvLoads : [];
      const waits = [...ready, ...pending, ...loads, document.fonts.ready,
                     ...[...document.images].filter((i) => !i.complete).map((i) => i.decode().catch(() => {}))]
          .filter((w) => !(w && typeof w === 'object' && gaveUp.has(w)));
      if (waits.length) {
        let timer;
        // Under the renderer's own limit for a frame, so a page that never settles
        // still gives its picture.
        const late = new Promise((done) => { timer = setTimeout(() => done('late'), 1500); });
        const outcome = await Promise.race([Promise.allSettled(waits), late]);
        clearTimeout(timer);
        if (outcome === 'late') for (const w of waits) if (w && typeof w === 'object') gaveUp.add(w);
      }
      // Work chained after loaded data runs before the picture.
      if (loads.length) for (let i = 0; i < 3; ++i) await new Promise((done) => setTimeout(done, 0));
      return true;
    };
    W.__bv = { info, variables: values, seek, settle };
  };
  document.addEventListener('DOMContentLoaded', start, { once: true });
})();
)js";

// Timelines made with the library are paused and driven by the page's seek, in
// milliseconds on the library's side.
constexpr const char* kAnimeRegistration = R"js(
(() => {
  'use strict';
  const W = window;
  W.__timelines = W.__timelines || {};
  W.__bvAnime = (id, tl) => {
    try { if (tl && typeof tl.pause === 'function') tl.pause(); } catch (e) {}
    W.__timelines[id] = { duration: tl && Number(tl.duration) ? Number(tl.duration) / 1000 : 0,
                          seek: (t) => tl.seek(t * 1000) };
    return tl;
  };
})();
)js";

// Decides where a name begins and ends for usesAnime. The cast matters because isalnum is
// undefined for negative values, which bytes of UTF-8 text can be where char is signed. A dot or a
// dollar sign is no word character, so a name may follow either.
bool wordCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

}  // namespace

// Scans the raw text without parsing it, so a match inside a comment or a string counts as well.
// It looks for the package name first, then for "anime", a dot and one of the known member names,
// each as a whole word. "anime.animate(x)" gives true, while "anime.min.js" and a bare "anime("
// give false unless something else in the text matches.
bool usesAnime(std::string_view text) {
  // The package name is enough wherever it stands, as in an import from 'animejs', where the
  // imported functions are then called without the "anime." prefix that the scan below needs.
  if (text.find("animejs") != std::string_view::npos) return true;
  // Names that count after the dot. One that is not listed here is not recognised, so a page using
  // only that one gets false.
  static constexpr std::string_view kCalls[] = {"createTimeline", "animate",   "stagger",      "svg",
                                                "text",           "utils",     "createSpring", "spring",
                                                "eases",          "splitText", "createTimer"};
  // Gives the first position from `at` on that holds no white space, or text.size() when the text
  // ends first. Callers must therefore check the result before indexing with it.
  const auto blank = [&](std::size_t at) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    return at;
  };
  // Going on from at + 1 after a rejected match means that a later, real use is still found.
  for (std::size_t at = text.find("anime"); at != std::string_view::npos; at = text.find("anime", at + 1)) {
    // Skips names that merely end in "anime": "myanime.animate" is rejected for its y, while
    // "window.anime.animate" passes, since a dot comes before the name.
    if (at > 0 && wordCharacter(text[at - 1])) continue;
    // The name is 5 characters long, so this is the first place after it. White space is allowed
    // on both sides of the dot, which also covers a call chain broken over two lines.
    std::size_t next = blank(at + 5);
    if (next >= text.size() || text[next] != '.') continue;
    // `next` was inside the text, so next + 1 is at most text.size(); substr below accepts that
    // position and yields an empty piece, which matches no name.
    next = blank(next + 1);
    for (const std::string_view call : kCalls) {
      // The character after the name must not continue it: "anime.animateAll" starts with
      // "animate" but is rejected for the A. No bracket is required, so "anime.utils.random()"
      // matches through "utils", and a name at the very end of the text counts too.
      const std::size_t end = next + call.size();
      if (text.substr(next, call.size()) == call && (end >= text.size() || !wordCharacter(text[end]))) return true;
    }
  }
  return false;
}

// The registration only defines window.__bvAnime; a timeline joins the page's seek once the page
// passes it in with an id, and a second one under the same id replaces the first. The page counts
// in seconds and the library in milliseconds: a timeline of 2500 is registered with duration 2.5,
// and a seek to 1.2 reaches it as 1200. An existing __timelines object is kept, so entries made
// earlier survive.
std::string animeScript(std::string_view library) {
  std::string script(library);
  // Without the line break, a library text ending in a // comment would swallow the start of the
  // registration.
  script += '\n';
  script += kAnimeRegistration;
  return script;
}

// The same text that pageStartScript builds in, for pages that are read rather than rendered and
// so keep their real clock. It must run before the page's scripts, which could otherwise keep a
// reference to a constructor. Each name becomes undefined and can be neither reassigned nor
// redefined, and a name that cannot be replaced does not stop the others.
std::string noSocketsScript() { return kNoSockets; }

// Puts the low 16 bits of the counter into red and green and a fixed 0x5a into blue, the layout
// that the runtime's paintStamp takes apart again. Counter 258 (0x0102) gives 0x01025a, which is
// rgb(1, 2, 90). Counters 65536 apart share a colour, so a match tells neighbouring seeks apart
// but does not identify a seek for good.
unsigned stampColour(unsigned counter) {
  // Never black: the row starts black, so an unsettled page never matches.
  return ((counter & 0xffffu) << 8) | 0x5au;
}

// The result has to run before the page's own scripts, or they would see the real clock and
// register their DOMContentLoaded listeners first. width and height are the render size; a root
// with another design size is scaled to fit, unless the page uses viewport units or data-reflow. A
// 1920 x 1080 design painted to its edges and rendered at 1080 x 1920 is scaled by 1080 / 1920 =
// 0.5625 and moved down 656.25 pixels, which centres it.
std::string pageStartScript(const Json& variables, double durationSeconds, int stampRow, int width, int height) {
  // Anything but an object, null included, counts as no variables, because the page looks values
  // up by id and merges them over its declared defaults.
  const Json object = variables.is_object() ? variables : Json::object();
  // The variables reach the page as a JSON text inside a string literal: data only.
  const std::string text = Json(object.dump(-1, ' ', true)).dump(-1, ' ', true);
  // NaN and infinity would be printed as words that are not JavaScript numbers, so they become
  // undefined like zero and negatives, and the page keeps its authored durations. With a duration,
  // clips that ended with the composition are stretched to the new end: authored 5 s, given 8 s, a
  // clip starting at 2 s goes from 3 s to 6 s.
  const std::string duration =
      std::isfinite(durationSeconds) && durationSeconds > 0 ? fmt::format("{}", durationSeconds) : "undefined";
  // The globals come first because the scripts after them read them, and `var` at the top level
  // makes the sizes visible inside the runtime's function. The scripts go in as arguments, not as
  // part of the format string, since fmt would take their braces for placeholders. The argument
  // order must follow the placeholders.
  return fmt::format(
      "window.__bvVariables = JSON.parse({}); window.__bvDuration = {};\n"
      "var __bvStampRow = {}, __bvWidth = {}, __bvHeight = {};\n{}\n{}\n{}",
      text, duration, stampRow, width, height, kClock, kNoSockets, kRuntime);
}

}  // namespace brevanto::web
