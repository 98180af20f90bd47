#include "looks/ChromaKey.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>

namespace brevanto {

namespace {

// Colours darker than this, or greyer than this saturation, are never keyed.
constexpr double kLeastValue = 0.12;
constexpr double kLeastSaturation = 0.22;

struct KeyHash {
  std::size_t operator()(const ChromaKey& k) const {
    // Plus and minus zero hash alike: they compare equal.
    auto h = [](double v) { return std::hash<double>{}(v == 0 ? 0.0 : v); };
    std::size_t seed = std::hash<int>{}(static_cast<int>(k.screen));
    for (const std::size_t v : {h(k.tolerance), h(k.softness)})
      seed ^= v + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
  }
};

std::mutex cacheMutex;
std::unordered_map<ChromaKey, ChromaKey::Cubes, KeyHash>& cache() {
  static std::unordered_map<ChromaKey, ChromaKey::Cubes, KeyHash> c;
  return c;
}

}  // namespace

std::optional<ChromaKey> ChromaKey::fromJson(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  const auto screen = j.find("screen"), tolerance = j.find("tolerance"), softness = j.find("softness");
  if (screen == j.end() || tolerance == j.end() || softness == j.end()) return std::nullopt;
  if (!screen->is_string() || !tolerance->is_number() || !softness->is_number()) return std::nullopt;
  ChromaKey k;
  const std::string s = screen->get<std::string>();
  if (s == "green")
    k.screen = Screen::green;
  else if (s == "blue")
    k.screen = Screen::blue;
  else
    return std::nullopt;
  k.tolerance = tolerance->get<double>();
  k.softness = softness->get<double>();
  if (!std::isfinite(k.tolerance) || !std::isfinite(k.softness)) return std::nullopt;
  return k;
}

Json ChromaKey::toJson() const {
  return Json{{"screen", screen == Screen::green ? "green" : "blue"}, {"tolerance", tolerance}, {"softness", softness}};
}

std::optional<ChromaKey> ChromaKey::ofLook(const Json& look) {
  if (!look.is_object()) return std::nullopt;
  const auto it = look.find("chromaKey");
  return it == look.end() ? std::nullopt : fromJson(*it);
}

double ChromaKey::survives(double r, double g, double b) const {
  const double V = std::max({r, g, b}), m = std::min({r, g, b}), C = V - m;
  if (!(V > kLeastValue) || !(C / V > kLeastSaturation)) return 1;
  double H;
  if (V == r)
    H = 60 * (g - b) / C;
  else if (V == g)
    H = 60 * ((b - r) / C + 2);
  else
    H = 60 * ((r - g) / C + 4);
  if (H < 0) H += 360;
  const double d = std::abs(H - keyHue(screen));
  const double D = std::min(d, 360 - d);
  const double band = 60 * tolerance, ramp = std::max(30 * softness, 1.0);
  if (D <= band) return 0;
  return std::min(1.0, (D - band) / ramp);
}

ChromaKey::Cubes ChromaKey::cubeData() const {
  {
    std::lock_guard lock(cacheMutex);
    if (const auto it = cache().find(*this); it != cache().end()) return it->second;
  }
  auto matte = std::make_shared<picture::ColorCube>();
  auto spill = std::make_shared<picture::ColorCube>();
  matte->size = spill->size = kCubeSize;
  matte->srgbEncoded = spill->srgbEncoded = true;
  matte->rgb.resize(3 * kCells);
  spill->rgb.resize(3 * kCells);
  std::size_t i = 0;
  for (int k = 0; k < kCubeSize; ++k)
    for (int j = 0; j < kCubeSize; ++j)
      for (int n = 0; n < kCubeSize; ++n, i += 3) {
        const double r = n / 47.0, g = j / 47.0, b = k / 47.0;
        const auto a = static_cast<float>(survives(r, g, b));
        matte->rgb[i] = matte->rgb[i + 1] = matte->rgb[i + 2] = a;
        const double sg = screen == Screen::green ? std::min(g, std::max(r, b)) : g;
        const double sb = screen == Screen::blue ? std::min(b, std::max(r, g)) : b;
        spill->rgb[i] = static_cast<float>(r), spill->rgb[i + 1] = static_cast<float>(sg);
        spill->rgb[i + 2] = static_cast<float>(sb);
      }
  Cubes built{std::move(matte), std::move(spill)};
  std::lock_guard lock(cacheMutex);
  if (cache().size() >= kKeptKeys) cache().clear();
  cache()[*this] = built;
  return built;
}

picture::Picture ChromaKey::filter(const picture::Picture& image,
                                   const std::shared_ptr<const picture::ColorCube>& cube) {
  return picture::colorCube(image, cube).cropped(image.extent());
}

std::size_t ChromaKey::cachedKeys() {
  std::lock_guard lock(cacheMutex);
  return cache().size();
}

void ChromaKey::clearCache() {
  std::lock_guard lock(cacheMutex);
  cache().clear();
}

}  // namespace brevanto
