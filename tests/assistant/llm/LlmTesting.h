#pragma once
// What the language-model tests share: one Qt application, running a coroutine to
// its end, collecting a stream, and a transport that refuses any address but this
// computer's (the presets name real hosts).

#include <exception>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QUrl>

#include <gtest/gtest.h>

#include "assistant/llm/HttpLineTransport.h"
#include "assistant/llm/LLMError.h"
#include "assistant/llm/LLMStream.h"
#include "assistant/llm/LLMStreamEvent.h"

namespace brevanto::testing {

inline void ensureApp() {
  if (QCoreApplication::instance() != nullptr) return;
  static int argc = 1;
  static char name[] = "llm-tests";
  static char* argv[] = {name, nullptr};
  new QCoreApplication(argc, argv);
}

// Every test program of these tests has its application before any test starts:
// tasks start at once, so one may make a timer or a request before a test waits.
struct AppEnvironment : ::testing::Environment {
  void SetUp() override { ensureApp(); }
};
inline ::testing::Environment* const kAppEnvironment = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

// The task's failure is caught inside a coroutine: QCoro::waitFor never returns
// when the task it waits for throws.
template <class T>
QCoro::Task<std::pair<std::optional<T>, std::exception_ptr>> caught(QCoro::Task<T> task) {
  std::pair<std::optional<T>, std::exception_ptr> out;
  try {
    T value = co_await std::move(task);
    out.first.emplace(std::move(value));
  } catch (...) {
    out.second = std::current_exception();
  }
  co_return out;
}

// Runs the task to its end; its failure is thrown here.
template <class T>
T run(QCoro::Task<T> task) {
  ensureApp();
  auto [value, error] = QCoro::waitFor(caught(std::move(task)));
  if (error) std::rethrow_exception(error);
  return std::move(*value);
}

// What a stream delivered: its elements, and the sentence of the error that ended
// it (empty for a normal end).
template <class T>
struct Collected {
  std::vector<T> items;
  std::exception_ptr error;
  std::string errorText() const {
    if (!error) return {};
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      return e.what();
    }
  }
  std::optional<LLMError> llmError() const {
    if (!error) return std::nullopt;
    try {
      std::rethrow_exception(error);
    } catch (const LLMError& e) {
      return e;
    } catch (...) {
      return std::nullopt;
    }
  }
};

template <class T>
QCoro::Task<Collected<T>> collectAll(LLMStream<T> stream) {
  Collected<T> out;
  try {
    while (auto item = co_await stream.next()) out.items.push_back(std::move(*item));
  } catch (...) {
    out.error = std::current_exception();
  }
  co_return out;
}

template <class T>
Collected<T> collect(LLMStream<T> stream) {
  return run(collectAll(std::move(stream)));
}

// What a turn came to: the text, the calls and the usage of its events.
struct TurnResult {
  std::string text;
  std::vector<LLMToolCall> calls;
  std::optional<Usage> usage;
  std::string error;
  bool operator==(const TurnResult&) const = default;
};

inline void PrintTo(const TurnResult& r, std::ostream* os) {
  *os << "text \"" << r.text << "\", " << r.calls.size() << " calls, error \"" << r.error << "\"";
}

inline TurnResult resultOf(const Collected<LLMStreamEvent>& collected) {
  TurnResult result;
  for (const auto& event : collected.items) {
    if (auto* text = std::get_if<LLMStreamEvent::Text>(&event.value))
      result.text += text->fragment;
    else if (auto* calls = std::get_if<LLMStreamEvent::ToolCalls>(&event.value))
      result.calls = calls->calls;
    else
      result.usage = std::get<Usage>(event.value);
  }
  result.error = collected.errorText();
  return result;
}

class LoopbackOnlyTransport final : public HttpLineTransport {
 public:
  std::shared_ptr<Call> send(Request request, std::shared_ptr<Receiver> receiver) override {
    const QUrl url(QString::fromStdString(request.url));
    if (url.host() != "127.0.0.1") {
      ADD_FAILURE() << "a request aimed at " << url.host().toStdString();
      receiver->end(std::make_exception_ptr(TransportError("refused by the test")), false);
      return nullptr;
    }
    return HttpLineTransport::standard()->send(std::move(request), std::move(receiver));
  }
};

}  // namespace brevanto::testing
