/*
 * Looks up values taken from the earlier profile and parses the conversation id out of a draft
 * key, answering with an empty optional when there is none.
 */
#include "core/account/legacy_profile.h"

std::optional<QString> LegacyProfile::value(const QString &key) const {
    const auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    return found->second;
}

namespace legacy_profile {

std::optional<int64_t> draftConversation(const QString &key) {
    const QLatin1String prefix(kDraftPrefix);
    if (!key.startsWith(prefix)) return std::nullopt;
    const QStringView number = QStringView(key).mid(prefix.size());
    if (number.isEmpty() || number.front() == QLatin1Char('0')) return std::nullopt;
    // Checked by hand because toLongLong would also take a sign, as in "+5".
    for (const QChar c : number) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    }
    bool ok = false;
    const qlonglong id = number.toLongLong(&ok); // fails beyond 64 bits
    if (!ok) return std::nullopt;
    return int64_t(id);
}

} // namespace legacy_profile
