/*
 * Finds the take files of a song job by the markers in their names and copies a chosen one out
 * under a readable name. save runs the whole path: takeFile picks the file by way of files and
 * generatedFiles, fileName builds a name from the job's song.json, and copyExclusively writes the
 * copy. The folder itself is the record of which takes exist, so a lookup without a given list
 * reads it afresh. Text meant for names goes through safeName, which walks user-visible characters
 * rather than bytes.
 */
#include "generate/SongTakes.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <unistd.h>

#include <QRegularExpression>
#include <QString>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>

#include "foundation/Text.h"

namespace brevanto::SongTakes {

namespace fs = std::filesystem;

namespace {

// The order here is the order in which generatedFiles returns the takes. A marker may stand
// anywhere in a file name but its case must match: "song_take-b_01.wav" belongs to B, "Take-B.wav"
// to none.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kMarkers{
    {{"A", "take-a"}, {"B", "take-b"}, {"C", "take-c"}, {"D", "take-d"}}};
constexpr std::string_view kMastered = "-mastered";

// Changes only A to Z, so the bytes of other UTF-8 characters stay as they are and the result
// doesn't depend on the locale.
std::string lowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// An error ends the listing without a throw, so a missing folder gives an empty list. The order is
// whatever the file system yields: fileFor sorts for itself, scan passes it on.
std::vector<fs::path> listed(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) out.push_back(it->path());
  return out;
}

std::optional<fs::path> fileFor(std::string_view marker, const std::vector<fs::path>& among) {
  std::vector<fs::path> candidates;
  for (const fs::path& p : among) {
    const std::string name = p.filename().string();
    if (name.find(marker) == std::string::npos || name.starts_with(".")) continue;
    if (lowerAscii(p.extension().string()) == ".json") continue;
    // The mastered version is looked up by files, not here. Without this test
    // "take-a-mastered.m4a" would win over "take-a.wav", since "-" sorts before ".", and
    // masteredFile would then add the suffix a second time.
    if (p.stem().string().ends_with(kMastered)) continue;
    candidates.push_back(p);
  }
  // Sorting by name makes the choice independent of the listing order: of "take-a.wav" and
  // "take-a.mp3" the .mp3 is taken.
  std::ranges::stable_sort(candidates, {}, [](const fs::path& p) { return p.filename().string(); });
  if (candidates.empty()) return std::nullopt;
  return candidates.front();
}

// The space separator category also covers the no-break and ideographic spaces. Newlines aren't in
// it, so nonBlank counts a text of newlines as not blank.
bool isHorizontalSpace(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

std::string trimmedHorizontal(std::string_view text) { return std::string(trimHorizontalWhitespace(text)); }

// The text with a UTF-8 character never cut: whole characters within the budget.
std::string withinBytes(const std::string& text, std::size_t maxBytes) {
  icu::BreakIterator& it = characterBreakIterator();
  const icu::UnicodeString u = toUnicode(text);
  it.setText(u);
  std::string out;
  for (int32_t start = it.first(), end = it.next(); end != icu::BreakIterator::DONE; start = end, end = it.next()) {
    const std::string piece = toUtf8(u.tempSubStringBetween(start, end));
    // Stops at the first piece that doesn't fit, even if a later one would, so the result is a
    // true beginning of the text. With a budget of 4, "abcé" gives "abc", because "é" needs two
    // bytes.
    if (out.size() + piece.size() > maxBytes) break;
    out += piece;
  }
  return out;
}

}  // namespace

SaveError SaveError::noTake(std::string_view letter, std::string_view job) {
  std::string upper(letter);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return SaveError("There's no take " + upper + " for job " + std::string(job) + " (yet): check generate_status.");
}

// A given but empty list differs from no list: it yields no takes and the folder isn't read.
std::vector<Take> generatedFiles(const fs::path& folder, const std::optional<std::vector<fs::path>>& files) {
  const std::vector<fs::path> among = files ? *files : listed(folder);
  std::vector<Take> out;
  for (const auto& [letter, marker] : kMarkers)
    if (auto file = fileFor(marker, among)) out.emplace_back(std::string(letter), std::move(*file));
  return out;
}

// Only builds the path, "take-b.wav" giving "take-b-mastered.m4a" in the same folder; whether that
// file exists is for the caller to check.
fs::path masteredFile(const fs::path& take) {
  return take.parent_path() / (take.stem().string() + std::string(kMastered) + ".m4a");
}

std::vector<Take> files(const fs::path& folder, const std::optional<std::vector<fs::path>>& listedFiles) {
  std::vector<Take> out = generatedFiles(folder, listedFiles);
  for (auto& [letter, file] : out) {
    std::error_code ec;
    const fs::path mastered = masteredFile(file);
    // If the check itself fails, exists answers false and the generated file stays.
    if (fs::exists(mastered, ec)) file = mastered;
  }
  return out;
}

// Reduces the name to the take's plain stem, then gathers the siblings that have this stem or its
// mastered form. Given "take-b-mastered.m4a" it finds "take-b.wav" as well. A name without a take
// marker stands for itself alone.
std::vector<fs::path> scan(const fs::path& file) {
  std::string stem = file.stem().string();
  if (stem.ends_with(kMastered)) stem.resize(stem.size() - kMastered.size());
  if (std::ranges::none_of(kMarkers, [&](const auto& m) { return stem.find(m.second) != std::string::npos; }))
    return {file};
  std::vector<fs::path> kept;
  for (const fs::path& p : listed(file.parent_path())) {
    const std::string s = p.stem().string();
    if ((s == stem || s == stem + std::string(kMastered)) && lowerAscii(p.extension().string()) != ".json")
      kept.push_back(p);
  }
  // Reached when the file is gone or is itself JSON; callers therefore get at least one path back.
  if (kept.empty()) return {file};
  return kept;
}

// Returns the text untouched, outer spaces included; it tests and doesn't trim.
std::optional<std::string> nonBlank(std::string_view text) {
  const icu::UnicodeString u = toUnicode(text);
  for (int32_t i = 0; i < u.length();) {
    const UChar32 c = u.char32At(i);
    if (!isHorizontalSpace(c)) return std::string(text);
    i += U16_LENGTH(c);
  }
  return std::nullopt;
}

std::string safeName(std::string_view text, std::size_t maxBytes) {
  // This walk is over before withinBytes asks for an iterator and sets its own text. The string
  // must stay alive and unchanged meanwhile, as ICU iterates over it without a copy.
  icu::BreakIterator& it = characterBreakIterator();
  const icu::UnicodeString u = toUnicode(text);
  it.setText(u);
  std::string walked;
  for (int32_t start = it.first(), end = it.next(); end != icu::BreakIterator::DONE; start = end, end = it.next()) {
    bool blank = false;
    for (int32_t i = start; i < end;) {
      const UChar32 c = u.char32At(i);
      // The line and paragraph separators, 0x2028 and 0x2029, have categories of their own, so
      // they are named one by one. The joiner 0x200D is let through because it holds combined
      // emoji together.
      const int8_t type = u_charType(c);
      if (type == U_CONTROL_CHAR || c == 0x85 || c == 0x2028 || c == 0x2029 || (type == U_FORMAT_CHAR && c != 0x200D))
        blank = true;
      i += U16_LENGTH(c);
    }
    const std::string piece = toUtf8(u.tempSubStringBetween(start, end));
    if (blank)
      walked += ' ';
    else if (piece == "/" || piece == ":" || piece == "\\")
      walked += '-';
    else
      walked += piece;
  }
  // Without the Unicode option \s would match ASCII white space only, and a no-break space would
  // survive in the name.
  static const QRegularExpression spaces(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
  std::string s = QString::fromStdString(walked).replace(spaces, QStringLiteral(" ")).toStdString();
  // Trimming again after each dot also catches dots behind spaces: " . .intro" ends as "intro".
  s = trimmedHorizontal(s);
  while (s.starts_with(".")) s = trimmedHorizontal(std::string_view(s).substr(1));
  // The cut can fall just after a space, hence the last trim: "ab cd" within 3 bytes is "ab " and
  // then "ab".
  return trimmedHorizontal(withinBytes(s, maxBytes));
}

// The name starts from the title, else from the style followed by " song", else from "My song".
std::string fileName(const std::optional<SongResult::Made>& made, std::string_view letter, std::string_view extension) {
  std::string base;
  if (made && made->title && !made->title->empty())
    base = *made->title;
  else
    base = (made && !made->style.empty() ? made->style : std::string("My")) + " song";
  // A title such as "..." has nothing left after safeName, and the fixed name steps in.
  const std::string shown = nonBlank(safeName(base, 200)).value_or("My song");
  std::string upper(letter);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // The budgets bound the length: 200 bytes of title, 10 for the dash and "take", 8 for the
  // letter, a dot and 8 of extension make 227. That leaves room for a number under the usual limit
  // of 255.
  return shown + " \u2013 take " + safeName(upper, 8) + "." + safeName(extension, 8);
}

fs::path takeFile(std::string_view letter, std::string_view job, const fs::path& jobFolder) {
  // The job id comes from outside callers: it never leads out of the job folders.
  if (job.empty() || job.find('/') != std::string_view::npos || job.find("..") != std::string_view::npos)
    throw SaveError::noTake(letter, job);
  const std::vector<Take> takes = files(jobFolder);
  const auto found = std::ranges::find_if(
      takes, [&](const Take& t) { return lowerAscii(t.first) == lowerAscii(std::string(letter)); });
  if (found == takes.end()) throw SaveError::noTake(letter, job);
  return found->second;
}

fs::path copyExclusively(const fs::path& source, const fs::path& folder, const std::string& stem,
                         const std::string& extension) {
  std::ifstream in(source, std::ios::binary);
  if (!in) throw Error("The take " + source.filename().string() + " couldn't be read.");
  const std::string dotted = extension.empty() ? std::string() : "." + extension;
  for (int n = 1;; ++n) {
    const fs::path target = folder / (n == 1 ? stem + dotted : stem + " " + std::to_string(n) + dotted);
    // Created exclusively: two saves at once never write the same file.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // Only a name already taken moves on to the next number. Any other error has to end the loop,
    // since it would most likely come back for each number.
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) throw Error("The take couldn't be saved in " + folder.string() + ": " + std::strerror(errno) + ".");
    std::array<char, 65536> chunk{};
    bool ok = true;
    while (ok && in) {
      in.read(chunk.data(), chunk.size());
      const std::streamsize got = in.gcount();
      // write may take fewer bytes than offered, so the rest is offered again from where it
      // stopped. An interrupted call is repeated and isn't a failure.
      for (std::streamsize done = 0; ok && done < got;) {
        const ssize_t wrote = ::write(fd, chunk.data() + done, static_cast<std::size_t>(got - done));
        if (wrote < 0 && errno == EINTR) continue;
        ok = wrote > 0;
        done += wrote > 0 ? wrote : 0;
      }
    }
    // fsync brings out write errors the system has held back until now. On the next line close
    // stands first so that the descriptor is released even after a failure.
    ok = ok && !in.bad() && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    // A partial copy is removed, so that it doesn't pass for a saved take or use up the name.
    if (!ok) {
      std::error_code ec;
      fs::remove(target, ec);
      throw Error("The take couldn't be saved in " + folder.string() + ".");
    }
    return target;
  }
}

fs::path save(std::string_view letter, std::string_view job, const fs::path& jobFolder, const fs::path& destination) {
  // The take is found before the destination is created, so a request for a missing take leaves no
  // empty folder behind.
  const fs::path source = takeFile(letter, job, jobFolder);
  fs::create_directories(destination);
  std::string extension = source.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  // Splitting the finished name lets copyExclusively put its number before the extension: "Night
  // Drive – take B.m4a" is followed by "Night Drive – take B 2.m4a". Only the last dot counts, so
  // dots within a title stay in the stem.
  const fs::path name = fileName(SongResult::Made::read(jobFolder).content, letter, extension);
  std::string shownExtension = name.extension().string();
  if (!shownExtension.empty()) shownExtension.erase(0, 1);
  return copyExclusively(source, destination, name.stem().string(), shownExtension);
}

}  // namespace brevanto::SongTakes
