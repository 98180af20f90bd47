#pragma once
// A language model's answer replayed to a client's reader without any network: the
// fuzzer's first byte picks the status, the rest are the body's bytes, cut into
// lines as the transport cuts them.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "assistant/llm/HttpLineTransport.h"
#include "assistant/llm/LineSplitter.h"

namespace brevanto::fuzzing {

class AnswerReplay final : public HttpLineTransport {
 public:
  // The status a first byte stands for: mostly a success, else a rate limit or a
  // server error, so that the error readers are reached too.
  static int statusOf(std::uint8_t first) { return first < 200 ? 200 : first < 230 ? 429 : 500; }

  // retryAfterHeader: the header's spelling as the provider sends it.
  AnswerReplay(int status, std::string_view body, std::string retryAfterHeader)
      : status_(status), body_(body), retryAfterHeader_(std::move(retryAfterHeader)) {}

  std::shared_ptr<Call> send(Request, std::shared_ptr<Receiver> receiver) override {
    if (!receiver->head({status_, {{retryAfterHeader_, std::string(body_.substr(0, 8))}}})) return nullptr;
    LineSplitter splitter;
    const auto line = [&](std::string_view text) { return receiver->line(text); };
    if (!splitter.feed(body_, line)) return nullptr;
    const bool midLine = splitter.midLine();
    if (splitter.finish(line)) receiver->end(nullptr, midLine);
    return nullptr;
  }

 private:
  int status_;
  std::string_view body_;
  std::string retryAfterHeader_;
};

}  // namespace brevanto::fuzzing
