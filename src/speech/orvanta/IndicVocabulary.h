#pragma once
// Thread: any. The model's languages and, per language, its word pieces and the model
// classes they score on. Values: immutable once made.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/JsonFwd.h"

namespace brevanto {

// A language code, compared and hashed by the code, coded to JSON as the bare string.
struct IndicLanguage {
  std::string rawValue;

  IndicLanguage() = default;
  explicit IndicLanguage(std::string code) : rawValue(std::move(code)) {}

  bool operator==(const IndicLanguage&) const = default;
  auto operator<=>(const IndicLanguage&) const = default;

  static IndicLanguage fromJson(const Json& j);
  Json toJson() const;

  // The 22 languages of the model ("or" is a C++ keyword, hence or_).
  static const IndicLanguage as, bn, brx, doi, gu, hi, kn, kok, ks, mai, ml, mni, mr, ne, or_, pa, sa, sat, sd, ta, te,
      ur;
  // All of them, in the order above.
  static const std::vector<IndicLanguage>& predefined();
};

inline const IndicLanguage IndicLanguage::as{"as"};
inline const IndicLanguage IndicLanguage::bn{"bn"};
inline const IndicLanguage IndicLanguage::brx{"brx"};
inline const IndicLanguage IndicLanguage::doi{"doi"};
inline const IndicLanguage IndicLanguage::gu{"gu"};
inline const IndicLanguage IndicLanguage::hi{"hi"};
inline const IndicLanguage IndicLanguage::kn{"kn"};
inline const IndicLanguage IndicLanguage::kok{"kok"};
inline const IndicLanguage IndicLanguage::ks{"ks"};
inline const IndicLanguage IndicLanguage::mai{"mai"};
inline const IndicLanguage IndicLanguage::ml{"ml"};
inline const IndicLanguage IndicLanguage::mni{"mni"};
inline const IndicLanguage IndicLanguage::mr{"mr"};
inline const IndicLanguage IndicLanguage::ne{"ne"};
inline const IndicLanguage IndicLanguage::or_{"or"};
inline const IndicLanguage IndicLanguage::pa{"pa"};
inline const IndicLanguage IndicLanguage::sa{"sa"};
inline const IndicLanguage IndicLanguage::sat{"sat"};
inline const IndicLanguage IndicLanguage::sd{"sd"};
inline const IndicLanguage IndicLanguage::ta{"ta"};
inline const IndicLanguage IndicLanguage::te{"te"};
inline const IndicLanguage IndicLanguage::ur{"ur"};

class IndicVocabulary {
 public:
  static constexpr std::string_view assetsFileName = "assets.json";
  static constexpr std::string_view vocabFileName = "vocab.json";
  static constexpr std::string_view columnsFileName = "language_columns.json";
  // Each of the three is refused beyond this: far more than every language's pieces.
  static constexpr std::uintmax_t largestFileBytes = 16'000'000;

  // Reads assets.json, vocab.json and language_columns.json from the model folder.
  // Reading and decoding errors pass unchanged; inconsistent files are
  // OrvantaError::badModelFiles.
  explicit IndicVocabulary(const std::filesystem::path& directory);

  // The validating constructor. Entries for languages not in `languages` are dropped:
  // nothing checked them. Throws OrvantaError::badModelFiles.
  IndicVocabulary(std::map<IndicLanguage, std::vector<std::string>> pieces,
                  std::map<IndicLanguage, std::vector<int>> columns, std::vector<IndicLanguage> languages,
                  int classCount);

  const std::vector<IndicLanguage>& languages() const { return languages_; }
  int classCount() const { return classCount_; }
  // The blank's position in every language's column list (the last one).
  int blank() const { return blank_; }

  // Throw OrvantaError::unsupportedLanguage for a language the model lacks.
  const std::vector<std::string>& pieces(const IndicLanguage& language) const;
  const std::vector<int>& columns(const IndicLanguage& language) const;
  bool supports(const IndicLanguage& language) const;

  bool operator==(const IndicVocabulary&) const = default;

 private:
  std::vector<IndicLanguage> languages_;
  int classCount_ = 0;
  int blank_ = 0;
  std::map<IndicLanguage, std::vector<std::string>> pieces_;
  std::map<IndicLanguage, std::vector<int>> columns_;
};

}  // namespace brevanto

template <>
struct std::hash<brevanto::IndicLanguage> {
  std::size_t operator()(const brevanto::IndicLanguage& l) const noexcept {
    return std::hash<std::string>{}(l.rawValue);
  }
};
