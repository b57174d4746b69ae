#include "core/chat/search.h"

#include "core/base/text_rules.h"

#include <QRegularExpression>
#include <algorithm>

namespace search {

QString searchSnippet(const QString &text, const QString &query) {
    static const QRegularExpression spaces = text_rules::pattern(QStringLiteral("\\s+"));
    const QString folded = QString(text).replace(spaces, QStringLiteral(" ")).trimmed();
    const QList<int> boundaries = text_rules::graphemeBoundaries(folded);
    const int count = static_cast<int>(boundaries.size()) - 1;
    const qsizetype found = text_rules::find(folded, query);
    // The match's position in characters: the boundary at or before its first unit.
    const int at = found < 0 ? 0
                             : static_cast<int>(std::upper_bound(boundaries.begin(), boundaries.end(), int(found)) -
                                                boundaries.begin()) - 1;
    const int start = at < 41 ? 0 : at - 40;
    const int end = std::min(start + 180, count);
    QString snippet = folded.mid(boundaries[start], boundaries[end] - boundaries[start]);
    if (start > 0) snippet.prepend(QChar(0x2026));
    if (end < count) snippet.append(QChar(0x2026));
    return snippet;
}

QList<std::pair<int, int>> matches(const QString &text, const QString &query) {
    QList<std::pair<int, int>> found;
    if (query.isEmpty()) return found;
    for (qsizetype at = text_rules::find(text, query); at >= 0; at = text_rules::find(text, query, at + query.size())) {
        found.push_back({static_cast<int>(at), static_cast<int>(query.size())});
    }
    return found;
}

} // namespace search
