/*
 * Builds a ToolRegistry with one family of scripted tools, and the SpeechServices callbacks that
 * connect it to a panel. Both share the public members: a test fills failures, effects, settings
 * and keys before it acts, then reads calls, retranscribed and settingsOpened. The lambdas capture
 * the object's own address, so it must not move, and it must outlive the services and a tool call
 * that still waits.
 */
#pragma once
// A registry of recording stand-ins for the speaker, speech and voice tools: each
// call is recorded with its arguments; a tool answers "done", the next scripted
// failure, or runs the test's effect on the model first; answers may wait.

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QCoro/QCoroTimer>

#include "assistant/ToolRegistry.h"
#include "editor/SpeechServices.h"
#include "foundation/Json.h"

namespace brevanto::testing {

class SpeechToolFakes {
 public:
  struct Call {
    std::string name;
    Json arguments;
  };

  static inline const std::vector<std::string> kNames = {
      "label_speakers", "rename_speaker", "set_speaker",    "transcribe",     "clone_my_voice",
      "respeak",        "add_voiceover",  "generate_sound", "generate_music", "studio_voice"};

  SpeechToolFakes() {
    ToolRegistry::Environment e;
    e.families["speakerTools"] = [this](ToolRegistry&) {
      std::vector<AgentTool> tools;
      for (const auto& name : kNames) tools.push_back(tool(name));
      return tools;
    };
    registry = std::make_unique<ToolRegistry>(std::move(e));
  }

  // The next call of the tool fails with the sentence.
  void fail(const std::string& name, std::string sentence) { failures[name].push_back(std::move(sentence)); }
  std::vector<Call> callsTo(const std::string& name) const {
    std::vector<Call> found;
    for (const auto& c : calls)
      if (c.name == name) found.push_back(c);
    return found;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& c : calls) out.push_back(c.name);
    return out;
  }

  SpeechServices services() {
    SpeechServices s;
    s.tools = registry.get();
    // A key that was never written reads as an invalid QVariant, so a test can tell "not set" from
    // a stored value.
    s.readSetting = [this](std::string_view key) {
      const auto it = settings.find(std::string(key));
      return it == settings.end() ? QVariant() : it->second;
    };
    s.writeSetting = [this](std::string_view key, const QVariant& value) { settings[std::string(key)] = value; };
    // A key stored as an empty string counts as absent, the same as one that was never added.
    s.hasKey = [this](std::string_view name) {
      const auto it = keys.find(std::string(name));
      return it != keys.end() && !it->second.empty();
    };
    s.openSettings = [this] { ++settingsOpened; };
    s.retranscribe = [this](std::optional<SpeechLanguageChoice> choice) { retranscribed.push_back(std::move(choice)); };
    s.indianModelComplete = [this] { return indianModel; };
    return s;
  }

  std::unique_ptr<ToolRegistry> registry;
  std::vector<Call> calls;
  std::map<std::string, std::deque<std::string>> failures;
  std::map<std::string, std::function<void(const Json&)>> effects;
  std::chrono::milliseconds delay{0};
  std::map<std::string, QVariant> settings;
  std::map<std::string, std::string> keys;
  std::vector<std::optional<SpeechLanguageChoice>> retranscribed;
  bool indianModel = false;
  int settingsOpened = 0;

 private:
  AgentTool tool(const std::string& name) {
    AgentTool t;
    t.name = name;
    t.title = name;
    t.description = name;
    t.remote = true;
    // The captures live in this lambda, not in the coroutine's frame, so the AgentTool has to
    // exist until a waiting call resumes. The arguments come by value and survive the wait.
    t.run = [this, name](Json arguments) -> QCoro::Task<ToolValue> {
      // Recorded before the wait, so a test can see the call while its answer is still pending.
      calls.push_back({name, arguments});
      if (delay.count() > 0) co_await QCoro::sleepFor(delay);
      // Scripted failures are used up in order, one a call, and a failing call throws before its
      // effect can run. With the queue empty, the effect runs and the tool answers.
      if (auto& queued = failures[name]; !queued.empty()) {
        const std::string sentence = queued.front();
        queued.pop_front();
        throw ToolError(sentence);
      }
      if (const auto it = effects.find(name); it != effects.end()) it->second(arguments);
      co_return Json("done");
    };
    return t;
  }
};

}  // namespace brevanto::testing
