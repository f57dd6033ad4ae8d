/*
 * Keeps a mutex-guarded list of observer entries, each holding a token, an owner pointer, a name
 * filter and a shared handler. addObserver appends entries with increasing tokens. The
 * removeObserver overloads erase by token, by owner, or by owner and name. post copies the
 * matching handlers and then calls them outside the lock.
 */
#include "NotificationCenter.h"

#include <algorithm>
#include <mutex>

NotificationCenter &NotificationCenter::defaultCenter()
{
    // A function-local static is constructed once, thread-safely, on first use.
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(const void *owner, const QString &name, Handler handler)
{
    std::lock_guard locker(fMutex);
    const Token token = fNextToken++;
    // The shared_ptr lets a snapshot taken in post keep the handler alive even if its entry is
    // erased meanwhile.
    fEntries.push_back({token, owner, name, std::make_shared<Handler>(std::move(handler))});
    return token;
}

void NotificationCenter::removeObserver(Token token)
{
    std::lock_guard locker(fMutex);
    std::erase_if(fEntries, [token](const Entry &e) { return e.token == token; });
}

void NotificationCenter::removeObserver(const void *owner)
{
    std::lock_guard locker(fMutex);
    std::erase_if(fEntries, [owner](const Entry &e) { return e.owner == owner; });
}

void NotificationCenter::removeObserver(const void *owner, const QString &name)
{
    std::lock_guard locker(fMutex);
    std::erase_if(fEntries, [&](const Entry &e) { return e.owner == owner && e.name == name; });
}

void NotificationCenter::post(const QString &name, const QVariantMap &userInfo, const void *sender)
{
    // Snapshot the matching handlers, then call them without the lock so that a
    // handler may post or change the observers.
    std::vector<std::pair<Token, std::shared_ptr<Handler>>> matching;
    {
        std::lock_guard locker(fMutex);
        for (const Entry &e : fEntries)
            if (e.name.isEmpty() || e.name == name)
                matching.emplace_back(e.token, e.handler);
    }
    const Notification note{name, sender, userInfo};
    for (auto &[token, handler] : matching) {
        // Checked under the lock before each call, so an observer removed by an earlier handler of
        // this same post is skipped.
        bool stillObserving = false;
        {
            std::lock_guard locker(fMutex);
            stillObserving = std::any_of(fEntries.begin(), fEntries.end(),
                                         [t = token](const Entry &e) { return e.token == t; });
        }
        if (stillObserving)
            (*handler)(note);
    }
}
