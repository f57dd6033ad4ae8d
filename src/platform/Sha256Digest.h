#pragma once

#include <QByteArray>

#include <memory>

struct evp_md_ctx_st;

// A SHA-256 digest fed piece by piece. The system's crypto library computes
// it with the processor's hashing instructions where there are any, about
// ten times the speed of a portable implementation: the upload hashes every
// picture as it streams, on the thread that feeds the network.
class Sha256Digest
{
public:
    Sha256Digest();
    ~Sha256Digest();
    Sha256Digest(const Sha256Digest &) = delete;
    Sha256Digest &operator=(const Sha256Digest &) = delete;

    void addData(const char *data, qint64 size);
    // The digest of everything added, as 64 lowercase hex digits; nothing
    // may be added afterwards. Empty when the library failed.
    QByteArray hexResult();

    static QByteArray hexOf(const QByteArray &bytes);

private:
    struct Deleter {
        void operator()(evp_md_ctx_st *context) const;
    };
    std::unique_ptr<evp_md_ctx_st, Deleter> fContext;
    bool fOk = false;
    QByteArray fResult;
};
