#pragma once
// Thread: any (pure functions of values). The other half of EditApplier: the one
// place where named changes (DocumentChange) change a whole edit. Timeline
// operations among them go through EditApplier with the transcript's words. Nothing
// is changed in place and nothing is kept between calls.

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/edit/DocumentChange.h"
#include "model/edit/EditApplier.h"
#include "model/edit/EditDocument.h"
#include "model/transcript/Transcript.h"

namespace brevanto {

// What applying a list of changes gave.
struct DocumentResult {
  EditDocument document;  // after every applied change
  // The changes that applied; an Ops change applies when one of its operations did.
  std::size_t applied = 0;
  // In list order, each under the change's position: a refused change by its own
  // name, a refused operation of an Ops change by the operation's name.
  std::vector<ApplyResult::Skipped> skipped;

  bool operator==(const DocumentResult&) const = default;
};

namespace DocumentApplier {

// Either the changed edit or the refusal (then nothing changed).
using Outcome = std::variant<EditDocument, EditApplier::Reason>;

// Applies the changes in order, each to the result of the ones before it. A refused
// change changes nothing and the list goes on. Never fails.
DocumentResult apply(const std::vector<DocumentChange>& changes, const EditDocument& document,
                     const std::optional<Transcript>& transcript = std::nullopt);

// One change. An Ops change is refused, with its first operation's phrase, only when
// none of its operations applies.
Outcome applyOne(const DocumentChange& change, const EditDocument& document,
                 const std::optional<Transcript>& transcript = std::nullopt);

}  // namespace DocumentApplier

}  // namespace brevanto
