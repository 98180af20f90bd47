#include "director/DroneClip.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <regex>

namespace brevanto::DroneClip {

namespace {

constexpr std::array<std::string_view, 9> kTelemetryMarkers{
    "framecnt", "srtcnt", "latitude", "longitude", "longtitude", "rel_alt", "difftime", "color_md", "gps("};
constexpr std::array<std::string_view, 10> kMakers{"DJI",        "Autel",    "Skydio",   "Parrot",    "Yuneec",
                                                   "Holy Stone", "Potensic", "HoverAir", "Zero Zero", "Insta360"};

std::string lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string upper(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

std::string trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return std::string(s.substr(first, s.find_last_not_of(" \t") - first + 1));
}

}  // namespace

std::optional<Name> parseName(std::string_view fileName) {
  static const std::regex longForm(R"(^DJI_(\d{14})_(\d{4})_([A-Z])\.(MP4|MOV)$)", std::regex::icase);
  static const std::regex shortForm(R"(^DJI_(\d{4})\.(MP4|MOV)$)", std::regex::icase);
  const std::string name(fileName);
  std::smatch m;
  if (std::regex_match(name, m, longForm))
    return Name{std::stoi(m[2].str()), static_cast<char>(std::toupper(static_cast<unsigned char>(m[3].str()[0])))};
  if (std::regex_match(name, m, shortForm)) return Name{std::stoi(m[1].str()), std::nullopt};
  return std::nullopt;
}

bool isOnDroneCard(const std::filesystem::path& file) {
  std::vector<std::string> parts;
  for (const auto& part : file.parent_path()) parts.push_back(upper(part.string()));
  const auto dcim = std::ranges::find(parts, "DCIM");
  if (dcim == parts.end() || dcim + 1 == parts.end()) return false;
  const std::string& next = *(dcim + 1);
  return next.starts_with("DJI_") || next.ends_with("MEDIA");
}

bool isTelemetryText(std::string_view text) {
  const std::string l = lower(text);
  return std::ranges::any_of(kTelemetryMarkers, [&](std::string_view w) { return l.find(w) != std::string::npos; });
}

std::optional<std::string> makerName(const std::optional<std::string>& make, const std::optional<std::string>& model) {
  const std::string joined = lower(make.value_or("") + " " + model.value_or(""));
  if (trimmed(joined).empty()) return std::nullopt;
  for (std::string_view maker : kMakers)
    if (joined.find(lower(maker)) != std::string::npos) return std::string(maker);
  static const std::regex cameraCode(R"(\bfc\d{4}\b)");
  if (std::regex_search(joined, cameraCode)) return "DJI";
  return std::nullopt;
}

std::optional<std::filesystem::path> telemetrySidecar(const std::filesystem::path& file) {
  const std::string wanted = lower(file.stem().string()) + ".srt";
  std::error_code error;
  for (std::filesystem::directory_iterator it(file.parent_path(), error), end; !error && it != end; it.increment(error))
    if (lower(it->path().filename().string()) == wanted && it->is_regular_file(error)) return it->path();
  return std::nullopt;
}

Recognition recognise(const std::filesystem::path& file, const std::vector<std::string>& siblings,
                      const std::optional<std::string>& srtText, const std::optional<std::string>& make,
                      const std::optional<std::string>& model) {
  Recognition r;
  const std::string base = file.stem().string();
  std::map<std::string, std::string> byLower;
  for (const auto& s : siblings) byLower.emplace(lower(s), s);
  if (byLower.contains(lower(base) + ".srt") && srtText && isTelemetryText(*srtText)) r.evidence.emplace_back("srt");
  if (byLower.contains(lower(base) + ".lrf")) {
    r.evidence.emplace_back("lrf");
    r.maker = "DJI";
  }
  if (parseName(file.filename().string())) {
    r.evidence.emplace_back("name");
    r.maker = "DJI";
  } else if (isOnDroneCard(file)) {
    r.evidence.emplace_back("name");
  }
  if (auto maker = makerName(make, model)) {
    r.evidence.emplace_back("metadata");
    r.maker = std::move(maker);
    if (model && !trimmed(*model).empty()) r.model = trimmed(*model);
  } else if (!r.maker && !r.evidence.empty() && r.evidence.front() == "srt" && upper(base).starts_with("DJI")) {
    r.maker = "DJI";
  }
  return r;
}

}  // namespace brevanto::DroneClip
