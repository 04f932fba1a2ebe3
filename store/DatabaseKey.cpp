#include "store/DatabaseKey.h"

#ifndef SQLITE_HAS_CODEC
#define SQLITE_HAS_CODEC 1
#endif
#include <sqlcipher/sqlite3.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <QCryptographicHash>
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

// One block of PBKDF2-HMAC-SHA1 (RFC 8018), the inner and outer pad states computed once and
// copied for each round: about half the CPU of OpenSSL's own PKCS5_PBKDF2_HMAC_SHA1.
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
    EVP_MD *sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    EVP_MD_CTX *in = EVP_MD_CTX_new();
    EVP_MD_CTX *outCtx = EVP_MD_CTX_new();
    EVP_MD_CTX *work = EVP_MD_CTX_new();
    bool ok = sha1 && in && outCtx && work && EVP_DigestInit_ex(in, sha1, nullptr) && EVP_DigestUpdate(in, inner, 64)
        && EVP_DigestInit_ex(outCtx, sha1, nullptr) && EVP_DigestUpdate(outCtx, outer, 64);
    unsigned char u[20], sum[20];
    unsigned int n = 0;
    const unsigned char be[4] = {static_cast<unsigned char>(index >> 24), static_cast<unsigned char>(index >> 16),
                                 static_cast<unsigned char>(index >> 8), static_cast<unsigned char>(index)};
    const auto hmac = [&](const unsigned char *a, size_t an, const unsigned char *b, size_t bn) {
        return EVP_MD_CTX_copy_ex(work, in) && EVP_DigestUpdate(work, a, an) && (!bn || EVP_DigestUpdate(work, b, bn))
            && EVP_DigestFinal_ex(work, u, &n) && EVP_MD_CTX_copy_ex(work, outCtx) && EVP_DigestUpdate(work, u, 20)
            && EVP_DigestFinal_ex(work, u, &n);
    };
    ok = ok && hmac(reinterpret_cast<const unsigned char *>(salt.constData()), size_t(salt.size()), be, 4);
    std::memcpy(sum, u, 20);
    for (int round = 1; ok && round < kRounds; ++round) {
        ok = hmac(u, 20, nullptr, 0);
        for (int j = 0; j < 20; ++j)
            sum[j] ^= u[j];
    }
    std::memcpy(out, sum, 20);
    EVP_MD_CTX_free(work);
    EVP_MD_CTX_free(outCtx);
    EVP_MD_CTX_free(in);
    EVP_MD_free(sha1);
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

int databaseKeyDerivations()
{
    return derivations.load();
}
