// What a ComfyUI server and the flow files send us: the flow catalog document with
// its host check, one of the person's own flow files, the queue and history answers,
// a progress message of the socket, and a node catalogue the first graph of the
// input is checked against.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string_view>

#include <QByteArray>

#include "foundation/Error.h"
#include "foundation/Json.h"
#include "generate/ComfyServer.h"
#include "generate/FlowCatalogStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brevanto;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
  // The readers that never throw on content.
  ComfyServer::parseQueue(bytes);
  ComfyServer::parseProgress(text);
  Json j;
  try {
    j = parseJson(text);
  } catch (const Error&) {
    return 0;
  }
  ComfyServer::parseHistory(j, "p-1");
  if (j.is_object()) {
    // The input as a graph checked against itself as the node catalogue.
    std::map<std::string, Json> graph;
    for (auto it = j.begin(); it != j.end(); ++it) graph[it.key()] = it.value();
    ComfyServer::graphProblems(graph, j);
  }
  try {
    const FlowCatalog::Document document = FlowCatalog::Document::fromJson(j);
    document.toJson();
    document.checkHosts();
  } catch (const Error&) {
  }
  try {
    UserFlow::fromJson(j).toJson();
  } catch (const Error&) {
  }
  return 0;
}
