/*
 * Loads the model's languages, word pieces and class columns from three JSON files and checks that
 * they fit together. The directory constructor decodes the files, narrows their 64-bit numbers to
 * int and hands the result to the validating constructor, which does the cross-checks and fills
 * the members. Lookups then read two maps that hold the same languages, and a language missing
 * from them is reported as unsupported.
 */
#include "speech/orvanta/IndicVocabulary.h"

#include <climits>
#include <cstdint>

#include <fmt/format.h>

#include "foundation/JsonFields.h"
#include "speech/orvanta/OrvantaError.h"

namespace brevanto {

namespace {

constexpr std::string_view kDisagree = "vocabulary and columns disagree for ";
constexpr std::string_view kNoLanguages = "assets.json lists no languages";

OrvantaError disagree(const IndicLanguage& language) {
  return OrvantaError::badModelFiles(std::string(kDisagree) + language.rawValue);
}

struct Assets {
  std::vector<std::string> languages;
  std::int64_t numClasses = 0;

  // Defined below the field table, which it reads and which itself needs this struct's members
  // declared first.
  static Assets fromJson(const Json& j);
};

const auto kAssetsFields = std::tuple{
    field("languages", &Assets::languages),
    field("num_classes", &Assets::numClasses),
};

Assets Assets::fromJson(const Json& j) { return decodeFields<Assets>(j, kAssetsFields); }

}  // namespace

IndicLanguage IndicLanguage::fromJson(const Json& j) { return IndicLanguage(JsonCodec<std::string>::decode(j)); }
Json IndicLanguage::toJson() const { return Json(rawValue); }

const std::vector<IndicLanguage>& IndicLanguage::predefined() {
  // Built once, on the first call, from copies of the constants; later calls return the same list.
  static const std::vector<IndicLanguage> all{as,  bn, brx, doi, gu, hi, kn,  kok, ks, mai, ml,
                                              mni, mr, ne,  or_, pa, sa, sat, sd,  ta, te,  ur};
  return all;
}

IndicVocabulary::IndicVocabulary(const std::filesystem::path& directory) {
  const auto assets = readJsonFile<Assets>(directory / assetsFileName, {largestFileBytes});
  const auto vocab =
      readJsonFile<std::map<std::string, std::vector<std::string>>>(directory / vocabFileName, {largestFileBytes});
  const auto columnTable =
      readJsonFile<std::map<std::string, std::vector<std::int64_t>>>(directory / columnsFileName, {largestFileBytes});

  // Only the upper end is refused here. A negative count is passed on, clamped to INT_MIN if need
  // be, and fails the column check, since no column lies below it.
  if (assets.numClasses > INT_MAX)
    throw OrvantaError::badModelFiles(
        fmt::format("assets.json gives {} classes, more than the recogniser can index", assets.numClasses));

  std::vector<IndicLanguage> languages;
  for (const auto& code : assets.languages) languages.emplace_back(code);
  std::map<IndicLanguage, std::vector<std::string>> pieces;
  for (const auto& [code, list] : vocab) pieces.emplace(IndicLanguage(code), list);
  std::map<IndicLanguage, std::vector<int>> columns;
  for (const auto& [code, list] : columnTable) {
    std::vector<int> narrowed;
    narrowed.reserve(list.size());
    // A value outside int lies outside 0 ..< classCount as well; -1 fails the same check.
    for (std::int64_t c : list) narrowed.push_back(c < 0 || c > INT_MAX ? -1 : static_cast<int>(c));
    columns.emplace(IndicLanguage(code), std::move(narrowed));
  }
  *this = IndicVocabulary(std::move(pieces), std::move(columns), std::move(languages),
                          static_cast<int>(assets.numClasses < INT_MIN ? INT_MIN : assets.numClasses));
}

IndicVocabulary::IndicVocabulary(std::map<IndicLanguage, std::vector<std::string>> pieces,
                                 std::map<IndicLanguage, std::vector<int>> columns,
                                 std::vector<IndicLanguage> languages, int classCount) {
  // The blank position comes from the first language and is used for all of them.
  if (languages.empty()) throw OrvantaError::badModelFiles(std::string(kNoLanguages));

  std::size_t firstPieceCount = 0;
  for (std::size_t i = 0; i < languages.size(); ++i) {
    const auto& language = languages[i];
    auto p = pieces.find(language);
    auto c = columns.find(language);
    if (p == pieces.end() || c == columns.end()) throw disagree(language);
    // One column per piece plus one for the blank: 3 pieces need 4 columns, at positions 0 to 3,
    // with the blank at 3. A column list that passes is therefore never empty.
    if (c->second.size() != p->second.size() + 1) throw disagree(language);
    // With 10 classes, columns 0 to 9 pass, while 10 and the -1 put in for unrepresentable values
    // are refused.
    for (int value : c->second)
      if (value < 0 || value >= classCount) throw disagree(language);
    // With another piece count the shared blank position would fall on a piece or
    // past the list for this language.
    if (i == 0)
      firstPieceCount = p->second.size();
    else if (p->second.size() != firstPieceCount)
      throw disagree(language);
  }

  // Runs only after every language has passed. If a language is listed twice, try_emplace leaves
  // the entry already stored untouched, so the emptied source list cannot replace it.
  for (const auto& language : languages) {
    pieces_.try_emplace(language, std::move(pieces.at(language)));
    columns_.try_emplace(language, std::move(columns.at(language)));
  }
  languages_ = std::move(languages);
  classCount_ = classCount;
  // Reads the members because the parameters have been moved from by now.
  blank_ = static_cast<int>(columns_.at(languages_.front()).size()) - 1;
}

// The reference points into this vocabulary and must not outlive it.
const std::vector<std::string>& IndicVocabulary::pieces(const IndicLanguage& language) const {
  auto it = pieces_.find(language);
  if (it == pieces_.end()) throw OrvantaError::unsupportedLanguage(language.rawValue);
  return it->second;
}

const std::vector<int>& IndicVocabulary::columns(const IndicLanguage& language) const {
  auto it = columns_.find(language);
  if (it == columns_.end()) throw OrvantaError::unsupportedLanguage(language.rawValue);
  return it->second;
}

// Looking in one map is enough, as the validating constructor gives both maps the same keys.
bool IndicVocabulary::supports(const IndicLanguage& language) const { return columns_.contains(language); }

}  // namespace brevanto
