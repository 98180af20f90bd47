/*
 * Keeps named copies of an edit as JSON files, one per version, in a folder inside the project
 * bundle. Saving settles the name and identifier, encodes the version and then writes it to a file
 * named after the identifier. All reading goes through one scan of the folder, which returns the
 * readable versions newest first, and lookups by id or name search that result. There is no index
 * or cache: each call looks at the disk again, so the files are the only state.
 */
#include "model/edit/EditVersion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

#include <unistd.h>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "foundation/Files.h"
#include "foundation/JsonFields.h"
#include "foundation/Text.h"
#include "foundation/Uuid.h"
#include "model/project/Manifest.h"

namespace brevanto {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDefaultNamePrefix = "Version ";
constexpr std::string_view kFileExtension = ".json";
// 32 random bits per try: a second collision in a row is already unheard of.
constexpr int kIdentifierTries = 100;

// The id goes into the path as it is, so callers check it with isValidIdentifier first.
fs::path versionFile(std::string_view id, const fs::path& bundleFolder) {
  return bundleFolder / EditVersion::folderName / (std::string(id) + std::string(kFileExtension));
}

}  // namespace

// ---- JSON -----------------------------------------------------------------------------------

namespace {

// One table drives reading and both ways of writing, so a field added here is covered by all three
// and they cannot drift apart.
const auto kEditVersionFields = std::tuple{
    field("id", &EditVersion::id),
    field("name", &EditVersion::name),
    field("createdAt", &EditVersion::createdAt, InternetDateCodec{}),
    field("document", &EditVersion::document),
};

}  // namespace

EditVersion EditVersion::fromJson(const Json& j) { return decodeFields<EditVersion>(j, kEditVersionFields); }
Json EditVersion::toJson() const { return encodeFields(*this, kEditVersionFields); }
void EditVersion::writeJson(JsonWriter& out) const { writeFields(out, *this, kEditVersionFields); }

// ---- identifiers ------------------------------------------------------------------------------

bool EditVersion::isValidIdentifier(std::string_view id) {
  if (id.empty()) return false;
  const auto* s = reinterpret_cast<const uint8_t*>(id.data());
  const auto length = static_cast<int32_t>(id.size());
  // ICU counts in 32 bits. A size that does not fit changes in the cast and no longer matches:
  // 4294967301 bytes would become 5.
  if (static_cast<std::size_t>(length) != id.size()) return false;
  int32_t at = 0;
  bool afterBase = false;
  while (at < length) {
    UChar32 c;
    U8_NEXT(s, at, length, c);
    if (c < 0) return false;  // ill-formed UTF-8
    // Only letters and digits of any script may start or continue an id. Dots, slashes, hyphens
    // and spaces fall through to the refusal below, so an id cannot name another folder.
    if (u_isalnum(c)) {
      afterBase = true;
      continue;
    }
    // A combining mark belongs to the letter before it ("é" written as e + accent).
    const auto type = u_charType(c);
    const bool mark = type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK;
    // A mark with no letter or digit before it is refused. The flag stays set once a base was
    // seen, so several marks may follow one letter.
    if (!(mark && afterBase)) return false;
  }
  return true;
}

// Takes the start of a random UUID. In the usual text form the first hyphen comes after eight
// digits, and isValidIdentifier refuses hyphens, so the length must not reach past them.
std::string EditVersion::generateIdentifier() { return randomUUID().substr(0, generatedIdLength); }

std::string EditVersion::unusedIdentifier(const fs::path& bundleFolder, const std::function<std::string()>& generate) {
  for (int i = 0; i < kIdentifierTries; ++i) {
    std::string id = generate();
    // An unusable result uses up one of the tries, so a generator that yields nothing valid ends
    // in the error below and not in an endless loop.
    if (!isValidIdentifier(id)) continue;
    std::error_code ec;
    // Looks at the entry itself and does not follow links, so a link whose target is gone still
    // counts as taken. Before the first save the folder is missing and the first valid id is free.
    if (!fs::exists(fs::symlink_status(versionFile(id, bundleFolder), ec))) return id;
  }
  throw Error("Could not find an unused identifier for the version.");
}

// ---- the files --------------------------------------------------------------------------------

EditVersion EditVersion::save(const EditDocument& document, std::string_view name, const fs::path& bundleFolder,
                              std::optional<std::string_view> id, Date createdAt) {
  const std::string_view trimmed = trimWhitespace(name);
  // A blank name is numbered from the versions that can be read now: with three in the list the
  // next is "Version 4". Names need not be unique; the id is what tells versions apart.
  std::string chosenName = trimmed.empty() ? fmt::format("{}{}", kDefaultNamePrefix, list(bundleFolder).size() + 1)
                                           : std::string(firstCharacters(trimmed, maxNameLength));
  // An id from the caller is used if it is valid, without asking whether a file of that name
  // exists; an invalid one is replaced by a fresh one without an error.
  std::string chosenId = (id && isValidIdentifier(*id)) ? std::string(*id) : unusedIdentifier(bundleFolder);

  // The file holds whole seconds; the returned value says what was stored.
  EditVersion version{std::move(chosenId), std::move(chosenName), std::chrono::floor<std::chrono::seconds>(createdAt),
                      document};
  JsonWriter writer(JsonWriter::Style::compact);
  version.writeJson(writer);
  const std::string bytes = writer.take();  // nothing is created when this fails

  const fs::path folder = bundleFolder / folderName;
  std::error_code ec;
  // A folder that already exists is no error here, so the first and later saves take the same
  // path.
  fs::create_directories(folder, ec);
  if (ec)
    throw FileError(fmt::format("Could not create the folder {}: {}.", folder.string(), ec.message()), ec.value());
  // Uses version.id because chosenId was moved from when the version was built.
  writeFileAtomically(versionFile(version.id, bundleFolder), bytes);
  return version;
}

std::vector<EditVersion> EditVersion::list(const fs::path& bundleFolder) {
  std::vector<EditVersion> versions;
  for (auto& stored : listStored(bundleFolder)) versions.push_back(std::move(stored.version));
  return versions;
}

// The one place that reads the folder; list, load and find build on its order, newest first.
std::vector<EditVersion::Stored> EditVersion::listStored(const fs::path& bundleFolder) {
  std::vector<fs::path> files;
  std::error_code ec;
  fs::directory_iterator it(bundleFolder / folderName, ec);
  // A bundle without a versions folder has no versions, which is an ordinary state and not a
  // failure.
  if (ec) return {};
  // increment reports through ec where ++ would throw. If the walk fails midway, the files found
  // so far are still read.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->path().extension() == kFileExtension) files.push_back(it->path());
  }
  // The folder's own order differs between file systems; names make ties stable.
  std::sort(files.begin(), files.end());

  // The file holds whole seconds, so two versions saved within one second tie on
  // their dates; the file written later is the newer one.
  struct Read {
    Stored stored;
    fs::file_time_type writtenAt;
  };
  std::vector<Read> read;
  for (const auto& file : files) {
    try {
      auto version = readJsonFile<EditVersion>(file, {EditDocument::largestFileBytes, bundleFolder});
      std::error_code timeError;
      const auto writtenAt = fs::last_write_time(file, timeError);
      // A file whose write time cannot be read gets the earliest time, so it comes last among
      // versions of the same second.
      read.push_back({{std::move(version), file}, timeError ? fs::file_time_type::min() : writtenAt});
    } catch (const Error&) {
      // An unreadable or damaged version is left out of the list.
    }
  }
  // Newest first by stored date, then by write time. Two versions saved in the same second are
  // told apart by the second test, and if that ties as well, the stable sort keeps the file name
  // order from above.
  std::stable_sort(read.begin(), read.end(), [](const Read& a, const Read& b) {
    if (a.stored.version.createdAt != b.stored.version.createdAt)
      return a.stored.version.createdAt > b.stored.version.createdAt;
    return a.writtenAt > b.writtenAt;
  });
  std::vector<Stored> versions;
  versions.reserve(read.size());
  for (auto& r : read) versions.push_back(std::move(r.stored));
  return versions;
}

std::optional<EditVersion> EditVersion::load(std::string_view idOrName, const fs::path& bundleFolder) {
  auto found = find(idOrName, bundleFolder);
  if (!found) return std::nullopt;
  return std::move(found->version);
}

// Ids are tried over the whole list before any name, so a version whose id matches wins over a
// newer one that merely has that name. Ids must match exactly, names in any case. Among equal
// names the newest is found, because the list starts with it.
std::optional<EditVersion::Stored> EditVersion::find(std::string_view idOrName, const fs::path& bundleFolder) {
  auto versions = listStored(bundleFolder);
  for (auto& v : versions)
    if (v.version.id == idOrName) return std::move(v);
  for (auto& v : versions)
    if (sameIgnoringCase(v.version.name, idOrName)) return std::move(v);
  return std::nullopt;
}

// Deletes by file name without reading the file. The result of unlink is not looked at, so an id
// without a file changes nothing and reports nothing.
void EditVersion::remove(std::string_view id, const fs::path& bundleFolder) {
  // Only plain ids: anything else could reach a file outside the versions folder.
  if (!isValidIdentifier(id)) return;
  ::unlink(versionFile(id, bundleFolder).c_str());
}

// ---- summary ------------------------------------------------------------------------------------

std::string EditVersion::summary() const {
  // Whole seconds, halves away from zero.
  const double rounded = std::round(document.timeline.durationMs() / 1000);
  // The bound lies just under the 64-bit limit of about 9.22e18, since casting a larger double is
  // undefined. NaN fails the comparison and takes the maximum as well.
  const auto seconds = rounded < 9.0e18 ? static_cast<std::int64_t>(rounded) : std::numeric_limits<std::int64_t>::max();
  const std::size_t pieces = document.timeline.segments.size();
  std::size_t items = 0;
  for (const auto& track : document.timeline.tracks) items += track.items.size();
  // Minutes are not folded into hours: 125400 ms rounds to 125 seconds and reads "2:05", while
  // 3661 seconds read "61:01".
  return fmt::format("{}:{:02} \u00b7 {} {} \u00b7 {} {}", seconds / 60, seconds % 60, pieces,
                     pieces == 1 ? "piece" : "pieces", items, items == 1 ? "item" : "items");
}

}  // namespace brevanto
