// The 8 lanes of AVX2. Only this file's own code is compiled for AVX2, and it runs only where the
// processor has it (md5lanes::runs): every header outside the rounds comes in before the switch, so
// no inline function shared with the rest of the program is ever built for AVX2.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <immintrin.h>
#include <utility>

#ifdef __clang__
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "common/Md5LanesCore.h"

namespace md5lanes::core {

namespace {

struct Avx2 {
    static constexpr int kLanes = 8;
    __m256i v;
    Avx2() = default;
    explicit Avx2(__m256i v) : v(v) {}
    explicit Avx2(uint32_t all) : v(_mm256_set1_epi32(int(all))) {}
    Avx2 operator+(Avx2 o) const { return Avx2(_mm256_add_epi32(v, o.v)); }
    Avx2 operator^(Avx2 o) const { return Avx2(_mm256_xor_si256(v, o.v)); }
    Avx2 operator&(Avx2 o) const { return Avx2(_mm256_and_si256(v, o.v)); }
    Avx2 operator|(Avx2 o) const { return Avx2(_mm256_or_si256(v, o.v)); }
    Avx2 operator~() const { return Avx2(_mm256_xor_si256(v, _mm256_set1_epi32(-1))); }
    template <int S>
    static Avx2 rotl(Avx2 x)
    {
        return Avx2(_mm256_or_si256(_mm256_slli_epi32(x.v, S), _mm256_srli_epi32(x.v, 32 - S)));
    }
    // Eight words of each of the eight blocks at a time, turned from rows into columns: within each
    // 128-bit half first, then the halves swapped across.
    static void load(const unsigned char *const *blocks, Avx2 *words)
    {
        for (int h = 0; h < 2; ++h) {
            __m256i r[8];
            for (int i = 0; i < 8; ++i)
                r[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(blocks[i] + 32 * h));
            __m256i u[8];
            for (int q = 0; q < 2; ++q) {
                const __m256i *p = r + 4 * q;
                const __m256i t0 = _mm256_unpacklo_epi32(p[0], p[1]), t1 = _mm256_unpackhi_epi32(p[0], p[1]);
                const __m256i t2 = _mm256_unpacklo_epi32(p[2], p[3]), t3 = _mm256_unpackhi_epi32(p[2], p[3]);
                u[4 * q + 0] = _mm256_unpacklo_epi64(t0, t2);
                u[4 * q + 1] = _mm256_unpackhi_epi64(t0, t2);
                u[4 * q + 2] = _mm256_unpacklo_epi64(t1, t3);
                u[4 * q + 3] = _mm256_unpackhi_epi64(t1, t3);
            }
            for (int w = 0; w < 4; ++w) {
                words[8 * h + w] = Avx2(_mm256_permute2x128_si256(u[w], u[4 + w], 0x20));
                words[8 * h + 4 + w] = Avx2(_mm256_permute2x128_si256(u[w], u[4 + w], 0x31));
            }
        }
    }
    static void store(Avx2 x, uint32_t *out) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), x.v); }
    static Avx2 of(const uint32_t *in) { return Avx2(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(in))); }
};

} // namespace

void digestsAvx2(const Feed &feed)
{
    digests<Avx2>(feed);
}

} // namespace md5lanes::core

#ifdef __clang__
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
