/*
 * Turns three differently shaped answers (a JSON index, a JSON search answer and sitemap text)
 * into one flat item type, then matches, ranks, credits and prices the items without any reading
 * or writing of its own. In the two JSON sources a bad optional field falls back to a default, an
 * entry without its key fields is skipped, and a list holding something other than objects is
 * refused whole. Each item id starts with its source's raw value and a colon, so equal names from
 * two sources stay apart.
 */
#include "generate/CommunityItem.h"

#include <cmath>
#include <limits>

#include <QRegularExpression>
#include <QString>

#include "foundation/Text.h"
#include "generate/JsonReading.h"

namespace brevanto {

using namespace json_reading;

namespace {

// The length is passed along because a string_view need not end in a null byte.
QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Compares as QString so that case is ignored for letters beyond ASCII too. An empty part is held
// by every text.
bool containsIgnoringCase(std::string_view text, std::string_view part) {
  return q(text).contains(q(part), Qt::CaseInsensitive);
}

}  // namespace

// sourceNamed() and CommunityModel::search() walk this list, so a source missing from it can be
// neither found by name nor searched.
const std::vector<CommunityItem::Source>& CommunityItem::allSources() {
  static const std::vector<Source> all{Source::templates, Source::civitai, Source::hub};
  return all;
}

// These strings are also the prefixes of the item ids and the end of a credit's via, so changing
// one breaks the match with ids and credits already stored.
std::string_view CommunityItem::rawValue(Source source) {
  switch (source) {
    case Source::templates:
      return "templates";
    case Source::civitai:
      return "civitai";
    case Source::hub:
      return "hub";
  }
  // Reached only by a value outside the enum. The switch has no default, which lets the compiler
  // warn when a new source has no case.
  return "templates";
}

// The inverse of rawValue(), by exact comparison: "hub" is found, "Hub" is not.
std::optional<CommunityItem::Source> CommunityItem::sourceNamed(std::string_view raw) {
  for (const Source s : allSources())
    if (rawValue(s) == raw) return s;
  return std::nullopt;
}

std::string_view CommunityItem::label(Source source) {
  switch (source) {
    case Source::templates:
      return "Templates";
    case Source::civitai:
      return "Civitai";
    case Source::hub:
      return "Comfy Hub";
  }
  return "Templates";
}

// Use the same commit here and in templates(), which builds the picture, page and workflow
// addresses from it.
std::string communityTemplatesIndexURL(const std::string& commit, const ServiceHosts& hosts) {
  return "https://" + hosts.rawFiles + "/Comfy-Org/workflow_templates/" + commit + "/templates/index.json";
}

std::vector<CommunityItem> CommunityItem::templates(const Json& index, const std::string& commit,
                                                    const ServiceHosts& hosts) {
  std::vector<CommunityItem> items;
  if (!index.is_array()) return items;
  // Checked in a pass of its own before anything is read, so one category that isn't an object
  // empties the whole result instead of leaving half a list.
  for (const Json& category : index)
    if (!category.is_object()) return {};
  const std::string base = "https://" + hosts.rawFiles + "/Comfy-Org/workflow_templates/" + commit;
  for (const Json& category : index) {
    // A category whose list holds anything but template objects is of another shape: none of it is read.
    const auto list = objects(category, "templates");
    if (!list) continue;
    for (const Json* listed : *list) {
      const Json& entry = *listed;
      const auto name = text(entry, "name");
      if (!name) continue;
      // Only an explicit false drops the entry; a missing or non-boolean value keeps it.
      if (const Json* open = member(entry, "openSource"); open && open->is_boolean() && !open->get<bool>()) continue;
      const auto mediaType = text(entry, "mediaType");
      const std::string subtype = text(entry, "mediaSubtype").value_or("webp");
      CommunityItem item;
      // The first listed picture is taken relative to the repository root. Without one, an image
      // template gets an address built from its name: "portrait" with no subtype gives
      // "/templates/portrait-1.webp" after the base. Other media types are left without a
      // thumbnail.
      const auto pictures = texts(entry, "thumbnail");
      if (pictures && !pictures->empty())
        item.thumbnail = base + "/" + pictures->front();
      else if (mediaType == "image")
        item.thumbnail = base + "/templates/" + *name + "-1." + subtype;
      item.tags = texts(entry, "tags").value_or(std::vector<std::string>{});
      // Video is tested first and wins over audio. A tag counts when it holds "video" in any case,
      // so "Image to Video" does, while the name must start with lower-case "video" and the audio
      // tag must be exactly "Audio".
      const bool video =
          std::ranges::any_of(item.tags, [](const std::string& t) { return containsIgnoringCase(t, "video"); }) ||
          name->starts_with("video");
      const bool audio = mediaType == "audio" || std::ranges::find(item.tags, "Audio") != item.tags.end();
      item.output = video ? ComfyFlow::Output::video : audio ? ComfyFlow::Output::audio : ComfyFlow::Output::image;
      item.id = "templates:" + *name;
      item.title = text(entry, "title").value_or(*name);
      item.summary = text(entry, "description").value_or("");
      const auto user = text(entry, "username");
      // An empty user name falls back just as a missing one does.
      item.author = user && !user->empty() ? *user : "Comfy-Org";
      item.licence = "MIT";
      item.pageURL =
          "https://" + hosts.code + "/Comfy-Org/workflow_templates/blob/" + commit + "/templates/" + *name + ".json";
      item.workflowURL = base + "/templates/" + *name + ".json";
      item.models = texts(entry, "models").value_or(std::vector<std::string>{});
      item.packs = texts(entry, "requiresCustomNodes").value_or(std::vector<std::string>{});
      // Without a numeric size sizeBytes stays unset, and estimate() then uses its fixed setup
      // time.
      if (const Json* size = member(entry, "size"); size && size->is_number()) item.sizeBytes = truncatedInteger(*size);
      item.commit = commit;
      item.note = text(entry, "tutorialUrl");
      item.source = Source::templates;
      items.push_back(std::move(item));
    }
  }
  return items;
}

std::vector<CommunityItem> CommunityItem::civitaiItems(const Json& answer, const ServiceHosts& hosts) {
  std::vector<CommunityItem> items;
  const Json* list = member(answer, "items");
  if (!list || !list->is_array()) return items;
  // The same all-or-nothing check as for the templates; models that civitai() turns down are
  // merely skipped afterwards.
  for (const Json& entry : *list)
    if (!entry.is_object()) return {};
  for (const Json& entry : *list)
    if (auto item = civitai(entry, hosts)) items.push_back(std::move(*item));
  return items;
}

std::optional<CommunityItem> CommunityItem::civitai(const Json& model, const ServiceHosts& hosts) {
  const auto number = integer(model, "id");
  const auto name = text(model, "name");
  if (!number || !name) return std::nullopt;
  if (const Json* nsfw = member(model, "nsfw"); nsfw && nsfw->is_boolean() && nsfw->get<bool>()) return std::nullopt;

  // Only the first listed version is used, for files, pictures and base model alike. The pointer
  // leads into the model's JSON and stays valid after the list of pointers is gone.
  const Json* version = nullptr;
  if (const auto versions = objects(model, "modelVersions"); versions && !versions->empty())
    version = versions->front();
  std::vector<const Json*> files;
  if (version) files = objects(*version, "files").value_or(std::vector<const Json*>{});

  CommunityItem item;
  // The first file whose name ends in ".json", in any case, is the workflow; without one the item
  // gets a note instead of a workflow address.
  const Json* workflowFile = nullptr;
  for (const Json* file : files)
    if (const auto fileName = text(*file, "name"); fileName && q(*fileName).toLower().endsWith(u".json")) {
      workflowFile = file;
      break;
    }
  // The size covers all files of the version, not just the workflow: 1.5 and 2.5 KB give 4 * 1024
  // = 4096 bytes. A sum of zero leaves the size unset.
  double kilobytes = 0;
  for (const Json* file : files)
    if (const Json* kb = member(*file, "sizeKB"); kb && kb->is_number()) kilobytes += kb->get<double>();
  if (kilobytes > 0) item.sizeBytes = roundedInteger(kilobytes * 1024);

  if (version)
    if (const auto images = objects(*version, "images"))
      for (const Json* image : *images) {
        // A picture without a level is accepted. With levels 4, 2 and 1 the first two are passed
        // over and the third is taken.
        const auto level = integer(*image, "nsfwLevel");
        if (level && *level >= 2) continue;
        item.thumbnail = text(*image, "url");
        break;
      }

  std::string licence = "Civitai: ";
  // A missing list and an empty one both read as no commercial use. Two entries "Image" and "Rent"
  // give "Civitai: commercial use allowed (Image, Rent)".
  const auto uses = texts(model, "allowCommercialUse");
  if (uses && !uses->empty()) {
    licence += "commercial use allowed (";
    for (std::size_t i = 0; i < uses->size(); ++i) licence += (i ? ", " : "") + (*uses)[i];
    licence += ")";
  } else {
    licence += "no commercial use";
  }
  if (const Json* credit = member(model, "allowNoCredit"); credit && credit->is_boolean() && !credit->get<bool>())
    licence += ", credit required";
  item.licence = licence;
  item.tags = texts(model, "tags").value_or(std::vector<std::string>{});
  item.id = "civitai:" + std::to_string(*number);
  item.title = *name;

  QString summary = q(text(model, "description").value_or(""));
  static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
  static const QRegularExpression space(QStringLiteral("\\s+"));
  // Tags become spaces, not nothing, so words in neighbouring paragraphs don't run together. White
  // space is collapsed last because the steps before it add more: "<p>Fast&nbsp;&amp; small</p>"
  // ends as "Fast & small".
  summary.replace(tag, QStringLiteral(" "));
  summary.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
  summary.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
  summary.replace(space, QStringLiteral(" "));
  item.summary = summary.trimmed().toStdString();

  const Json* creator = member(model, "creator");
  item.author = (creator ? text(*creator, "username") : std::nullopt).value_or("Civitai user");
  item.pageURL = "https://" + hosts.civitai + "/models/" + std::to_string(*number);
  if (workflowFile) item.workflowURL = text(*workflowFile, "downloadUrl");
  if (auto bases = texts(model, "baseModels"))
    item.models = std::move(*bases);
  else if (const auto base = version ? text(*version, "baseModel") : std::nullopt)
    item.models = {*base};
  // The search within tags is case-sensitive here: "img2video" and "i2v" mark video. Everything
  // else counts as image; audio is not told apart for this source.
  const bool video = std::ranges::any_of(item.tags, [](const std::string& t) {
    return t.find("video") != std::string::npos || t.find("i2v") != std::string::npos ||
           t.find("t2v") != std::string::npos;
  });
  item.output = video ? ComfyFlow::Output::video : ComfyFlow::Output::image;
  if (!workflowFile) item.note = "Packed as a zip on Civitai: download it there and drop the workflow .json here.";
  item.source = Source::civitai;
  return item;
}

std::vector<CommunityItem> CommunityItem::hubItems(std::string_view sitemap, const ServiceHosts& hosts) {
  std::vector<CommunityItem> items;
  constexpr std::string_view open = "<loc>", close = "</loc>";
  std::size_t at = sitemap.find(open);
  while (at != std::string_view::npos) {
    const std::size_t start = at + open.size();
    // Each piece ends where the next opening tag starts, so an unclosed entry can't swallow the
    // address after it.
    const std::size_t next = sitemap.find(open, start);
    const std::string_view piece =
        sitemap.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start);
    // Moved on before the checks below, since each of them continues the loop; later, a skipped
    // entry would be read forever.
    at = next;
    const std::size_t end = piece.find(close);
    if (end == std::string_view::npos) continue;
    const std::string address(piece.substr(0, end));
    if (address.find("/hub/workflows/") == std::string::npos) continue;
    const QStringList parts = q(address).split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty()) continue;
    const std::string slug = parts.last().toStdString();
    // The listing page itself: empty parts are dropped, so an address ending in "/hub/workflows/"
    // has "workflows" as its last part.
    if (slug == "workflows") continue;
    QStringList words = parts.last().split(u'-', Qt::SkipEmptyParts);
    // Empty parts were skipped in the split, so each word has a first letter. "old-film-look"
    // becomes "Old Film Look".
    for (QString& word : words) word[0] = word[0].toUpper();
    CommunityItem item;
    item.title = words.join(u' ').toStdString();
    item.id = "hub:" + slug;
    item.pageURL = address;
    item.workflowURL = "https://" + hosts.comfySite + "/workflow-graphs/" + slug + ".json";
    item.summary = "From the Comfy Hub.";
    item.author = "Comfy Hub";
    item.note = "Licence not stated on the hub: check the page.";
    item.source = Source::hub;
    items.push_back(std::move(item));
  }
  return items;
}

// Each weight counts once per word, however many tags hold it: a word in the title and in two tags
// scores 3 + 2 = 5.
int CommunityItem::score(const std::vector<std::string>& words) const {
  int total = 0;
  for (const std::string& word : words) {
    const auto holds = [&word](const std::string& t) { return containsIgnoringCase(t, word); };
    if (holds(title)) total += 3;
    if (std::ranges::any_of(tags, holds)) total += 2;
    if (std::ranges::any_of(models, holds)) total += 2;
  }
  return total;
}

// The words may be spread over different fields. Both sides go through foldedForSearch(), without
// which an accent or capital on one side would spoil the match.
bool CommunityItem::matches(const std::vector<std::string>& words) const {
  std::string all = title + " " + summary + " " + author;
  for (const auto& t : tags) all += " " + t;
  for (const auto& m : models) all += " " + m;
  const std::string haystack = foldedForSearch(all);
  return std::ranges::all_of(
      words, [&](const std::string& w) { return haystack.find(foldedForSearch(w)) != std::string::npos; });
}

UserFlow::Credit CommunityItem::credit() const {
  UserFlow::Credit c;
  c.title = title;
  c.author = author;
  c.url = pageURL;
  c.commit = commit;
  c.licence = licence;
  // For example "community:civitai".
  c.via = "community:" + std::string(rawValue(source));
  return c;
}

// Setup is 360 seconds plus one second per 100 million bytes. At 36 GB that is 360 + 360 = 720
// seconds or 0.2 hours, so 0.40 at a rate of 2 per hour. The fallback for an unknown size equals
// 560 seconds, what the formula gives for 20 GB.
CommunityItem::Estimate CommunityItem::estimate(std::optional<std::int64_t> sizeBytes, ComfyFlow::Output output,
                                                double ratePerHour) {
  const double setupHours =
      sizeBytes ? (static_cast<double>(*sizeBytes) / 100'000'000.0 + 360.0) / 3600.0 : 0.15555555555555556;
  // Audio is counted like an image, at 60 seconds.
  const double runHours = (output == ComfyFlow::Output::video ? 300.0 : 60.0) / 3600.0;
  return {setupHours * ratePerHour, runHours * ratePerHour};
}

}  // namespace brevanto
