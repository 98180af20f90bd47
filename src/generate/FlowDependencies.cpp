/*
 * Reads ComfyUI-Manager's two lists and Comfy Registry answers into plain maps and structs. The
 * list readers take JSON as an argument and pass over entries whose shape or link doesn't fit.
 * registryPack is the one function that uses the network: it gets its address from registryURL and
 * hands the body to RegistryPack::fromJson, which tidies the repository link and licence with the
 * helpers below. Nothing is kept between calls.
 */
#include "generate/FlowDependencies.h"

#include <cmath>

#include <QString>
#include <QUrl>

#include "generate/JsonReading.h"

namespace brevanto::FlowDependencies {

using namespace json_reading;

std::string extensionNodeMapURL(const ServiceHosts& hosts) {
  return "https://" + hosts.rawFiles + "/Comfy-Org/ComfyUI-Manager/" + std::string(kManagerCommit) +
         "/extension-node-map.json";
}

std::string modelListURL(const ServiceHosts& hosts) {
  return "https://" + hosts.rawFiles + "/Comfy-Org/ComfyUI-Manager/" + std::string(kManagerCommit) + "/model-list.json";
}

// A value is expected to be an array whose first element lists the class names; a repository whose
// list texts can't read is passed over whole. The prefix ends in a slash so that a longer host
// name beginning the same way doesn't match.
std::map<std::string, std::string> extensionNodeMap(const Json& j, const ServiceHosts& hosts) {
  std::map<std::string, std::string> map;
  if (!j.is_object()) return map;
  const std::string prefix = "https://" + hosts.code + "/";
  for (const auto& [repository, value] : j.items()) {
    if (!repository.starts_with(prefix) || !value.is_array() || value.empty()) continue;
    const auto classes = texts(value.front());
    if (!classes) continue;
    for (const std::string& c : *classes) map.emplace(c, repository);
  }
  return map;
}

std::map<std::string, ListedModel> modelFiles(const Json& j) {
  std::map<std::string, ListedModel> files;
  const Json* models = member(j, "models");
  if (!models || !models->is_array()) return files;
  for (const Json& entry : *models) {
    const auto filename = text(entry, "filename");
    const auto url = text(entry, "url");
    if (!filename || !url || !url->starts_with("https://")) continue;
    // The first part of save_path names the folder, so "loras/flux" gives loras. A missing or
    // empty path, or a first part "default", leaves the choice to the entry's type.
    const QStringList parts =
        QString::fromStdString(text(entry, "save_path").value_or("default")).split(u'/', Qt::SkipEmptyParts);
    std::string folderName = parts.isEmpty() ? "default" : parts.front().toStdString();
    if (folderName == "default") folderName = folder(text(entry, "type"));
    files[*filename] = {*filename, *url, folderName, parseSize(text(entry, "size")),
                        text(entry, "name").value_or(*filename)};
  }
  return files;
}

std::string folder(const std::optional<std::string>& listedType) {
  if (!listedType) return "diffusion_models";
  const std::string t = QString::fromStdString(*listedType).toLower().toStdString();
  if (t == "checkpoint" || t == "checkpoints") return "checkpoints";
  if (t == "lora") return "loras";
  if (t == "vae") return "vae";
  if (t == "clip" || t == "text_encoders") return "text_encoders";
  if (t == "upscale") return "upscale_models";
  if (t == "controlnet") return "controlnet";
  if (t == "clip_vision") return "clip_vision";
  return "diffusion_models";
}

std::optional<std::int64_t> parseSize(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  QString s = QString::fromStdString(*text).toUpper();
  s.remove(u' ');
  // B has to come last, because the other suffixes end in it too: tried first, it would leave
  // "6.94G" as the number and refuse it. "1.5 GiB" arrives here as "1.5GIB", matches just B, and
  // "1.5GI" fails the digit check.
  static const std::pair<const char16_t*, double> units[] = {
      {u"TB", 1e12}, {u"GB", 1e9}, {u"MB", 1e6}, {u"KB", 1e3}, {u"B", 1}};
  for (const auto& [suffix, factor] : units) {
    const QString unit = QString::fromUtf16(suffix);
    if (!s.endsWith(unit)) continue;
    const QString number = s.chopped(unit.size());
    // Digits with at most one point, nothing else (no sign, exponent or "inf").
    if (number.isEmpty() || number.count(u'.') > 1 || number == u".") return std::nullopt;
    for (const QChar c : number)
      if (!(c.isDigit() && c.unicode() < 128) && c != u'.') return std::nullopt;
    bool ok = false;
    const double value = number.toDouble(&ok);
    if (!ok || value < 0) return std::nullopt;
    return roundedInteger(value * factor);
  }
  return std::nullopt;
}

QUrl registryURL(std::string_view classType, const ServiceHosts& hosts) {
  // The slash isn't among the characters left as they are, so "A/B" becomes "A%2FB" and can't
  // split the path.
  const QByteArray encoded = QUrl::toPercentEncoding(
      QString::fromUtf8(classType.data(), static_cast<qsizetype>(classType.size())), "!$&'()*+,;=:@");
  return QUrl::fromEncoded("https://" + QByteArray::fromStdString(hosts.registry) + "/comfy-nodes/" + encoded + "/node",
                           QUrl::StrictMode);
}

QCoro::Task<std::optional<RegistryPack>> registryPack(std::string classType, CommunityFetching& fetcher,
                                                      ServiceHosts hosts) {
  const FetchResponse response = co_await fetcher.fetch(registryURL(classType, hosts), std::string("GET"), {});
  if (response.status != 200) co_return std::nullopt;
  co_return RegistryPack::fromJson(parseJson(std::string_view(response.data.constData(), response.data.size())));
}

// Without an id and an https repository there is no pack. The rest may be absent: the name falls
// back to the id, downloads to 0.
std::optional<RegistryPack> RegistryPack::fromJson(const Json& j) {
  const auto id = text(j, "id");
  const auto repository = text(j, "repository");
  if (!id || !repository || !repository->starts_with("https://")) return std::nullopt;
  RegistryPack pack;
  pack.id = *id;
  pack.name = text(j, "name").value_or(*id);
  pack.repository = normalizedRepository(*repository);
  pack.licence = licenceText(member(j, "license"));
  if (const Json* latest = member(j, "latest_version"); latest && latest->is_object()) {
    pack.version = text(*latest, "version");
    pack.publishedAt = text(*latest, "createdAt");
  }
  pack.downloads = integer(j, "downloads").value_or(0);
  return pack;
}

// The licence may be JSON packed in a string: {"text": "MIT"} gives MIT, and an object without a
// usable text gives none. A bare MIT doesn't parse, so the exception is swallowed and the string
// itself returned.
std::optional<std::string> licenceText(const Json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  const std::string s = value->get<std::string>();
  if (s.empty()) return std::nullopt;
  try {
    const Json parsed = parseJson(s);
    if (parsed.is_object()) {
      const auto t = text(parsed, "text");
      return t && !t->empty() ? t : std::nullopt;
    }
  } catch (const std::exception&) {
  }
  return s;
}

// Slashes go before the suffix, so "owner/name.git/" becomes "owner/name"; the other way round,
// .git would be missed.
std::string normalizedRepository(std::string text) {
  while (text.ends_with('/')) text.pop_back();
  if (text.size() >= 4 && QString::fromStdString(text.substr(text.size() - 4)).toLower() == u".git")
    text.resize(text.size() - 4);
  return text;
}

// QUrl gives the host in lower case, so hosts.code must be lower case to match. The path
// owner/name.git/tree/main gives owner/name.
std::optional<std::string> repositoryPath(std::string_view link, const ServiceHosts& hosts) {
  const QUrl url(QString::fromUtf8(link.data(), static_cast<qsizetype>(link.size())), QUrl::StrictMode);
  if (!url.isValid() || url.host().toStdString() != hosts.code) return std::nullopt;
  const QStringList parts = url.path().split(u'/', Qt::SkipEmptyParts);
  if (parts.size() < 2) return std::nullopt;
  return parts[0].toStdString() + "/" + normalizedRepository(parts[1].toStdString());
}

}  // namespace brevanto::FlowDependencies
