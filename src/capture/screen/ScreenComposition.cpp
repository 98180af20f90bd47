#include "capture/screen/ScreenComposition.h"

#include <algorithm>

namespace brevanto {

namespace {

std::vector<ScreenRect> shown(const StackedWindow& w) {
  if (w.shape.empty()) return {w.outer};
  return intersect(w.shape, {w.outer});
}

}  // namespace

ScreenRect intersect(const ScreenRect& a, const ScreenRect& b) {
  const int x = std::max(a.x, b.x), y = std::max(a.y, b.y);
  return {x, y, std::min(a.right(), b.right()) - x, std::min(a.bottom(), b.bottom()) - y};
}

void subtract(const ScreenRect& a, const ScreenRect& b, std::vector<ScreenRect>& out) {
  const ScreenRect cut = intersect(a, b);
  if (cut.empty()) {
    out.push_back(a);
    return;
  }
  if (cut.y > a.y) out.push_back({a.x, a.y, a.width, cut.y - a.y});
  if (cut.bottom() < a.bottom()) out.push_back({a.x, cut.bottom(), a.width, a.bottom() - cut.bottom()});
  if (cut.x > a.x) out.push_back({a.x, cut.y, cut.x - a.x, cut.height});
  if (cut.right() < a.right()) out.push_back({cut.right(), cut.y, a.right() - cut.right(), cut.height});
}

std::vector<ScreenRect> intersect(const std::vector<ScreenRect>& area, const std::vector<ScreenRect>& with) {
  std::vector<ScreenRect> out;
  for (const auto& a : area)
    for (const auto& b : with)
      if (const ScreenRect in = intersect(a, b); !in.empty()) out.push_back(in);
  return out;
}

std::vector<ScreenRect> subtract(const std::vector<ScreenRect>& area, const std::vector<ScreenRect>& cut) {
  std::vector<ScreenRect> left;
  for (const auto& a : area)
    if (!a.empty()) left.push_back(a);
  for (const auto& c : cut) {
    if (left.empty()) break;
    std::vector<ScreenRect> next;
    for (const auto& part : left) subtract(part, c, next);
    left.swap(next);
  }
  return left;
}

ScreenCompositionPlan planComposition(const std::vector<StackedWindow>& bottomToTop, const ScreenRect& region) {
  ScreenCompositionPlan plan;
  // Where a left-out window shows: its own shape in the region, less the opaque
  // windows in front of it (there the screen already shows what belongs).
  for (std::size_t i = 0; i < bottomToTop.size(); ++i) {
    if (!bottomToTop[i].leftOut) continue;
    auto parts = intersect(shown(bottomToTop[i]), {region});
    for (std::size_t j = i + 1; j < bottomToTop.size() && !parts.empty(); ++j)
      if (!bottomToTop[j].leftOut && bottomToTop[j].opaque) parts = subtract(parts, shown(bottomToTop[j]));
    parts = subtract(parts, plan.patch);
    plan.patch.insert(plan.patch.end(), parts.begin(), parts.end());
  }
  if (plan.patch.empty()) return plan;

  // Front to back, each window takes what of the patch it shows in and is not yet
  // hidden by an opaque one in front; the background takes the rest.
  std::vector<ScreenRect> open = plan.patch;
  for (auto it = bottomToTop.rbegin(); it != bottomToTop.rend() && !open.empty(); ++it) {
    if (it->leftOut) continue;
    const auto parts = shown(*it);
    auto clip = intersect(open, parts);
    if (clip.empty()) continue;
    plan.layers.push_back({it->id, std::move(clip)});
    if (it->opaque) open = subtract(open, parts);
  }
  if (!open.empty()) plan.layers.push_back({ScreenCompositionPlan::kBackground, std::move(open)});
  std::reverse(plan.layers.begin(), plan.layers.end());
  return plan;
}

}  // namespace brevanto
