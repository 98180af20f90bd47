// The people of a picture one by one: boxes from the finders, merged, and each
// person cut out of its box by GrabCut.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <QImage>
#include <opencv2/imgproc.hpp>

#include "platform/segmentation/PersonSegmenter.h"
#include "platform/vision/PeopleInPictures.h"

namespace brevanto {

namespace {

// GrabCut's colour models have five parts each; fewer samples than that on either
// side and it cannot learn them.
constexpr int kFewestSamples = 16;
// Below this share of a box marked as the person by the person mask, the mask has
// missed the person and the box is cut without it.
constexpr double kLeastGuidedShare = 0.1;
// Below this share of a face's middle marked as the person by the person mask, the
// face is taken for something else.
constexpr double kLeastCoveredFace = 0.3;
// The longest side GrabCut works on.
constexpr int kLargestCut = 200;

PixelBox clamped(const PixelBox& b, int W, int H) {
  const long long x0 = std::clamp<long long>(b.x, 0, W), y0 = std::clamp<long long>(b.y, 0, H);
  const long long x1 = std::clamp<long long>(static_cast<long long>(b.x) + std::max(0, b.width), 0, W);
  const long long y1 = std::clamp<long long>(static_cast<long long>(b.y) + std::max(0, b.height), 0, H);
  return {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)};
}

long long area(const PixelBox& b) { return b.empty() ? 0 : static_cast<long long>(b.width) * b.height; }

PixelBox intersection(const PixelBox& a, const PixelBox& b) {
  const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const int x1 = std::min(a.right(), b.right()), y1 = std::min(a.bottom(), b.bottom());
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

PixelBox united(const PixelBox& a, const PixelBox& b) {
  const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  return {x0, y0, std::max(a.right(), b.right()) - x0, std::max(a.bottom(), b.bottom()) - y0};
}

double overlap(const PixelBox& a, const PixelBox& b) {
  const long long both = area(intersection(a, b));
  const long long either = area(a) + area(b) - both;
  return either > 0 ? static_cast<double>(both) / static_cast<double>(either) : 0.0;
}

bool holdsCentre(const PixelBox& box, const PixelBox& face) {
  const long long cx = 2LL * face.x + face.width, cy = 2LL * face.y + face.height;
  return cx >= 2LL * box.x && cx < 2LL * box.right() && cy >= 2LL * box.y && cy < 2LL * box.bottom();
}

// The mask's set pixels as one byte each, keeping its largest region, those at
// least a quarter of its size and those holding certain pixels (the face), as
// GrabCut leaves stray specks of background.
cv::Mat mainRegions(const cv::Mat& person, const cv::Mat& certain) {
  cv::Mat labels, stats, centroids;
  const int count = cv::connectedComponentsWithStats(person, labels, stats, centroids, 8, CV_32S);
  int largest = 0;
  for (int label = 1; label < count; ++label) largest = std::max(largest, stats.at<int>(label, cv::CC_STAT_AREA));
  std::vector<bool> keep(static_cast<std::size_t>(count), false);
  for (int label = 1; label < count; ++label) keep[label] = 4LL * stats.at<int>(label, cv::CC_STAT_AREA) >= largest;
  for (int y = 0; y < person.rows; ++y)
    for (int x = 0; x < person.cols; ++x)
      if (certain.at<std::uint8_t>(y, x) != 0) keep[labels.at<int>(y, x)] = labels.at<int>(y, x) != 0;
  cv::Mat out = cv::Mat::zeros(person.size(), CV_8U);
  for (int y = 0; y < person.rows; ++y)
    for (int x = 0; x < person.cols; ++x)
      if (keep[labels.at<int>(y, x)]) out.at<std::uint8_t>(y, x) = 1;
  return out;
}

std::vector<GreyMask> regionsOf(const GreyMask& mask) {
  std::vector<GreyMask> out;
  if (mask.width <= 0 || mask.height <= 0 ||
      mask.values.size() != static_cast<std::size_t>(mask.width) * static_cast<std::size_t>(mask.height))
    return out;
  cv::Mat inside(mask.height, mask.width, CV_8U);
  for (int y = 0; y < mask.height; ++y)
    for (int x = 0; x < mask.width; ++x) inside.at<std::uint8_t>(y, x) = mask.at(x, y) >= 0.5f ? 1 : 0;
  cv::Mat labels, stats, centroids;
  const int count = cv::connectedComponentsWithStats(inside, labels, stats, centroids, 8, CV_32S);
  const double smallest = 0.002 * mask.width * mask.height;
  std::vector<std::pair<int, int>> kept;  // (left, label)
  for (int label = 1; label < count; ++label)
    if (stats.at<int>(label, cv::CC_STAT_AREA) >= smallest)
      kept.emplace_back(stats.at<int>(label, cv::CC_STAT_LEFT), label);
  std::sort(kept.begin(), kept.end());
  for (const auto& [left, label] : kept) {
    GreyMask one{mask.width, mask.height, std::vector<float>(mask.values.size(), 0.0f)};
    for (int y = 0; y < mask.height; ++y)
      for (int x = 0; x < mask.width; ++x)
        if (labels.at<int>(y, x) == label) one.values[static_cast<std::size_t>(y) * mask.width + x] = 1.0f;
    out.push_back(std::move(one));
  }
  return out;
}

GreyMask scaledTo(GreyMask mask, int W, int H) {
  if (mask.width == W && mask.height == H) return mask;
  const cv::Mat from(mask.height, mask.width, CV_32F, mask.values.data());
  cv::Mat to;
  cv::resize(from, to, cv::Size(W, H), 0, 0, cv::INTER_LINEAR);
  GreyMask out{W, H, std::vector<float>(static_cast<std::size_t>(W) * static_cast<std::size_t>(H), 0.0f)};
  for (int y = 0; y < H; ++y) {
    const float* row = to.ptr<float>(y);
    for (int x = 0; x < W; ++x) out.values[static_cast<std::size_t>(y) * W + x] = row[x] >= 0.5f ? 1.0f : 0.0f;
  }
  return out;
}

// The picture's colours in OpenCV's order.
cv::Mat bgrOf(const RgbaView& picture) {
  cv::Mat bgr(picture.height, picture.width, CV_8UC3);
  for (int y = 0; y < picture.height; ++y) {
    const std::uint8_t* row = picture.pixels + static_cast<std::ptrdiff_t>(y) * picture.bytesPerRow;
    auto* to = bgr.ptr<cv::Vec3b>(y);
    for (int x = 0; x < picture.width; ++x) to[x] = {row[4 * x + 2], row[4 * x + 1], row[4 * x]};
  }
  return bgr;
}

// What the person mask (at a size of its own) says of the picture's pixels, when
// there is a whole one.
struct PersonGuide {
  const GreyMask* mask;
  int W, H;

  bool usable() const {
    return mask != nullptr && mask->width > 0 && mask->height > 0 &&
           mask->values.size() == static_cast<std::size_t>(mask->width) * static_cast<std::size_t>(mask->height);
  }
  bool probablyPerson(int x, int y) const {
    const int mx = std::min(mask->width - 1, static_cast<int>((x + 0.5) * mask->width / W));
    const int my = std::min(mask->height - 1, static_cast<int>((y + 0.5) * mask->height / H));
    return mask->at(mx, my) >= 0.5f;
  }
};

// The person mask covers faces well: a "face" it leaves bare is something round and
// lit (a helmet, a lamp), and nobody.
bool faceLeftBare(const PersonGuide& guide, const PixelBox& face) {
  const int dx = face.width / 5, dy = face.height / 5;
  long long n = 0, covered = 0;
  for (int y = face.y + dy; y < face.bottom() - dy; ++y)
    for (int x = face.x + dx; x < face.right() - dx; ++x) ++n, covered += guide.probablyPerson(x, y) ? 1 : 0;
  return n > 0 && covered < kLeastCoveredFace * static_cast<double>(n);
}

// GrabCut's labels for one person's box and the ring round it, over `roi`.
struct Seed {
  PixelBox roi;
  cv::Mat labels;
};

// The ring round the box is the background GrabCut learns from: certainly
// background, except where the person mask has somebody, which is probably
// background (a person reaching out of the box keeps those parts), the ring's outer
// part aside. The box is probably the person, and the middle of the face certainly.
Seed seeded(const PersonBox& person, const PixelBox& b, const PersonGuide& guide, bool guided) {
  const int W = guide.W, H = guide.H;
  const int margin = std::max(4, static_cast<int>(0.25 * std::max(b.width, b.height)));
  const PixelBox roi = clamped({b.x - margin, b.y - margin, b.width + 2 * margin, b.height + 2 * margin}, W, H);
  cv::Mat labels(roi.height, roi.width, CV_8U, cv::Scalar(cv::GC_PR_BGD));
  long long guidedInside = 0;
  if (guided)
    for (int y = b.y; y < b.bottom(); ++y)
      for (int x = b.x; x < b.right(); ++x) guidedInside += guide.probablyPerson(x, y) ? 1 : 0;
  const bool useGuide = guided && guidedInside >= kLeastGuidedShare * static_cast<double>(area(b));
  const int outer = std::max(2, margin / 3);
  for (int y = roi.y; y < roi.bottom(); ++y)
    for (int x = roi.x; x < roi.right(); ++x)
      if ((x < b.x - margin + outer) || (y < b.y - margin + outer) || (x >= b.right() + margin - outer) ||
          (y >= b.bottom() + margin - outer) || !useGuide || !guide.probablyPerson(x, y))
        labels.at<std::uint8_t>(y - roi.y, x - roi.x) = cv::GC_BGD;
  for (int y = b.y; y < b.bottom(); ++y)
    for (int x = b.x; x < b.right(); ++x)
      labels.at<std::uint8_t>(y - roi.y, x - roi.x) =
          !useGuide || guide.probablyPerson(x, y) ? cv::GC_PR_FGD : cv::GC_PR_BGD;
  if (person.face) {
    const PixelBox face = intersection(clamped(*person.face, W, H), b);
    if (!face.empty()) {
      const int dx = face.width / 5, dy = face.height / 5;
      for (int y = face.y + dy; y < face.bottom() - dy; ++y)
        for (int x = face.x + dx; x < face.right() - dx; ++x)
          labels.at<std::uint8_t>(y - roi.y, x - roi.x) = cv::GC_FGD;
    }
  }
  return {roi, labels};
}

// How many of the labels are on the person's side (or on the background's).
long long labelled(const cv::Mat& labels, bool personSide) {
  long long n = 0;
  for (int y = 0; y < labels.rows; ++y)
    for (int x = 0; x < labels.cols; ++x) n += ((labels.at<std::uint8_t>(y, x) & 1) != 0) == personSide ? 1 : 0;
  return n;
}

// The box leaves no background: it is learnt from the outermost pixels above and
// beside the person (the bottom edge cuts through people).
void backgroundFromTheEdges(cv::Mat& labels) {
  const int band = std::max(2, std::min(labels.cols, labels.rows) / 32);
  for (int y = 0; y < labels.rows; ++y)
    for (int x = 0; x < labels.cols; ++x)
      if ((x < band || y < band || x >= labels.cols - band) && labels.at<std::uint8_t>(y, x) != cv::GC_FGD)
        labels.at<std::uint8_t>(y, x) = cv::GC_BGD;
}

// What GrabCut takes for the person over the seed's region, one byte a pixel; empty
// when it could not cut. Its cost grows with its pixels: a large region is cut from
// a copy at most kLargestCut on its longer side, the result scaled back smoothly.
cv::Mat grabCutPerson(const cv::Mat& bgr, const Seed& seed) {
  const PixelBox& roi = seed.roi;
  const cv::Rect roiRect(roi.x, roi.y, roi.width, roi.height);
  cv::Mat inside;
  const double scale = std::min(1.0, static_cast<double>(kLargestCut) / std::max(roi.width, roi.height));
  cv::Mat colours = bgr(roiRect), cut = seed.labels.clone();
  if (scale < 1) {
    const cv::Size small(std::max(1, static_cast<int>(std::lround(roi.width * scale))),
                         std::max(1, static_cast<int>(std::lround(roi.height * scale))));
    cv::resize(bgr(roiRect), colours, small, 0, 0, cv::INTER_AREA);
    cv::resize(seed.labels, cut, small, 0, 0, cv::INTER_NEAREST);
  }
  try {
    cv::Mat background, foreground;
    cv::grabCut(colours, cut, cv::Rect(), background, foreground, 3, cv::GC_INIT_WITH_MASK);
    cv::bitwise_and(cut, cv::Scalar(1), inside);
    if (scale < 1) {
      cv::Mat smooth;
      inside.convertTo(smooth, CV_32F);
      cv::resize(smooth, smooth, seed.labels.size(), 0, 0, cv::INTER_LINEAR);
      cv::compare(smooth, 0.5, inside, cv::CMP_GE);
      inside.setTo(1, inside);
    }
  } catch (const cv::Exception&) {
    inside.release();
  }
  return inside;
}

// One person cut out of the picture.
struct Cut {
  cv::Mat mask;  // W x H, 1 inside
  PixelBox box;
};

// A pixel claimed by several people goes to the one whose box is centred nearer.
void settleSharedPixels(std::vector<Cut>& cuts, int W, int H) {
  cv::Mat claims = cv::Mat::zeros(H, W, CV_8U);
  for (const Cut& c : cuts) cv::add(claims, c.mask, claims);
  for (int y = 0; y < H; ++y) {
    const std::uint8_t* row = claims.ptr<std::uint8_t>(y);
    for (int x = 0; x < W; ++x) {
      if (row[x] < 2) continue;
      std::size_t nearest = cuts.size();
      double best = 0;
      for (std::size_t i = 0; i < cuts.size(); ++i) {
        if (cuts[i].mask.at<std::uint8_t>(y, x) == 0) continue;
        const PixelBox& b = cuts[i].box;
        const double dx = (x + 0.5 - (b.x + b.width / 2.0)) / b.width;
        const double dy = (y + 0.5 - (b.y + b.height / 2.0)) / b.height;
        const double d = dx * dx + dy * dy;
        if (nearest == cuts.size() || d < best) nearest = i, best = d;
      }
      for (std::size_t i = 0; i < cuts.size(); ++i)
        if (i != nearest) cuts[i].mask.at<std::uint8_t>(y, x) = 0;
    }
  }
}

// The cuts that kept any pixels as masks, from left to right (top to bottom among
// equals).
std::vector<GreyMask> masksInReadingOrder(const std::vector<Cut>& cuts, int W, int H) {
  std::vector<std::pair<std::pair<int, int>, std::size_t>> order;  // ((left, top), cut)
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    const cv::Rect bounds = cv::boundingRect(cuts[i].mask);
    if (bounds.area() > 0) order.push_back({{bounds.x, bounds.y}, i});
  }
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<GreyMask> out;
  for (const auto& [corner, i] : order) {
    GreyMask m{W, H, std::vector<float>(static_cast<std::size_t>(W) * static_cast<std::size_t>(H), 0.0f)};
    for (int y = 0; y < H; ++y) {
      const std::uint8_t* row = cuts[i].mask.ptr<std::uint8_t>(y);
      for (int x = 0; x < W; ++x)
        if (row[x] != 0) m.values[static_cast<std::size_t>(y) * W + x] = 1.0f;
    }
    out.push_back(std::move(m));
  }
  return out;
}
}  // namespace

std::vector<PersonBox> mergePersonBoxes(const std::vector<PixelBox>& bodies, const std::vector<PixelBox>& faces,
                                        const std::vector<PixelBox>& upperBodies, int width, int height) {
  std::vector<PersonBox> people;
  if (width <= 0 || height <= 0) return people;
  const auto usable = [&](const PixelBox& b) -> std::optional<PixelBox> {
    const PixelBox c = clamped(b, width, height);
    if (c.width < 2 || c.height < 2) return std::nullopt;
    return c;
  };
  // One person for each face, the largest first when two overlap.
  std::vector<PixelBox> seen;
  for (const PixelBox& f : faces)
    if (auto c = usable(f)) seen.push_back(*c);
  std::stable_sort(seen.begin(), seen.end(), [](const PixelBox& a, const PixelBox& b) { return area(a) > area(b); });
  for (const PixelBox& f : seen) {
    if (std::any_of(people.begin(), people.end(), [&](const PersonBox& p) { return overlap(*p.face, f) > 0.3; }))
      continue;
    const double cx = f.x + f.width / 2.0;
    const int left = static_cast<int>(std::floor(cx - 2.0 * f.width));
    const int top = static_cast<int>(std::floor(f.y - f.height / 2.0));
    const int right = static_cast<int>(std::ceil(cx + 2.0 * f.width));
    people.push_back({clamped({left, top, right - left, height - top}, width, height), f});
  }
  const std::size_t withFaces = people.size();
  std::vector<PixelBox> others;
  for (const PixelBox& b : bodies)
    if (auto c = usable(b)) others.push_back(*c);
  for (const PixelBox& u : upperBodies)
    if (auto c = usable(u)) {
      c->height = height - c->y;
      others.push_back(*c);
    }
  for (const PixelBox& b : others) {
    std::vector<std::size_t> round;
    for (std::size_t i = 0; i < withFaces; ++i)
      if (holdsCentre(b, *people[i].face)) round.push_back(i);
    if (round.size() > 1) continue;
    if (round.size() == 1) {
      people[round[0]].body = united(people[round[0]].body, b);
      continue;
    }
    bool placed = false;
    for (PersonBox& p : people)
      if (2 * area(intersection(p.body, b)) >= std::min(area(p.body), area(b))) {
        if (!p.face) p.body = united(p.body, b);
        placed = true;
        break;
      }
    if (!placed) people.push_back({b, std::nullopt});
  }
  std::stable_sort(people.begin(), people.end(), [](const PersonBox& a, const PersonBox& b) {
    return std::pair(a.body.x, a.body.y) < std::pair(b.body.x, b.body.y);
  });
  return people;
}

std::vector<GreyMask> cutPersonInstances(const RgbaView& picture, const std::vector<PersonBox>& boxes,
                                         const GreyMask* personMask) {
  const int W = picture.width, H = picture.height;
  if (picture.pixels == nullptr || W <= 0 || H <= 0 || boxes.empty()) return {};
  const cv::Mat bgr = bgrOf(picture);
  const PersonGuide guide{personMask, W, H};
  const bool guided = guide.usable();

  std::vector<Cut> cuts;
  for (const PersonBox& person : boxes) {
    const PixelBox b = clamped(person.body, W, H);
    if (b.empty()) continue;
    if (guided && person.face && faceLeftBare(guide, clamped(*person.face, W, H))) continue;
    Seed seed = seeded(person, b, guide, guided);
    const cv::Mat started = seed.labels.clone();
    if (labelled(seed.labels, false) < kFewestSamples) backgroundFromTheEdges(seed.labels);
    cv::Mat inside;
    if (labelled(seed.labels, true) >= kFewestSamples && labelled(seed.labels, false) >= kFewestSamples)
      inside = grabCutPerson(bgr, seed);
    if (inside.empty()) cv::bitwise_and(started, cv::Scalar(1), inside);

    Cut made{cv::Mat::zeros(H, W, CV_8U), b};
    const cv::Rect roiRect(seed.roi.x, seed.roi.y, seed.roi.width, seed.roi.height);
    mainRegions(inside, started == cv::GC_FGD).copyTo(made.mask(roiRect));
    cuts.push_back(std::move(made));
  }
  if (cuts.empty()) return {};
  settleSharedPixels(cuts, W, H);
  return masksInReadingOrder(cuts, W, H);
}

std::vector<PersonBox> PersonSegmenter::foundPeople(const RgbaView& picture) {
  const std::shared_ptr<PersonBoxFinder> finder = PersonBoxFinder::shared();
  if (!finder || picture.pixels == nullptr || picture.width <= 0 || picture.height <= 0) return {};
  const QImage image(picture.pixels, picture.width, picture.height, static_cast<qsizetype>(picture.bytesPerRow),
                     QImage::Format_RGBA8888);
  const PersonBoxes found = finder->find(image);
  const double W = picture.width, H = picture.height;
  const auto inPixels = [&](const std::vector<QRectF>& boxes) {
    std::vector<PixelBox> out;
    for (const QRectF& r : boxes) {
      if (!std::isfinite(r.x()) || !std::isfinite(r.y()) || !std::isfinite(r.width()) || !std::isfinite(r.height()))
        continue;
      const double x0 = std::clamp(r.x(), 0.0, 1.0) * W, x1 = std::clamp(r.x() + r.width(), 0.0, 1.0) * W;
      const double y0 = std::clamp(1.0 - r.y() - r.height(), 0.0, 1.0) * H, y1 = std::clamp(1.0 - r.y(), 0.0, 1.0) * H;
      const int left = static_cast<int>(std::lround(x0)), top = static_cast<int>(std::lround(y0));
      out.push_back({left, top, static_cast<int>(std::lround(x1)) - left, static_cast<int>(std::lround(y1)) - top});
    }
    return out;
  };
  return mergePersonBoxes(inPixels(found.bodies), inPixels(found.faces), inPixels(found.upperBodies), picture.width,
                          picture.height);
}

std::vector<GreyMask> PersonSegmenter::instances(const RgbaView& picture) {
  return instances(picture, &PersonSegmenter::foundPeople);
}

std::vector<GreyMask> PersonSegmenter::instances(const RgbaView& picture, const PersonBoxSource& boxes) {
  const int W = picture.width, H = picture.height;
  if (picture.pixels == nullptr || W <= 0 || H <= 0) return {};
  const double scale = std::min(1.0, static_cast<double>(kInstanceSide) / std::max(W, H));
  const int w = std::max(1, static_cast<int>(std::lround(W * scale)));
  const int h = std::max(1, static_cast<int>(std::lround(H * scale)));
  std::vector<std::uint8_t> shrunk;
  RgbaView view = picture;
  if (w != W || h != H) {
    shrunk.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    shrinkPicture(picture, false, w, h, shrunk.data(), static_cast<std::ptrdiff_t>(w) * 4);
    view = {w, h, static_cast<std::ptrdiff_t>(w) * 4, shrunk.data()};
  }
  const std::vector<PersonBox> people = boxes ? boxes(view) : std::vector<PersonBox>{};
  const std::optional<GreyMask> everybody = personMask(view);
  std::vector<GreyMask> found;
  if (!people.empty()) found = cutPersonInstances(view, people, everybody ? &*everybody : nullptr);
  if (everybody) {
    // The person mask's regions that no cut person has taken are people the finders
    // missed (turned away, say), each less what the others took.
    std::vector<float> taken(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0.0f);
    for (const GreyMask& m : found)
      for (std::size_t i = 0; i < taken.size(); ++i) taken[i] = std::max(taken[i], m.values[i]);
    const std::size_t cut = found.size();
    for (GreyMask region : regionsOf(*everybody)) {
      region = scaledTo(std::move(region), w, h);
      long long n = 0, shared = 0;
      for (std::size_t i = 0; i < taken.size(); ++i)
        if (region.values[i] > 0) {
          ++n;
          if (taken[i] > 0) {
            ++shared;
            region.values[i] = 0.0f;
          }
        }
      if (n > 0 && 5 * shared < n) found.push_back(std::move(region));
    }
    if (found.size() > cut) {
      const auto left = [](const GreyMask& m) {
        for (int x = 0; x < m.width; ++x)
          for (int y = 0; y < m.height; ++y)
            if (m.at(x, y) > 0) return std::pair(x, y);
        return std::pair(m.width, m.height);
      };
      std::stable_sort(found.begin(), found.end(),
                       [&](const GreyMask& a, const GreyMask& b) { return left(a) < left(b); });
    }
  }
  for (GreyMask& m : found) m = scaledTo(std::move(m), W, H);
  return found;
}

}  // namespace brevanto
