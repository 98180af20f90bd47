/*
 * Turns a model link into an Info that lists the weight files, the folder for each, the licence
 * and the gate. inspect picks the service by the link's host, fetches its JSON and hands it to
 * Info::huggingFace or Info::civitai. The first goes through parseModelCard and calls guess for
 * each file; the second takes one kind from the model's type and gives it to all its files. An
 * answer that can't be read comes back as nullopt, which inspect turns into an ImportError. Calls
 * share only constant tables, so none depends on an earlier one.
 */
#include "generate/ModelLink.h"

#include <algorithm>

#include <QRegularExpression>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include "generate/FlowDependencies.h"
#include "generate/ImportError.h"
#include "generate/JsonReading.h"
#include "generate/WorkflowService.h"

namespace brevanto::ModelLink {

using namespace json_reading;

namespace {

// Goes through QString so that letters outside ASCII are lowered too. The size is passed along
// because a string_view need not end in a null.
std::string lower(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toLower().toStdString();
}
bool has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// One path segment for a request: every character outside the unreserved set encoded,
// so that "?", "#" or "/" in a decoded component can't change where the request goes.
QByteArray segment(const QString& part) { return QUrl::toPercentEncoding(part); }

// Splits before encoding, so the slashes between the parts survive while the parts themselves are
// escaped: "a b/c#1" becomes "a%20b/c%231". Leading, trailing and doubled slashes vanish.
QByteArray encodedPath(const QString& path) {
  QByteArrayList parts;
  for (const QString& p : path.split(u'/', Qt::SkipEmptyParts)) parts.push_back(segment(p));
  return parts.join('/');
}

// A decimal integer with an optional sign, within 64 bits.
std::optional<std::int64_t> decimal(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  qsizetype start = (text[0] == u'+' || text[0] == u'-') ? 1 : 0;
  if (start == text.size()) return std::nullopt;
  // toLongLong passes over spaces around a number, so each character is checked first; a sign
  // alone was already refused above.
  for (qsizetype i = start; i < text.size(); ++i)
    if (text[i] < u'0' || text[i] > u'9') return std::nullopt;
  bool ok = false;
  // The range is left to toLongLong: 9223372036854775808, one past the largest value, clears ok
  // and gives nullopt, not a wrapped number.
  const qlonglong value = (text[0] == u'+' ? text.mid(1) : text).toLongLong(&ok);
  if (!ok) return std::nullopt;
  return value;
}

}  // namespace

// File::dictionary writes these names as "kind", so changing one changes the JSON its readers get.
std::string_view rawValue(Kind kind) {
  switch (kind) {
    case Kind::checkpoint:
      return "checkpoint";
    case Kind::diffusionModel:
      return "diffusion_model";
    case Kind::lora:
      return "lora";
    case Kind::vae:
      return "vae";
    case Kind::textEncoder:
      return "text_encoder";
    case Kind::clipVision:
      return "clip_vision";
    case Kind::upscaler:
      return "upscaler";
    case Kind::controlnet:
      return "controlnet";
    case Kind::audio:
      return "audio";
    case Kind::other:
      return "other";
  }
  // The switch has no default, so a compiler can warn when a new Kind lacks its case; this line is
  // for values outside the enumerators.
  return "other";
}

// Close to rawValue but not interchangeable: lora lives in "loras" and upscaler in
// "upscale_models". Kinds without a folder of their own share "diffusion_models".
std::string_view folder(Kind kind) {
  switch (kind) {
    case Kind::checkpoint:
      return "checkpoints";
    case Kind::lora:
      return "loras";
    case Kind::vae:
      return "vae";
    case Kind::textEncoder:
      return "text_encoders";
    case Kind::clipVision:
      return "clip_vision";
    case Kind::upscaler:
      return "upscale_models";
    case Kind::controlnet:
      return "controlnet";
    case Kind::diffusionModel:
    case Kind::audio:
    case Kind::other:
      return "diffusion_models";
  }
  return "diffusion_models";
}

// The order of the rules decides, since one path can satisfy several:
// "loras/wan_vae_fix.safetensors" is a lora, because that rule comes before the VAE one. Tags must
// match as a whole, while path words may stand anywhere. The tags describe the repository, so a
// "lora" tag settles the kind of every file in it.
Kind guess(std::string_view pathText, const std::vector<std::string>& tagList) {
  const std::string path = lower(pathText);
  std::vector<std::string> tags;
  for (const auto& t : tagList) tags.push_back(lower(t));
  const auto tagIs = [&tags](std::string_view t) { return std::ranges::find(tags, t) != tags.end(); };
  const auto pathHasAny = [&path](std::initializer_list<std::string_view> parts) {
    return std::ranges::any_of(parts, [&path](std::string_view p) { return has(path, p); });
  };
  if (has(path, "lora") || tagIs("lora")) return Kind::lora;
  // "vae_approx" contains "vae" as well, so it is ruled out by name and such a file falls through
  // to the later rules.
  if (has(path, "vae") && !has(path, "vae_approx")) return Kind::vae;
  // "text_encoder" also catches the plural folder name; the other words catch encoders that are
  // stored outside such a folder.
  if (pathHasAny(
          {"text_encoder", "umt5", "t5xxl", "clip_l", "clip_g", "qwen_2.5_vl", "qwen_3", "gemma", "llava", "byt5"}))
    return Kind::textEncoder;
  if (pathHasAny({"clip_vision", "image_encoder"})) return Kind::clipVision;
  if (pathHasAny({"upscale", "esrgan", "4x"})) return Kind::upscaler;
  if (has(path, "controlnet") || tagIs("controlnet")) return Kind::controlnet;
  if (has(path, "checkpoint")) return Kind::checkpoint;
  // Counts path parts to find files at the top of the repository: "model.safetensors" is one part
  // and becomes a checkpoint, while "unet/model.safetensors" is two and goes on to the rules
  // below.
  if (QString::fromStdString(path).split(u'/', Qt::SkipEmptyParts).size() == 1 && tagIs("stable-diffusion"))
    return Kind::checkpoint;
  if (tagIs("text-to-audio") || tagIs("text-to-speech") || has(path, "audio")) return Kind::audio;
  return Kind::diffusionModel;
}

// Looks for the words inside the tags, unlike guess, so "image-to-video" counts as video. Video is
// asked first and wins when a model has both video and audio tags; without a match the answer is
// "image".
std::string media(const std::vector<std::string>& tagList) {
  std::vector<std::string> tags;
  for (const auto& t : tagList) tags.push_back(lower(t));
  const auto any = [&tags](std::initializer_list<std::string_view> parts) {
    return std::ranges::any_of(tags, [&parts](const std::string& t) {
      return std::ranges::any_of(parts, [&t](std::string_view p) { return has(t, p); });
    });
  };
  if (any({"video"})) return "video";
  if (any({"audio", "speech", "music"})) return "audio";
  return "image";
}

bool isWeightFile(std::string_view name) {
  // Cuts the folders off first, so that a dot in one isn't taken for an extension: "v1.5/model"
  // leaves "model", which has none.
  const std::string_view last =
      name.substr(name.find_last_of('/') == std::string_view::npos ? 0 : name.find_last_of('/') + 1);
  const std::size_t dot = last.find_last_of('.');
  if (dot == std::string_view::npos) return false;
  static const std::vector<std::string> extensions{"safetensors", "ckpt", "pt", "pth", "bin", "gguf", "sft"};
  // Only the text after the last dot counts, in any case: "A.CKPT" passes,
  // "model.safetensors.index.json" doesn't.
  return std::ranges::find(extensions, lower(last.substr(dot + 1))) != extensions.end();
}

// Gives nullopt for an entry without a name or download URL, or whose name is no weight file;
// Info::civitai then leaves the entry out and keeps the others.
std::optional<File> File::civitai(const Json& entry, Kind kind) {
  const auto name = text(entry, "name");
  const auto url = text(entry, "downloadUrl");
  if (!name || !url || !isWeightFile(*name)) return std::nullopt;
  // The name serves as the path too. The function folder needs its namespace here, because inside
  // File the plain name means the member.
  File file{*name, *name, *url, kind, std::string(ModelLink::folder(kind)), std::nullopt};
  // The size may be a fraction of a kilobyte, so it is multiplied before rounding: 1.5 gives 1536
  // bytes. A missing or negative size stays unknown and isn't turned into 0.
  if (const Json* kb = member(entry, "sizeKB"); kb && kb->is_number() && kb->get<double>() >= 0)
    file.sizeBytes = roundedInteger(kb->get<double>() * 1024);
  return file;
}

// The path is left out, and "sizeBytes" is there only when the size is known, so a reader must not
// count on it.
Json File::dictionary() const {
  Json j = {{"name", name}, {"kind", std::string(rawValue(kind))}, {"folder", folder}, {"url", url}};
  if (sizeBytes) j["sizeBytes"] = *sizeBytes;
  return j;
}

// Needs an integer "id" and at least one version, else nullopt. A missing type, name, tag list or
// file list doesn't fail: each has a fallback, and files may end up empty.
std::optional<Info> Info::civitai(const Json& answer, std::optional<std::int64_t> versionID) {
  const Json* idValue = member(answer, "id");
  if (!idValue || !idValue->is_number_integer()) return std::nullopt;
  const auto number = wholeNumber(*idValue);
  const auto versions = objects(answer, "modelVersions");
  if (!number || !versions || versions->empty()) return std::nullopt;
  // The first version listed is the default, and it stays in force when the wanted one isn't
  // found. With versions 30 and 20, asking for 20 gives 20, while asking for 99 or for none gives
  // 30. The pointers lead into answer, which must outlive them.
  const Json* version = versions->front();
  if (versionID)
    for (const Json* v : *versions)
      if (integer(*v, "id") == versionID) {
        version = v;
        break;
      }
  // Compared in lower case. LoCon and DoRA count as loras; an unknown type stays other, and so
  // goes to the "diffusion_models" folder.
  const std::string type = lower(text(answer, "type").value_or(""));
  Kind kind = Kind::other;
  if (type == "checkpoint")
    kind = Kind::checkpoint;
  else if (type == "lora" || type == "locon" || type == "dora")
    kind = Kind::lora;
  else if (type == "vae")
    kind = Kind::vae;
  else if (type == "controlnet")
    kind = Kind::controlnet;
  else if (type == "upscaler")
    kind = Kind::upscaler;

  Info info;
  info.source = "civitai";
  info.id = std::to_string(*number);
  for (const Json* f : objects(*version, "files").value_or(std::vector<const Json*>{}))
    if (auto file = File::civitai(*f, kind)) info.files.push_back(std::move(*file));
  std::string licence = "Civitai: ";
  // A missing or empty list reads as no commercial use. A list of "Image" and "Rent" gives
  // "commercial use allowed (Image, Rent)".
  const auto uses = texts(answer, "allowCommercialUse");
  if (uses && !uses->empty()) {
    licence += "commercial use allowed (";
    for (std::size_t i = 0; i < uses->size(); ++i) licence += (i ? ", " : "") + (*uses)[i];
    licence += ")";
  } else {
    licence += "no commercial use";
  }
  info.licence = licence;
  const auto base = text(*version, "baseModel");
  if (base) info.baseModels = {*base};
  info.title = text(answer, "name").value_or(info.id);
  info.tags = texts(answer, "tags").value_or(std::vector<std::string>{});
  // Judged by the base model's name and not by the tags: "Wan Video 14B" gives video, and a
  // version without a base model gives image.
  info.media = base && (has(lower(*base), "video") || has(lower(*base), "wan")) ? "video" : "image";
  info.notes = {"Civitai downloads need your Civitai API key on the pod (asked in the review)."};
  return info;
}

// When file is given, only the weight file with exactly that path is kept; if none matches, the
// result is an Info without files, not nullopt.
std::optional<Info> Info::huggingFace(const Json& answer, const std::string& repo,
                                      const std::optional<std::string>& file, const ServiceHosts& hosts) {
  const auto card = parseModelCard(answer);
  if (!card) return std::nullopt;
  Info info;
  info.source = "huggingface";
  info.id = info.title = repo;
  info.licence = card->licence;
  info.gated = card->gated;
  info.baseModels = card->baseModels;
  info.tags = card->tags;
  info.media = ModelLink::media(card->tags);
  bool diffusers = false;
  for (const auto& f : card->files) {
    if (!isWeightFile(f.path) || (file && f.path != *file)) continue;
    const QString path = QString::fromStdString(f.path);
    const Kind kind = guess(f.path, card->tags);
    // The name is the last part of the path, and the path itself is kept whole. In the URL it is
    // encoded part by part: "a/b c.safetensors" ends in "/resolve/main/a/b%20c.safetensors".
    info.files.push_back({path.section(u'/', -1).toStdString(), f.path,
                          ServiceHosts::base(hosts.modelHub) + "/" +
                              encodedPath(QString::fromStdString(repo)).toStdString() + "/resolve/main/" +
                              encodedPath(path).toStdString(),
                          kind, std::string(folder(kind)), f.size});
    // Seen only for files that passed the filter above, so a link to one file outside
    // "transformer/" doesn't bring up the Diffusers note.
    if (f.path.starts_with("transformer/")) diffusers = true;
  }
  if (info.files.size() >= 13)
    info.notes.push_back(std::to_string(info.files.size()) +
                         " weight files: pick the ones the workflow loads (fp8 versions fit a 48 GB card best).");
  if (diffusers)
    info.notes.push_back(
        "This repo is in Diffusers format (folders of shards); ComfyUI loads single files, often from a Comfy-Org "
        "repackaged repo.");
  return info;
}

// Optional values are left out instead of written as null. A missing "gateAccepted" means that it
// wasn't determined, which differs from false. The tags aren't written.
Json Info::dictionary() const {
  Json fileList = Json::array();
  for (const File& f : files) fileList.push_back(f.dictionary());
  Json j = {{"source", source},
            {"id", id},
            {"title", title},
            {"gated", gated},
            {"baseModels", baseModels},
            {"media", media},
            {"files", std::move(fileList)}};
  if (licence) j["licence"] = *licence;
  if (gateAccepted) j["gateAccepted"] = *gateAccepted;
  if (!notes.empty()) j["notes"] = notes;
  return j;
}

// Takes the first word of the last path part of the title, then of each base model:
// "Wan-AI/Wan2.2-Animate-14B" gives "Wan2.2-Animate-14B", then "Wan2.2", then the key "wan2.2".
std::vector<std::string> Info::baseModelKeys() const {
  std::vector<std::string> keys;
  std::vector<std::string> candidates{title};
  candidates.insert(candidates.end(), baseModels.begin(), baseModels.end());
  for (const std::string& candidate : candidates) {
    const QStringList components = QString::fromStdString(candidate).split(u'/', Qt::SkipEmptyParts);
    const QString last = components.isEmpty() ? QString::fromStdString(candidate) : components.last();
    static const QRegularExpression separators(QStringLiteral("[-_ ]"));
    const QStringList pieces = last.split(separators, Qt::SkipEmptyParts);
    // A first word under three characters would match too much, so the whole candidate is passed
    // over: "XL-base" gives no key, not "base".
    if (pieces.isEmpty() || pieces.front().size() < 3) continue;
    const std::string key = pieces.front().toLower().toStdString();
    // Searched in the vector and not kept in a set, so that the keys stay in order, the title's
    // first.
    if (std::ranges::find(keys, key) == keys.end()) keys.push_back(key);
  }
  return keys;
}

// Only an answer that isn't an object gives nullopt; whatever else is missing leaves its field
// empty or false.
std::optional<ModelCardFacts> parseModelCard(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  // Static so that card has an object to refer to when the answer holds no card data; the lookups
  // in it then just find nothing.
  static const Json empty = Json::object();
  const Json* cardData = member(j, "cardData");
  const Json& card = cardData && cardData->is_object() ? *cardData : empty;
  ModelCardFacts facts;
  facts.tags = texts(j, "tags").value_or(std::vector<std::string>{});
  facts.licence = text(card, "license");
  // The card's own licence wins; without one the first licence tag is used, less its 8-character
  // prefix: "license:mit" gives "mit".
  if (!facts.licence)
    for (const auto& t : facts.tags)
      if (t.starts_with("license:")) {
        facts.licence = t.substr(8);
        break;
      }
  // The field may hold one name or a list of names, so both forms are tried.
  if (const auto one = text(card, "base_model"))
    facts.baseModels = {*one};
  else if (auto many = texts(card, "base_model"))
    facts.baseModels = std::move(*many);
  // Tags with a relation in the middle are skipped, since their text after the prefix isn't a bare
  // name: "base_model:org/name" gives "org/name", while "base_model:finetune:org/name" is left
  // out.
  if (facts.baseModels.empty())
    for (const auto& t : facts.tags)
      if (t.starts_with("base_model:") && !has(t, ":finetune:") && !has(t, ":quantized:") && !has(t, ":adapter:"))
        facts.baseModels.push_back(t.substr(11));
  // The value is either false or a word naming the sort of gate, so any string other than "false"
  // counts as gated.
  if (const Json* gated = member(j, "gated")) {
    if (gated->is_boolean())
      facts.gated = gated->get<bool>();
    else if (gated->is_string())
      facts.gated = gated->get<std::string>() != "false";
  }
  if (const Json* siblings = member(j, "siblings"); siblings && siblings->is_array())
    for (const Json& s : *siblings) {
      const auto path = text(s, "rfilename");
      if (!path) continue;
      const Json* size = member(s, "size");
      // A size that is absent or not a number stays unknown; the file is listed all the same.
      facts.files.push_back({*path, size && size->is_number() ? truncatedInteger(*size) : std::nullopt});
    }
  return facts;
}

// Needs five parts: owner, name, "resolve" or "blob", revision, and at least one of the file's
// path. "/org/repo/resolve/main/a/b.gguf" gives "org/repo", "main" and "a/b.gguf". Any other link
// gives nullopt, where inspect would throw.
std::optional<HubParts> huggingFaceParts(std::string_view link, const ServiceHosts& hosts) {
  const QUrl url(QString::fromUtf8(link.data(), static_cast<qsizetype>(link.size())), QUrl::StrictMode);
  if (!url.isValid() || url.host().toStdString() != hosts.modelHub) return std::nullopt;
  const QStringList parts = url.path(QUrl::FullyDecoded).split(u'/', Qt::SkipEmptyParts);
  if (parts.size() < 5 || parts[0] == u"datasets" || parts[0] == u"spaces" ||
      (parts[2] != u"resolve" && parts[2] != u"blob"))
    return std::nullopt;
  return HubParts{(parts[0] + u'/' + parts[1]).toStdString(), parts[3].toStdString(),
                  parts.mid(4).join(u'/').toStdString()};
}

std::map<std::string, std::string> authorization(const std::string& token) {
  return {{"Authorization", "Bearer " + token}};
}

// The link, tokens and hosts are taken by value, because a coroutine can outlive its caller's
// arguments. The fetcher is only referred to and must live until the task is done.
QCoro::Task<Info> inspect(std::string link, CommunityFetching& fetcher, std::optional<std::string> huggingFaceToken,
                          std::optional<std::string> civitaiToken, ServiceHosts hosts) {
  // An empty token counts as none, so no "Bearer" header without a token is sent and the branches
  // for a missing token apply.
  if (huggingFaceToken && huggingFaceToken->empty()) huggingFaceToken.reset();
  if (civitaiToken && civitaiToken->empty()) civitaiToken.reset();
  QString trimmed = QString::fromStdString(link);
  while (!trimmed.isEmpty() && (trimmed.front() == u' ' || trimmed.front() == u'\t')) trimmed.remove(0, 1);
  while (!trimmed.isEmpty() && (trimmed.back() == u' ' || trimmed.back() == u'\t')) trimmed.chop(1);
  const QUrl url(trimmed, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty())
    throw ImportError::badURL("not an https link");
  const std::string host = url.host().toLower().toStdString();
  // Decoded for the comparisons below; whatever goes back into a request is encoded again by
  // segment.
  const QStringList parts = url.path(QUrl::FullyDecoded).split(u'/', Qt::SkipEmptyParts);

  if (host == hosts.modelHub) {
    if (parts.size() < 2 || parts[0] == u"datasets" || parts[0] == u"spaces")
      throw ImportError::badURL("not a Hugging Face model");
    // "." and ".." would move the request to another address once the path is read.
    for (int i = 0; i < 2; ++i)
      if (parts[i] == u"." || parts[i] == u"..") throw ImportError::badURL("not a Hugging Face model");
    const std::string repo = (parts[0] + u'/' + parts[1]).toStdString();
    std::optional<std::string> file;
    // A link to the repository itself, or to a page that isn't a file, leaves this empty, and all
    // its weight files are then listed.
    if (parts.size() >= 5 && (parts[2] == u"blob" || parts[2] == u"resolve"))
      file = parts.mid(4).join(u'/').toStdString();
    const auto headers = huggingFaceToken ? authorization(*huggingFaceToken) : std::map<std::string, std::string>{};
    // "blobs=true" makes the hub include the file sizes, which parseModelCard reads from
    // "siblings".
    const QUrl api = QUrl::fromEncoded(QByteArray::fromStdString(ServiceHosts::base(hosts.modelHub)) + "/api/models/" +
                                           segment(parts[0]) + "/" + segment(parts[1]) + "?blobs=true",
                                       QUrl::StrictMode);
    if (!api.isValid()) throw ImportError::badURL("not a Hugging Face model");
    const Json answer = co_await WorkflowService::fetchJSON(api, headers, fetcher);
    auto info = Info::huggingFace(answer, repo, file, hosts);
    if (!info) throw ImportError::fetchFailed("Hugging Face didn't describe " + repo);
    // The gate is tried on the first weight file, so a repository without one leaves gateAccepted
    // unset.
    if (info->gated && !info->files.empty()) {
      const QUrl first(QString::fromStdString(info->files.front().url), QUrl::StrictMode);
      if (first.isValid()) {
        bool note = false;
        if (huggingFaceToken) {
          try {
            // HEAD gets the status without downloading the weights.
            const FetchResponse head =
                co_await fetcher.fetch(first, std::string("HEAD"), authorization(*huggingFaceToken));
            // Redirects count as accepted, since the hub sends downloads on to its storage. A
            // returned 403 sets false without the note, which is for a missing token or a failed
            // request.
            info->gateAccepted = head.status >= 200 && head.status <= 399;
          } catch (const std::exception&) {
            // Caught here so that a failed check costs only the gate's answer and not the
            // description already fetched.
            info->gateAccepted = false;
            note = true;
          }
        } else {
          info->gateAccepted = false;
          note = true;
        }
        if (note)
          info->notes.push_back(
              "Gated: the person needs a Hugging Face token (Settings › AI) and to accept the licence on " +
              hosts.modelHub + ".");
      }
    }
    co_return *info;
  }
  if (host == hosts.civitai) {
    // The number must directly follow "models": "/models/1234/some-name" gives 1234. Without
    // "models", or with it as the last part, there is none.
    const auto models = parts.indexOf(QString::fromLatin1("models"));
    const auto number = models >= 0 && models + 1 < parts.size() ? decimal(parts[models + 1]) : std::nullopt;
    if (!number) throw ImportError::badURL("not a Civitai model link");
    std::optional<std::int64_t> version;
    const QUrlQuery query(url);
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded))
      if (name == u"modelVersionId") {
        // The first such parameter counts. A value that isn't a number gives nullopt, and
        // Info::civitai then takes the first version.
        version = decimal(value);
        break;
      }
    // Asked after the link is read, so a malformed link is reported as such even without a key,
    // and before any request goes out.
    if (!civitaiToken)
      throw ImportError::fetchFailed("Civitai needs the person's Civitai API key (asked in Flows › Yours)");
    const QUrl api(
        QString::fromStdString(ServiceHosts::base(hosts.civitai) + "/api/v1/models/" + std::to_string(*number)));
    const Json answer = co_await WorkflowService::fetchJSON(api, authorization(*civitaiToken), fetcher);
    auto info = Info::civitai(answer, version);
    if (!info) throw ImportError::fetchFailed("Civitai didn't describe model " + std::to_string(*number));
    co_return *info;
  }
  // Hosts are compared whole, so a subdomain of either service ends here too.
  throw ImportError::hostNotAllowed(host);
}

}  // namespace brevanto::ModelLink
