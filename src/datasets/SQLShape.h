#pragma once
// Thread: any (pure). The shape check of a statement a language model asks while a
// dataset's rows are hidden: a small SQL tokenizer, and a check that either refuses
// a form that can list rows (with its reason) or rewrites the statement into a
// probe whose rows count the table rows behind each output row.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brevanto {

struct SQLShape {
  struct Token {
    enum class Kind { word, quoted, string, number, punct };
    std::string text;
    Kind kind = Kind::punct;
    int depth = 0;
    bool operator==(const Token&) const = default;
  };
  // The probe's text, or the reason for a refusal.
  struct Refusal {
    std::string reason;
  };
  using Probe = std::variant<std::string, Refusal>;

  static const std::set<std::string>& aggregateFunctions();
  static const std::set<std::string>& neutralWords();
  static const std::set<std::string>& rowListingFunctions();
  static constexpr int minimumGroup = 5;

  // None when the text is unreadable (an open quote or comment, unbalanced brackets).
  static std::optional<std::vector<Token>> tokenize(std::string_view sql);
  static std::string normalized(const std::vector<Token>& tokens);
  static std::vector<std::vector<Token>> splitTopLevel(const std::vector<Token>& tokens);
  // The expression and its alias (normalised), when it has one.
  static std::pair<std::vector<Token>, std::optional<std::string>> splitAlias(const std::vector<Token>& column);
  static bool isAggregate(const std::vector<Token>& expression, const std::set<std::string>& protectedNames);
  static std::vector<std::string> expandGroupTerms(const std::vector<std::vector<Token>>& terms,
                                                   const std::vector<std::pair<std::string, std::vector<Token>>>& keys);
  static Probe probe(std::string_view sql, const std::set<std::string>& protectedNames);
  static const std::string& refusalMessage();
};

}  // namespace brevanto
