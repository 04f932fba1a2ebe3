#include "store/DatabaseKey.h"

#include "store/DataFolder.h"
#include "store/KeptLogVfs.h"

#include "platform/FileSystem.h"

#ifndef SQLITE_HAS_CODEC
#define SQLITE_HAS_CODEC 1
#endif
#include <sqlcipher/sqlite3.h>

// The derivation's rounds are SHA-1 compressions alone, which OpenSSL 3 offers only through its
// low-level interface, marked deprecated there but kept.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <QCryptographicHash>
#include <QFileInfo>
#include <QtEndian>
#include <QRandomGenerator>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// SQLCipher 3's defaults, which every file of ours was written with: PBKDF2-HMAC-SHA1 over the
// password and the file's first 16 bytes, 64,000 rounds, a 256-bit key.
constexpr int kSaltBytes = 16;
constexpr int kKeyBytes = 32;
constexpr int kRounds = 64000;
static_assert(kKeyBytes > 20 && kKeyBytes <= 40, "the key is two blocks of SHA-1");

std::atomic<int> derivations{0};

// One password and salt: derived by the first connection that needs it, the others wait for it.
struct CachedKey {
    std::once_flag derived;
    QByteArray key;
};

std::mutex cacheLock;
// By a digest of password and salt, so that the password itself is kept nowhere else.
std::map<QByteArray, std::shared_ptr<CachedKey>> cache;

std::shared_ptr<CachedKey> entryOf(const QByteArray &password, const QByteArray &salt)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(password);
    h.addData(QByteArrayView("\0", 1));
    h.addData(salt);
    const QByteArray id = h.result();
    std::lock_guard<std::mutex> hold(cacheLock);
    std::shared_ptr<CachedKey> &entry = cache[id];
    if (!entry)
        entry = std::make_shared<CachedKey>();
    return entry;
}

// One compression of the block whose first 20 bytes are a digest, padded as the last block of a
// message of 84 bytes (pad and digest), from the state of a pad: the inner or outer hash of one
// HMAC round. Its result goes over the digest in the block, big-endian, ready for the next
// compression; work holds the compression's state (the caller wipes it) and its words.
void compressDigest(const SHA_CTX &pad, SHA_CTX &work, unsigned char block[64])
{
    work.h0 = pad.h0;
    work.h1 = pad.h1;
    work.h2 = pad.h2;
    work.h3 = pad.h3;
    work.h4 = pad.h4;
    SHA1_Transform(&work, block);
    const quint32 words[5] = {qToBigEndian(quint32(work.h0)), qToBigEndian(quint32(work.h1)),
                              qToBigEndian(quint32(work.h2)), qToBigEndian(quint32(work.h3)),
                              qToBigEndian(quint32(work.h4))};
    std::memcpy(block, words, 20);
}

// One block of PBKDF2-HMAC-SHA1 (RFC 8018). A round of HMAC over a 20-byte digest is exactly two
// compressions of SHA-1 from the pads' states, so the rounds call the compression alone, on blocks
// padded once: a fraction of the CPU of the digest interface (contexts copied, finished and wiped
// each round) and of OpenSSL's own PKCS5_PBKDF2_HMAC_SHA1.
bool deriveBlock(const QByteArray &password, const QByteArray &salt, quint32 index, unsigned char *out)
{
    QByteArray key = password;
    if (key.size() > 64)
        key = QCryptographicHash::hash(key, QCryptographicHash::Sha1);
    unsigned char inner[64], outer[64];
    for (int i = 0; i < 64; ++i) {
        const unsigned char k = i < key.size() ? static_cast<unsigned char>(key.at(i)) : 0;
        inner[i] = k ^ 0x36;
        outer[i] = k ^ 0x5c;
    }
    key.fill('\0');
    // SHA-1's states after the 64 bytes of each pad: every round starts from them.
    SHA_CTX in, outPad;
    bool ok = SHA1_Init(&in) && SHA1_Update(&in, inner, 64) && SHA1_Init(&outPad) && SHA1_Update(&outPad, outer, 64);
    // The first round hashes the salt and the block's index, of any length: the whole interface.
    unsigned char u[20], sum[20];
    const unsigned char be[4] = {static_cast<unsigned char>(index >> 24), static_cast<unsigned char>(index >> 16),
                                 static_cast<unsigned char>(index >> 8), static_cast<unsigned char>(index)};
    SHA_CTX first = in;
    ok = ok && SHA1_Update(&first, salt.constData(), size_t(salt.size())) && SHA1_Update(&first, be, 4)
        && SHA1_Final(u, &first);
    first = outPad;
    ok = ok && SHA1_Update(&first, u, 20) && SHA1_Final(u, &first);
    OPENSSL_cleanse(&first, sizeof first);
    std::memcpy(sum, u, 20);
    // The later rounds: a digest of 20 bytes after a pad of 64, so one last block of 84 bytes' padding.
    unsigned char block[64] = {};
    block[20] = 0x80;
    block[62] = (84 * 8) >> 8;
    block[63] = (84 * 8) & 0xff;
    // The sum of the rounds is kept in SHA-1's words, as the compression leaves them.
    quint32 words[5];
    std::memcpy(words, sum, 20);
    for (quint32 &w : words)
        w = qFromBigEndian(w);
    std::memcpy(block, u, 20);
    SHA_CTX work = in;
    for (int round = 1; ok && round < kRounds; ++round) {
        compressDigest(in, work, block);
        compressDigest(outPad, work, block);
        words[0] ^= work.h0;
        words[1] ^= work.h1;
        words[2] ^= work.h2;
        words[3] ^= work.h3;
        words[4] ^= work.h4;
    }
    for (quint32 &w : words)
        w = qToBigEndian(w);
    std::memcpy(out, words, 20);
    OPENSSL_cleanse(words, sizeof words);
    OPENSSL_cleanse(&work, sizeof work);
    OPENSSL_cleanse(&in, sizeof in);
    OPENSSL_cleanse(&outPad, sizeof outPad);
    OPENSSL_cleanse(block, sizeof block);
    OPENSSL_cleanse(inner, sizeof inner);
    OPENSSL_cleanse(outer, sizeof outer);
    OPENSSL_cleanse(u, sizeof u);
    OPENSSL_cleanse(sum, sizeof sum);
    return ok;
}

// The key's two blocks are derived side by side: half the wait of the first opening.
QByteArray derive(const QByteArray &password, const QByteArray &salt)
{
    unsigned char blocks[40];
    bool second = false;
    std::thread other([&]() { second = deriveBlock(password, salt, 2, blocks + 20); });
    const bool first = deriveBlock(password, salt, 1, blocks);
    other.join();
    QByteArray key;
    if (first && second) {
        key = QByteArray(reinterpret_cast<const char *>(blocks), kKeyBytes);
        ++derivations;
    }
    OPENSSL_cleanse(blocks, sizeof blocks);
    return key;
}

// The salt at the start of the file; empty when the file holds less (a new file). Read through
// SQLite's own descriptor: closing another one of this process on the file would drop every POSIX
// lock the process holds on it, and another process could then checkpoint and delete the WAL that
// this one's connections still write to.
QByteArray saltOf(sqlite3 *handle)
{
    sqlite3_file *file = nullptr;
    if (sqlite3_file_control(handle, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file
        || !file->pMethods)
        return QByteArray();
    QByteArray head(kSaltBytes, '\0');
    if (file->pMethods->xRead(file, head.data(), kSaltBytes, 0) != SQLITE_OK)
        return QByteArray();
    return head;
}

} // namespace

int applyDatabaseKey(sqlite3 *handle, const QByteArray &password)
{
    QByteArray salt = saltOf(handle);
    if (salt.isEmpty()) {
        salt.resize(kSaltBytes);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), kSaltBytes / 4);
    }
    const std::shared_ptr<CachedKey> entry = entryOf(password, salt);
    std::call_once(entry->derived, [&]() { entry->key = derive(password, salt); });
    if (entry->key.isEmpty())
        return SQLITE_ERROR;
    // SQLCipher's raw key with its salt: x'<key><salt>' in hex, used as it stands.
    QByteArray rawKey = "x'" + entry->key.toHex() + salt.toHex() + "'";
    const int rc = sqlite3_key(handle, rawKey.constData(), int(rawKey.size()));
    rawKey.fill('\0');
    return rc;
}

namespace {

// The derivation ahead, if any; after the cache, so that it is waited for before the cache goes.
struct Ahead {
    std::mutex lock;
    std::thread thread;
    ~Ahead()
    {
        if (thread.joinable())
            thread.join();
    }
} ahead;

} // namespace

void deriveKeyAhead(const QString &path, const QByteArray &password)
{
    if (!QFileInfo(path).isFile() || !databaseFileProblem(path).isEmpty())
        return;
    const QByteArray file = fs::encodePath(path);
    std::lock_guard<std::mutex> hold(ahead.lock);
    // The one before has long ended: a key takes milliseconds, and runs start seconds apart.
    if (ahead.thread.joinable())
        ahead.thread.join();
    ahead.thread = std::thread([file, password]() {
        sqlite3 *handle = nullptr;
        // Read-only and never made: a file that is not there (or no longer) stays so.
        if (sqlite3_open_v2(file.constData(), &handle, SQLITE_OPEN_READONLY, keptLogVfsName()) == SQLITE_OK)
            applyDatabaseKey(handle, password);
        sqlite3_close_v2(handle);
    });
}

int databaseKeyDerivations()
{
    return derivations.load();
}
