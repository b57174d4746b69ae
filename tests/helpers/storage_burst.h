#pragma once
// The burst of writes the storage crash test kills mid-way, shared by the writing child process
// and the test that checks what survived. Write i goes, by i modulo 4, to a fresh preferences key,
// a fresh cache key, the one preferences draft or the one cached draft, each rewritten in turn.

#include <QString>

namespace storage_burst {

inline constexpr auto kDraftKey = "orvel.burst-draft";
inline constexpr auto kCachedDraftKey = "orvel:YWNjb3VudA==:cache:/api/v1/draft";

enum class Kind { preferences, cache, draft, cachedDraft };

inline Kind kind(int i) { return static_cast<Kind>(i % 4); }

inline QString key(int i) {
    switch (kind(i)) {
    case Kind::preferences: return QStringLiteral("orvel.burst.%1").arg(i);
    case Kind::cache: return QStringLiteral("orvel:YWNjb3VudA==:cache:/api/v1/items/%1").arg(i);
    case Kind::draft: return QLatin1String(kDraftKey);
    case Kind::cachedDraft: return QLatin1String(kCachedDraftKey);
    }
    return {};
}

// 8 KiB to 248 KiB, so that the kill is likely to land inside a write.
inline QString value(int i) {
    const QString head = QStringLiteral("write %1:").arg(i);
    const int size = 8 * 1024 + (i % 16) * 16 * 1024;
    QString text = head;
    text.reserve(size);
    while (text.size() < size) text += QChar(static_cast<char16_t>(u'a' + (text.size() + i) % 26));
    return text;
}

} // namespace storage_burst
