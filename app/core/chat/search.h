#pragma once
// The text rules of search results: the excerpt shown under a hit and the stretches of a text that
// match the query. Hit texts are other people's words shown as plain text, never as markup.

#include <QList>
#include <QString>
#include <utility>

namespace search {

// White space runs folded to one space; up to 180 characters (grapheme clusters) starting 40 before
// the first match of the query (from the start when the match begins before 41); "…" where text
// was cut off.
QString searchSnippet(const QString &text, const QString &query);

// Every occurrence of the query, found literally and case-insensitively, as (start, length) in
// UTF-16 units; none for an empty query.
QList<std::pair<int, int>> matches(const QString &text, const QString &query);

} // namespace search
