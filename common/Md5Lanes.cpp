/*
 * Computes the MD5 digests of many messages, in vector lanes where they run, otherwise one at a
 * time through Md5::of. digestsOf wraps the caller's two functions in a Feed of plain function
 * pointers and hands it to the lane core, built here for Sse2 and reached through digestsAvx2 for
 * 8 lanes. The default kind comes from best, which asks runs what the processor can do.
 */
#include "common/Md5Lanes.h"

#include "common/Md5.h"

#include <QtGlobal>


// The lanes are built with GCC's and Clang's vector built-ins for x86-64, where SSE2 is always
// there; other builds (another processor, another compiler) hash one message after the other.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QINGLAN_MD5_LANES 1
#include "common/Md5LanesCore.h"

#include <emmintrin.h>
#endif

namespace md5lanes {

namespace {

#ifdef QINGLAN_MD5_LANES
// The 4 lanes of an SSE2 register.
struct Sse2 {
    static constexpr int kLanes = 4;
    __m128i v;
    Sse2() = default;
    explicit Sse2(__m128i v) : v(v) {}
    explicit Sse2(uint32_t all) : v(_mm_set1_epi32(int(all))) {}
    Sse2 operator+(Sse2 o) const { return Sse2(_mm_add_epi32(v, o.v)); }
    Sse2 operator^(Sse2 o) const { return Sse2(_mm_xor_si128(v, o.v)); }
    Sse2 operator&(Sse2 o) const { return Sse2(_mm_and_si128(v, o.v)); }
    Sse2 operator|(Sse2 o) const { return Sse2(_mm_or_si128(v, o.v)); }
    Sse2 operator~() const { return Sse2(_mm_xor_si128(v, _mm_set1_epi32(-1))); }
    template <int S>
    static Sse2 rotl(Sse2 x)
    {
        // SSE2 has no rotate instruction, so two shifts are joined; S must lie between 1 and 31,
        // as MD5's 4 to 23 do.
        return Sse2(_mm_or_si128(_mm_slli_epi32(x.v, S), _mm_srli_epi32(x.v, 32 - S)));
    }
    // Four words of each of the four blocks at a time, turned from rows into columns.
    static void load(const unsigned char *const *blocks, Sse2 *words)
    {
        for (int w = 0; w < 4; ++w) {
            // Unaligned loads, since a message may start at any address. x86 is little-endian, as
            // MD5's words are, so no bytes are swapped.
            const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(blocks[0] + 16 * w));
            const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(blocks[1] + 16 * w));
            const __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(blocks[2] + 16 * w));
            const __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(blocks[3] + 16 * w));
            // For w = 1 the rows hold words 4 to 7 of each block. t0 is then r0[0] r1[0] r0[1]
            // r1[1], and t1 the same of r2 and r3, so their low halves joined give word 4 of
            // blocks 0 to 3.
            const __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpacklo_epi32(r2, r3);
            const __m128i t2 = _mm_unpackhi_epi32(r0, r1), t3 = _mm_unpackhi_epi32(r2, r3);
            words[4 * w + 0] = Sse2(_mm_unpacklo_epi64(t0, t1));
            words[4 * w + 1] = Sse2(_mm_unpackhi_epi64(t0, t1));
            words[4 * w + 2] = Sse2(_mm_unpacklo_epi64(t2, t3));
            words[4 * w + 3] = Sse2(_mm_unpackhi_epi64(t2, t3));
        }
    }
    static void store(Sse2 x, uint32_t *out) { _mm_storeu_si128(reinterpret_cast<__m128i *>(out), x.v); }
    static Sse2 of(const uint32_t *in) { return Sse2(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in))); }
};
#endif

} // namespace

bool runs(Kind kind)
{
#ifdef QINGLAN_MD5_LANES
    // The built-in also asks whether the system saves the AVX registers of every thread.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return kind != Kind::Avx2 || avx2;
#else
    return kind == Kind::Plain;
#endif
}

Kind best()
{
    static const Kind kind = runs(Kind::Avx2) ? Kind::Avx2 : runs(Kind::Sse2) ? Kind::Sse2 : Kind::Plain;
    return kind;
}

int lanes(Kind kind)
{
    return kind == Kind::Avx2 ? 8 : kind == Kind::Sse2 ? 4 : 1;
}

void digestsOf(int count, const Message &message, const Done &done, Kind kind)
{
    Q_ASSERT(runs(kind));
#ifdef QINGLAN_MD5_LANES
    if (kind != Kind::Plain) {
        struct Calls {
            const Message &message;
            const Done &done;
        } calls{message, done};
        core::Feed feed;
        feed.count = count;
        feed.context = &calls;
        // Only a lambda without captures converts to a plain function pointer, so the callbacks
        // travel through context, which points into this stack frame.
        feed.message = [](void *context, int i, int lane, const unsigned char **data, uint64_t *size) {
            const QByteArrayView bytes = static_cast<Calls *>(context)->message(i, lane);
            *data = reinterpret_cast<const unsigned char *>(bytes.data());
            *size = uint64_t(bytes.size());
        };
        feed.done = [](void *context, int i, int lane, const unsigned char *digest) {
            // The view covers a buffer local to the core: done must copy the digest to keep it.
            static_cast<Calls *>(context)->done(i, lane, QByteArrayView(reinterpret_cast<const char *>(digest), 16));
        };
        if (kind == Kind::Avx2)
            core::digestsAvx2(feed);
        else
            core::digests<Sse2>(feed);
        return;
    }
#endif
    // Always lane 0, so one buffer is enough: each done returns before the next message is asked
    // for.
    for (int i = 0; i < count; ++i)
        done(i, 0, Md5::of(message(i, 0)));
}

} // namespace md5lanes
