/*
 * Measures text in graphemes and code points, searches it without regard to case, and prepares it
 * for regular expressions and Markdown. Positions and sizes are UTF-16 units throughout. The
 * mention functions build on the others: names are deduplicated through lower(), made literal by
 * escape(), and compiled by pattern().
 */
#include "core/base/text_rules.h"

#include <QSet>
#include <QTextBoundaryFinder>
#include <algorithm>

namespace text_rules {

// The result starts at 0 and ends at the text's size, so n graphemes give n + 1 entries; empty
// text gives just 0, which graphemes() turns into a count of 0.
QList<int> graphemeBoundaries(QStringView text) {
    QList<int> boundaries{0};
    if (text.isEmpty()) return boundaries;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), static_cast<int>(text.size()));
    while (finder.toNextBoundary() > 0) boundaries.push_back(static_cast<int>(finder.position()));
    if (boundaries.back() != text.size()) boundaries.push_back(static_cast<int>(text.size()));
    return boundaries;
}

int graphemes(QStringView text) { return static_cast<int>(graphemeBoundaries(text).size()) - 1; }

// An unpaired surrogate counts as one.
int codePoints(QStringView text) {
    int count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A low surrogate after a high one is the second half of the same code point.
        if (i > 0 && text[i].isLowSurrogate() && text[i - 1].isHighSurrogate()) continue;
        ++count;
    }
    return count;
}

bool isOneCharacter(QStringView text) {
    if (text.isEmpty()) return false;
    // An "e" followed by a combining accent is two code points but one grapheme, so the second
    // test accepts it.
    return codePoints(text) == 1 || graphemes(text) == 1;
}

QString lower(const QString &text) { return text.toLower(); }

qsizetype find(QStringView text, QStringView query, qsizetype from) {
    if (query.isEmpty()) return -1;
    return text.indexOf(query, from, Qt::CaseInsensitive);
}

// An empty query counts as contained, although find() reports -1 for it.
bool contains(QStringView text, QStringView query) { return query.isEmpty() || find(text, query) >= 0; }

QRegularExpression pattern(const QString &source, bool caseInsensitive) {
    // Makes \w cover letters beyond ASCII, which the edges in mentionPattern() rely on: "@Ann"
    // directly followed by "é" is no match for "Ann".
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (caseInsensitive) options |= QRegularExpression::CaseInsensitiveOption;
    return QRegularExpression(source, options);
}

QString escape(const QString &literal) { return QRegularExpression::escape(literal); }

QString mentionAlternatives(const QStringList &names) {
    QStringList kept;
    QSet<QString> seen;
    for (const QString &name : names) {
        if (name.isEmpty()) continue;
        // The mention pattern ignores case, so names differing only in case are one alternative;
        // the first spelling stays.
        const QString key = lower(name);
        if (seen.contains(key)) continue;
        seen.insert(key);
        kept.push_back(name);
    }
    // Longest first, so "Ann Smith" wins over "Ann" at the same "@".
    std::stable_sort(kept.begin(), kept.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    QStringList escaped;
    escaped.reserve(kept.size());
    for (const QString &name : kept) escaped.push_back(escape(name));
    return escaped.join(QLatin1Char('|'));
}

QRegularExpression mentionPattern(const QStringList &names) {
    const QString alternatives = mentionAlternatives(names);
    // Without names: a pattern that never matches.
    if (alternatives.isEmpty()) return pattern(QStringLiteral("(?!)"));
    // The "@" may not follow a word character or another "@", so "bob@ann" is no mention, and
    // "@Annabel" does not match "Ann". Group 1 holds the name.
    return pattern(QStringLiteral("(?<![\\w@])@(") + alternatives + QStringLiteral(")(?!\\w)"), true);
}

QString capitalizeFirst(const QString &text) {
    if (text.isEmpty()) return text;
    // A surrogate pair is taken whole, since half of one has no upper case.
    const int width = text.size() > 1 && text[0].isHighSurrogate() && text[1].isLowSurrogate() ? 2 : 1;
    return text.left(width).toUpper() + text.mid(width);
}

QString escapeMarkdown(const QString &text) {
    static const QString punctuation = QStringLiteral("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~");
    QString out;
    out.reserve(text.size() + text.size() / 4);
    for (const QChar c : text) {
        if (punctuation.contains(c)) out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

} // namespace text_rules
