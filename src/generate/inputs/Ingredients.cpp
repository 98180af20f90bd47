/*
 * Turns up to four labelled pictures into one reference sheet and rewrites the prompt so that its
 * words point at the sheet's cells. compose runs the whole path: order settles the pieces,
 * readPicture loads them, drawSheet fits them into the rectangles from cells, writePNG stores the
 * sheet and phrase builds the text. The piece index holds it together: index i has to mean the
 * same piece in the pictures, in cells and in positions. Sheets stay in the folder until a later
 * compose clears the old ones, which it recognises by file name alone through isSheetName.
 */
#include "generate/inputs/Ingredients.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <system_error>

#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include "generate/inputs/PrivateFolder.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace brevanto::Ingredients {

namespace fs = std::filesystem;
using icu::UnicodeString;

std::string_view slotName(Slot slot) {
  switch (slot) {
    case Slot::person:
      return "person";
    case Slot::outfit:
      return "outfit";
    case Slot::prop:
      return "prop";
    case Slot::place:
      return "place";
  }
  // Reached only by a value outside the enum, which counts as a person here as in roleOf and
  // nounsOf.
  return "person";
}

// Searches through slotName, so the two stay inverse when a name changes. The match is exact:
// "Person" gives none.
std::optional<Slot> slotNamed(std::string_view name) {
  for (const Slot slot : kSlots)
    if (slotName(slot) == name) return slot;
  return std::nullopt;
}

// Has to follow the layout of cells: of four pieces, index 2 opens the second row and so is the
// bottom left. The empty result for other counts is what makes phrase return the prompt as it
// came.
std::vector<Position> positions(std::size_t pieces) {
  switch (pieces) {
    case 1:
      return {{"Whole sheet", ""}};
    case 2:
      return {{"Left", "on the left"}, {"Right", "on the right"}};
    case 3:
      return {{"Left", "on the left"}, {"Middle", "in the middle"}, {"Right", "on the right"}};
    case 4:
      return {{"Top left", "at the top left"},
              {"Top right", "at the top right"},
              {"Bottom left", "at the bottom left"},
              {"Bottom right", "at the bottom right"}};
    default:
      return {};
  }
}

// Walks the slots, not the items, so the result's order doesn't depend on the input's; the search
// from the back lets the last item win. Person A, prop B, person C gives C, B.
std::vector<Item> order(const std::vector<Item>& items) {
  std::vector<Item> out;
  for (const Slot slot : kSlots) {
    const auto last =
        std::find_if(items.rbegin(), items.rend(), [slot](const Item& item) { return item.slot == slot; });
    if (last != items.rend()) out.push_back(*last);
  }
  return out;
}

// ---- phrasing ----------------------------------------------------------------------

namespace {

// The length goes along because a string_view need not end in a null character.
UnicodeString u(std::string_view utf8) {
  return UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string utf8(const UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// Trims Unicode whitespace and the characters of `extra` from both ends.
UnicodeString trimmed(const UnicodeString& text, std::u16string_view extra = {}) {
  const auto dropped = [&](UChar32 c) {
    // The range test comes before the cast: cut to 16 bits, U+1002E would turn into "." and be
    // trimmed by mistake.
    return u_isUWhiteSpace(c) || u_isspace(c) || (c < 0x10000 && extra.find(static_cast<char16_t>(c)) != extra.npos);
  };
  int32_t start = 0, end = text.length();
  while (start < end && dropped(text.char32At(start))) start = text.moveIndex32(start, 1);
  while (end > start) {
    // Steps back by a whole code point, so a surrogate pair at the end is tested as one character
    // and not split.
    const int32_t before = text.moveIndex32(end, -1);
    if (!dropped(text.char32At(before))) break;
    end = before;
  }
  return UnicodeString(text, start, end - start);
}

// Takes punctuation off the ends only, as phrase puts its own after the label: "red jacket." would
// otherwise end in two full stops.
UnicodeString clean(std::string_view label) { return trimmed(u(label), u".,;"); }

// Rebuilds the text from its upper-cased first code point and the rest, since upper-casing can
// change the length ("ß" becomes "SS"). " me on a beach" gives "Me on a beach.".
UnicodeString sentenceOf(const UnicodeString& text) {
  UnicodeString body = trimmed(text);
  if (body.isEmpty()) return body;
  const int32_t second = body.moveIndex32(0, 1);
  UnicodeString first(body, 0, second);
  first.toUpper();
  UnicodeString out = first + UnicodeString(body, second);
  const UChar last = out.charAt(out.length() - 1);
  if (last != u'.' && last != u'!' && last != u'?') out += u'.';
  return out;
}

// How phrase words a slot: `word` labels the cell in the sheet description, `whenEmpty` stands in
// for a blank label, and `verb` opens the slot's clause in the closing sentence. The person has no
// verb, being that sentence's subject.
struct Role {
  std::string_view word;
  std::string_view whenEmpty;
  std::string_view verb;
};

Role roleOf(Slot slot) {
  switch (slot) {
    case Slot::person:
      return {"character", "a person", ""};
    case Slot::outfit:
      return {"wardrobe", "an outfit", "wears "};
    case Slot::prop:
      return {"prop", "a prop", "has "};
    case Slot::place:
      return {"setting", "a place", "is in "};
  }
  return {"character", "a person", ""};
}

// The words a prompt may use for a slot's piece, tried after the last word of the piece's own
// label. The lists are static, so the returned reference stays valid.
const std::vector<std::string_view>& nounsOf(Slot slot) {
  static const std::vector<std::string_view> person{"person", "guy", "man", "woman", "girl", "boy", "kid"};
  static const std::vector<std::string_view> outfit{
      "outfit",  "clothes", "jacket", "shirt", "t-shirt", "dress", "hoodie",   "coat",    "suit", "top",
      "sweater", "jeans",   "pants",  "hat",   "cap",     "shoes", "sneakers", "costume", "look"};
  static const std::vector<std::string_view> prop{"prop", "thing", "object", "item"};
  static const std::vector<std::string_view> place{
      "place",  "street", "room", "beach", "city",  "park", "cafe",  "café",     "kitchen", "studio",
      "office", "forest", "road", "shop",  "store", "bar",  "stage", "location", "spot",    "background"};
  switch (slot) {
    case Slot::person:
      return person;
    case Slot::outfit:
      return outfit;
    case Slot::prop:
      return prop;
    case Slot::place:
      return place;
  }
  return person;
}

// A word that matches only itself in a pattern.
UnicodeString escaped(const UnicodeString& word) {
  UnicodeString out;
  for (int32_t i = 0; i < word.length(); i = word.moveIndex32(i, 1)) {
    const UChar32 c = word.char32At(i);
    // Only ASCII punctuation and the like get a backslash: "t-shirt" becomes "t\-shirt". Letters
    // and digits must not, as a backslash gives many of them a meaning of their own ("\b" is a
    // word boundary); "é" passes as it is.
    if (c < 0x80 && !u_isalnum(c)) out += u'\\';
    out.append(c);
  }
  return out;
}

// The prompt being rewritten, with the spans this rewriting put in: no pattern
// matches inside them ("top" inside "at the top left").
class Rewriting {
 public:
  explicit Rewriting(UnicodeString text) : text_(std::move(text)) {}
  const UnicodeString& text() const { return text_; }

  // `start` and `end` are UTF-16 positions in the text as it was when found; a replacement further
  // left makes them stale. `group` is the pattern's first capture, empty when it has none.
  struct Match {
    int32_t start = 0, end = 0;
    UnicodeString group;
  };
  // Every match of `pattern` (case-insensitive) that overlaps no inserted span;
  // only the first when `all` is false.
  std::vector<Match> find(const UnicodeString& pattern, bool all) const {
    std::vector<Match> found;
    UErrorCode status = U_ZERO_ERROR;
    icu::RegexMatcher matcher(pattern, text_, UREGEX_CASE_INSENSITIVE, status);
    // A pattern that doesn't compile finds nothing, which leaves the prompt as it was.
    if (U_FAILURE(status)) return found;
    while (matcher.find(status) && U_SUCCESS(status)) {
      Match m;
      m.start = matcher.start(status);
      m.end = matcher.end(status);
      if (U_FAILURE(status)) break;
      // Goes on searching behind an inserted span, so with `all` false the result is the first
      // match outside such spans, not merely the first one.
      if (overlapsInserted(m.start, m.end)) continue;
      if (matcher.groupCount() >= 1) {
        // Has its own status, so a failed capture leaves `group` empty without ending the search.
        UErrorCode groupStatus = U_ZERO_ERROR;
        m.group = matcher.group(1, groupStatus);
        if (U_FAILURE(groupStatus)) m.group.remove();
      }
      found.push_back(std::move(m));
      if (!all) break;
    }
    return found;
  }
  // Expects a match from find on the current text, so that it overlaps no inserted span. Spans
  // behind it move by the change in length: "me" at 5 … 7 replaced by the 22 characters of "the
  // person on the left" shifts a span starting at 30 to 50. Spans before it stay.
  void replace(const Match& m, const UnicodeString& with) {
    const int32_t delta = with.length() - (m.end - m.start);
    text_.replace(m.start, m.end - m.start, with);
    for (auto& [start, end] : inserted_)
      if (start >= m.end) {
        start += delta;
        end += delta;
      }
    // From here on find passes over the new text, whichever piece is being handled.
    inserted_.emplace_back(m.start, m.start + with.length());
  }
  // Replaces every match, from the last so the earlier positions hold.
  void replaceAll(const UnicodeString& pattern, const UnicodeString& with) {
    const std::vector<Match> found = find(pattern, true);
    for (auto m = found.rbegin(); m != found.rend(); ++m) replace(*m, with);
  }

 private:
  bool overlapsInserted(int32_t start, int32_t end) const {
    // Spans are half-open, so neighbours that only touch, such as 0 … 5 and 5 … 8, don't overlap.
    return std::any_of(inserted_.begin(), inserted_.end(),
                       [&](const auto& span) { return start < span.second && span.first < end; });
  }
  UnicodeString text_;
  std::vector<std::pair<int32_t, int32_t>> inserted_;
};

UnicodeString joined(const UnicodeString& text, std::string_view phrase) {
  return phrase.empty() ? text : text + u" " + u(phrase);
}

}  // namespace

std::string sentence(std::string_view text) { return utf8(sentenceOf(u(text))); }

std::string list(const std::vector<std::string>& parts) {
  if (parts.empty()) return {};
  std::string out = parts.front();
  for (std::size_t i = 1; i < parts.size(); ++i) out += (i + 1 == parts.size() ? " and " : ", ") + parts[i];
  return out;
}

std::string joinPhrase(std::string_view text, std::string_view phrase) {
  std::string out(text);
  if (!phrase.empty()) out += " " + std::string(phrase);
  return out;
}

// Works in three steps: describe each cell, replace the prompt's own references piece by piece,
// then name in a closing sentence what the prompt left out. With a person and an outfit labelled
// "red jacket", "me in my jacket" becomes "The person on the left in the jacket on the right." and
// needs no closing sentence.
std::string phrase(const std::vector<std::pair<Slot, std::string>>& pieces, std::string_view prompt,
                   std::string_view sound) {
  const std::vector<Position> cellsOf = positions(pieces.size());
  if (cellsOf.empty()) return std::string(prompt);

  std::vector<UnicodeString> lines;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const auto& [slot, label] = pieces[i];
    UnicodeString shown = clean(label);
    if (shown.isEmpty()) shown = u(roleOf(slot).whenEmpty);
    lines.push_back(u(cellsOf[i].name) + u" (" + u(roleOf(slot).word) + u"): " + shown + u".");
  }
  UnicodeString description;
  for (const UnicodeString& line : lines) {
    if (!description.isEmpty()) description += u' ';
    description += line;
  }

  // One Rewriting serves all pieces, so it remembers what earlier ones inserted.
  Rewriting text(trimmed(u(prompt)));
  std::vector<Slot> mentioned;
  const auto isMentioned = [&](Slot slot) {
    return std::find(mentioned.begin(), mentioned.end(), slot) != mentioned.end();
  };
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const auto& [slot, label] = pieces[i];
    const std::string_view at = cellsOf[i].phrase;
    if (slot == Slot::person) {
      // Only the first "me" or "myself" gets the cell phrase; the others turn into pronouns: "film
      // me, then me again" gives "film the person on the left, then them again". Without either
      // word the person is looked for by noun like the other pieces.
      const auto self = text.find(u"\\b(me|myself)\\b", false);
      if (!self.empty()) {
        text.replace(self.front(), joined(u"the person", at));
        text.replaceAll(u"\\bmyself\\b", u"themselves");
        text.replaceAll(u"\\bme\\b", u"them");
        mentioned.push_back(slot);
        continue;
      }
    }
    std::vector<UnicodeString> words;
    // The label's last word goes first in the pattern, so a prop labelled "vintage guitar" is
    // found in "my guitar" although the noun list has no guitar.
    if (slot != Slot::person) {
      const UnicodeString labelText = clean(label);
      UnicodeString last;
      int32_t end = labelText.length();
      while (end > 0 && labelText.charAt(end - 1) == u' ') --end;
      int32_t start = end;
      while (start > 0 && labelText.charAt(start - 1) != u' ') --start;
      last = UnicodeString(labelText, start, end - start);
      last.toLower();
      if (!last.isEmpty()) words.push_back(last);
    }
    for (const std::string_view noun : nounsOf(slot)) words.push_back(u(noun));
    // A determiner is required: "my jacket" is pointed at a cell, "a jacket" is not. It sits in a
    // group that doesn't capture, so that group 1, which find returns, is the noun alone.
    UnicodeString pattern = u"\\b(?:this|that|these|those|the|my)\\s+(";
    for (std::size_t w = 0; w < words.size(); ++w) {
      if (w > 0) pattern += u'|';
      pattern += escaped(words[w]);
    }
    pattern += u")\\b";
    // Just the first mention is replaced; later ones stay as written.
    const auto found = text.find(pattern, false);
    if (found.empty()) continue;
    // Keeps the prompt's noun, not the label: "My Coat" for a piece labelled "red jacket" becomes
    // "the coat on the right".
    UnicodeString noun = found.front().group;
    noun.toLower();
    text.replace(found.front(), joined(u"the " + noun, at));
    mentioned.push_back(slot);
  }

  const auto person = std::find_if(pieces.begin(), pieces.end(), [](const auto& p) { return p.first == Slot::person; });
  // Clauses for the pieces the prompt didn't mention: an outfit labelled "a red coat" in the right
  // cell gives "wears the red coat on the right".
  std::vector<std::string> extras;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const auto& [slot, label] = pieces[i];
    if (slot == Slot::person || isMentioned(slot)) continue;
    UnicodeString name = clean(label);
    if (name.isEmpty()) name = u(roleOf(slot).whenEmpty);
    UnicodeString lower = name;
    lower.toLower();
    // The label's own article goes, or the clause would read "the a red coat". The test uses the
    // lower-cased copy, the removal the original, so the label keeps its capitals.
    for (const char16_t* article : {u"a ", u"an ", u"the "})
      if (lower.startsWith(article)) {
        name.remove(0, static_cast<int32_t>(std::char_traits<char16_t>::length(article)));
        break;
      }
    extras.push_back(std::string(roleOf(slot).verb) + joinPhrase("the " + utf8(name), cellsOf[i].phrase));
  }
  std::string closing;
  // The closing sentence needs a person as its subject; without one the extras are dropped.
  // compose refuses such pieces beforehand. With no extras, a person the prompt doesn't mention is
  // still pointed out, unless it is the only piece on the sheet.
  if (person != pieces.end()) {
    const std::string_view at = cellsOf[static_cast<std::size_t>(person - pieces.begin())].phrase;
    if (!extras.empty())
      closing = joinPhrase("The person", at) + " " + list(extras) + ".";
    else if (!isMentioned(Slot::person) && pieces.size() > 1)
      closing = joinPhrase("The person", at) + " is the one in the shot.";
  }

  std::vector<std::string> parts;
  if (std::string first = utf8(sentenceOf(text.text())); !first.empty()) parts.push_back(std::move(first));
  if (!closing.empty()) parts.push_back(closing);
  // Trimmed like a label first, so "soft rain," becomes "Sound: Soft rain." and a sound of mere
  // punctuation adds nothing.
  const UnicodeString heard = trimmed(u(sound), u".,;");
  if (!heard.isEmpty()) parts.push_back("Sound: " + utf8(sentenceOf(heard)));
  std::string video;
  for (const std::string& part : parts) {
    if (!video.empty()) video += ' ';
    video += part;
  }
  return "Reference sheet: " + utf8(description) + "\n\nGenerated video: " + video;
}

// ---- the sheet ---------------------------------------------------------------------

std::vector<QRectF> cells(const std::vector<double>& aspects, double width, double height, double gap) {
  const std::size_t n = aspects.size();
  if (n < 1 || n > 4) return {};
  std::vector<std::vector<double>> rows;
  if (n == 4)
    rows = {{aspects[0], aspects[1]}, {aspects[2], aspects[3]}};
  else
    rows = {aspects};
  const double count = static_cast<double>(rows.size());
  // One gap above each row and one below the last. On 1536 × 896 with a gap of 32, a single row is
  // 832 high and each of two rows 400.
  const double rowHeight = (height - (count + 1) * gap) / count;
  std::vector<QRectF> out;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::vector<double> clamped;
    double sum = 0;
    for (const double a : rows[r]) {
      // An unreadable ratio (NaN) counts as square.
      const double c = std::isnan(a) ? 1.0 : std::min(2.5, std::max(0.4, a));
      clamped.push_back(c);
      sum += c;
    }
    const double available = width - (static_cast<double>(clamped.size()) + 1) * gap;
    const double y = static_cast<double>(r) * (rowHeight + gap) + gap;
    double x = gap;
    for (const double c : clamped) {
      // The cells of a row share its free width by clamped ratio, so the row always fills the
      // sheet. Ratios 1 and 2 on a width of 1536 with a gap of 32 leave 1440: widths 480 and 960,
      // starting at 32 and 544. A cell's shape may therefore differ from its picture's.
      const double w = c * available / sum;
      out.emplace_back(x, y, w, rowHeight);
      x += w + gap;
    }
  }
  return out;
}

QImage drawSheet(const std::vector<QImage>& images, int width, int height) {
  std::vector<double> aspects;
  for (const QImage& image : images)
    aspects.push_back(static_cast<double>(image.width()) / std::max(image.height(), 1));
  const std::vector<QRectF> places = cells(aspects, width, height, kSheetGap);
  // Tested before the sheet is allocated, so an absurd size costs no memory.
  if (places.empty() || width < 1 || height < 1 || width > kLargestSide || height > kLargestSide) return {};
  QImage sheet(width, height, QImage::Format_RGB32);
  if (sheet.isNull()) return {};
  sheet.setColorSpace(QColorSpace::SRgb);
  sheet.fill(Qt::black);
  QPainter painter(&sheet);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  for (std::size_t i = 0; i < images.size() && i < places.size(); ++i) {
    const QImage& image = images[i];
    // A picture without pixels still has a cell, which stays black, so the ones after it keep the
    // cells that positions names for them.
    if (image.width() < 1 || image.height() < 1) continue;
    const QRectF& cell = places[i];
    // The smaller scale fits the whole picture: 1000 × 500 in a cell of 960 × 832 takes 0.96 and
    // is drawn 960 × 480, with black above and below.
    const double s = std::min(cell.width() / image.width(), cell.height() / image.height());
    const QSizeF drawn(image.width() * s, image.height() * s);
    const QRectF target(cell.center().x() - drawn.width() / 2, cell.center().y() - drawn.height() / 2, drawn.width(),
                        drawn.height());
    painter.drawImage(target, image);
  }
  // Finishes the drawing before the image leaves the function.
  painter.end();
  return sheet;
}

QImage readPicture(const fs::path& file, int side) {
  // A limit for the whole process, in megabytes: an image that would need more fails to decode and
  // comes back null.
  QImageReader::setAllocationLimit(512);
  QImageReader reader(QString::fromStdString(file.string()));
  reader.setAutoTransform(true);
  // Asks for the size ahead of decoding, so an oversized picture is refused without its pixels
  // being read.
  const QSize size = reader.size();
  if (size.isValid()) {
    if (size.width() > kLargestSide || size.height() > kLargestSide) return {};
    // Decoded small where the format allows (JPEG scales while decoding); a fit into
    // a square is the same for the stored and the upright orientation.
    if (std::max(size.width(), size.height()) > side)
      reader.setScaledSize(size.scaled(side, side, Qt::KeepAspectRatio));
  }
  QImage image = reader.read();
  // Not every format tells its size ahead, so the limits are applied again to the decoded picture.
  // A longer side still above `side` is scaled down: 4000 × 3000 at 1536 gives 1536 × 1152.
  // Smaller pictures aren't enlarged.
  if (image.isNull() || image.width() > kLargestSide || image.height() > kLargestSide) return {};
  if (std::max(image.width(), image.height()) > side)
    image = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return image;
}

void writePNG(const QImage& image, const fs::path& file) {
  QImageWriter writer(QString::fromStdString(file.string()), "png");
  // A failed write can leave part of a file behind, so it is removed; an error in removing it is
  // ignored in favour of the one thrown here.
  if (image.isNull() || !writer.write(image)) {
    std::error_code ignored;
    fs::remove(file, ignored);
    throw FlowError::badInput("sheet", "couldn't be written");
  }
}

// Works on bytes, so "é" in UTF-8 becomes "--". Different ids can end up the same ("a b" and
// "a/b"), so the name alone identifies no flow. A result passed in again comes back unchanged,
// which isSheetName relies on.
std::string safeName(std::string_view id) {
  std::string out;
  for (const char c : id) {
    const bool kept =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    out.push_back(kept ? c : '-');
  }
  if (out.empty()) out = "flow";
  // Never "." or ".." or a hidden file: a leading dot becomes "-".
  if (out.front() == '.') out.front() = '-';
  return out;
}

bool isSheetName(std::string_view name) {
  constexpr std::string_view kMiddle = "-sheet-";
  constexpr std::string_view kEnd = ".png";
  // At least 20 characters: one for the id, 7 for "-sheet-", 8 digits and 4 for ".png". This keeps
  // the substr calls below in range.
  if (name.size() < 1 + kMiddle.size() + 8 + kEnd.size() || !name.ends_with(kEnd)) return false;
  const std::string_view hex = name.substr(name.size() - kEnd.size() - 8, 8);
  if (!std::all_of(hex.begin(), hex.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }))
    return false;
  // Reads from the end, as the id may itself contain "-sheet-". "a-sheet-0A1B2C3D.png" leaves
  // "a-sheet-" here and "a" as the id.
  const std::string_view rest = name.substr(0, name.size() - kEnd.size() - 8);
  if (!rest.ends_with(kMiddle)) return false;
  const std::string_view id = rest.substr(0, rest.size() - kMiddle.size());
  // An id that safeName would alter can't come from compose, so a file with such a name is left
  // alone by removeOldSheets.
  return !id.empty() && safeName(id) == id;
}

void removeOldSheets(const fs::path& folder, std::chrono::system_clock::time_point now, std::chrono::seconds maxAge) {
  std::error_code ec;
  fs::directory_iterator entries(folder, ec);
  if (ec) return;
  for (const fs::directory_entry& entry : entries) {
    if (!isSheetName(entry.path().filename().string())) continue;
    std::error_code kind;
    // The link test is needed because is_regular_file follows links and would accept one that
    // points to a regular file. An entry whose kind can't be read is skipped.
    if (entry.is_symlink(kind) || !entry.is_regular_file(kind)) continue;
    std::error_code dateError;
    const auto written = entry.last_write_time(dateError);
    // An unreadable date gives an age of zero, which keeps the file for any positive `maxAge`.
    const auto date = dateError ? now : std::chrono::file_clock::to_sys(written);
    if (now - date >= maxAge) {
      std::error_code ignored;
      fs::remove(entry.path(), ignored);
    }
  }
}

namespace {

// A missing key and a value that isn't a string both count as empty text, so neither makes compose
// fail.
std::string textValue(const RunValues& values, const char* key) {
  const auto found = values.find(key);
  return found != values.end() && found->second.is_string() ? found->second.get<std::string>() : std::string();
}

}  // namespace

Composed compose(const std::vector<Item>& items, const fs::path& folder, const ComfyFlow& flow,
                 const RunValues& values) {
  const auto key = flow.ingredientsInputKey();
  if (!key) throw FlowError::badInput("ingredients", "aren't taken by this flow");
  const std::vector<Item> pieces = order(items);
  // Also refuses an empty list, so from here on there are one to four pieces and both positions
  // and cells have a layout.
  if (std::none_of(pieces.begin(), pieces.end(), [](const Item& item) { return item.slot == Slot::person; }))
    throw FlowError::badInput("ingredients", "need a person");
  std::vector<QImage> pictures;
  for (const Item& item : pieces) {
    QImage picture = readPicture(item.file, kPieceSide);
    if (picture.isNull())
      throw FlowError::badInput(std::string(slotName(item.slot)), "isn't a picture Brevanto can read");
    pictures.push_back(std::move(picture));
  }
  const QImage sheet = drawSheet(pictures, kSheetWidth, kSheetHeight);
  if (sheet.isNull()) throw FlowError::badInput("sheet", "couldn't be composed");
  // The folder is touched only once the sheet is drawn: a refused request creates no folder and
  // removes no old sheets.
  fs::create_directories(folder);
  removeOldSheets(folder, std::chrono::system_clock::now(), kSheetAge);
  fs::path file;
  // Draws new digits until the name is free. symlink_status doesn't follow links, so even a link
  // to nowhere counts as taken. The name must keep the shape isSheetName tests, or old sheets
  // would pile up.
  do file = folder / (safeName(flow.id) + "-sheet-" + randomUpperHex8() + ".png");
  while (fs::exists(fs::symlink_status(file)));
  writePNG(sheet, file);

  Composed out;
  out.key = *key;
  out.sheet = file;
  out.values = values;
  std::vector<std::pair<Slot, std::string>> pairs;
  // Same order as `pictures`, so the text names the cells the pictures were drawn in.
  for (const Item& item : pieces) pairs.emplace_back(item.slot, item.label);
  out.values["prompt"] = phrase(pairs, textValue(values, "prompt"), textValue(values, "sound"));
  // The sound is part of the phrased prompt by now, so it isn't passed on a second time.
  out.values.erase("sound");
  return out;
}

}  // namespace brevanto::Ingredients
