#include "support/WhisperTestModel.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <stdexcept>

namespace brevanto::testing {

namespace {

constexpr std::int32_t kVocabulary = 51864;  // English only
constexpr std::int32_t kEndOfText = 50256;
constexpr std::int32_t kFirstTimestamp = 50363;
constexpr std::int32_t kAudioContext = 1500;
constexpr std::int32_t kState = 64;
constexpr std::int32_t kTextContext = 448;
constexpr std::int32_t kMels = 80;
// Positions dominate what the decoder sees, so the token it picks depends on its
// position only; the picked token's embedding lines up with that position.
constexpr float kPosition = 100.0f;
constexpr float kToken = 3.0f;

class Writer {
 public:
  explicit Writer(const std::filesystem::path& file) : out_(file, std::ios::binary) {
    if (!out_) throw std::runtime_error("cannot write " + file.string());
  }
  void i32(std::int32_t v) { out_.write(reinterpret_cast<const char*>(&v), sizeof v); }
  void floats(const std::vector<float>& v) {
    out_.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(float)));
  }
  void bytes(const std::string& s) { out_.write(s.data(), static_cast<std::streamsize>(s.size())); }
  // One tensor: dimensions innermost first, as ggml counts them; float32, or
  // float16 where whisper.cpp keeps a 16-bit model's weights.
  void tensor(const std::string& name, std::vector<std::int32_t> shape, const std::vector<float>& data = {},
              bool half = false) {
    std::size_t n = 1;
    for (auto d : shape) n *= static_cast<std::size_t>(d);
    i32(static_cast<std::int32_t>(shape.size()));
    i32(static_cast<std::int32_t>(name.size()));
    i32(half ? 1 : 0);
    for (auto d : shape) i32(d);
    bytes(name);
    if (!half) {
      floats(data.empty() ? std::vector<float>(n, 0.0f) : data);
      return;
    }
    std::vector<std::uint16_t> halves(n, 0);
    for (std::size_t i = 0; i < data.size(); ++i) halves[i] = toHalf(data[i]);
    out_.write(reinterpret_cast<const char*>(halves.data()), static_cast<std::streamsize>(n * sizeof(std::uint16_t)));
  }
  // The 16-bit float of a value that has one exactly (small whole numbers, zero).
  static std::uint16_t toHalf(float value) {
    if (value == 0.0f) return 0;
    int exponent = 0;
    const float mantissa = std::frexp(value, &exponent);  // value = mantissa * 2^exponent, 0.5 <= |mantissa| < 1
    const auto sign = static_cast<std::uint16_t>(value < 0 ? 0x8000 : 0);
    const auto bits = static_cast<std::uint16_t>((std::fabs(mantissa) * 2 - 1) * 1024);
    return static_cast<std::uint16_t>(sign | ((exponent - 1 + 15) << 10) | bits);
  }
  void finish() {
    out_.flush();
    if (!out_) throw std::runtime_error("could not write the model");
  }

 private:
  std::ofstream out_;
};

}  // namespace

std::filesystem::path makeWhisperTestModel(const std::filesystem::path& file, const std::vector<std::string>& words,
                                           double windowSeconds) {
  if (words.empty() || words.size() > 40) throw std::invalid_argument("between 1 and 40 words");
  Writer w(file);
  w.i32(0x67676d6c);
  // The last field, 1: the weights in 16-bit floats, as the published models have them.
  for (std::int32_t v : {kVocabulary, kAudioContext, kState, 1, 1, kTextContext, kState, 1, 1, kMels, 1}) w.i32(v);
  // Mel filters: none pass anything; the encoder sees silence and its weights are zero anyway.
  w.i32(kMels);
  w.i32(201);
  w.floats(std::vector<float>(static_cast<std::size_t>(kMels) * 201, 0.0f));

  // The vocabulary the file names: " " first, then the words; whisper.cpp names the rest.
  w.i32(static_cast<std::int32_t>(words.size() + 1));
  auto token = [&](const std::string& text) {
    w.i32(static_cast<std::int32_t>(text.size()));
    w.bytes(text);
  };
  token(" ");
  for (const auto& word : words) token(word);

  const auto d = static_cast<std::size_t>(kState);
  // The prompt is the start-of-text token at position 0; position p picks the token
  // whose embedding points along dimension p.
  std::vector<float> positions(static_cast<std::size_t>(kTextContext) * d, 0.0f);
  for (std::size_t p = 0; p < d; ++p) positions[p * d + p] = kPosition;
  std::vector<float> tokens(static_cast<std::size_t>(kVocabulary) * d, 0.0f);
  auto pointAt = [&](std::int32_t id, std::size_t position) {
    tokens[static_cast<std::size_t>(id) * d + position] = kToken;
  };
  const auto end = static_cast<std::int32_t>(windowSeconds * 50);  // timestamps count 20 ms
  pointAt(kFirstTimestamp, 0);
  for (std::size_t i = 0; i < words.size(); ++i) pointAt(static_cast<std::int32_t>(i + 1), i + 1);
  // The closing timestamp twice: a window that ends on a lone timestamp is skipped whole.
  pointAt(kFirstTimestamp + end, words.size() + 1);
  pointAt(kFirstTimestamp + end, words.size() + 2);
  pointAt(kEndOfText, words.size() + 3);

  const std::vector<float> ones(d, 1.0f);
  auto block = [&](const std::string& prefix, const std::string& attention) {
    w.tensor(prefix + "mlp_ln.weight", {kState}, ones);
    w.tensor(prefix + "mlp_ln.bias", {kState});
    w.tensor(prefix + "mlp.0.weight", {kState, 4 * kState}, {}, true);
    w.tensor(prefix + "mlp.0.bias", {4 * kState});
    w.tensor(prefix + "mlp.2.weight", {4 * kState, kState}, {}, true);
    w.tensor(prefix + "mlp.2.bias", {kState});
    w.tensor(prefix + attention + "_ln.weight", {kState}, ones);
    w.tensor(prefix + attention + "_ln.bias", {kState});
    w.tensor(prefix + attention + ".query.weight", {kState, kState}, {}, true);
    w.tensor(prefix + attention + ".query.bias", {kState});
    w.tensor(prefix + attention + ".key.weight", {kState, kState}, {}, true);
    w.tensor(prefix + attention + ".value.weight", {kState, kState}, {}, true);
    w.tensor(prefix + attention + ".value.bias", {kState});
    w.tensor(prefix + attention + ".out.weight", {kState, kState}, {}, true);
    w.tensor(prefix + attention + ".out.bias", {kState});
  };

  w.tensor("encoder.positional_embedding", {kState, kAudioContext});
  w.tensor("encoder.conv1.weight", {3, kMels, kState}, {}, true);
  w.tensor("encoder.conv1.bias", {1, kState});
  w.tensor("encoder.conv2.weight", {3, kState, kState}, {}, true);
  w.tensor("encoder.conv2.bias", {1, kState});
  w.tensor("encoder.ln_post.weight", {kState}, ones);
  w.tensor("encoder.ln_post.bias", {kState});
  block("encoder.blocks.0.", "attn");
  w.tensor("decoder.positional_embedding", {kState, kTextContext}, positions);
  w.tensor("decoder.token_embedding.weight", {kState, kVocabulary}, tokens, true);
  w.tensor("decoder.ln.weight", {kState}, ones);
  w.tensor("decoder.ln.bias", {kState});
  block("decoder.blocks.0.", "attn");
  // The cross attention's layer norm and projections have no MLP of their own.
  const std::string cross = "decoder.blocks.0.cross_attn";
  w.tensor(cross + "_ln.weight", {kState}, ones);
  w.tensor(cross + "_ln.bias", {kState});
  w.tensor(cross + ".query.weight", {kState, kState}, {}, true);
  w.tensor(cross + ".query.bias", {kState});
  w.tensor(cross + ".key.weight", {kState, kState}, {}, true);
  w.tensor(cross + ".value.weight", {kState, kState}, {}, true);
  w.tensor(cross + ".value.bias", {kState});
  w.tensor(cross + ".out.weight", {kState, kState}, {}, true);
  w.tensor(cross + ".out.bias", {kState});
  w.finish();
  return file;
}

}  // namespace brevanto::testing
