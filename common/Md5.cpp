#include "common/Md5.h"

#include <openssl/evp.h>

#include <QtGlobal>

namespace {

// Fetched once: handed a fetched algorithm, a new digest skips OpenSSL's look-up of it in its shared
// store of algorithms, under a lock that every digest thread would take for every file.
const EVP_MD *md5Algorithm()
{
    static EVP_MD *const md = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return md;
}

} // namespace

Md5::Md5() : ctx(EVP_MD_CTX_new())
{
    // Only a lack of memory or an OpenSSL configured without its default algorithms (FIPS alone) fails
    // here: no digest could be trusted then, and a wrong one would pass for a changed file.
    if (!ctx || !md5Algorithm() || !EVP_DigestInit_ex(ctx, md5Algorithm(), nullptr))
        qFatal("MD5 is not available from OpenSSL");
}

Md5::~Md5()
{
    EVP_MD_CTX_free(ctx);
}

void Md5::add(QByteArrayView bytes)
{
    if (digest.isEmpty() && !bytes.isEmpty() && !EVP_DigestUpdate(ctx, bytes.data(), size_t(bytes.size())))
        qFatal("MD5 failed in OpenSSL");
}

QByteArray Md5::result()
{
    if (digest.isEmpty()) {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        if (!EVP_DigestFinal_ex(ctx, out, &n) || n != 16)
            qFatal("MD5 failed in OpenSSL");
        digest = QByteArray(reinterpret_cast<const char *>(out), int(n));
    }
    return digest;
}

QByteArray Md5::of(QByteArrayView bytes)
{
    Md5 md5;
    md5.add(bytes);
    return md5.result();
}
