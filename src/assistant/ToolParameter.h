#pragma once
// Thread: any. One parameter of a tool, declared once: its type, what it means for
// the model, the values it may take (a range, with its unit, or a list of words),
// its default and whether a call must give it. The JSON Schema that tools/list, the
// assistant and REST show is made from it, and the dispatch holds every call's
// arguments to it before the handler runs.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/JsonFwd.h"

namespace brevanto {

struct ToolParameter {
  enum class Type {
    String,
    Integer,
    Number,
    Boolean,
    StringList,   // an array of strings (of `values` when there are some)
    IntegerList,  // an array of integers
    NumberList,   // an array of numbers
    List,         // an array whose items `shape` describes
    Object,       // an object whose members `shape` describes
    Any,          // a value `shape` alone describes (several types, or none)
  };

  // Not an aggregate: a braced pair of a name and a schema must not read as one.
  ToolParameter() = default;

  std::string name;
  Type type = Type::String;
  std::string text;  // for a language model
  bool required = false;
  std::optional<double> minimum;  // of a number or an integer
  std::optional<double> maximum;
  std::string unit;                 // of that range, as a person reads it ("ms", "dB"); named in refusals
  bool clamp = false;               // a value outside the range is brought inside instead of refused
  std::vector<std::string> values;  // the words a string (or each string of a list) may be
  // Words the schema shows where `values` is empty, which the dispatch does not hold
  // a call to: the handler reads any other text itself.
  std::vector<std::string> suggested;
  Json byDefault;               // what the handler takes when the call leaves it out; null for none
  Json shape = Json::object();  // further schema keys as written (a list's items, an object's members)
  // The tool's own refusals, where it has them: of a call that leaves a required value
  // out, and of a value outside the range or the words. Empty: the dispatch's sentence.
  std::string missingSentence;
  std::string outsideSentence;
  // A tool whose calls take two roads by another value has a sentence for each: a
  // call that leaves this out but gives `missingBeside` (a text that is not blank) is
  // refused with `missingBesideSentence`.
  std::string missingBeside;
  std::string missingBesideSentence;

  // ---- building a declaration ------------------------------------------------------
  ToolParameter needed() &&;
  ToolParameter range(double low, double high, std::string_view unitName = {}) &&;
  ToolParameter atLeast(double low, std::string_view unitName = {}) &&;
  ToolParameter atMost(double high, std::string_view unitName = {}) &&;
  ToolParameter clamped() &&;
  ToolParameter oneOf(std::vector<std::string> words) &&;
  ToolParameter suggesting(std::vector<std::string> words) &&;
  ToolParameter defaultsTo(Json value) &&;
  ToolParameter withShape(Json keys) &&;
  ToolParameter whenMissing(std::string sentence) &&;
  ToolParameter whenOutside(std::string sentence) &&;
  // The same sentence when left out and when outside.
  ToolParameter refusing(std::string sentence) &&;
  ToolParameter whenMissingBeside(std::string other, std::string sentence) &&;

  // The property's JSON Schema: type, description, enum, minimum, maximum, default,
  // items, and the further keys.
  Json schema() const;
  // The declaration a property's schema written by hand stands for; schema() gives
  // that schema back.
  static ToolParameter fromSchema(std::string name, const Json& schema, bool required);

  // Holds one given value to the declaration: a JSON number outside the range or a
  // word outside the words is refused with one sentence naming the tool and the
  // parameter (or with the declaration's own sentence), or brought inside when the
  // parameter clamps. Null and a value of another type (a boolean for a number among
  // them) go on as they are, for the handlers' readers to take as they always have.
  // Returns the refusal; none when the value may go to the handler.
  std::optional<std::string> admit(Json& value, std::string_view tool) const;
  // The tool's own refusal of a call (its arguments) that leaves this out; empty
  // where the dispatch's sentence stands.
  std::string missingRefusal(const Json& arguments) const;
};

// Short forms of declarations, as the tool families write them.
namespace param {
ToolParameter string(std::string name, std::string text, std::vector<std::string> words = {});
ToolParameter integer(std::string name, std::string text);
ToolParameter number(std::string name, std::string text);
ToolParameter boolean(std::string name, std::string text);
ToolParameter strings(std::string name, std::string text, std::vector<std::string> words = {});
ToolParameter integers(std::string name, std::string text);
ToolParameter numbers(std::string name, std::string text);
// An array of items as `items` describes them.
ToolParameter list(std::string name, std::string text, Json items);
// An object; `keys` holds its "properties" and any other schema keys.
ToolParameter object(std::string name, std::string text, Json keys = Json::object());
// A value of more than one type: `keys` is its whole schema but the description.
ToolParameter any(std::string name, std::string text, Json keys = Json::object());
// The shared `project` and `at_word` parameters.
ToolParameter project();
ToolParameter atWord();
}  // namespace param

}  // namespace brevanto
