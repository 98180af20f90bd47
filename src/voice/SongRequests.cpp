/*
 * Turns a song flow's values into a brief for the writer and puts the written song back among
 * those values. The outer path is songValues: it hands the values back untouched when no lyrics
 * are wanted, and otherwise awaits writeSong, which builds the brief with briefFor and calls the
 * writer it was given, then passes the song through merged. Two views of the same input are in
 * play: the resolved values the flow makes, and the values as given, which show what was actually
 * set. Nothing is kept between calls.
 */
#include "voice/SongRequests.h"

#include <cmath>
#include <limits>

#include "foundation/Text.h"

namespace brevanto::SongRequests {

namespace {

// An absent key, another JSON type and an empty string all give nothing, so callers can chain
// value_or for a default. Text of only spaces still counts as present.
std::optional<std::string> nonEmptyText(const RunValues& values, const char* key) {
  const auto found = values.find(key);
  if (found == values.end() || !found->second.is_string()) return std::nullopt;
  const std::string& text = found->second.get_ref<const std::string&>();
  if (text.empty()) return std::nullopt;
  return text;
}

std::vector<std::string> optionsOf(const ComfyFlow& flow, const char* key) {
  for (const ComfyFlow::Input& in : flow.inputs)
    if (in.key == key) return in.options.value_or(std::vector<std::string>{});
  return {};
}

}  // namespace

std::optional<int> wholeNumber(const Json* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  const double n = value->get<double>();
  if (!std::isfinite(n)) return std::nullopt;
  // The range test must come before the cast, since converting a double that doesn't fit an int is
  // undefined behaviour. The cut goes toward zero: 92.7 gives 92 and -3.5 gives -3.
  const double whole = std::trunc(n);
  if (whole < std::numeric_limits<int>::min() || whole > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(whole);
}

SongWriter::Brief briefFor(const ComfyFlow& flow, const RunValues& values, std::optional<std::string> revision,
                           std::optional<std::string> line) {
  const RunValues resolved = flow.resolvedValues(values);
  SongWriter::Brief brief;
  brief.about = nonEmptyText(resolved, "about").value_or("");
  // Presence is tested on the given values and the text is read from the resolved ones, so a style
  // found only in the resolved values doesn't bind the writer.
  if (values.contains("style")) brief.style = nonEmptyText(resolved, "style");
  brief.voice = nonEmptyText(resolved, "voice").value_or("Female");
  brief.language = nonEmptyText(resolved, "language").value_or("English");
  if (const auto s = resolved.find("seconds"); s != resolved.end()) brief.seconds = wholeNumber(&s->second);
  brief.mood = std::nullopt;
  if (auto tradition = nonEmptyText(resolved, "tradition"); tradition && *tradition != "Any")
    brief.tradition = tradition;
  brief.lyrics = nonEmptyText(resolved, "lyrics");
  brief.revision = std::move(revision);
  brief.line = std::move(line);
  if (const auto b = values.find("bpm"); b != values.end()) brief.bpm = wholeNumber(&b->second);
  return brief;
}

RunValues flowValues(const SongWriter::Song& song) {
  RunValues out{{"lyrics", song.lyrics}, {"style", song.style}, {"tags", song.tags},
                {"bpm", song.bpm},       {"key", song.key},     {"seconds", song.seconds}};
  // The key the Song flow reads the meter from, as make_song gives it.
  const std::string signature = song.timeSignature.value_or("4");
  if (signature != "4") out["time_signature"] = signature;
  return out;
}

RunValues merged(const RunValues& values, const SongWriter::Song& song) {
  RunValues out = values;
  // A key counts as held as soon as it exists, so one holding an empty string or null keeps that
  // value.
  for (const auto& [key, value] : flowValues(song)) {
    if (key == "lyrics" || key == "tags")
      out[key] = value;
    else if (!values.contains(key))
      out[key] = value;
  }
  out["song_title"] = song.title;
  return out;
}

QCoro::Task<SongWriter::Song> writeSong(ComfyFlow flow, RunValues values, std::optional<std::string> revision,
                                        std::optional<std::string> line, Writer writer) {
  // The brief is built before the writer is tested, so a missing input is reported ahead of a
  // missing model.
  const SongWriter::Brief brief = briefFor(flow, values, std::move(revision), std::move(line));
  if (!writer) throw SongWriter::WriterError::noModel();
  co_return co_await writer(brief, optionsOf(flow, "style"), optionsOf(flow, "key"));
}

QCoro::Task<RunValues> songValues(ComfyFlow flow, RunValues values, Writer writer) {
  const RunValues resolved = flow.resolvedValues(values);
  const auto text = [&](const char* key) {
    const auto found = resolved.find(key);
    return found != resolved.end() && found->second.is_string() ? found->second.get<std::string>() : std::string();
  };
  if (text("voice") == "Instrumental") co_return values;
  // Lyrics of only white space count as none, so the writer is called and its lyrics replace them
  // in merged.
  if (!trimWhitespace(text("lyrics")).empty()) co_return values;
  const SongWriter::Song song = co_await writeSong(flow, values, std::nullopt, std::nullopt, std::move(writer));
  if (song.needsAnswer) throw SongWriter::WriterError::needsAnswer(*song.needsAnswer);
  co_return merged(values, song);
}

}  // namespace brevanto::SongRequests
