/*
 * Turns voice requests into Sarvam's JSON or form bodies, sends them through a VoiceClient and
 * checks the shape of the replies. The three network calls follow one path: build the request, set
 * a time limit, await the client, then hand the bytes to a reader that throws a VoiceError when
 * the expected content is not there. The builders and readers do no network work, so they can be
 * run on their own. Nothing is kept between calls. Language codes pass through languageCode() on
 * their way out, and words() separately spreads a phrase's time over its words.
 */
#include "voice/Sarvam.h"

#include <algorithm>
#include <functional>

#include <QRegularExpression>
#include <QStringList>

#include "foundation/Json.h"
#include "foundation/Text.h"
#include "voice/service/VoiceService.h"

namespace brevanto::Sarvam {

// A result always contains "-", so converting twice changes nothing: "or" becomes "od-IN", which
// then passes through as it is.
std::string languageCode(std::string_view code) {
  if (code.find('-') != std::string_view::npos) return std::string(code);
  if (code == "or") return "od-IN";
  return std::string(code) + "-IN";
}

std::vector<Phrase> readTranscription(const QByteArray& reply) {
  Json j;
  try {
    j = parseJson(std::string_view(reply.constData(), std::size_t(reply.size())));
  } catch (const std::exception&) {
    throw VoiceError::badResponse(VoiceServiceID::sarvam, "not JSON");
  }
  if (!j.is_object()) throw VoiceError::badResponse(VoiceServiceID::sarvam, "not JSON");
  std::string transcript;
  if (const auto t = j.find("transcript"); t != j.end() && t->is_string())
    transcript = QString::fromStdString(t->get<std::string>()).trimmed().toStdString();
  if (const auto stamps = j.find("timestamps"); stamps != j.end() && stamps->is_object()) {
    const auto texts = stamps->find("words");
    const auto starts = stamps->find("start_time_seconds");
    const auto ends = stamps->find("end_time_seconds");
    const auto allOf = [&](auto it, auto test) {
      return it != stamps->end() && it->is_array() && std::all_of(it->begin(), it->end(), test);
    };
    const auto isNumber = [](const Json& v) { return v.is_number(); };
    // The order matters: allOf() checks that the entry exists and is an array before texts is
    // dereferenced by empty(). If a list is missing or holds a value of the wrong type, the
    // timings are ignored as a whole and the plain transcript is used below.
    if (allOf(texts, [](const Json& v) { return v.is_string(); }) && !texts->empty() && allOf(starts, isNumber) &&
        allOf(ends, isNumber)) {
      std::vector<Phrase> phrases;
      // The lists may differ in length, so only indexes present in all three are read: 3 texts
      // with 2 starts and 3 ends give 2 phrases. Seconds become milliseconds, 1.5 giving 1500.
      const std::size_t n = std::min({texts->size(), starts->size(), ends->size()});
      for (std::size_t i = 0; i < n; ++i)
        phrases.push_back(
            {(*texts)[i].get<std::string>(), (*starts)[i].get<double>() * 1000, (*ends)[i].get<double>() * 1000});
      return phrases;
    }
  }
  if (transcript.empty()) return {};
  return {Phrase{transcript, 0, 0}};
}

// Worked example: "hi there" from 0 to 700 ms with offset 1000 has lengths 2 and 5, so weight 7
// and span 700. The shares are 200 and 500 ms, which puts "hi" at 1000 to 1184 and "there" at 1200
// to 1660.
std::vector<Word> words(const Phrase& phrase, double offsetMs) {
  const QStringList pieces = QString::fromStdString(phrase.text).split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
  if (pieces.isEmpty()) return {};
  // Characters as the person sees them: a letter with its vowel sign weighs one, not
  // the two code points it is written with.
  std::vector<std::string> texts;
  std::vector<double> lengths;
  double weight = 0;
  for (const QString& p : pieces) {
    texts.push_back(p.toStdString());
    lengths.push_back(double(characterCount(texts.back())));
    weight += lengths.back();
  }
  // Keeps the division below away from zero should no piece count any characters.
  weight = std::max(weight, 1.0);
  // The floor gives an untimed phrase usable times: three words with start and end both 0 are
  // spread over 360 ms.
  const double span = std::max(phrase.endMs - phrase.startMs, 120.0 * double(pieces.size()));
  std::vector<Word> result;
  double cursor = phrase.startMs;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const double share = lengths[i] * span / weight;
    Word w;
    w.text = texts[i];
    w.startMs = cursor + offsetMs;
    w.endMs = cursor + offsetMs + 0.92 * share;
    result.push_back(std::move(w));
    // The cursor moves by the full share, not the shortened word, so the remaining 8 percent
    // becomes a gap before the next word.
    cursor += share;
  }
  return result;
}

QCoro::Task<std::vector<Phrase>> transcribe(VoiceClient& client, std::filesystem::path clip,
                                            std::optional<std::string> language) {
  // Without a language both fields change together: the code is sent as "unknown" and the mode as
  // "codemix".
  const QByteArray code = language ? QByteArray::fromStdString(languageCode(*language)) : QByteArray("unknown");
  const QByteArray mode = language ? "transcribe" : "codemix";
  VoiceForm form;
  form.file("file", clip, "audio/wav")
      .field("model", "saaras:v3")
      .field("mode", mode)
      .field("language_code", code)
      .field("with_timestamps", "true");
  QNetworkRequest request(client.url(VoiceServiceID::sarvam, "speech-to-text"));
  // In milliseconds, so five minutes; the two JSON calls below allow two.
  request.setTransferTimeout(300'000);
  const QByteArray reply = co_await client.upload(VoiceServiceID::sarvam, request, form);
  co_return readTranscription(reply);
}

std::string_view rawValue(Gender gender) { return gender == Gender::male ? "Male" : "Female"; }

Json translationBody(std::string_view text, std::string_view source, std::string_view target,
                     std::optional<Gender> gender) {
  // The first characters, never cut inside one.
  std::size_t at = 0, seen = 0;
  // Counts UTF-8 code points: a lead byte is taken, then its continuation bytes (10xxxxxx). For
  // "né" the position goes from 0 to 1 and then to 3 while two characters are counted, so the cut
  // falls between code points.
  while (at < text.size() && seen < kLongestTranslation) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    ++seen;
  }
  Json body = {{"input", std::string(text.substr(0, at))},
               {"source_language_code", languageCode(source)},
               {"target_language_code", languageCode(target)},
               {"model", "sarvam-translate:v1"},
               {"numerals_format", "international"}};
  if (gender) body["speaker_gender"] = std::string(rawValue(*gender));
  return body;
}

std::string readTranslation(const QByteArray& reply) {
  Json answer;
  try {
    answer = parseJson(std::string_view(reply.constData(), static_cast<std::size_t>(reply.size())));
  } catch (const Error&) {
  }
  // A reply that failed to parse left answer as a non-object, so one check covers both bad JSON
  // and a missing or non-text field.
  const auto translated = answer.is_object() ? answer.find("translated_text") : answer.end();
  if (!answer.is_object() || translated == answer.end() || !translated->is_string())
    throw VoiceError::badResponse(VoiceServiceID::sarvam, "no translated_text");
  return translated->get<std::string>();
}

// The texts are taken by value so that they live in the coroutine across the wait; the client is
// held by reference and must outlive the task.
QCoro::Task<std::string> translate(VoiceClient& client, std::string text, std::string source, std::string target,
                                   std::optional<Gender> gender) {
  QNetworkRequest request(client.url(VoiceServiceID::sarvam, "translate"));
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  request.setTransferTimeout(120'000);
  const Json body = translationBody(text, source, target, gender);
  // Every argument named: GCC 12 mishandles temporaries across a suspension.
  const QByteArray payload = QByteArray::fromStdString(body.dump());
  const QByteArray method = "POST";
  const QByteArray reply = co_await client.send(VoiceServiceID::sarvam, request, method, payload);
  co_return readTranslation(reply);
}

Json speechBody(const std::string& text, const std::string& language, const std::string& speaker, double pace) {
  return {{"text", std::string(firstCharacters(text, kLongestSpeech))},
          {"language_code", languageCode(language)},
          {"speaker", QString::fromStdString(speaker).toLower().toStdString()},
          {"model", "bulbul:v3"},
          {"pace", pace},
          {"speech_sample_rate", 24000}};
}

QByteArray readSpeech(const QByteArray& reply) {
  Json j;
  try {
    j = parseJson(std::string_view(reply.constData(), std::size_t(reply.size())));
  } catch (const std::exception&) {
    throw VoiceError::badResponse(VoiceServiceID::sarvam, "no audio");
  }
  // Points into j, so it is valid only while j lives. It stays null unless the first entry exists
  // and is a string.
  const Json* first = nullptr;
  if (j.is_object())
    if (const auto audios = j.find("audios");
        audios != j.end() && audios->is_array() && !audios->empty() && (*audios)[0].is_string())
      first = &(*audios)[0];
  if (!first) throw VoiceError::badResponse(VoiceServiceID::sarvam, "no audio");
  // Strict decoding: without this option Qt skips invalid characters and would return damaged
  // audio instead of an error.
  const auto audio = QByteArray::fromBase64Encoding(QByteArray::fromStdString(first->get<std::string>()),
                                                    QByteArray::AbortOnBase64DecodingErrors);
  if (!audio || audio.decoded.isEmpty()) throw VoiceError::badResponse(VoiceServiceID::sarvam, "no audio");
  return audio.decoded;
}

bool speaks(std::string_view code) {
  // The match is on the whole tag: "or" becomes "od-IN" and is found, while "en-US" stays as it is
  // and is not, although "en-IN" is listed.
  const std::string tag = languageCode(code);
  return std::find(std::begin(kSpeechLanguages), std::end(kSpeechLanguages), tag) != std::end(kSpeechLanguages);
}

std::string doesNotSpeak(std::string_view languageName) { return "Bulbul doesn't speak " + std::string(languageName); }

QCoro::Task<QByteArray> speech(VoiceClient& client, std::string text, std::string language, std::string speaker,
                               double pace) {
  // The body is complete before the request is sent, so the length limit and the lower-case
  // speaker are already applied to the payload.
  const Json body = speechBody(text, language, speaker, pace);
  QNetworkRequest request(client.url(VoiceServiceID::sarvam, "text-to-speech"));
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  request.setTransferTimeout(120'000);
  // Every argument named: GCC 12 mishandles temporaries across a suspension.
  const QByteArray payload = QByteArray::fromStdString(body.dump());
  const QByteArray method = "POST";
  const QByteArray reply = co_await client.send(VoiceServiceID::sarvam, request, method, payload);
  co_return readSpeech(reply);
}

}  // namespace brevanto::Sarvam
