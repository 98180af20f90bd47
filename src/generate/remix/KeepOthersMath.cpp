/*
 * Decides where a frame gets its source's pixels back and blends them in. Masks of one bit a cell
 * are widened and blurred into weights, the swapped zone is taken out of them, and composite()
 * reads the weights between grid cells at the frame's size. It can first shift the source's
 * colours towards the frame's, using statistics from a ring around the kept cells. The remaining
 * functions pair remix frames with source frames by comparing brightness grids under several
 * timings, and turn presence lists into weights. Apart from the sample lists colourStats() keeps
 * for each thread, nothing is remembered between calls.
 */
#include "generate/remix/KeepOthersMath.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>

#include "picture/ThreadPool.h"

namespace brevanto::KeepOthersMath {

namespace {

double roundHalfAway(double v) { return std::round(v); }

// The pixel count from which resample() and composite() share their rows out over
// threads.
constexpr std::int64_t kRowsSharedFrom = 100'000;

// v rounded half away from zero and held to 0 … 255 (0 for NaN). Worked out from
// the whole part, which is exact, rather than with std::round: this runs for every
// channel of every pixel resampled and blended, where the library call is most of
// the cost.
std::uint8_t byteOf(double v) {
  // Written as a negation so that NaN, which fails every comparison, ends here together with all
  // values below a half.
  if (!(v >= 0.5)) return 0;
  if (v >= 254.5) return 255;
  const auto whole = static_cast<int>(v);
  return static_cast<std::uint8_t>(whole + (v - whole >= 0.5 ? 1 : 0));
}

// Each byte's share of 255, as FaceRefineMath::colorOf works it out, looked up.
const std::array<double, 256> kShares = [] {
  std::array<double, 256> shares{};
  for (int v = 0; v < 256; ++v) shares[static_cast<std::size_t>(v)] = v / 255.0;
  return shares;
}();

// One pass of a box blur along rows (horizontal) or columns, edges repeated.
void boxPass(std::vector<float>& v, std::int64_t w, std::int64_t h, std::int64_t r, bool rows) {
  std::vector<float> out(v.size());
  const std::int64_t n = rows ? w : h, lines = rows ? h : w;
  // The divisor is the same at the ends, because the window is filled up there with repeated end
  // cells. An even area therefore keeps its value right up to the edge.
  const float divisor = static_cast<float>(2 * r + 1);
  std::vector<double> line(static_cast<std::size_t>(n));
  for (std::int64_t l = 0; l < lines; ++l) {
    const auto index = [&](std::int64_t i) { return rows ? l * w + i : i * w + l; };
    for (std::int64_t i = 0; i < n; ++i) line[i] = v[index(i)];
    for (std::int64_t i = 0; i < n; ++i) {
      double sum = 0;
      if (i - r >= 0 && i + r < n) {
        // Away from the ends no cell repeats: the same sum in the same order, unclamped.
        const double* from = line.data() + (i - r);
        for (std::int64_t k = 0; k <= 2 * r; ++k) sum += from[k];
      } else {
        // With five cells and radius 2, cell 0 sums cells 0, 0, 0, 1 and 2.
        for (std::int64_t j = i - r; j <= i + r; ++j) sum += line[std::clamp<std::int64_t>(j, 0, n - 1)];
      }
      out[index(i)] = static_cast<float>(sum / divisor);
    }
  }
  v = std::move(out);
}

// The blur in softened() runs twice and so reaches 2 * feather cells. Widening by at least that
// much keeps the mask's own cells at full weight and puts the fade outside them. With grow 4 and
// feather 3 the mask is widened by 6.
std::vector<float> softZone(const Mask& m, std::int64_t grow, std::int64_t feather) {
  return m.dilated(std::max(grow, 2 * feather)).softened(feather);
}

}  // namespace

// Negative sides become 0, and the bits are rounded up to whole bytes: 10 × 3 cells take 4 bytes
// with 2 bits to spare. Those spare bits have to stay 0, since count() and overlap() count whole
// bytes.
Mask::Mask(std::int64_t width, std::int64_t height)
    : width_(std::max<std::int64_t>(0, width)),
      height_(std::max<std::int64_t>(0, height)),
      packed_(static_cast<std::size_t>((width_ * height_ + 7) / 8), 0) {}

// Cells run row by row, the lowest bit of a byte first, so cell 10 is bit 2 of byte 1. Cells
// missing from a short list stay unset, and surplus ones are ignored.
Mask Mask::fromCells(std::int64_t width, std::int64_t height, const std::vector<std::uint8_t>& cells) {
  Mask m(width, height);
  const std::int64_t n = std::min<std::int64_t>(m.width_ * m.height_, static_cast<std::int64_t>(cells.size()));
  for (std::int64_t i = 0; i < n; ++i)
    if (cells[i] != 0) m.packed_[static_cast<std::size_t>(i >> 3)] |= static_cast<std::uint8_t>(1u << (i & 7));
  return m;
}

namespace {

// The set bits of `bytes` bytes, eight at a time.
std::int64_t bitsSet(const std::uint8_t* bytes, std::size_t size) {
  std::int64_t n = 0;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word = 0;
    // Copied rather than cast, since the bytes need not be aligned for a 64-bit read. Byte order
    // doesn't change the number of set bits.
    std::memcpy(&word, bytes + i, 8);
    n += std::popcount(word);
  }
  for (; i < size; ++i) n += std::popcount(bytes[i]);
  return n;
}

// Cells within `r` of a set one along each line of `lines` lines of `length` cells
// `step` apart (a row or a column of a grid of one byte a cell): a running count of
// the set cells in the window, so the cost does not grow with the radius.
void spread(const std::uint8_t* in, std::uint8_t* out, std::int64_t lines, std::int64_t length, std::int64_t lineStep,
            std::int64_t step, std::int64_t r) {
  for (std::int64_t l = 0; l < lines; ++l) {
    const std::uint8_t* from = in + l * lineStep;
    std::uint8_t* to = out + l * lineStep;
    std::int64_t inWindow = 0;
    // The window of cell 0 holds only cells 0 to r, as there is nothing before the line.
    for (std::int64_t k = 0; k <= std::min(r, length - 1); ++k) inWindow += from[k * step];
    for (std::int64_t x = 0; x < length; ++x) {
      to[x * step] = inWindow > 0 ? 1 : 0;
      if (x + r + 1 < length) inWindow += from[(x + r + 1) * step];
      if (x - r >= 0) inWindow -= from[(x - r) * step];
    }
  }
}

}  // namespace

std::int64_t Mask::count() const { return bitsSet(packed_.data(), packed_.size()); }

std::vector<std::uint8_t> Mask::cells() const {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width_ * height_));
  for (std::int64_t i = 0; i < width_ * height_; ++i) out[i] = isSet(i) ? 1 : 0;
  return out;
}

std::optional<Point> Mask::centroid() const {
  double sx = 0, sy = 0;
  std::int64_t n = 0;
  for (std::int64_t y = 0; y < height_; ++y)
    for (std::int64_t x = 0; x < width_; ++x)
      if (at(x, y)) {
        // Measured to the middle of the cell, so a single set cell at (2, 3) gives (2.5, 3.5).
        sx += x + 0.5;
        sy += y + 0.5;
        ++n;
      }
  if (n == 0) return std::nullopt;
  return Point{sx / n, sy / n};
}

Mask Mask::united(const Mask& other) const {
  Mask out = *this;
  // Bytes are joined by position, so cells only correspond when both masks have the same width.
  const std::size_t n = std::min(out.packed_.size(), other.packed_.size());
  for (std::size_t i = 0; i < n; ++i) out.packed_[i] |= other.packed_[i];
  // A larger mask can bring in bits beyond this grid's last cell, which count() would then
  // include. With 30 cells the last byte keeps its lowest 6 bits.
  if (!out.packed_.empty() && (width_ * height_) % 8 != 0)
    out.packed_.back() &= static_cast<std::uint8_t>((1u << ((width_ * height_) % 8)) - 1);
  return out;
}

Mask Mask::shifted(std::int64_t dx, std::int64_t dy) const {
  if (dx == 0 && dy == 0) return *this;
  Mask out(width_, height_);
  for (std::int64_t y = 0; y < height_; ++y)
    for (std::int64_t x = 0; x < width_; ++x)
      if (at(x, y)) {
        // Cells pushed over an edge are dropped, not wrapped round, and the cells left behind stay
        // unset.
        const std::int64_t nx = x + dx, ny = y + dy;
        if (nx >= 0 && ny >= 0 && nx < width_ && ny < height_) out.set(nx, ny);
      }
  return out;
}

// Spreading along rows and then along columns gives a square of 2r + 1 cells around each set cell,
// so corners are reached as far as sides.
Mask Mask::dilated(std::int64_t r) const {
  if (r <= 0 || width_ * height_ == 0) return *this;
  const std::vector<std::uint8_t> in = cells();
  std::vector<std::uint8_t> rows(in.size()), out(in.size());
  spread(in.data(), rows.data(), height_, width_, width_, 1, r);
  spread(rows.data(), out.data(), width_, height_, 1, width_, r);
  return fromCells(width_, height_, out);
}

// Shared cells divided by cells set in either mask: 6 and 4 set cells with 3 in common give 3 / 7.
// Two masks with nothing set give 0 rather than a division by zero.
double Mask::overlap(const Mask& other) const {
  if (packed_.empty()) return 0;
  std::int64_t both = 0, either = 0;
  const std::size_t n = std::min(packed_.size(), other.packed_.size());
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t a = 0, b = 0;
    std::memcpy(&a, packed_.data() + i, 8);
    std::memcpy(&b, other.packed_.data() + i, 8);
    both += std::popcount(a & b);
    either += std::popcount(a | b);
  }
  for (; i < n; ++i) {
    both += std::popcount(static_cast<std::uint8_t>(packed_[i] & other.packed_[i]));
    either += std::popcount(static_cast<std::uint8_t>(packed_[i] | other.packed_[i]));
  }
  // Bytes this mask has beyond the other's end can't be shared, but still count as set in one of
  // the two.
  either += bitsSet(packed_.data() + n, packed_.size() - n);
  return either == 0 ? 0 : static_cast<double>(both) / static_cast<double>(either);
}

std::vector<float> Mask::softened(std::int64_t r) const {
  std::vector<float> v(static_cast<std::size_t>(width_ * height_));
  for (std::int64_t i = 0; i < width_ * height_; ++i) v[i] = isSet(i) ? 1.0f : 0.0f;
  if (r <= 0 || v.empty()) return v;
  // One pass along both axes would give a straight ramp; the second rounds it off and doubles the
  // reach to 2r cells.
  for (int pass = 0; pass < 2; ++pass) {
    boxPass(v, width_, height_, r, true);
    boxPass(v, width_, height_, r, false);
  }
  return v;
}

// Scales down only, with the proportions kept: 1920 × 1080 with a longest side of 640 becomes 640
// × 360. Neither side falls below 1, however narrow the picture.
std::pair<std::int64_t, std::int64_t> fit(std::int64_t width, std::int64_t height, std::int64_t longestSide) {
  const double scale = std::min(
      1.0, static_cast<double>(longestSide) / static_cast<double>(std::max<std::int64_t>(1, std::max(width, height))));
  const auto side = [&](std::int64_t v) {
    const double r = roundHalfAway(static_cast<double>(v) * scale);
    return std::max<std::int64_t>(1, r > 0 ? static_cast<std::int64_t>(std::min(r, 1e9)) : 0);
  };
  return {side(width), side(height)};
}

// Turns a share of a length into whole cells. A share that is zero, negative or NaN gives 0, while
// any positive share gives at least 1: 0.004 of 100 cells rounds to 0 and is raised to 1.
std::int64_t cells(std::int64_t length, double fraction) {
  if (!(fraction > 0)) return 0;
  const double r = roundHalfAway(static_cast<double>(length) * fraction);
  return std::max<std::int64_t>(1, std::isfinite(r) ? static_cast<std::int64_t>(std::clamp(r, 0.0, 1e9)) : 1);
}

std::vector<float> subtract(const std::vector<float>& a, const std::vector<float>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::vector<float> out(n);
  // What b covers is taken out in proportion: 0.8 with b at 0.25 leaves 0.6.
  for (std::size_t i = 0; i < n; ++i) out[i] = std::clamp(a[i], 0.0f, 1.0f) * (1 - std::clamp(b[i], 0.0f, 1.0f));
  return out;
}

std::vector<float> keepAlpha(const Mask& others, const Mask& swapped, const Tuning& t) {
  const std::int64_t h = others.height();
  // Both zones are sized from the height of `others`. The swapped zone is subtracted last, so it
  // wins wherever the two overlap.
  const std::vector<float> swappedZone = softZone(swapped, cells(h, t.swappedGrow), cells(h, t.swappedFeather));
  const std::vector<float> kept =
      t.keepBackground ? std::vector<float>(static_cast<std::size_t>(others.width() * others.height()), 1.0f)
                       : softZone(others, cells(h, t.othersGrow), cells(h, t.othersFeather));
  return subtract(kept, swappedZone);
}

std::vector<float> keepAlpha(const std::vector<std::pair<Mask, double>>& tracks, const Mask& swapped, const Tuning& t) {
  // When the background is kept the tracks make no difference, so an empty mask of the right size
  // is enough. Without tracks and without the background the same call yields weights of 0
  // throughout.
  if (t.keepBackground || tracks.empty()) return keepAlpha(Mask(swapped.width(), swapped.height()), swapped, t);
  std::vector<float> out(static_cast<std::size_t>(swapped.width() * swapped.height()), 0.0f);
  for (const auto& [mask, weight] : tracks) {
    if (!(weight > 0)) continue;
    const std::vector<float> one = keepAlpha(mask, swapped, t);
    // The strongest track decides instead of the sum, so 0.5 and 0.8 on one cell give 0.8 and
    // overlapping tracks don't add up.
    for (std::size_t i = 0; i < out.size() && i < one.size(); ++i)
      out[i] = std::max(out[i], static_cast<float>(one[i] * weight));
  }
  return out;
}

Mask colourRing(const Mask& others, const Mask& swapped, const Tuning& t) {
  const std::int64_t h = others.height();
  // The same widening softZone() gives the others, so the ring starts just outside their widened
  // cells. With g = 6 it covers the cells 7 to 19 steps away.
  const std::int64_t g = std::max(cells(h, t.othersGrow), 2 * cells(h, t.othersFeather));
  const Mask inner = others.dilated(g), outer = others.dilated(3 * g + 1);
  // One cell more than the swapped zone's own widening, which keeps the swapped person's colours
  // out of the ring.
  const Mask zone = swapped.dilated(std::max(cells(h, t.swappedGrow), 2 * cells(h, t.swappedFeather)) + 1);
  Mask out(others.width(), others.height());
  for (std::int64_t i = 0; i < others.width() * others.height(); ++i)
    if (outer.isSet(i) && !inner.isSet(i) && !(i < zone.width() * zone.height() && zone.isSet(i)))
      out.set(i % others.width(), i / others.width());
  return out;
}

namespace {

// How resample() covers a width × height picture with a frame: the frame's scale and
// how far its scaled copy reaches past each side.
struct Cover {
  double s, ox, oy;
};
// The larger ratio makes the frame fill the whole picture, and what sticks out is cut equally from
// both sides. A 200 × 100 frame on 100 × 100 gets scale 1, ox 50 and oy 0.
Cover coverOf(double W, double H, std::int64_t width, std::int64_t height) {
  const double s = std::max(static_cast<double>(width) / W, static_cast<double>(height) / H);
  return {s, (W * s - static_cast<double>(width)) / 2, (H * s - static_cast<double>(height)) / 2};
}

// The two frame rows that resample() blends for its row i, and the second's weight.
struct RowPair {
  int y0, y1;
  double fy;
};
// Maps the middle of a target row to the frame and back to a row index. Reducing 4 rows to 2 puts
// row 0 at 0.5 / 0.5 - 0.5 = 0.5, an even mix of rows 0 and 1. At the bottom the last row is
// paired with itself.
RowPair rowPair(std::int64_t i, const Cover& c, int frameHeight) {
  const double y = std::clamp((static_cast<double>(i) + 0.5 + c.oy) / c.s - 0.5, 0.0, frameHeight - 1.0);
  const int y0 = static_cast<int>(y);
  return {y0, std::min(y0 + 1, frameHeight - 1), y - y0};
}

}  // namespace

// Lists the frame rows resample() reads for this size. Both go through coverOf() and rowPair(),
// and a change to the sampling in one has to reach the other.
std::vector<int> resampledRows(std::int64_t frameWidth, std::int64_t frameHeight, std::int64_t width,
                               std::int64_t height) {
  std::vector<int> out;
  if (frameWidth <= 0 || frameHeight <= 0 || frameHeight > std::numeric_limits<int>::max()) return out;
  // At equal size resample() returns the frame as it is, so every row is needed.
  if (width == frameWidth && height == frameHeight) {
    for (int y = 0; y < frameHeight; ++y) out.push_back(y);
    return out;
  }
  const Cover c = coverOf(static_cast<double>(frameWidth), static_cast<double>(frameHeight), width, height);
  for (std::int64_t i = 0; i < height; ++i) {
    const RowPair r = rowPair(i, c, static_cast<int>(frameHeight));
    out.push_back(r.y0);
    out.push_back(r.y1);
  }
  // Neighbouring target rows often share frame rows, so the list is sorted and each row kept once.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

Frame resample(const Frame& frame, std::int64_t width, std::int64_t height) {
  if (width == frame.width && height == frame.height) return frame;
  Frame out{static_cast<int>(width), static_cast<int>(height),
            std::vector<std::uint8_t>(static_cast<std::size_t>(width * height * 4))};
  if (frame.width <= 0 || frame.height <= 0) return out;
  const double W = frame.width;
  const Cover cover = coverOf(W, frame.height, width, height);
  const double s = cover.s, ox = cover.ox;
  std::vector<int> x0s(static_cast<std::size_t>(width)), x1s(x0s.size());
  std::vector<double> fxs(x0s.size());
  // Column positions are the same for each row, so they are worked out once before the rows are
  // shared out.
  for (std::int64_t j = 0; j < width; ++j) {
    const double x = std::clamp((static_cast<double>(j) + 0.5 + ox) / s - 0.5, 0.0, W - 1);
    x0s[j] = static_cast<int>(x);
    x1s[j] = std::min(x0s[j] + 1, frame.width - 1);
    fxs[j] = x - x0s[j];
  }
  const std::uint8_t* p = frame.bytes.data();
  // Each row depends on the source alone, so rows are shared out over the picture
  // threads: a large frame scaled for every pasted frame is then no longer one
  // thread's work.
  const auto rows = [&](std::int64_t first, std::int64_t last) {
    for (std::int64_t i = first; i < last; ++i) {
      const auto [y0, y1, fy] = rowPair(i, cover, frame.height);
      std::uint8_t* row = out.bytes.data() + static_cast<std::size_t>(i * width * 4);
      const std::size_t r0 = static_cast<std::size_t>(y0) * frame.width,
                        r1 = static_cast<std::size_t>(y1) * frame.width;
      for (std::int64_t j = 0; j < width; ++j) {
        const double fx = fxs[j];
        for (int c = 0; c < 3; ++c) {
          const double v = (p[(r0 + x0s[j]) * 4 + c] * (1 - fx) + p[(r0 + x1s[j]) * 4 + c] * fx) * (1 - fy) +
                           (p[(r1 + x0s[j]) * 4 + c] * (1 - fx) + p[(r1 + x1s[j]) * 4 + c] * fx) * fy;
          row[j * 4 + c] = byteOf(v);
        }
        // The frame's own alpha isn't carried over; a resampled picture is opaque.
        row[j * 4 + 3] = 255;
      }
    }
  };
  // Small pictures (the brightness signatures' 128-pixel copies) stay on the caller.
  if (width * height < kRowsSharedFrom) {
    rows(0, height);
  } else {
    picture::ThreadPool::shared().parallelFor(static_cast<int>(height), 16,
                                              [&](int begin, int end) { rows(begin, end); });
  }
  return out;
}

// Holds each value between 0.7 and 1.4 times its counterpart. Around 0.2 the range is 0.14 to
// 0.28, so 0.05 becomes 0.14 and 0.5 becomes 0.28.
std::vector<double> limitSpread(const std::vector<double>& values, const std::vector<double>& around) {
  const std::size_t n = std::min(values.size(), around.size());
  std::vector<double> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = std::min(std::max(values[i], 0.7 * around[i]), 1.4 * around[i]);
  return out;
}

std::optional<ColourStats> colourStats(const Frame& frame, const Frame& source, const Mask& ring) {
  const std::int64_t W = frame.width, H = frame.height, gw = ring.width(), gh = ring.height();
  if (W <= 0 || H <= 0 || gw <= 0 || gh <= 0 || source.width != frame.width || source.height != frame.height)
    return std::nullopt;
  // Large frames are sampled sparsely in both directions: a shorter side of 1080 gives every third
  // pixel, and below 720 each pixel is used.
  const std::int64_t step = std::max<std::int64_t>(1, std::min(W, H) / 360);
  // The samples' lists are kept from one frame to the next: a pass blends every frame
  // with one ring of similar size, and fresh lists of that size cost more to map in
  // than the sums do.
  thread_local std::vector<std::array<double, 3>> ref, gen;
  thread_local std::vector<double> ones;
  ref.clear();
  gen.clear();
  // Rows of pixels whose grid row holds none of the ring are passed over whole.
  std::vector<bool> rowInRing(static_cast<std::size_t>(gh), false);
  for (std::int64_t r = 0; r < gh; ++r)
    for (std::int64_t c = 0; c < gw && !rowInRing[r]; ++c) rowInRing[r] = ring.at(c, r);
  // The sampled columns fall in grid columns in order: the samples of grid column c
  // are those from firstSample[c] up to firstSample[c + 1], so a row visits only the
  // samples of its ring cells, left to right as a scan of every sample would.
  const std::int64_t samples = (W + step - 1) / step;
  std::vector<std::int64_t> firstSample(static_cast<std::size_t>(gw + 1), samples);
  // Runs backwards so that the smallest sample of each grid column is the one that remains.
  for (std::int64_t k = samples - 1; k >= 0; --k) firstSample[std::min(gw - 1, gw * (k * step) / W)] = k;
  // A grid column without samples takes the start of the next one, which makes its range empty.
  // Eight samples over four columns give the starts 0, 2, 4, 6 and 8.
  for (std::int64_t c = gw - 1; c >= 0; --c) firstSample[c] = std::min(firstSample[c], firstSample[c + 1]);
  for (std::int64_t y = 0; y < H; y += step) {
    const std::int64_t row = std::min(gh - 1, gh * y / H);
    if (!rowInRing[row]) continue;
    for (std::int64_t column = 0; column < gw; ++column) {
      if (!ring.at(column, row)) continue;
      for (std::int64_t k = firstSample[column]; k < firstSample[column + 1]; ++k) {
        const std::size_t o = static_cast<std::size_t>((y * W + k * step) * 4);
        const std::uint8_t* a = source.bytes.data() + o;
        const std::uint8_t* b = frame.bytes.data() + o;
        ref.push_back({kShares[a[0]], kShares[a[1]], kShares[a[2]]});
        gen.push_back({kShares[b[0]], kShares[b[1]], kShares[b[2]]});
      }
    }
  }
  // Too few samples say little about the colours; composite() then blends the source without
  // matching it.
  if (ref.size() < 64) return std::nullopt;
  ones.assign(ref.size(), 1.0);
  ColourStats s;
  std::tie(s.sourceMean, s.sourceDeviation) = FaceRefineMath::weightedStats(ref, ones);
  std::tie(s.frameMean, s.frameDeviation) = FaceRefineMath::weightedStats(gen, ones);
  // Limits how far composite() can stretch or flatten the source's contrast, as its factor is this
  // deviation divided by the source's.
  s.frameDeviation = limitSpread(s.frameDeviation, s.sourceDeviation);
  return s;
}

void composite(Frame& frame, const Frame& source, const std::vector<float>& alpha, std::int64_t gw, std::int64_t gh,
               double colourMatch, double opacity, const Mask* ring) {
  // Sizes that don't agree, a short weight list or an opacity that isn't above zero leave the
  // frame untouched.
  if (!(opacity > 0) || frame.width != source.width || frame.height != source.height) return;
  if (gw <= 0 || gh <= 0 || static_cast<std::int64_t>(alpha.size()) < gw * gh) return;
  std::optional<ColourStats> stats;
  if (colourMatch > 0 && ring != nullptr) stats = colourStats(frame, source, *ring);
  const std::int64_t W = frame.width, H = frame.height;
  // Gives the two neighbouring grid cells and the share of the second. With 4 cells over 8 pixels,
  // pixel 1 lies at 0.5 * 1.5 - 0.5 = 0.25, so cell 0 counts 0.75 and cell 1 counts 0.25.
  // Positions beyond the outer cell centres are held to the edge cell.
  const auto axis = [](double v, std::int64_t n) {
    v = std::clamp(v, 0.0, static_cast<double>(n - 1));
    const auto lo = static_cast<std::int64_t>(v);
    return std::tuple{lo, std::min(lo + 1, n - 1), v - static_cast<double>(lo)};
  };
  // The columns' grid positions once a frame, and each grid row's largest weight: a
  // row of pixels whose two grid rows keep nothing is passed over whole.
  std::vector<std::int64_t> c0s(static_cast<std::size_t>(W)), c1s(c0s.size());
  std::vector<double> fxs(c0s.size());
  for (std::int64_t x = 0; x < W; ++x)
    std::tie(c0s[x], c1s[x], fxs[x]) = axis(static_cast<double>(gw) / W * (x + 0.5) - 0.5, gw);
  std::vector<float> rowMost(static_cast<std::size_t>(gh), 0.0f);
  for (std::int64_t r = 0; r < gh; ++r)
    for (std::int64_t c = 0; c < gw; ++c) rowMost[r] = std::max(rowMost[r], alpha[r * gw + c]);
  // Every pixel is blended from its own values alone: rows are shared out over the
  // picture threads.
  const auto blendRows = [&](std::int64_t first, std::int64_t last) {
    for (std::int64_t y = first; y < last; ++y) {
      const auto [r0, r1, fy] = axis(static_cast<double>(gh) / H * (y + 0.5) - 0.5, gh);
      // A value blended from two rows can't exceed the larger of their maxima, so this skips only
      // rows in which each pixel would fail the same test below.
      if (!(std::max(rowMost[r0], rowMost[r1]) * opacity > 0.001)) continue;
      const float* top = alpha.data() + r0 * gw;
      const float* bottom = alpha.data() + r1 * gw;
      for (std::int64_t x = 0; x < W; ++x) {
        const std::int64_t c0 = c0s[x], c1 = c1s[x];
        const double fx = fxs[x];
        const double a =
            ((top[c0] * (1 - fx) + top[c1] * fx) * (1 - fy) + (bottom[c0] * (1 - fx) + bottom[c1] * fx) * fy) * opacity;
        // A weight this small moves a byte by at most 0.255, which rounds back to the byte already
        // there.
        if (!(a > 0.001)) continue;
        const std::size_t o = static_cast<std::size_t>((y * W + x) * 4);
        for (int c = 0; c < 3; ++c) {
          double s = source.bytes[o + c] / 255.0;
          // Re-centres the source value on the frame's mean and spread, and goes colourMatch of
          // the way there. With source mean 0.4 and deviation 0.1, frame mean 0.5 and deviation
          // 0.12, a value of 0.5 would become 1.2 * 0.1 + 0.5 = 0.62; at colourMatch 0.5 it
          // becomes 0.56.
          if (stats)
            s = std::clamp(
                s + colourMatch * ((stats->frameDeviation[c] / stats->sourceDeviation[c]) * (s - stats->sourceMean[c]) +
                                   stats->frameMean[c] - s),
                0.0, 1.0);
          frame.bytes[o + c] = byteOf((s * a + frame.bytes[o + c] / 255.0 * (1 - a)) * 255);
        }
      }
    }
  };
  if (W * H < kRowsSharedFrom) {
    blendRows(0, H);
  } else {
    picture::ThreadPool::shared().parallelFor(static_cast<int>(H), 16,
                                              [&](int begin, int end) { blendRows(begin, end); });
  }
}

// Samples nine points a cell instead of averaging all its pixels, so the cost depends on the grid
// and not on the frame's size.
std::vector<float> lumaGrid(const Frame& frame, std::int64_t columns, std::int64_t rows) {
  std::vector<float> out(static_cast<std::size_t>(std::max<std::int64_t>(0, columns * rows)));
  if (frame.width <= 0 || frame.height <= 0 || columns <= 0 || rows <= 0) return out;
  const double cw = static_cast<double>(frame.width) / columns, ch = static_cast<double>(frame.height) / rows;
  for (std::int64_t i = 0; i < rows; ++i)
    for (std::int64_t j = 0; j < columns; ++j) {
      double sum = 0;
      for (int m = 0; m < 3; ++m)
        for (int k = 0; k < 3; ++k) {
          // The points lie at 1/6, 1/2 and 5/6 of the cell: a cell 9 pixels wide at the left edge
          // reads columns 1, 4 and 7.
          const auto x =
              std::min<std::int64_t>(frame.width - 1, static_cast<std::int64_t>(j * cw + (k + 0.5) * cw / 3));
          const auto y =
              std::min<std::int64_t>(frame.height - 1, static_cast<std::int64_t>(i * ch + (m + 0.5) * ch / 3));
          const std::uint8_t* p = frame.bytes.data() + (y * frame.width + x) * 4;
          // The usual luma weights, in the blue, green, red order of the bytes.
          sum += 0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2];
        }
      out[i * columns + j] = static_cast<float>(sum / 9 / 255);
    }
  return out;
}

std::vector<Timing> candidateTimings(double fps) {
  const double r = std::isfinite(fps) ? roundHalfAway(std::clamp(fps, -1e6, 1e6)) : 0;
  // The order matters, because bestTiming() keeps the earlier of two equally good timings. For 30
  // frames a second the list is real time, 15, 30 and 16; for 32 the half rate is already 16 and
  // isn't added again.
  std::vector<Timing> list{Timing::realTime()};
  const auto add = [&](Timing t) {
    if (std::find(list.begin(), list.end(), t) == list.end()) list.push_back(t);
  };
  if (r / 2 > 1) add(Timing::frameIndexed(r / 2));
  if (r > 1) add(Timing::frameIndexed(r));
  add(Timing::frameIndexed(16));
  return list;
}

std::optional<std::int64_t> sourceIndex(double t, const Timing& timing, const std::vector<double>& times) {
  const auto n = static_cast<std::int64_t>(times.size());
  if (n == 0 || !std::isfinite(t)) return std::nullopt;
  if (timing.kind == Timing::Kind::frameIndexed) {
    // The small addition keeps a time that rounding left just under a frame's start from falling
    // to the frame before.
    const double k = std::floor(t * timing.fps + 0.001);
    if (!std::isfinite(k) || k >= static_cast<double>(n)) return std::nullopt;
    // Times before the start give frame 0. The value is held to -1 before the cast, so a hugely
    // negative one can't overflow the integer.
    return std::max<std::int64_t>(static_cast<std::int64_t>(std::max(k, -1.0)), 0);
  }
  if (n == 1) return t <= times[0] + 0.001 ? std::optional<std::int64_t>(0) : std::nullopt;
  // The last frame is taken to last one average step. With times 0, 0.1 and 0.2 it is valid up to
  // 0.3, and later times have no source frame.
  const double step = (times.back() - times.front()) / static_cast<double>(n - 1);
  if (t > times.back() + step + 0.001) return std::nullopt;
  // Finds the last frame that starts at or before t, which needs ascending times. With frames at
  // 0, 0.1 and 0.2, a t of 0.15 gives index 1.
  const auto after = std::upper_bound(times.begin(), times.end(), t + 0.001);
  if (after == times.begin()) return 0;
  return static_cast<std::int64_t>(after - times.begin()) - 1;
}

std::optional<Timing> bestTiming(const std::vector<std::vector<float>>& remixGrids,
                                 const std::vector<double>& remixTimes,
                                 const std::vector<std::vector<float>>& sourceGrids,
                                 const std::vector<double>& sourceTimes, const std::vector<Timing>& candidates) {
  std::optional<Timing> best;
  double bestScore = 0;
  const std::size_t frames = std::min(remixGrids.size(), remixTimes.size());
  for (const Timing& candidate : candidates) {
    std::int64_t matched = 0;
    double total = 0;
    for (std::size_t k = 0; k < frames; ++k) {
      const auto g = sourceIndex(remixTimes[k], candidate, sourceTimes);
      // Remix frames that this timing places outside the source are left out of its score.
      if (!g || *g >= static_cast<std::int64_t>(sourceGrids.size())) continue;
      const auto& a = remixGrids[k];
      const auto& b = sourceGrids[static_cast<std::size_t>(*g)];
      double d = 0;
      for (std::size_t e = 0; e < std::min(a.size(), b.size()); ++e) d += std::abs(a[e] - b[e]);
      total += d / static_cast<double>(std::max<std::size_t>(1, a.size()));
      ++matched;
    }
    // A timing has to place at least half of the remix grids, 5 of 10 for instance; otherwise one
    // that happens to fit a few frames could win.
    if (matched == 0 || 2 * matched < static_cast<std::int64_t>(remixGrids.size())) continue;
    const double score = total / static_cast<double>(matched);
    // Lower is better, and a later candidate has to win by more than a millionth, so rounding
    // noise doesn't overturn the order of the list.
    if (!best || score < bestScore - 0.000001) {
      best = candidate;
      bestScore = score;
    }
  }
  return best;
}

std::vector<std::uint8_t> dropShortRuns(std::vector<std::uint8_t> p, std::int64_t minLength) {
  std::size_t i = 0;
  while (i < p.size()) {
    if (p[i] != 1) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < p.size() && p[j] == 1) ++j;
    // With a minimum of 3, the list 1 1 0 1 1 1 becomes 0 0 0 1 1 1. Runs touching either end of
    // the list are judged by the same length.
    if (static_cast<std::int64_t>(j - i) < minLength)
      std::fill(p.begin() + static_cast<std::ptrdiff_t>(i), p.begin() + static_cast<std::ptrdiff_t>(j), 0);
    i = j;
  }
  return p;
}

std::vector<double> presenceWeights(const std::vector<std::uint8_t>& presence, std::int64_t window) {
  std::vector<double> v(presence.size());
  for (std::size_t i = 0; i < presence.size(); ++i) v[i] = presence[i] != 0 ? 1.0 : 0.0;
  if (window <= 1) return v;
  // An even window is widened to the next odd number so that it is centred on its frame: 4 reaches
  // 2 frames each way and divides by 5.
  const std::int64_t c = window / 2, divisor = window | 1;
  const auto n = static_cast<std::int64_t>(v.size());
  std::vector<double> out(v.size(), 0.0);
  for (std::int64_t i = 0; i < n; ++i) {
    // Absent frames stay at 0, so the fade lies wholly inside the time of presence.
    if (v[i] == 0) continue;
    double sum = 0;
    // Frames beyond either end count as present, so someone there from the first frame or up to
    // the last doesn't fade at the video's ends. With window 3, the list 0 1 1 1 gives 0, 2/3, 1
    // and 1.
    for (std::int64_t j = i - c; j <= i + c; ++j) sum += j < 0 || j >= n ? 1.0 : v[j];
    out[i] = sum / static_cast<double>(divisor);
  }
  return out;
}

}  // namespace brevanto::KeepOthersMath
