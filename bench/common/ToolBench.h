#pragma once
// What the tool benchmarks share: a tool host whose library is one folder, median
// and p99 of a run of samples, and one tool call run to its end on the event loop
// as an outside agent makes it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "assistant/ToolRegistry.h"
#include "foundation/Json.h"
#include "model/edit/EditDocument.h"
#include "model/project/Manifest.h"
#include "tools/ToolHost.h"

namespace brevanto::bench {

struct LibraryHost : ToolHost {
  std::vector<ProjectSummary> projects() const override { return {}; }
  void refreshLibrary() override {}
  std::optional<ProjectBundle> lastRecording() const override { return std::nullopt; }
  std::vector<std::filesystem::path> libraryRoots() const override { return {root}; }
  std::filesystem::path videosFolder() const override { return root.parent_path(); }
  ProjectSession* session(const std::filesystem::path&) const override { return nullptr; }
  std::filesystem::path renameProject(const ProjectSummary& p, const std::string&) override { return p.url; }
  std::optional<TranscriptionService::Status> transcriptionStatus(const std::filesystem::path&) const override {
    return std::nullopt;
  }
  void transcribeIfNeeded(const std::filesystem::path&) override {}
  void transcribe(const std::filesystem::path&, std::optional<SpeechLanguageChoice>) override {}
  std::vector<std::string> vocabulary() const override { return {}; }
  void learnCorrection(std::string_view, std::string_view) override {}
  std::filesystem::path root;  // the library folder (…/Videos/Brevanto)
};

// "Long take.brevn" in the host's library (under `scratch`), made from the demo
// project with a recording `takeMs` long: its manifest written, its edit the demo's
// for the benchmark to cut and save.
struct LongTake {
  std::filesystem::path project;
  Manifest manifest;
  EditDocument edit;
};
inline LongTake longTake(LibraryHost& host, const std::filesystem::path& scratch, double takeMs) {
  host.root = scratch / "Videos" / "Brevanto";
  LongTake take;
  take.project = host.root / "Long take.brevn";
  std::filesystem::create_directories(take.project);
  take.manifest = Manifest::load(BV_SOURCE_DIR "/examples/demo.brevn");
  take.manifest.duration = takeMs / 1000;
  take.manifest.write(take.project);
  take.edit = EditDocument::load(BV_SOURCE_DIR "/examples/demo.brevn", take.manifest);
  return take;
}

struct Figures {
  double median, p99;
};
inline Figures figures(std::vector<double> samples) {
  std::ranges::sort(samples);
  const auto at = [&](double q) {
    return samples[std::min(samples.size() - 1, static_cast<std::size_t>(q * static_cast<double>(samples.size())))];
  };
  return {at(0.5), at(0.99)};
}

// One call as the agent "Bench" on this computer makes it, run to its end; a
// failure ends the benchmark.
inline ToolResult callAsAgent(ToolRegistry& registry, const std::string& name, const Json& arguments) {
  std::optional<ToolResult> out;
  [](ToolRegistry& r, std::string n, Json a, std::optional<ToolResult>& result) -> QCoro::Task<> {
    result = co_await r.call(std::move(n), std::move(a), ToolCallContext::agent("Bench", false));
  }(registry, name, arguments, out);
  while (!out) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  if (!out->ok) {
    std::fprintf(stderr, "%s failed: %s\n", name.c_str(), out->text.c_str());
    std::exit(1);
  }
  return std::move(*out);
}

// One tools/call as an agent posts it, over a fresh loopback connection; the whole
// reply (the server closes the connection once it is sent), empty when none came.
inline std::string postMcp(std::uint16_t port, const std::string& path, const std::string& body) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return {};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nUser-Agent: Bench\r\nContent-Type: application/json\r\n"
                                "Accept: application/json, text/event-stream\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    std::size_t sent = 0;
    while (sent < request.size()) {
      const auto n = ::send(s, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    char buffer[65536];
    for (;;) {
      const auto n = ::recv(s, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      reply.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(s);
  return reply;
}

}  // namespace brevanto::bench
