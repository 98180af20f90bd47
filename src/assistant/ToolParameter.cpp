/*
 * Describes one parameter of a tool and uses that single description both to tell a model what to
 * send and to check what it sent. A parameter starts in one of the functions in param, or in
 * fromSchema() when a JSON schema already exists, and is refined by chained calls that each hand
 * the object on. From then on schema() writes it out as JSON schema, admit() checks or clamps a
 * given value, and missingRefusal() picks the sentence for an absent one. Schema keys that have no
 * field of their own travel in shape, so reading a schema and writing it again keeps them.
 */
#include "assistant/ToolParameter.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>
#include <utility>

#include "assistant/AgentTool.h"

namespace brevanto {

namespace {

// Counted in bytes of the value's JSON text, so the quotes around a string count too; the ellipsis
// comes on top.
constexpr std::size_t kShownValueChars = 60;

// The four list types share one word and differ only in the "items" that schema() writes. Any
// gives an empty word, which schema() takes as a sign to write no "type". The switch has no
// default, so a compiler can warn when a new type is not handled.
std::string_view typeWord(ToolParameter::Type type) {
  using T = ToolParameter::Type;
  switch (type) {
    case T::String:
      return "string";
    case T::Integer:
      return "integer";
    case T::Number:
      return "number";
    case T::Boolean:
      return "boolean";
    case T::StringList:
    case T::IntegerList:
    case T::NumberList:
    case T::List:
      return "array";
    case T::Object:
      return "object";
    case T::Any:
      return "";
  }
  return "";
}

// A whole number as an integer, so the schema reads 0 and not 0.0.
Json numberJson(double value) {
  // Below about 9.007e15 a double holds every whole number exactly, so the limit keeps the cast
  // exact and within 64 bits. 600.0 becomes 600, while 1.6 and infinity stay doubles.
  if (std::trunc(value) == value && std::abs(value) < 9.0e15) return static_cast<std::int64_t>(value);
  return value;
}

std::string numberText(double value) {
  std::ostringstream out;
  // The stream's usual six digits would turn 1234567 into 1.23457e+06. Fifteen digits keep it
  // whole and still print 0.1 as 0.1, without the rounding tail of the binary value.
  out.precision(15);
  out << value;
  return out.str();
}

// The text a model reads: the declaration's text, then its default when that is a
// plain value (a flag, a number, a word), said once from the declaration. A text that
// speaks of its default itself ("Default 12, max 40", "(default: the newest)") is
// left as written.
std::string describedWithDefault(const std::string& text, const Json& byDefault) {
  // Finds the word in any case and anywhere in the text. This also keeps a description from
  // growing: text that schema() has already given "(default 12)" can be read by fromSchema() and
  // written again without a second one.
  const auto speaksOfIt = [&] {
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.find("default") != std::string::npos;
  };
  // Stays empty for no default, a list, an object or an empty string, and the text is then
  // returned unchanged.
  std::string value;
  if (byDefault.is_boolean())
    value = byDefault.get<bool>() ? "true" : "false";
  else if (byDefault.is_number())
    value = numberText(byDefault.get<double>());
  else if (byDefault.is_string())
    value = byDefault.get<std::string>();
  if (value.empty() || speaksOfIt()) return text;
  return text.empty() ? "Default " + value : text + " (default " + value + ")";
}

// A given value as a refusal quotes it, cut short when long.
std::string shown(const Json& value) {
  // The replace handler puts a substitute character for invalid UTF-8, where the strict default
  // would throw while a refusal is being written.
  std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (text.size() > kShownValueChars) text = text.substr(0, kShownValueChars) + "…";
  return text;
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += ", ";
    out += w;
  }
  return out;
}

// At least one bound must be set, since the last branch reads the maximum without asking. admit()
// calls this only after a bound was crossed, which guarantees it.
std::string rangeText(const ToolParameter& p) {
  std::string text;
  if (p.minimum && p.maximum)
    text = "from " + numberText(*p.minimum) + " to " + numberText(*p.maximum);
  else if (p.minimum)
    text = "at least " + numberText(*p.minimum);
  else
    text = "at most " + numberText(*p.maximum);
  if (!p.unit.empty()) text += " " + p.unit;
  return text;
}

// Gives nothing when "type" is absent, is a list of types, or is a word not known here.
// fromSchema() then uses Any and leaves the "type" key in shape, so it is still written out.
std::optional<ToolParameter::Type> plainType(const Json& schema) {
  using T = ToolParameter::Type;
  const auto type = schema.find("type");
  if (type == schema.end() || !type->is_string()) return std::nullopt;
  const auto& word = type->get_ref<const std::string&>();
  if (word == "string") return T::String;
  if (word == "integer") return T::Integer;
  if (word == "number") return T::Number;
  if (word == "boolean") return T::Boolean;
  if (word == "array") return T::List;
  if (word == "object") return T::Object;
  return std::nullopt;
}

// An empty list answers no, because empty values mean "no restriction" here; an empty enum
// therefore stays in the schema as it was written.
bool allStrings(const Json& list) {
  return list.is_array() && !list.empty() && std::ranges::all_of(list, [](const Json& v) { return v.is_string(); });
}

ToolParameter declared(std::string name, ToolParameter::Type type, std::string text) {
  ToolParameter p;
  p.name = std::move(name);
  p.type = type;
  p.text = std::move(text);
  return p;
}

}  // namespace

// Like the other chained calls, this works only on a temporary or a moved object and returns it by
// move, so a declaration can be written as one expression without copies.
ToolParameter ToolParameter::needed() && {
  required = true;
  return std::move(*this);
}

ToolParameter ToolParameter::range(double low, double high, std::string_view unitName) && {
  minimum = low;
  maximum = high;
  unit = std::string(unitName);
  return std::move(*this);
}

// Leaves the maximum alone but replaces the unit, as atMost() does in turn; when both are chained,
// the unit of the later call stands.
ToolParameter ToolParameter::atLeast(double low, std::string_view unitName) && {
  minimum = low;
  unit = std::string(unitName);
  return std::move(*this);
}

ToolParameter ToolParameter::atMost(double high, std::string_view unitName) && {
  maximum = high;
  unit = std::string(unitName);
  return std::move(*this);
}

// Makes admit() move a number outside the range to the nearest bound. This wins over a sentence
// set with whenOutside().
ToolParameter ToolParameter::clamped() && {
  clamp = true;
  return std::move(*this);
}

ToolParameter ToolParameter::oneOf(std::vector<std::string> words) && {
  values = std::move(words);
  return std::move(*this);
}

// The default is only told, through schema(); admit() does not fill it in for a missing value.
ToolParameter ToolParameter::defaultsTo(Json value) && {
  byDefault = std::move(value);
  return std::move(*this);
}

// These words appear in the schema as an enum, but admit() does not hold a value to them. They are
// used only while values is empty.
ToolParameter ToolParameter::suggesting(std::vector<std::string> words) && {
  suggested = std::move(words);
  return std::move(*this);
}

ToolParameter ToolParameter::withShape(Json keys) && {
  for (auto& [key, value] : keys.items()) shape[key] = std::move(value);
  return std::move(*this);
}

ToolParameter ToolParameter::whenMissing(std::string sentence) && {
  missingSentence = std::move(sentence);
  return std::move(*this);
}

ToolParameter ToolParameter::whenOutside(std::string sentence) && {
  outsideSentence = std::move(sentence);
  return std::move(*this);
}

ToolParameter ToolParameter::refusing(std::string sentence) && {
  // Copied here and moved on the next line; moving first would leave nothing dependable for the
  // second field.
  missingSentence = sentence;
  outsideSentence = std::move(sentence);
  return std::move(*this);
}

ToolParameter ToolParameter::whenMissingBeside(std::string other, std::string sentence) && {
  missingBeside = std::move(other);
  missingBesideSentence = std::move(sentence);
  return std::move(*this);
}

std::string ToolParameter::missingRefusal(const Json& arguments) const {
  // Read as the handlers read their texts: trimmed, and empty counts as left out.
  if (!missingBeside.empty() && arguments.is_object() && stringArgument(arguments, missingBeside))
    return missingBesideSentence;
  return missingSentence;
}

Json ToolParameter::schema() const {
  using T = Type;
  // Starting from shape and writing the known fields over it means that a field wins over a key of
  // the same name.
  Json out = shape.is_object() ? shape : Json::object();
  if (const auto word = typeWord(type); !word.empty()) out["type"] = word;
  if (const std::string said = describedWithDefault(text, byDefault); !said.empty()) out["description"] = said;
  const auto& shown = values.empty() ? suggested : values;
  switch (type) {
    // The allowed words go inside "items" because they limit each element. An enum beside "type"
    // would ask the whole array to equal one of the words.
    case T::StringList: {
      Json items = {{"type", "string"}};
      if (!shown.empty()) items["enum"] = shown;
      out["items"] = std::move(items);
      break;
    }
    case T::IntegerList:
      out["items"] = {{"type", "integer"}};
      break;
    case T::NumberList:
      out["items"] = {{"type", "number"}};
      break;
    default:
      if (!shown.empty()) out["enum"] = shown;
      break;
  }
  if (minimum) out["minimum"] = numberJson(*minimum);
  if (maximum) out["maximum"] = numberJson(*maximum);
  if (byDefault.is_number_float())
    out["default"] = numberJson(byDefault.get<double>());
  else if (!byDefault.is_null())
    out["default"] = byDefault;
  return out;
}

ToolParameter ToolParameter::fromSchema(std::string name, const Json& schema, bool required) {
  using T = Type;
  ToolParameter p;
  p.name = std::move(name);
  p.required = required;
  if (!schema.is_object()) {
    p.type = T::Any;
    return p;
  }
  // A working copy: each key that finds a field is erased from it, and what remains at the end
  // becomes shape. A key that is not understood must therefore stay in it.
  Json rest = schema;
  const auto take = [&rest](std::string_view key) -> std::optional<Json> {
    const auto it = rest.find(key);
    if (it == rest.end()) return std::nullopt;
    // The value is moved out before the erase, which invalidates the iterator.
    Json value = std::move(*it);
    rest.erase(it);
    return value;
  };
  const auto type = plainType(schema);
  p.type = type.value_or(T::Any);
  if (type) rest.erase("type");
  if (const auto it = rest.find("description"); it != rest.end() && it->is_string()) {
    p.text = it->get<std::string>();
    rest.erase(it);
  }
  if (p.type == T::List) {
    if (const auto items = rest.find("items"); items != rest.end() && items->is_object()) {
      const auto itemType = plainType(*items);
      const auto itemEnum = items->find("enum");
      // The items must hold "type" and at most an enum. With a further key, such as a pattern, the
      // narrower list type would lose that key when "items" is erased, so the parameter stays a
      // List and keeps its items in shape.
      const bool wordsOnly = items->size() == (itemEnum == items->end() ? 1u : 2u);
      if (wordsOnly && itemType == T::String && (itemEnum == items->end() || allStrings(*itemEnum))) {
        p.type = T::StringList;
        // Has to run before "items" is erased, since itemEnum points into it.
        if (itemEnum != items->end()) p.values = itemEnum->get<std::vector<std::string>>();
        rest.erase("items");
      } else if (items->size() == 1 && itemType == T::Integer) {
        p.type = T::IntegerList;
        rest.erase("items");
      } else if (items->size() == 1 && itemType == T::Number) {
        p.type = T::NumberList;
        rest.erase("items");
      }
    }
  } else if (const auto words = rest.find("enum"); words != rest.end() && allStrings(*words) && p.type == T::String) {
    p.values = words->get<std::vector<std::string>>();
    rest.erase(words);
  }
  if (p.type == T::Integer || p.type == T::Number) {
    if (const auto low = rest.find("minimum"); low != rest.end() && low->is_number()) {
      p.minimum = low->get<double>();
      rest.erase(low);
    }
    if (const auto high = rest.find("maximum"); high != rest.end() && high->is_number()) {
      p.maximum = high->get<double>();
      rest.erase(high);
    }
  }
  if (auto value = take("default")) p.byDefault = std::move(*value);
  p.shape = std::move(rest);
  return p;
}

// Returns the refusal to send back, or nothing when the value may go on. The value is changed only
// by clamping.
std::optional<std::string> ToolParameter::admit(Json& value, std::string_view tool) const {
  using T = Type;
  // Each check reads only the kind of value it holds to (a JSON number, a string, a
  // list); a value of another kind, null among them, goes on as it is, for the
  // handler's readers to take as they always have.
  if ((type == T::Integer || type == T::Number) && (minimum || maximum) && value.is_number()) {
    double number = value.get<double>();
    // Compared without its fraction: with a maximum of 40, 40.9 counts as 40 and passes, and the
    // value itself is left as 40.9.
    if (type == T::Integer) number = std::trunc(number);
    const bool below = minimum && number < *minimum;
    const bool above = maximum && number > *maximum;
    if (below || above) {
      if (!clamp && !outsideSentence.empty()) return outsideSentence;
      if (!clamp)
        return std::string(tool) + " needs `" + name + "` " + rangeText(*this) + ", not " + shown(value) + ".";
      // With a range from 1 to 40, a clamped 99 becomes 40 and 0 becomes 1. Unclamped and without
      // a sentence of its own, 99 is refused with "from 1 to 40, not 99".
      const double bound = below ? *minimum : *maximum;
      if (type == T::Integer)
        value = static_cast<std::int64_t>(bound);
      else
        value = bound;
    }
  }
  if (!values.empty()) {
    // The match is exact, case included. The string test must come first, as get_ref throws for
    // another kind of value.
    const auto allowed = [this](const Json& word) {
      return word.is_string() && std::ranges::find(values, word.get_ref<const std::string&>()) != values.end();
    };
    const std::string who = std::string(tool) + " needs `" + name + "` as ";
    if (type == T::String && value.is_string() && !allowed(value)) {
      if (!outsideSentence.empty()) return outsideSentence;
      return who + "one of " + joined(values) + ", not " + shown(value) + ".";
    }
    // The first string not allowed ends the check and is the one quoted.
    if (type == T::StringList && value.is_array())
      for (const auto& element : value)
        if (element.is_string() && !allowed(element)) {
          if (!outsideSentence.empty()) return outsideSentence;
          return who + "a list of " + joined(values) + ", not " + shown(element) + " among them.";
        }
  }
  return std::nullopt;
}

namespace param {

ToolParameter string(std::string name, std::string text, std::vector<std::string> words) {
  auto p = declared(std::move(name), ToolParameter::Type::String, std::move(text));
  p.values = std::move(words);
  return p;
}
ToolParameter integer(std::string name, std::string text) {
  return declared(std::move(name), ToolParameter::Type::Integer, std::move(text));
}
ToolParameter number(std::string name, std::string text) {
  return declared(std::move(name), ToolParameter::Type::Number, std::move(text));
}
ToolParameter boolean(std::string name, std::string text) {
  return declared(std::move(name), ToolParameter::Type::Boolean, std::move(text));
}
ToolParameter strings(std::string name, std::string text, std::vector<std::string> words) {
  auto p = declared(std::move(name), ToolParameter::Type::StringList, std::move(text));
  p.values = std::move(words);
  return p;
}
ToolParameter integers(std::string name, std::string text) {
  return declared(std::move(name), ToolParameter::Type::IntegerList, std::move(text));
}
ToolParameter numbers(std::string name, std::string text) {
  return declared(std::move(name), ToolParameter::Type::NumberList, std::move(text));
}
// The item schema goes into shape and the type stays List, so schema() writes it as given and
// admit() does not look at the elements.
ToolParameter list(std::string name, std::string text, Json items) {
  auto p = declared(std::move(name), ToolParameter::Type::List, std::move(text));
  p.shape["items"] = std::move(items);
  return p;
}
ToolParameter object(std::string name, std::string text, Json keys) {
  auto p = declared(std::move(name), ToolParameter::Type::Object, std::move(text));
  // The move is needed because withShape() accepts only a temporary, and p has a name.
  return std::move(p).withShape(std::move(keys));
}
ToolParameter any(std::string name, std::string text, Json keys) {
  auto p = declared(std::move(name), ToolParameter::Type::Any, std::move(text));
  return std::move(p).withShape(std::move(keys));
}
// Reads the shared property's schema, so its wording is kept in one place. It is optional unless
// needed() is chained on.
ToolParameter project() { return ToolParameter::fromSchema("project", projectProperty(), false); }
ToolParameter atWord() { return ToolParameter::fromSchema("at_word", atWordProperty(), false); }

}  // namespace param

}  // namespace brevanto
