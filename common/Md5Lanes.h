#pragma once
#include <QByteArrayView>

#include <functional>

// MD5 of several whole messages at once, each in its own 32-bit lane of the processor's vector
// registers: 8 with AVX2, 4 with SSE2 (every x86-64 has it). MD5 cannot be cut within one message,
// but independent messages can run side by side, so one core hashes many small files in about the
// time of one. Each digest is the same 16 bytes as Md5::of of its message.
namespace md5lanes {

// How the messages are hashed.
enum class Kind : quint8 {
    Plain, // one after the other (Md5::of), where the build or the processor has no lanes
    Sse2,  // 4 lanes
    Avx2,  // 8 lanes
};

// The most lanes any kind has.
constexpr int kMaxLanes = 8;

// Whether this build and this processor can hash by kind; Plain always.
bool runs(Kind kind);
// The kind of the most lanes that runs here, chosen once.
Kind best();
// How many messages kind hashes in one go (Plain: 1).
int lanes(Kind kind);

// What message(i, lane) hands over: message i, to be hashed in lane.
using Message = std::function<QByteArrayView(int i, int lane)>;
// What done(i, lane, digest) is told: the 16 bytes of message i's digest, from lane.
using Done = std::function<void(int i, int lane, QByteArrayView digest)>;

// Hashes count messages by kind, which must run here, as many at once as it has lanes. Each lane
// takes the next message (i from 0 to count - 1, in that order) as soon as its own has ended, so that
// messages of any lengths keep the lanes busy. The bytes message hands over stay valid until the
// done of the same message, which comes before that lane takes another: a caller can keep one buffer
// a lane.
void digestsOf(int count, const Message &message, const Done &done, Kind kind = best());

} // namespace md5lanes
