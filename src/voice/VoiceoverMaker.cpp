#include "voice/VoiceoverMaker.h"

#include <QUrl>

namespace brevanto {

namespace {

std::string fileURL(const std::filesystem::path& path) {
  return QUrl::fromLocalFile(QString::fromStdString(std::filesystem::absolute(path).string()))
      .toString(QUrl::FullyEncoded)
      .toStdString();
}

const Json& key(const Json& j, const char* name) {
  if (!j.is_object() || !j.contains(name)) throw Error(std::string("voiceover.json has no \"") + name + "\".");
  return j[name];
}

std::string text(const Json& j, const char* name) {
  const Json& v = key(j, name);
  if (!v.is_string()) throw Error(std::string("voiceover.json's \"") + name + "\" is not text.");
  return v.get<std::string>();
}

std::filesystem::path file(const Json& j, const char* name) {
  const QUrl url(QString::fromStdString(text(j, name)));
  if (!url.isLocalFile()) throw Error(std::string("voiceover.json's \"") + name + "\" is not a file URL.");
  return url.toLocalFile().toStdString();
}

}  // namespace

Json VoiceoverResult::toJson() const {
  return {{"audio", fileURL(audio)},
          {"captions", fileURL(captions)},
          {"engine", std::string(rawValue(engine))},
          {"language", language},
          {"script", script},
          {"timing", timing.toJson()},
          {"timingFile", fileURL(timingFile)},
          {"voice", voice}};
}

VoiceoverResult VoiceoverResult::fromJson(const Json& j) {
  VoiceoverResult r;
  r.audio = file(j, "audio");
  r.captions = file(j, "captions");
  const auto engine = voiceoverEngineFromRaw(text(j, "engine"));
  if (!engine) throw Error("voiceover.json names an engine this version doesn't know.");
  r.engine = *engine;
  r.language = text(j, "language");
  r.script = text(j, "script");
  r.timing = VoiceScript::Timing::fromJson(key(j, "timing"));
  r.timingFile = file(j, "timingFile");
  r.voice = text(j, "voice");
  return r;
}

}  // namespace brevanto
