#pragma once
// Thread: main (values: any). One assistant tool and what a call of it gives back,
// the form of a call's arguments and who made it, and the readers every tool family
// reads arguments with. Arguments are one JSON object, held to the tool's declared
// parameters by the dispatch before the handler runs; who asked comes beside them as
// a ToolCallContext, never inside them. The readers never fail: a value of the wrong
// type reads as absent (or an empty list), and each handler decides between its
// default and a ToolError of its own.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include "assistant/ToolParameter.h"
#include "foundation/Error.h"
#include "foundation/JsonFwd.h"

namespace brevanto {

// An image attached to a tool's result.
struct ToolImage {
  std::string data;      // the encoded image bytes
  std::string mimeType;  // of those bytes ("image/jpeg")
  std::string label;     // a short caption
  bool operator==(const ToolImage&) const = default;

  // The JPEG bytes of one answer's stills stay at or under this.
  static constexpr std::int64_t kFrameBudgetBytes = 6'000'000;

  // "frame at 12.3 s": a still's caption from its edit time.
  static std::string frameLabel(double ms);
  // Rendered stills (each with `ms` and `jpeg`) as images, in order, while their
  // JPEG bytes together stay within `maxBytes`: the first still that would pass it
  // ends the list, so the images are always the first stills, index for index.
  template <typename Frames>
  static std::vector<ToolImage> frames(const Frames& frames, std::int64_t maxBytes) {
    std::vector<ToolImage> images;
    std::int64_t total = 0;
    for (const auto& frame : frames) {
      const auto size = static_cast<std::int64_t>(frame.jpeg.size());
      if (total + size > maxBytes) break;
      total += size;
      images.push_back({std::string(frame.jpeg.constData(), static_cast<std::size_t>(frame.jpeg.size())), "image/jpeg",
                        frameLabel(frame.ms)});
    }
    return images;
  }
};

// What a handler returns to attach images to its value.
struct WithImages {
  Json value;
  std::vector<ToolImage> images;
};

// What a handler returns: a JSON value (a string is a text answer) or one with
// images.
using ToolValue = std::variant<Json, WithImages>;

// A handler's failure, one complete sentence written for the model or the person.
class ToolError : public Error {
 public:
  explicit ToolError(const std::string& message) : Error(message) {}
  std::string message() const { return what(); }
};

// Who makes a call. Calls made for an outside agent (the agent server, the paired
// phone) carry outsideAgent, whatever caller text they bring: only those wait for
// the person's approval and are always priced by the spend guard.
struct ToolCallContext {
  std::string caller = "assistant";  // "you", "assistant" or "agent: " + client name
  bool outsideAgent = false;
  bool remote = false;  // came through the relay or a forwarding proxy
  // The scratch edit session the call works in (its key), for a feature that runs
  // tools on a throwaway copy of a project's edit; none for every other call.
  std::optional<std::string> scratchSession;
  // The caller's stop for a call under way (the person stopping the assistant's
  // work): tools that can end early do; the rest run to their end.
  std::stop_token stop = {};

  // The person, through a control of a window or a command: whichever widget they
  // used, a click is the person's.
  static ToolCallContext person();
  static ToolCallContext assistant();  // the in-app assistant and the program's automatic steps
  // An outside agent by the name it gave for itself.
  static ToolCallContext agent(std::string_view clientName, bool remote);
};

namespace ToolCaller {
inline constexpr std::string_view person = "you";
inline constexpr std::string_view assistant = "assistant";
inline constexpr std::string_view agentPrefix = "agent: ";
}  // namespace ToolCaller

// A tool's handler. It is given the arguments and the call's context; one that
// does not care who asks may take the arguments alone. The context comes by value:
// a handler is a coroutine, and what it holds by reference may be gone by the time
// it resumes.
class ToolHandler {
 public:
  using Full = std::function<QCoro::Task<ToolValue>(Json arguments, ToolCallContext call)>;

  ToolHandler() = default;
  ToolHandler(std::nullptr_t) {}  // NOLINT(google-explicit-constructor): none, as for std::function
  template <typename F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, ToolHandler> &&
             std::is_invocable_r_v<QCoro::Task<ToolValue>, F&, Json, ToolCallContext>)
  ToolHandler(F handler) : full_(std::move(handler)) {}  // NOLINT(google-explicit-constructor)
  template <typename F>
    requires(!std::is_invocable_r_v<QCoro::Task<ToolValue>, F&, Json, ToolCallContext> &&
             std::is_invocable_r_v<QCoro::Task<ToolValue>, F&, Json>)
  ToolHandler(F handler)  // NOLINT(google-explicit-constructor)
      : full_([handler = std::move(handler)](Json arguments, ToolCallContext) mutable {
          return handler(std::move(arguments));
        }) {}

  explicit operator bool() const { return static_cast<bool>(full_); }
  // Called as the in-app assistant when no context is given.
  QCoro::Task<ToolValue> operator()(Json arguments, ToolCallContext call = ToolCallContext::assistant()) const {
    return full_(std::move(arguments), std::move(call));
  }

 private:
  Full full_;
};

struct AgentTool;

// What a call of a tool can do beyond the project it is given, for which an outside
// agent needs the person's yes: the line the person reads on the approval card says
// what changes and where, before anything does. A tool that declares none changes
// nothing of the person's but the project it is given.
struct ToolConsent {
  enum class Reach {
    publishes,  // puts a file where others can fetch it
    network,    // opens the program to the network
    spends,     // costs the person money
    memory,     // changes what later transcripts hear or what the assistant is told
    settings,   // changes the person's settings
    keys,       // changes the person's stored keys or sign-ins
    voice,      // changes the person's voice
    files,      // changes the person's files outside the project
  };
  std::vector<Reach> reaches;
  // The card's line for one call, from the arguments as the caller sent them; none
  // when this call reaches none of it (a status read of a tool that can also connect).
  std::function<std::optional<std::string>(const Json& arguments)> card;

  // Every call asks, with this line.
  static ToolConsent always(std::vector<Reach> reaches, std::string line);
  // Calls ask when `card` gives a line. A consent without a card asks at every call,
  // its line made from the reaches.
  static ToolConsent when(std::vector<Reach> reaches,
                          std::function<std::optional<std::string>(const Json& arguments)> card);

  // What a reach does, in words for the person ("changes your settings").
  static std::string_view phrase(Reach reach);
  // The reach as the tool listing names it ("settings").
  static std::string_view word(Reach reach);

  bool declared() const { return !reaches.empty(); }
  bool has(Reach reach) const;
  // The card's line when this call needs the person's yes; none otherwise.
  std::optional<std::string> asks(const Json& arguments) const;
};

// A member of a grouped tool, picked by its action word.
struct ToolAction {
  std::string action;
  std::shared_ptr<AgentTool> tool;
};

struct AgentTool {
  // A handler co_returns a value of its own: QCoro moves from a named value of
  // another type than ToolValue (a Json kept elsewhere would be left empty). One
  // that a started call can stop watches the context's stop and, when asked, ends
  // early without leaving half its work behind, failing with a sentence that says
  // it was stopped.
  using Run = ToolHandler;

  std::string name;         // lower-case words joined by underscores; unique in the registry
  std::string title;        // short, for people ("Background music")
  std::string description;  // for a language model; may span several lines
  // The parameters, each declared once (see ToolParameter.h). `properties` and
  // `required` are made from them by declare(); a tool written with only those two
  // has its parameters read from them when the registry takes it.
  std::vector<ToolParameter> parameters;
  Json properties = Json::object();  // JSON-schema properties of the input
  std::vector<std::string> required;
  bool readOnly = false;  // changes no project, file, setting or outside service
  bool confirm = false;   // an outside agent's call needs the person's approval first
  bool remote = false;    // a remote caller (relay, forwarding proxy) may call it
  // What the dispatch and the listing read of the tool, declared with it by its family.
  bool heavy = false;               // works the encoders or the processor hard: refused while a take is recorded
  bool costed = false;              // always priced by the agents' spend guard
  bool pod = false;                 // drives the rented GPU machine: kept from remote callers whatever `remote` says
  bool hidden = false;              // callable by its name, never listed
  bool destructive = false;         // may delete or replace what is there (with `confirm`, the destructive hint)
  bool idempotent = false;          // a second call with the same arguments changes nothing more
  bool openWorld = false;           // reaches services outside this computer
  ToolConsent consent;              // what needs the person's yes from an outside agent, and its card
  std::string toolset;              // set by the registry
  std::vector<ToolAction> actions;  // a grouped tool's members, in order; empty otherwise
  Run run;

  // {"type": "object", "properties": ..., "required": ... (only when not empty)}.
  Json inputSchema() const;
  // Sets the parameters, and the properties and required names made from them.
  void declare(std::vector<ToolParameter> declared);
  // A tool without declared parameters gets those its properties and required
  // names stand for; properties and required are then made from them again.
  void declareFromSchema();
  // The declared parameter of that name; none otherwise.
  const ToolParameter* parameter(std::string_view parameterName) const;
};

// What a call gives its caller. Refusals and errors have ok false, the sentence as
// text, no structured value and no images.
struct ToolResult {
  bool ok = false;
  std::string text;                // the answer as text for a model
  std::optional<Json> structured;  // the JSON behind text; {"message": text} for a text answer
  std::vector<ToolImage> images;

  static ToolResult failure(std::string text);
  // MCP content items: the text, then each image ({"type": "image", "data":
  // base64, "mimeType"}), in order.
  Json mcpContent() const;
  // The images as {"data": base64, "mimeType", "label"}, in order.
  Json imageList() const;
};

// Standard base64 without line breaks.
std::string base64(std::string_view bytes);

// ---- argument readers ---------------------------------------------------------------
// JSON booleans read as numbers (1 and 0) wherever a number is read.

// A string with white space and line breaks trimmed; absent when missing, not a
// string or empty after trimming.
std::optional<std::string> stringArgument(const Json& arguments, std::string_view key);
// A number's integer part (toward zero); absent for anything else, numeric strings
// included, and for a number beyond what the integer holds.
std::optional<std::int64_t> intArgument(const Json& arguments, std::string_view key);
std::optional<double> doubleArgument(const Json& arguments, std::string_view key);
// A finite JSON number only: a boolean does not count here.
std::optional<double> numberArgument(const Json& arguments, std::string_view key);
// A boolean, or a number read as true when not zero.
std::optional<bool> boolArgument(const Json& arguments, std::string_view key);
// The string elements of a list, in order, not trimmed; empty when not a list.
std::vector<std::string> stringListArgument(const Json& arguments, std::string_view key);
// The integer parts of the number elements of a list, in order.
std::vector<std::int64_t> intListArgument(const Json& arguments, std::string_view key);

// A deep merge: objects key by key (patch wins, keys only in base stay); when
// either is not an object, the patch.
Json mergeArguments(const Json& base, const Json& patch);

// {"type": "string", "description": ..., "enum": [...] when values are given}.
Json stringProperty(std::string_view description, const std::vector<std::string>& allowedValues = {});
// The shared `project` and `at_word` parameters.
const Json& projectProperty();
const Json& atWordProperty();

}  // namespace brevanto
