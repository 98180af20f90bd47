#pragma once
// Thread: any. What one change did to an edit or a transcript, kept small: each
// long list (segments, zooms, tracks, markers; words) as the run of elements that
// changed between an unchanged head and tail, and everything else only when it
// changed. An undo step keeps one of these instead of two whole copies, so a long
// session's undo history grows with what was changed, not with the edit's size.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

#include "model/edit/EditDocument.h"
#include "model/transcript/Transcript.h"

namespace brevanto {

// The elements of `before` that make way for others in `after`: `removed` at `at`
// becomes `inserted`.
template <class T>
struct ListSplice {
  std::size_t at = 0;
  std::vector<T> removed;
  std::vector<T> inserted;

  static ListSplice between(const std::vector<T>& before, const std::vector<T>& after) {
    std::size_t head = 0;
    const std::size_t shorter = std::min(before.size(), after.size());
    while (head < shorter && before[head] == after[head]) ++head;
    std::size_t tail = 0;
    while (tail < shorter - head && before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) ++tail;
    ListSplice splice;
    splice.at = head;
    splice.removed.assign(before.begin() + std::ptrdiff_t(head), before.end() - std::ptrdiff_t(tail));
    splice.inserted.assign(after.begin() + std::ptrdiff_t(head), after.end() - std::ptrdiff_t(tail));
    return splice;
  }
  // Before into after, and back. Held to the list's bounds, so a list that is not
  // the one the splice was taken from is changed, never overrun.
  void forward(std::vector<T>& list) const { replace(list, removed.size(), inserted); }
  void backward(std::vector<T>& list) const { replace(list, inserted.size(), removed); }
  std::size_t elements() const { return removed.size() + inserted.size(); }

 private:
  void replace(std::vector<T>& list, std::size_t count, const std::vector<T>& with) const {
    const std::size_t from = std::min(at, list.size());
    const std::size_t to = std::min(from + count, list.size());
    list.erase(list.begin() + std::ptrdiff_t(from), list.begin() + std::ptrdiff_t(to));
    list.insert(list.begin() + std::ptrdiff_t(from), with.begin(), with.end());
  }
};

class EditDelta {
 public:
  EditDelta(const EditDocument& before, const EditDocument& after);
  void redo(EditDocument& document) const;
  void undo(EditDocument& document) const;

 private:
  ListSplice<Timeline::Segment> segments_;
  ListSplice<Timeline::Zoom> zooms_;
  ListSplice<Track> tracks_;
  ListSplice<Marker> markers_;
  // The document without those lists, before and after; none when unchanged.
  std::optional<EditDocument> restBefore_, restAfter_;
};

class TranscriptDelta {
 public:
  TranscriptDelta(const Transcript& before, const Transcript& after);
  void redo(Transcript& transcript) const;
  void undo(Transcript& transcript) const;

 private:
  ListSplice<Word> words_;
  std::optional<Transcript> restBefore_, restAfter_;
};

}  // namespace brevanto
