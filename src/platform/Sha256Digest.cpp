/*
 * Wraps an OpenSSL EVP context set up for SHA-256. addData feeds it until hexResult finalises once
 * and caches the hex text. When fOk is false, no further library calls are made.
 */
#include "Sha256Digest.h"

#include <openssl/evp.h>

void Sha256Digest::Deleter::operator()(evp_md_ctx_st *context) const
{
    EVP_MD_CTX_free(context);
}

Sha256Digest::Sha256Digest()
    : fContext(EVP_MD_CTX_new())
{
    fOk = fContext && EVP_DigestInit_ex(fContext.get(), EVP_sha256(), nullptr) == 1;
}

Sha256Digest::~Sha256Digest() = default;

void Sha256Digest::addData(const char *data, qint64 size)
{
    if (fOk && fResult.isEmpty() && size > 0)
        fOk = EVP_DigestUpdate(fContext.get(), data, size_t(size)) == 1;
}

QByteArray Sha256Digest::hexResult()
{
    if (!fResult.isEmpty() || !fOk)
        return fResult;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(fContext.get(), digest, &length) == 1)
        fResult = QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex();
    // The context is finalised now, so fOk turns false and later addData calls are ignored. A
    // failed final step leaves the result empty.
    fOk = false;
    return fResult;
}

QByteArray Sha256Digest::hexOf(const QByteArray &bytes)
{
    Sha256Digest digest;
    digest.addData(bytes.constData(), bytes.size());
    return digest.hexResult();
}
