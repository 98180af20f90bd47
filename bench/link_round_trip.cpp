// The phone link's round trip of one message, from the payload to the replay guard
// (sign and frame as the link does, cut from the bytes, decode, verify, guard), for payloads of 100 B,
// 5 KB and 300 KB, beside OpenSSL's Ed25519 signing and verifying the same signed
// bytes alone: the link's own work is the ratio of the two (aimed at 1.2 or less; at
// least 10,000 small messages a second).
#include <algorithm>

#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include "AllocationCounter.h"

#include "link/Envelope.h"
#include "link/ReplayGuard.h"

namespace {

using namespace brevanto;

Envelope message(std::size_t bytes, const Uuid& sender) {
  Envelope e;
  e.id = Uuid::random();
  e.timestamp = LinkDate::now();
  e.sender = sender;
  e.payload = Payload::chat({ChatMessage::Send{std::string(bytes, 'x'), std::nullopt}});
  return e;
}

void LinkRoundTrip(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const SigningKey key = SigningKey::generate();
  const Uuid sender = Uuid::random();
  ReplayGuard guard;
  FrameReader reader;
  Envelope e = message(size, sender);
  // Numbers as the link's own: microseconds since 1970, so that frames keep one length.
  std::uint64_t sequence = microsecondsSince1970(LinkDate::now());
  const auto roundTrip = [&] {
    e.sequence = sequence++;
    const std::string frame = EnvelopeCodec::signedFrame(e, key);
    for (auto& whole : reader.append(frame)) {
      const Envelope back = EnvelopeCodec::decode(whole);
      reader.reuse(std::move(whole));
      back.verify(key.publicKey());
      guard.check(back);
    }
  };
  // Counted on a connection that carried a message before, as a link's usually has.
  roundTrip();
  std::size_t peak = 0;
  const long before = bench::allocationCount();
  for (auto _ : state) {
    const std::size_t inUse = bench::bytesInUse();
    bench::resetPeak();
    roundTrip();
    peak = std::max(peak, bench::peakBytes() - inUse);
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["allocs/message"] = static_cast<double>(bench::allocationCount() - before) / iterations;
  state.counters["peakKiB"] = static_cast<double>(peak) / 1024.0;
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

// The same signing data signed and verified by OpenSSL directly: the floor.
void RawEd25519(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const SigningKey key = SigningKey::generate();
  Envelope e = message(size, Uuid::random());
  e.sequence = 1;
  const std::string data = e.signingData();
  EVP_PKEY* priv = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                                reinterpret_cast<const unsigned char*>(key.raw().data()), 32);
  EVP_PKEY* pub = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                              reinterpret_cast<const unsigned char*>(key.publicKey().data()), 32);
  unsigned char signature[64];
  for (auto _ : state) {
    std::size_t length = sizeof signature;
    EVP_MD_CTX* sign = EVP_MD_CTX_new();
    EVP_DigestSignInit(sign, nullptr, nullptr, nullptr, priv);
    EVP_DigestSign(sign, signature, &length, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    EVP_MD_CTX_free(sign);
    EVP_MD_CTX* verify = EVP_MD_CTX_new();
    EVP_DigestVerifyInit(verify, nullptr, nullptr, nullptr, pub);
    const int ok =
        EVP_DigestVerify(verify, signature, length, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    EVP_MD_CTX_free(verify);
    benchmark::DoNotOptimize(ok);
  }
  EVP_PKEY_free(priv);
  EVP_PKEY_free(pub);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

BENCHMARK(LinkRoundTrip)->Arg(100)->Arg(5000)->Arg(300000);
BENCHMARK(RawEd25519)->Arg(100)->Arg(5000)->Arg(300000);

}  // namespace

BENCHMARK_MAIN();
