// A list of edit operations, as `brevanto apply` and the agent tools read it,
// applied to a small timeline with words.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Json.h"
#include "model/edit/EditApplier.h"
#include "model/edit/EditOp.h"

namespace {

brevanto::Timeline base() {
  using brevanto::Timeline;
  Timeline t;
  t.sourceDurationMs = 10000;
  for (int i = 0; i < 3; ++i) {
    Timeline::Segment s;
    s.id = "s" + std::to_string(i + 1);
    s.sourceStartMs = i * 3000;
    s.sourceEndMs = i * 3000 + 2500;
    t.segments.push_back(s);
  }
  return t;
}

std::vector<brevanto::Word> words() {
  std::vector<brevanto::Word> out;
  const char* texts[] = {"So,", "um", "this", "is", "is", "the", "demo.", "Uh", "right"};
  for (int i = 0; i < 9; ++i) out.push_back({texts[i], i * 1000.0, i * 1000.0 + 600, 0.9, std::nullopt});
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brevanto;
  static const Timeline timeline = base();
  static const std::vector<Word> spoken = words();
  try {
    const Json list = parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!list.is_array()) return 0;
    std::vector<EditOp> ops;
    for (const auto& j : list) {
      try {
        ops.push_back(EditOp::fromJson(j));
        ops.back().toJson();
      } catch (const Error&) {
      }
    }
    const ApplyResult result = EditApplier::apply(ops, timeline, spoken, "en-US");
    dumpCompact(result.timeline.toJson());
  } catch (const Error&) {
  }
  return 0;
}
