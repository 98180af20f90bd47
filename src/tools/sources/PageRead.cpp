// A page loaded offscreen made into a SourceRead: the page script's members, its
// colours and fonts, and the one snapshot.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <system_error>

#include <QUrl>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "foundation/Uuid.h"
#include "model/sources/SourceText.h"
#include "tools/sources/SourceReader.h"

namespace brevanto::SourceReader {

namespace fs = std::filesystem;

namespace {

// A member counts when it is a string that is not empty.
std::optional<std::string> member(const Json& object, const char* key) {
  // Read through an iterator so that an absent key, a value of another type and "" all come back
  // as none; callers then need one test for the three.
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
  return it->get<std::string>();
}

// The questions the page script found. An absent or non-array "asks" gives an empty list, and so
// does an array with one entry that isn't a string: ["a", 1, "b"] gives nothing, not two entries.
// Empty strings are kept here, unlike in member().
std::vector<std::string> askList(const Json& object) {
  const auto it = object.find("asks");
  if (it == object.end() || !it->is_array()) return {};
  std::vector<std::string> out;
  for (const Json& ask : *it) {
    if (!ask.is_string()) return {};
    out.push_back(ask.get<std::string>());
  }
  return out;
}

// The snapshot as "source-XXXXXXXX.png" in `frames`; none without PNG bytes.
std::vector<std::string> writeSnapshot(const std::string& png, const fs::path& frames) {
  // Returns before the folder is made, so a read without a snapshot leaves nothing on disk.
  if (png.empty()) return {};
  std::error_code error;
  fs::create_directories(frames, error);
  if (error)
    throw FileError("Couldn't make the folder " + printable(frames.string()) + ": " + error.message() + ".",
                    error.value());
  // Random characters keep the snapshots of several reads apart in one folder.
  const fs::path file = frames / ("source-" + Uuid::random().text().substr(0, 8) + ".png");
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(png.data(), std::streamsize(png.size()));
  // Closed before the test below: closing writes out what is still buffered, and a full disk may
  // show itself only then.
  out.close();
  if (!out) throw FileError("Couldn't write the snapshot " + printable(file.string()) + ".", 0);
  return {file.string()};
}

// The slash stands before the alpha in the space-separated colour form, so "30 / 50%" splits into
// "30" and "50%".
bool isSeparator(char c) { return c == ',' || c == ' ' || c == '/'; }

}  // namespace

// Takes what lies between the first "(" and the last ")", splits it at separators and keeps the
// pieces that are numbers; the word before the bracket is not looked at. "rgb(18, 52, 86)" gives
// 18, 52 and 86, so "#123456". A colour without brackets, such as a name, gives none.
std::optional<std::string> hexColour(const std::optional<std::string>& css) {
  if (!css) return std::nullopt;
  const std::size_t open = css->find('('), close = css->rfind(')');
  if (open == std::string::npos || close == std::string::npos || close <= open) return std::nullopt;
  const std::string inside = css->substr(open + 1, close - open - 1);
  std::vector<double> numbers;
  for (std::size_t at = 0; at < inside.size();) {
    if (isSeparator(inside[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < inside.size() && !isSeparator(inside[end])) ++end;
    const std::string piece = inside.substr(at, end - at);
    at = end;
    // A whole piece that reads as a finite decimal number; "50%" or "none" is skipped.
    char* stop = nullptr;
    const double value = std::strtod(piece.c_str(), &stop);
    if (stop != piece.c_str() + piece.size() || !std::isfinite(value)) continue;
    // strtod takes "0x1F" whole and returns 31, which the two tests above let through.
    if (piece.find_first_of("xXnNiI") != std::string::npos) continue;  // hexadecimal, nan, inf: not decimal
    numbers.push_back(value);
  }
  if (numbers.size() < 3) return std::nullopt;
  // A fourth number is the alpha: 0.5 is kept and 0.49 refused, so "rgba(0, 0, 0, 0)" gives none
  // instead of black.
  if (numbers.size() > 3 && numbers[3] < 0.5) return std::nullopt;
  // Nearest whole numbers, halves away from zero; computed colours lie within a
  // byte, and anything outside is held to it so the text keeps its six digits.
  unsigned channel[3];
  // Held to the range before the conversion, because turning a negative double into an unsigned is
  // undefined. 127.5 becomes 128 and 300 becomes 255.
  for (int i = 0; i < 3; ++i) channel[i] = unsigned(std::clamp(std::round(numbers[i]), 0.0, 255.0));
  // "#", six digits and the closing zero fill the eight bytes exactly.
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", channel[0], channel[1], channel[2]);
  return std::string(text);
}

// Only the first family that isn't empty is judged: "Inter, serif" gives Inter, while "serif,
// Inter" gives none, as the later names are not tried.
std::optional<std::string> fontName(const std::optional<std::string>& css) {
  if (!css) return std::nullopt;
  std::string first;
  for (std::size_t at = 0; at <= css->size();) {
    // Without a further comma the piece runs to the end of the text. For ",,Arial" the two empty
    // pieces move `at` to 2, and the piece from 2 to 7 is taken.
    const std::size_t comma = std::min(css->find(',', at), css->size());
    if (comma > at) {
      first = css->substr(at, comma - at);
      break;
    }
    at = comma + 1;
  }
  if (first.empty()) return std::nullopt;
  const auto trim = [&](std::string_view set) {
    const std::size_t from = first.find_first_not_of(set);
    if (from == std::string::npos) return std::string();
    return first.substr(from, first.find_last_not_of(set) - from + 1);
  };
  // Blanks go before quotes, because the quotes stand inside them; the other way round, a leading
  // space would keep the quote after it from being trimmed.
  first = trim(" \t");
  first = trim("\"'");
  if (first.empty()) return std::nullopt;
  static const std::string_view kGeneric[] = {"serif",         "sans-serif",    "monospace",
                                              "system-ui",     "-apple-system", "blinkmacsystemfont",
                                              "ui-sans-serif", "ui-serif",      "inherit"};
  // Compared in lower case, so the entries above must be lower case too; the name is returned as
  // it was written.
  const std::string lower = lowercased(first);
  for (std::string_view generic : kGeneric)
    if (lower == generic) return std::nullopt;
  return first;
}

SourceRead readPage(const std::string& location, bool isFile, const fs::path& frames, const PageReader& reader) {
  if (!reader) throw Error("This program can't load web pages.");
  web::PageReading page;
  try {
    page = reader(location, isFile);
  } catch (const web::PageLoadFailure& failure) {
    if (failure.timedOut) throw Failure::timeout();
    throw;
  }
  // No script value, a value that isn't an object and an object without text all end as the same
  // refusal, before the snapshot is written, so a refused page leaves no picture behind.
  if (!page.scriptValue) throw Failure::empty();
  const Json values = parseJson(*page.scriptValue);
  if (!values.is_object()) throw Failure::empty();
  const auto text = member(values, "text");
  if (!text) throw Failure::empty();

  SourceRead::Look look;
  look.background = hexColour(member(values, "background"));
  look.text = hexColour(member(values, "color"));
  look.accent = hexColour(member(values, "accent"));
  look.link = hexColour(member(values, "link"));
  look.headingFont = fontName(member(values, "headingFont"));
  look.bodyFont = fontName(member(values, "bodyFont"));

  SourceRead read;
  read.frames = writeSnapshot(page.snapshotPng, frames);
  std::optional<std::string> host;
  if (isFile) {
    read.source = location;
  } else {
    const QUrl link(QString::fromStdString(location));
    read.source = link.toString(QUrl::FullyEncoded).toStdString();
    if (!link.host().isEmpty()) host = link.host(QUrl::FullyEncoded).toStdString();
  }
  // The title falls back to the link's host and then to "Page"; a local file has no host, so it
  // goes straight to "Page".
  read.title = member(values, "title").value_or(host.value_or("Page"));
  read.site = member(values, "site");
  if (!read.site) read.site = host;
  read.author = member(values, "author");
  // Cut first, since the hook and the facts below are drawn from the stored text.
  read.text = std::string(firstCharacters(*text, kTextLimit));
  read.hook = hook(member(values, "description"), read.text);
  read.facts = facts(read.text, kFactLimit);
  read.asks = askList(values);
  read.look = look;
  return read;
}

}  // namespace brevanto::SourceReader
