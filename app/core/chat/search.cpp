#include "core/chat/search.h"

#include "core/base/text_rules.h"

#include <QTextBoundaryFinder>
#include <algorithm>

namespace search {

namespace {

// What \s matches with Unicode properties: the separators, tab to carriage return, next line (all
// of them QChar::isSpace) and the Mongolian vowel separator.
bool isSpace(QChar c) { return c.isSpace() || c.unicode() == 0x180E; }

} // namespace

QString searchSnippet(const QString &text, const QString &query) {
    // Every run of white space becomes one space; none at either end.
    QString folded(text.size(), Qt::Uninitialized);
    QChar *out = folded.data();
    qsizetype length = 0;
    bool space = false;
    bool ascii = true;
    for (const QChar c : text) {
        if (isSpace(c)) {
            space = true;
            continue;
        }
        if (space && length > 0) out[length++] = QLatin1Char(' ');
        space = false;
        ascii = ascii && c.unicode() < 0x7F;
        out[length++] = c;
    }
    folded.truncate(length);
    if (folded.isEmpty()) return folded;
    // Characters (grapheme clusters) are found only as far as the excerpt reaches, so a long
    // message is not walked to its end; in printable ASCII (no control characters are left) every
    // unit is one.
    QTextBoundaryFinder finder;
    if (!ascii) finder = QTextBoundaryFinder(QTextBoundaryFinder::Grapheme, folded);
    QList<int> boundaries;
    boundaries.reserve(std::min<qsizetype>(folded.size(), 256) + 1);
    boundaries.push_back(0);
    const auto next = [&] {
        if (boundaries.back() >= folded.size()) return false;
        const qsizetype position = ascii ? boundaries.back() + 1 : finder.toNextBoundary();
        boundaries.push_back(position > 0 ? int(position) : int(folded.size()));
        return true;
    };
    const qsizetype found = text_rules::find(folded, query);
    // The match's position in characters: the boundary at or before its first unit.
    int at = 0;
    if (found >= 0) {
        while (boundaries.back() <= found && next()) {
        }
        at = int(std::upper_bound(boundaries.begin(), boundaries.end(), int(found)) - boundaries.begin()) - 1;
    }
    const int start = at < 41 ? 0 : at - 40;
    while (int(boundaries.size()) - 1 < start + 180 && next()) {
    }
    const int end = std::min(start + 180, int(boundaries.size()) - 1);
    const bool before = start > 0;
    const bool after = boundaries[end] < folded.size();
    if (!before && !after) return folded;
    QString snippet;
    snippet.reserve(boundaries[end] - boundaries[start] + 2);
    if (before) snippet += QChar(0x2026);
    snippet += QStringView(folded).mid(boundaries[start], boundaries[end] - boundaries[start]);
    if (after) snippet += QChar(0x2026);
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
