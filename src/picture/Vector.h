#pragma once
// Thread: any. What the engine's heaviest pixel loops are written with: eight floats
// as one value (two pixels, or one pixel of two rows), and the ways pixels move in and
// out of such values. A loop is written once as a template over those ways and built
// twice, for the baseline processor and for AVX2; the AVX2 build runs where the
// processor has it. Both do the same float operations in the same order (only loads
// and stores differ), so results never depend on the machine.

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define BV_AVX2_PATH 1
// A function built for AVX2; whatever it calls must be inlined into it (a function
// the compiler kept apart would be built for the baseline only).
#define BV_AVX2 __attribute__((target("avx2")))
// Likewise for AVX-512 with byte and word operations (its word permutes look up
// small tables sixteen or thirty-two lanes at once, which no AVX2 instruction does).
#define BV_AVX512 __attribute__((target("avx2,avx512f,avx512bw")))
// And with VBMI's byte permutes (a 128-entry byte table looked up 64 lanes at once).
#define BV_AVX512_VBMI __attribute__((target("avx2,avx512f,avx512bw,avx512vbmi")))
#endif

namespace brevanto::picture {

using Float8 = float __attribute__((vector_size(32)));
using Float4 = float __attribute__((vector_size(16)));
// Four floats anywhere (no alignment).
using UnalignedFloat4 = float __attribute__((vector_size(16), aligned(4), may_alias));

// Vectors go by reference: passed by value they would be passed differently by the
// two builds.
struct PlainPixels {
  // Two pixels (four floats each) from anywhere.
  [[gnu::always_inline]] static inline void load(Float8& v, const float* low, const float* high) {
    const Float4 a = *reinterpret_cast<const UnalignedFloat4*>(low),
                 b = *reinterpret_cast<const UnalignedFloat4*>(high);
    v = __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7);
  }
  [[gnu::always_inline]] static inline void store(const Float8& v, float* low, float* high) {
    *reinterpret_cast<UnalignedFloat4*>(low) = __builtin_shufflevector(v, v, 0, 1, 2, 3);
    *reinterpret_cast<UnalignedFloat4*>(high) = __builtin_shufflevector(v, v, 4, 5, 6, 7);
  }
  // An aligned store of a result nobody reads soon.
  [[gnu::always_inline]] static inline void stream(Float8* to, const Float8& v) { *to = v; }
  static inline void streamed() {}
};

#ifdef BV_AVX2_PATH
// (Not forced inline: the templates that call these are built for the baseline until
// they are inlined into an AVX2 function, and only there can these join them.)
struct Avx2Pixels {
  BV_AVX2 static inline void load(Float8& v, const float* low, const float* high) {
    v = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(low)), _mm_loadu_ps(high), 1);
  }
  BV_AVX2 static inline void store(const Float8& v, float* low, float* high) {
    _mm_storeu_ps(low, _mm256_castps256_ps128(v));
    _mm_storeu_ps(high, _mm256_extractf128_ps(v, 1));
  }
  // Past the caches: a large result would only push out what is still to be read.
  BV_AVX2 static inline void stream(Float8* to, const Float8& v) { _mm256_stream_ps(reinterpret_cast<float*>(to), v); }
  // Streamed stores are ordered before anything that follows (another thread's read).
  BV_AVX2 static inline void streamed() { _mm_sfence(); }
};

inline bool hasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

inline bool hasAvx512Words() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  return has;
}

inline bool hasAvx512Vbmi() {
  static const bool has = hasAvx512Words() && __builtin_cpu_supports("avx512vbmi");
  return has;
}
#endif

}  // namespace brevanto::picture
