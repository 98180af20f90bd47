/*
 * Holds the script that asks a loaded page about itself and answers with one JSON text. It takes
 * the words from the article or main element, or else the body, cut to 60000 UTF-16 units, and the
 * colours and fonts from computed styles. The accent is the commonest background among links and
 * buttons of at least 60 x 24 pixels near the top, leaving out transparent ones and the page's own
 * background; on a tie the colour met first wins. The same elements give up to six different
 * labels.
 */
#include "platform/web/PageScript.h"

namespace brevanto::web {

namespace {

// Runs in a world of its own, so the page's scripts cannot change what it calls.
constexpr const char* kScript = R"js(
(() => {
  'use strict';
  const meta = (n) => {
    for (const el of document.querySelectorAll('meta'))
      if (el.getAttribute('property') === n || el.getAttribute('name') === n) return el.getAttribute('content') || '';
    return '';
  };
  const style = (el) => (el ? getComputedStyle(el) : null);
  const transparent = (c) => c === 'transparent' || /rgba\(.*, 0\)$/.test(c);
  const body = document.body || document.documentElement;
  const root = document.documentElement;
  const main = document.querySelector('article, main, [role=main]') || body;
  let text = main ? String(main.innerText || '') : '';
  if (text.length > 60000) {
    text = text.slice(0, 60000);
    // Never half a character: a lone high surrogate at the cut goes.
    const last = text.charCodeAt(text.length - 1);
    if (last >= 0xd800 && last <= 0xdbff) text = text.slice(0, -1);
  }
  let background = body ? style(body).backgroundColor : '';
  if (transparent(background) && root) background = style(root).backgroundColor;
  const counts = new Map();
  const asks = [];
  for (const el of document.querySelectorAll('a, button')) {
    const box = el.getBoundingClientRect();
    if (!(box.width >= 60 && box.height >= 24 && box.top <= 2400)) continue;
    const colour = style(el).backgroundColor;
    if (!colour || transparent(colour) || colour === background) continue;
    counts.set(colour, (counts.get(colour) || 0) + 1);
    const label = String(el.innerText || '').trim();
    if (label && label.length < 40 && !asks.includes(label) && asks.length < 6) asks.push(label);
  }
  let accent = '', most = 0;
  for (const [colour, count] of counts) if (count > most) accent = colour, most = count;
  const link = (main && main.querySelector('p a')) || document.querySelector('a');
  const heading = document.querySelector('h1, h2');
  return JSON.stringify({
    title: meta('og:title') || document.title || '',
    site: meta('og:site_name'),
    author: meta('author'),
    description: meta('og:description') || meta('description'),
    text,
    background: background || '',
    color: body ? style(body).color : '',
    accent,
    link: link ? style(link).color : '',
    headingFont: heading ? style(heading).fontFamily : '',
    bodyFont: body ? style(body).fontFamily : '',
    asks,
  });
})()
)js";

}  // namespace

// The script is a single expression whose value is the JSON.stringify result. It has to stay a
// string: readPageHere drops a value of another type and leaves scriptValue empty.
std::string pageReadingScript() { return kScript; }

}  // namespace brevanto::web
