#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// A named notification: the name, the posting object (opaque, may be null)
// and its user info.
struct Notification {
    QString name;
    const void *sender = nullptr;
    QVariantMap userInfo;
};

// The process's default notification center. Observers are called
// synchronously, on the thread that posts, in the order they were added.
// Posting, adding and removing are safe from any thread; an observer may post
// again or remove itself from inside its handler.
class NotificationCenter
{
public:
    using Handler = std::function<void(const Notification &)>;
    using Token = quint64;

    static NotificationCenter &defaultCenter();

    // Adds an observer for one name (an empty name observes every name).
    // owner groups tokens so that removeObserver(owner) drops all of them.
    Token addObserver(const void *owner, const QString &name, Handler handler);
    void removeObserver(Token token);
    void removeObserver(const void *owner);
    void removeObserver(const void *owner, const QString &name);

    void post(const QString &name, const QVariantMap &userInfo = {}, const void *sender = nullptr);

private:
    struct Entry {
        Token token;
        const void *owner;
        QString name;
        std::shared_ptr<Handler> handler;
    };
    std::mutex fMutex;
    std::vector<Entry> fEntries;
    Token fNextToken = 1;
};
