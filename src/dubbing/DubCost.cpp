/*
 * Prices a dub from its script and words what leaves the computer, without sending anything
 * itself. estimate() sums the text still to translate and still to speak and turns each sum into
 * an item; the total functions add up the items' optional amounts, and priceLine() joins the
 * dollars and rupees into one text. An automatic dub is priced by its duration, one with another
 * translator by characters. Nothing is kept between calls, so a changed script simply needs a new
 * estimate.
 */
#include "dubbing/DubCost.h"

#include <cmath>
#include <cstdio>

#include <QLocale>

#include "dubbing/DubLanguages.h"
#include "foundation/Text.h"

namespace brevanto::DubCost {

namespace {

// How much longer a translation runs than its original, by whether each side is Indian.
double growth(std::string_view source, std::string_view target) {
  // A code that language() doesn't find counts as not Indian, so two unknown codes give 1.1. From
  // a non-Indian language into an Indian one, 100 characters are estimated at 125.
  const auto from = DubLanguages::language(source), to = DubLanguages::language(target);
  const bool indianFrom = from && from->indian, indianTo = to && to->indian;
  if (indianFrom && indianTo) return 1.1;
  if (indianFrom) return 0.8;
  if (indianTo) return 1.25;
  return 1.1;
}

std::string grouped(std::int64_t n) { return QLocale().toString(qlonglong(n)).toStdString(); }

// `format` must hold exactly one conversion for a double; text past 63 characters is cut off.
std::string money(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// Speaking `n` characters with the voice: Bulbul bills Sarvam rupees, the other
// voices ElevenLabs credits (one a character) and dollars.
Item speechItem(std::int64_t n, const std::string& shown, const DubVoice& voice) {
  // 2500 characters come to 7.5 rupees. Credits and dollars stay unset, so the totals count them
  // as nothing.
  if (voice.kind == DubVoiceKind::indian)
    return {"sarvam", "Speak " + shown + " characters (Bulbul)", std::nullopt, std::nullopt, double(n) / 1000 * 3};
  // 2500 characters come to 2500 credits and $0.20.
  return {"elevenLabs", "Speak " + shown + " characters (ElevenLabs)", double(n), double(n) / 1000 * 0.08,
          std::nullopt};
}

}  // namespace

std::int64_t characters(std::string_view text) {
  std::int64_t n = 0;
  // In UTF-8 each byte after a character's first has the bits 10xxxxxx. Skipping those counts
  // scalars, not bytes: "é" is two bytes and counts once.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

std::string durationLabel(double minutes) {
  // Rounded to whole seconds before the split, so 59.6 s reads "1:00" and not "60 s".
  const auto s = std::llround(minutes * 60);
  if (s > 59) return std::to_string(s / 60) + ":" + (s % 60 < 10 ? "0" : "") + std::to_string(s % 60);
  return std::to_string(s) + " s";
}

std::vector<std::string> dataSharingNotes(const DubScript& script, bool cloning) {
  // An automatic dub returns here with its one note; `cloning` and the script's voice have no say
  // in it.
  if (script.translator == DubTranslator::automatic) {
    const double span =
        script.lines.empty() ? 0 : std::max(0.0, script.lines.back().sourceEndMs - script.lines.front().sourceStartMs);
    return {"ElevenLabs gets your microphone audio for the " + durationLabel(span / 60000) +
            " being dubbed, and returns the dubbed audio and its subtitles. Nothing else (no picture, no other "
            "projects)."};
  }
  std::vector<std::string> notes;
  const std::string count = std::to_string(script.lines.size());
  if (script.translator == DubTranslator::sarvam)
    notes.push_back("Sarvam gets the text of your " + count + " sentences to translate (no audio).");
  else
    notes.push_back("Your language model (Settings \u203A AI) gets the text of your " + count +
                    " sentences to translate (no audio).");
  if (cloning)
    notes.push_back(
        "ElevenLabs gets up to 2 minutes of your microphone once, to make your voice clone (kept on your ElevenLabs "
        "account until you delete it).");
  if (script.voice.kind == DubVoiceKind::indian)
    notes.push_back("Sarvam gets the translated text, a line at a time, and sends back speech in Bulbul's " +
                    capitalizedWords(script.voice.name) + ".");
  else
    notes.push_back("ElevenLabs gets the translated text, a line at a time, and sends back speech in " +
                    (script.voice.kind == DubVoiceKind::myVoice ? std::string("your voice") : script.voice.name) + ".");
  notes.push_back("Separating your voice from the music and room sound, fitting and mixing happen on this computer.");
  return notes;
}

std::vector<Item> estimate(const DubScript& script, const std::set<int>& cachedLines) {
  std::vector<Item> items;
  if (script.translator == DubTranslator::automatic) {
    // From the first line's start to the last line's end, pauses between lines included: 2000 ms
    // to 92000 ms is 1.5 minutes. This counts on the lines being in time order.
    const double span =
        script.lines.empty() ? 0 : std::max(0.0, script.lines.back().sourceEndMs - script.lines.front().sourceStartMs);
    const double minutes = span / 60000;
    // Once the script holds a job ID nothing more is charged, and the empty list reads "Free" in
    // priceLine().
    if (script.automaticJobID || !(minutes > 0)) return items;
    // 1.5 minutes come to 4500 credits and $3.30.
    items.push_back({"elevenLabs", "Dub " + durationLabel(minutes) + " of speech (ElevenLabs dubbing)",
                     double(std::llround(3000 * minutes)), minutes * 2.2, std::nullopt});
    return items;
  }
  // A line counts when its translation is unset; one set to empty text is taken as translated.
  std::int64_t translate = 0;
  for (const auto& l : script.lines)
    if (!l.translation) translate += characters(l.original);
  if (translate >= 1) {
    // Sarvam's 1500 characters come to 3 rupees. The language model's item carries no amounts, so
    // it is listed without changing a total.
    if (script.translator == DubTranslator::sarvam)
      items.push_back({"sarvam", "Translate " + grouped(translate) + " characters (Sarvam)", std::nullopt, std::nullopt,
                       double(translate) / 1000 * 2});
    else
      items.push_back({"", "Translate " + grouped(translate) + " characters (your language model)", std::nullopt,
                       std::nullopt, std::nullopt});
  }
  std::int64_t speak = 0;
  const double factor = growth(script.sourceLanguage, script.targetLanguage);
  for (const auto& l : script.lines) {
    // Lines without a translation yet are guessed from the original, rounded up line by line: 41
    // characters at 1.25 give 51.25, counted as 52.
    if (l.hasCurrentTake() || cachedLines.contains(l.id)) continue;
    speak +=
        l.translation ? characters(*l.translation) : std::int64_t(std::ceil(double(characters(l.original)) * factor));
  }
  if (speak >= 1) items.push_back(speechItem(speak, grouped(speak), script.voice));
  return items;
}

std::vector<Item> speechItems(std::string_view text, const DubVoice& voice) {
  const std::int64_t n = characters(text);
  return {speechItem(n, std::to_string(n), voice)};
}

double elevenLabsCredits(const std::vector<Item>& items) {
  double credits = 0;
  for (const auto& i : items)
    if (i.service == "elevenLabs") credits += i.credits.value_or(0);
  return credits;
}

double totalUSD(const std::vector<Item>& items) {
  double usd = 0;
  for (const auto& i : items) usd += i.usd.value_or(0);
  return usd;
}

double totalINR(const std::vector<Item>& items) {
  double inr = 0;
  for (const auto& i : items) inr += i.inr.value_or(0);
  return inr;
}

std::string priceLine(const std::vector<Item>& items) {
  const double usd = totalUSD(items), inr = totalINR(items);
  std::vector<std::string> parts;
  // An amount under a cent could print as 0.00, so it gets the "<" form; a sum of zero is left out
  // altogether.
  if (usd > 0) parts.push_back(usd < 0.01 ? "< $0.01" : money("$%.2f", usd));
  if (inr > 0) parts.push_back(inr < 0.01 ? "< \u20B90.01" : money("\u20B9%.2f", inr));
  if (parts.empty()) return "Free";
  std::string line = "\u2248 " + parts[0];
  if (parts.size() > 1) line += " + " + parts[1];
  return line;
}

}  // namespace brevanto::DubCost
