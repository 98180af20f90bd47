/*
 * Reads and writes a user's workflow together with the models and packs it needs, and decides
 * whether it can run. Decoding checks the shape only; the values are judged later, by validate for
 * repos and model paths and by offendingHost for download links. isRunnable joins validate with
 * the two confirmations and the unresolved list, while the host check stays apart in
 * disallowedHosts. catalogModels and catalogPacks then hand the needs over in the catalog's own
 * types.
 */
#include "generate/UserFlow.h"

#include <algorithm>
#include <memory>

#include <fmt/format.h>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>
#include <QUrl>

#include "foundation/Dates.h"
#include "foundation/Text.h"
#include "generate/FlowCatalogStore.h"

namespace brevanto {

namespace {

// Empty pieces are kept: "a//b" gives "a", "" and "b", and an empty text gives one empty piece.
// isPinnedPack relies on this to notice a trailing slash. The pieces are views, so the text must
// outlive them.
std::vector<std::string_view> piecesAt(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(separator, start);
    pieces.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return pieces;
}

// Only a whole piece counts: "a/../b" is caught, "a..b" is not.
bool hasDotDotPiece(std::string_view text, char separator) {
  return std::ranges::any_of(piecesAt(text, separator), [](std::string_view p) { return p == ".."; });
}

// The text's Unicode scalars; none when it isn't UTF-8.
std::optional<std::vector<UChar32>> scalars(std::string_view text) {
  std::vector<UChar32> out;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    // U8_NEXT moves i forward itself and sets c below zero on malformed bytes.
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return std::nullopt;
    out.push_back(c);
  }
  return out;
}

// The numeric type takes in more than the decimal digits, for example "½" and "²".
bool isLetterOrNumber(UChar32 c) {
  return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

}  // namespace

// ---- JSON form ---------------------------------------------------------------------

PackRef PackRef::fromJson(const Json& j) {
  requireObject(j);
  PackRef p;
  p.registryID = readOptional<std::string>(j, "registryID");
  p.repo = readRequired<std::string>(j, "repo");
  p.commit = readOptional<std::string>(j, "commit");
  p.version = readOptional<std::string>(j, "version");
  p.classes = readRequired<std::vector<std::string>>(j, "classes");
  p.licence = readOptional<std::string>(j, "licence");
  return p;
}

Json PackRef::toJson() const {
  Json j = Json::object();
  putOptional(j, "registryID", registryID);
  put(j, "repo", repo);
  putOptional(j, "commit", commit);
  putOptional(j, "version", version);
  put(j, "classes", classes);
  putOptional(j, "licence", licence);
  return j;
}

ModelFile ModelFile::fromJson(const Json& j) {
  requireObject(j);
  ModelFile m;
  m.name = readRequired<std::string>(j, "name");
  m.folder = readOptional<std::string>(j, "folder");
  m.url = readOptional<std::string>(j, "url");
  m.sizeBytes = readOptional<std::int64_t>(j, "sizeBytes");
  m.licence = readOptional<std::string>(j, "licence");
  m.source = readOptional<std::string>(j, "source");
  // Three states are kept apart, yes, no and not stated, and catalogModels passes them on as they
  // are.
  m.gated = readOptional<bool>(j, "gated");
  return m;
}

Json ModelFile::toJson() const {
  Json j = Json::object();
  put(j, "name", name);
  putOptional(j, "folder", folder);
  putOptional(j, "url", url);
  putOptional(j, "sizeBytes", sizeBytes);
  putOptional(j, "licence", licence);
  putOptional(j, "source", source);
  putOptional(j, "gated", gated);
  return j;
}

UserFlow::Credit UserFlow::Credit::fromJson(const Json& j) {
  requireObject(j);
  Credit c;
  c.title = readOptional<std::string>(j, "title");
  c.author = readOptional<std::string>(j, "author");
  c.url = readOptional<std::string>(j, "url");
  c.commit = readOptional<std::string>(j, "commit");
  c.licence = readOptional<std::string>(j, "licence");
  c.via = readOptional<std::string>(j, "via");
  return c;
}

Json UserFlow::Credit::toJson() const {
  Json j = Json::object();
  putOptional(j, "title", title);
  putOptional(j, "author", author);
  putOptional(j, "url", url);
  putOptional(j, "commit", commit);
  putOptional(j, "licence", licence);
  putOptional(j, "via", via);
  return j;
}

std::string UserFlow::Credit::summary(bool includeTitle) const {
  std::vector<std::string> parts;
  if (includeTitle && title) parts.push_back(*title);
  if (author) parts.push_back("by " + *author);
  if (url) parts.push_back(*url);
  // Shortened for display only; the commit field keeps its full length.
  if (commit) parts.push_back("@" + std::string(firstCharacters(*commit, 8)));
  if (licence) parts.push_back("(" + *licence + ")");
  // With includeTitle false, a credit that holds nothing but a title also ends here.
  if (parts.empty()) return "Your own workflow";
  return fmt::format("{}", fmt::join(parts, " "));
}

// A flow that decodes can still fail validate, since nothing here looks at the values. Both
// confirmations are required keys, so a file without them is refused rather than read as
// unconfirmed.
UserFlow UserFlow::fromJson(const Json& j) {
  requireObject(j);
  UserFlow u;
  u.flow = decodeAt<ComfyFlow>(readRequired<Json>(j, "flow"), "flow");
  u.models = readRequired<std::vector<ModelFile>>(j, "models");
  u.packs = readRequired<std::vector<PackRef>>(j, "packs");
  u.credit = readRequired<Credit>(j, "credit");
  u.unresolved = readRequired<std::vector<std::string>>(j, "unresolved");
  u.issues = readRequired<std::vector<std::string>>(j, "issues");
  u.packsConfirmed = readRequired<bool>(j, "packsConfirmed");
  u.modelsConfirmed = readRequired<bool>(j, "modelsConfirmed");
  u.createdAt = readRequired<double>(j, "createdAt");
  u.originalFormat = readRequired<std::string>(j, "originalFormat");
  return u;
}

Json UserFlow::toJson() const {
  Json j = Json::object();
  j["flow"] = flow.toJson();
  put(j, "models", models);
  put(j, "packs", packs);
  put(j, "credit", credit);
  put(j, "unresolved", unresolved);
  put(j, "issues", issues);
  put(j, "packsConfirmed", packsConfirmed);
  put(j, "modelsConfirmed", modelsConfirmed);
  // Written as a real even when whole, so the stored date keeps its fraction.
  j["createdAt"] = createdAt;
  put(j, "originalFormat", originalFormat);
  return j;
}

double UserFlow::now() { return secondsSince2001(std::chrono::system_clock::now()); }

// ---- ids ----------------------------------------------------------------------------

std::string UserFlow::slugID(std::string_view title) {
  icu::UnicodeString lowered =
      icu::UnicodeString::fromUTF8(icu::StringPiece(title.data(), static_cast<std::int32_t>(title.size())));
  lowered.toLower(icu::Locale::getRoot());
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> characters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  std::string slug;
  bool lastWasDash = false;
  // Judges a user-visible character by its first code point and keeps it whole, so a letter
  // followed by a combining accent keeps the accent. A run of other characters becomes a single
  // dash: "My Flow: v2!" gives "my-flow-v2-", and the trim below makes it "my-flow-v2".
  const auto add = [&](const icu::UnicodeString& character) {
    if (character.length() > 0 && isLetterOrNumber(character.char32At(0))) {
      character.toUTF8String(slug);
      lastWasDash = false;
    } else if (!lastWasDash) {
      slug += '-';
      lastWasDash = true;
    }
  };
  if (U_SUCCESS(status)) {
    characters->setText(lowered);
    for (std::int32_t start = characters->first(), end = characters->next(); end != icu::BreakIterator::DONE;
         start = end, end = characters->next())
      add(icu::UnicodeString(lowered, start, end - start));
  } else {
    // Without a break iterator each code point is judged alone, so a separate combining accent
    // turns into a dash here.
    for (std::int32_t i = 0; i < lowered.length(); i = lowered.moveIndex32(i, 1))
      add(icu::UnicodeString(lowered.char32At(i)));
  }
  // A title without a letter or number leaves only a dash, and the fixed "flow" takes its place.
  // Ids aren't unique: "A b" and "a-b" give the same slug, so a caller that needs distinct ids
  // must see to that.
  const std::size_t first = slug.find_first_not_of('-');
  if (first == std::string::npos) return std::string(kIDPrefix) + "flow";
  slug = slug.substr(first, slug.find_last_not_of('-') - first + 1);
  return std::string(kIDPrefix) + std::string(firstCharacters(slug, 40));
}

// Stricter than isSafeModelPath, because an id is a single folder name: no slash of either kind is
// allowed, and ".." is refused even inside a word. Text that isn't UTF-8 is refused too.
bool UserFlow::isFolderSafeID(std::string_view id) {
  if (!id.starts_with(kIDPrefix)) return false;
  if (id.find('/') != std::string_view::npos || id.find('\\') != std::string_view::npos) return false;
  if (id.find("..") != std::string_view::npos) return false;
  const auto all = scalars(id);
  if (!all) return false;
  return std::ranges::none_of(*all, [](UChar32 c) {
    const auto kind = u_charType(c);
    return kind == U_CONTROL_CHAR || kind == U_FORMAT_CHAR || c == 0x7F;
  });
}

// ---- checks -------------------------------------------------------------------------

std::int64_t UserFlow::modelBytes() const {
  std::int64_t sum = 0;
  for (const ModelFile& m : models)
    if (m.sizeBytes) sum += *m.sizeBytes;
  return sum;
}

// Accepts shortened hashes from 7 characters up to the full 40, in lower case only: "1a2b3c4"
// passes, "1A2B3C4" doesn't.
bool UserFlow::isCommitHash(std::string_view text) {
  if (text.size() < 7 || text.size() > 40) return false;
  return std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Subfolders are allowed, so "loras/a..b.bin" passes while "loras/../b.bin" doesn't. Both
// separators are split on, because a backslash also divides folders on some systems. The limit of
// 255 counts characters, not bytes.
bool UserFlow::isSafeModelPath(std::string_view text) {
  if (text.empty() || text.starts_with('/')) return false;
  const auto all = scalars(text);
  if (!all || characterCount(text) > 255) return false;
  for (const UChar32 c : *all) {
    const auto kind = u_charType(c);
    if (kind == U_CONTROL_CHAR || kind == U_FORMAT_CHAR || c == 0x7F) return false;
  }
  return !hasDotDotPiece(text, '/') && !hasDotDotPiece(text, '\\');
}

// True for an empty text, which is why isPinnedPack tests for empty pieces itself.
bool UserFlow::hasOnlyRepoCharacters(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return repoCharacters.find(c) != std::string_view::npos; });
}

bool UserFlow::isPinnedPack(const PackRef& pack) {
  const std::string prefix = "https://" + std::string(kCodeHost) + "/";
  if (!pack.repo.starts_with(prefix)) return false;
  const auto pieces = piecesAt(std::string_view(pack.repo).substr(prefix.size()), '/');
  // Exactly owner and repo may follow the host. A trailing slash, as in "owner/repo/", gives a
  // third, empty piece and is refused.
  if (pieces.size() != 2) return false;
  for (const std::string_view piece : pieces)
    if (piece.empty() || piece.size() > 100 || piece == "." || piece == ".." || !hasOnlyRepoCharacters(piece))
      return false;
  // A pack may come without a commit; one that is given must look like a hash.
  return !pack.commit || isCommitHash(*pack.commit);
}

// Collects a sentence for each failing pack and model instead of stopping at the first, packs
// before models. A model whose name and folder both fail gets one sentence. An empty list means
// that the checks passed.
std::vector<std::string> UserFlow::validate() const {
  std::vector<std::string> out;
  for (const PackRef& p : packs)
    if (!isPinnedPack(p))
      out.push_back("Pack " + quotedLiteral(p.repo) + " isn't a pinned https://" + std::string(kCodeHost) +
                    "/owner/repo.");
  for (const ModelFile& m : models)
    if (!isSafeModelPath(m.name) || (m.folder && !isSafeModelPath(*m.folder)))
      out.push_back("Model file " + quotedLiteral(m.name) + " has a name or folder the pod won't accept.");
  return out;
}

const std::vector<std::string>& UserFlow::defaultHosts() { return FlowCatalogStore::downloadHosts(); }

// Returns nothing when the link is https and its host is on the list, otherwise what to name in a
// complaint: the host, or the whole link when no host can be read. A plain http link to a listed
// host is therefore reported by that host.
std::optional<std::string> UserFlow::offendingHost(std::string_view link, const std::vector<std::string>& allowed) {
  const QUrl url(QString::fromUtf8(link.data(), static_cast<qsizetype>(link.size())), QUrl::StrictMode);
  const bool parses = url.isValid() && !url.scheme().isEmpty();
  const std::string host = url.host(QUrl::FullyEncoded).toLower().toStdString();
  if (parses && url.scheme().toLower() == "https" && !host.empty()) {
    // Hosts must match whole, apart from case, so a subdomain of a listed host doesn't count. The
    // link's host is in its encoded ASCII form, and international names have to be listed in that
    // form as well.
    for (const std::string& name : allowed)
      if (QString::fromStdString(name).toLower().toStdString() == host) return std::nullopt;
  }
  if (parses && !host.empty()) return host;
  return std::string(link);
}

bool UserFlow::isRunnable() const {
  if (!unresolved.empty()) return false;
  if (!packs.empty() && !packsConfirmed) return false;
  if (!models.empty() && !modelsConfirmed) return false;
  // An empty folder string gets past this test but not past validate, which refuses empty paths.
  if (!std::ranges::all_of(models, [](const ModelFile& m) { return m.folder && m.url; })) return false;
  // A model the pod won't place, or a pack it won't install, would be left out of the run.
  return validate().empty();
}

// Looks only at the confirmations, and an empty list needs none. A flow can need no approval and
// still not be runnable, for example with unresolved entries.
bool UserFlow::needsPersonApproval() const {
  return (!packs.empty() && !packsConfirmed) || (!models.empty() && !modelsConfirmed);
}

// Models come first, then packs, and repeats are kept: two files from one refused host list it
// twice.
std::vector<std::string> UserFlow::disallowedHosts(const std::vector<std::string>& allowed) const {
  std::vector<std::string> out;
  for (const ModelFile& m : models)
    if (m.url)
      if (auto host = offendingHost(*m.url, allowed)) out.push_back(std::move(*host));
  for (const PackRef& p : packs)
    if (auto host = offendingHost(p.repo, allowed)) out.push_back(std::move(*host));
  return out;
}

std::vector<FlowCatalog::Model> UserFlow::catalogModels() const {
  std::vector<FlowCatalog::Model> out;
  // Models without a folder or a link are skipped silently. For a flow that passed isRunnable
  // nothing is skipped, as both are required there.
  for (const ModelFile& m : models)
    if (m.folder && m.url) out.push_back({*m.folder, *m.url, m.gated, m.name});
  return out;
}

std::vector<FlowCatalog::Pack> UserFlow::catalogPacks() const {
  std::vector<FlowCatalog::Pack> out;
  for (const PackRef& p : packs) out.push_back({p.repo, p.commit});
  return out;
}

std::string quotedLiteral(std::string_view text) {
  std::string out = "\"";
  // The bytes must be unsigned: as signed values those from 0x80 up would be negative, pass the
  // test for control characters below and break UTF-8 text apart.
  for (const unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F)
          out += fmt::format("\\u{{{:x}}}", c);
        else
          out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace brevanto
