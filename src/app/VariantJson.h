#pragma once

#include <QJsonValue>
#include <QVariant>

// Property-list values (what the settings and the pictures' metadata hold) as
// JSON for the console commands. Dictionaries and lists are walked, and dates
// written as ISO 8601 text in UTC, the same way for every command; each
// command says how it shows the remaining values, as `defaults` marks data
// blocks where `inspect` gives their Base64 text alone. Containers deeper
// than kMaxDepth are shown as a note, never walked.
class VariantJson
{
public:
    using Leaf = QJsonValue (*)(const QVariant &value);
    static constexpr int kMaxDepth = 128;

    static QJsonValue convert(const QVariant &value, Leaf leaf);

private:
    static QJsonValue convert(const QVariant &value, Leaf leaf, int depth);
};
