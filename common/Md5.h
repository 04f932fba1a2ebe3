#pragma once
#include <QByteArray>
#include <QByteArrayView>

struct evp_md_ctx_st;

// The MD5 digest of bytes added in pieces of any size: the same 16 bytes as any MD5 of the whole,
// however it was cut. Made on OpenSSL's MD5, whose core is written for the processor; the header
// names none of OpenSSL, so that code built without its headers can hold one.
class Md5
{
public:
    Md5();
    ~Md5();
    Md5(const Md5 &) = delete;
    Md5 &operator=(const Md5 &) = delete;

    // Adds the next bytes. Nothing more is added once the result has been taken.
    void add(QByteArrayView bytes);
    // The 16 bytes of the digest of everything added; the same on every later call.
    QByteArray result();

    // The digest of bytes alone.
    static QByteArray of(QByteArrayView bytes);

private:
    evp_md_ctx_st *ctx;
    QByteArray digest; // once taken
};
