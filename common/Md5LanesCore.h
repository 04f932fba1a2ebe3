#pragma once
// The rounds of MD5 (RFC 1321) written once for any vector of 32-bit lanes, one message a lane.
// Included only by the files that build one kind of lanes, each with its own vector type, so that a
// kind's code is compiled for its instruction set and nothing else is.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace md5lanes::core {

// Hands the messages to the lanes: message(i, lane) gives message i (taken in order, 0 to count - 1)
// to lane, and must stay valid until done(i, lane, digest) has been called, before that lane takes
// another. Handed in a vector kind's own file, so that no caller's code is built for its set.
struct Feed {
    int count;
    void *context;
    void (*message)(void *context, int i, int lane, const unsigned char **data, uint64_t *size);
    void (*done)(void *context, int i, int lane, const unsigned char *digest);
};

// The 8 lanes of AVX2; defined in a file of its own, compiled for AVX2. x86-64 only.
void digestsAvx2(const Feed &feed);

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// Step I of the 64: the round's function of b, c, d, one word of the block and one sine constant.
// The names rotate after each step, which the compiler turns into renaming alone.
template <class V, int I>
inline void step(V &a, V &b, V &c, V &d, const V *m)
{
    constexpr int round = I / 16;
    V f;
    int g;
    if constexpr (round == 0) {
        f = d ^ (b & (c ^ d));
        g = I;
    } else if constexpr (round == 1) {
        f = c ^ (d & (b ^ c));
        g = (5 * I + 1) % 16;
    } else if constexpr (round == 2) {
        f = b ^ c ^ d;
        g = (3 * I + 5) % 16;
    } else {
        f = c ^ (b | ~d);
        g = (7 * I) % 16;
    }
    // The sum off the chain of steps first: each step then waits for b alone, through f.
    const V t = (a + (m[g] + V(kSine[I]))) + f;
    a = d;
    d = c;
    c = b;
    b = b + V::template rotl<kShift[round][I % 4]>(t);
}

template <class V, int... I>
inline void steps(V &a, V &b, V &c, V &d, const V *m, std::integer_sequence<int, I...>)
{
    (step<V, I>(a, b, c, d, m), ...);
}

// Hashes the feed's messages, one a lane, each lane taking the next message as soon as its own has
// ended, so that the lanes stay busy however the lengths differ. Each message is padded by itself:
// its whole blocks are read in place, its last one or two are built here. A lane with nothing left
// to take runs on over zeros until the others end.
// V: kLanes; V(uint32_t) in every lane; + ^ & | ~; rotl<s>; load(blocks, words) giving word j of each
// lane's 64-byte block in words[j]; store(v, out) writing each lane's word and V::of(in) reading them.
template <class V>
void digests(const Feed &feed)
{
    constexpr int N = V::kLanes;
    constexpr uint32_t kStart[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    alignas(64) static const unsigned char zeros[64] = {};
    struct Lane {
        int message = -1; // none
        const unsigned char *data = nullptr;
        uint64_t whole = 0;  // blocks read in place
        uint64_t blocks = 0; // with the one or two of the tail
        uint64_t next = 0;   // the block to run next
        unsigned char tail[128];
    } lanes[N];
    uint32_t state[4][N];
    int taken = 0;
    int running = 0;
    // Gives lane the next message, if any, and starts its digest.
    auto take = [&](int l) {
        Lane &lane = lanes[l];
        lane.message = -1;
        if (taken == feed.count)
            return;
        uint64_t size = 0;
        lane.message = taken++;
        feed.message(feed.context, lane.message, l, &lane.data, &size);
        const uint64_t rest = size % 64;
        const uint64_t tailBlocks = rest < 56 ? 1 : 2;
        lane.whole = size / 64;
        lane.blocks = lane.whole + tailBlocks;
        lane.next = 0;
        std::memset(lane.tail, 0, sizeof lane.tail);
        if (rest)
            std::memcpy(lane.tail, lane.data + lane.whole * 64, size_t(rest));
        lane.tail[rest] = 0x80;
        const uint64_t bits = size * 8;
        for (int k = 0; k < 8; ++k)
            lane.tail[tailBlocks * 64 - 8 + uint64_t(k)] = static_cast<unsigned char>(bits >> (8 * k));
        for (int w = 0; w < 4; ++w)
            state[w][l] = kStart[w];
        ++running;
    };
    for (int l = 0; l < N; ++l) {
        for (int w = 0; w < 4; ++w)
            state[w][l] = kStart[w];
        take(l);
    }
    V a = V::of(state[0]), b = V::of(state[1]), c = V::of(state[2]), d = V::of(state[3]);
    const unsigned char *block[N];
    while (running > 0) {
        bool ends = false;
        for (int l = 0; l < N; ++l) {
            const Lane &lane = lanes[l];
            block[l] = lane.message < 0      ? zeros
                : lane.next < lane.whole ? lane.data + lane.next * 64
                                         : lane.tail + (lane.next - lane.whole) * 64;
            ends = ends || (lane.message >= 0 && lane.next + 1 == lane.blocks);
        }
        V m[16];
        V::load(block, m);
        const V a0 = a, b0 = b, c0 = c, d0 = d;
        steps(a, b, c, d, m, std::make_integer_sequence<int, 64>{});
        a = a + a0;
        b = b + b0;
        c = c + c0;
        d = d + d0;
        for (Lane &lane : lanes)
            ++lane.next;
        if (!ends)
            continue;
        // Rare beside the blocks: the lanes' words go out, ended digests leave, new ones start.
        V::store(a, state[0]);
        V::store(b, state[1]);
        V::store(c, state[2]);
        V::store(d, state[3]);
        for (int l = 0; l < N; ++l) {
            Lane &lane = lanes[l];
            if (lane.message < 0 || lane.next != lane.blocks)
                continue;
            unsigned char digest[16];
            for (int w = 0; w < 4; ++w)
                for (int k = 0; k < 4; ++k)
                    digest[4 * w + k] = static_cast<unsigned char>(state[w][l] >> (8 * k));
            --running;
            feed.done(feed.context, lane.message, l, digest);
            take(l);
        }
        a = V::of(state[0]);
        b = V::of(state[1]);
        c = V::of(state[2]);
        d = V::of(state[3]);
    }
}

} // namespace md5lanes::core
