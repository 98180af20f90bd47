#include "assistant/llm/LLMMessage.h"

#include <QByteArray>

#include <fmt/format.h>

#include "foundation/Json.h"
#include "foundation/JsonFields.h"

namespace brevanto {

namespace {

// Images are stored as Base64 text.
struct Base64Codec {
  static std::string decode(const Json& j) {
    if (!j.is_string()) throw DecodingError::typeMismatch("a string");
    const auto& text = j.get_ref<const std::string&>();
    const auto bytes =
        QByteArray::fromBase64Encoding(QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())),
                                       QByteArray::AbortOnBase64DecodingErrors);
    if (bytes.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
      throw DecodingError::described("is not Base64 text");
    return bytes.decoded.toStdString();
  }
  static Json encode(const std::string& bytes) {
    return QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64().toStdString();
  }
};

struct ImagesCodec {
  static std::vector<std::string> decode(const Json& j) {
    if (!j.is_array()) throw DecodingError::typeMismatch("an array");
    std::vector<std::string> out;
    forEachPosition(j.size(), [&](std::size_t i) { out.push_back(Base64Codec::decode(j[i])); });
    return out;
  }
  static Json encode(const std::vector<std::string>& images) {
    Json out = Json::array();
    for (const auto& image : images) out.push_back(Base64Codec::encode(image));
    return out;
  }
};

const auto kMessageFields = std::tuple{
    field("role", &LLMMessage::role),
    fieldOr("content", &LLMMessage::content),
    fieldOr("images", &LLMMessage::images, ImagesCodec{}),
    fieldOr("toolCalls", &LLMMessage::toolCalls),
    field("toolCallID", &LLMMessage::toolCallID),
};

bool startsWith(std::string_view data, std::string_view prefix) { return data.substr(0, prefix.size()) == prefix; }

}  // namespace

LLMMessage LLMMessage::toolResult(std::string callID, std::string content, std::vector<std::string> images) {
  return {LLMRole::tool, std::move(content), std::move(images), {}, std::move(callID)};
}

std::string_view LLMMessage::mediaType(std::string_view image) {
  if (startsWith(image, "\xFF\xD8\xFF")) return "image/jpeg";
  if (startsWith(image, "GIF")) return "image/gif";
  if (image.size() >= 12 && startsWith(image, "RIFF") && image.substr(8, 4) == "WEBP") return "image/webp";
  return "image/png";
}

std::vector<LLMMessage> LLMMessage::dropOlderImages(std::vector<LLMMessage> messages, int keeping) {
  int remaining = std::max(keeping, 0);
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    if (it->images.empty()) continue;
    if (remaining > 0) {
      --remaining;
      continue;
    }
    it->content += fmt::format("\n[{} earlier image(s) omitted]", it->images.size());
    it->images.clear();
  }
  return messages;
}

LLMMessage LLMMessage::fromJson(const Json& j) { return decodeFields<LLMMessage>(j, kMessageFields); }
Json LLMMessage::toJson() const { return encodeFields(*this, kMessageFields); }

}  // namespace brevanto
