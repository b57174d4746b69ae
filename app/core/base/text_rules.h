#pragma once
// How the client measures, compares and matches user text, decided once for every screen.
//
//   what                                         unit
//   ------------------------------------------   ----------------------------------------------
//   limits a user sees ("255 characters",         code points: an emoji is one, however many
//   a search query, a mention query of 50)        UTF-16 units it takes
//   cuts of shown text (a search excerpt)         grapheme clusters: a cut never splits an emoji
//                                                 sequence, a letter and its accents, or a pair
//   positions handed to Qt (cursors, selections,  UTF-16 units, as QString indexes them
//   ranges to paint)
//   "one character" the user deleted              one grapheme cluster or one code point
//
// Case: lower-casing is Unicode's (QString::toLower); a search finds its query case-insensitively
// by Unicode simple case folding, which keeps positions, so a hit's offsets apply to the text as
// written. Patterns: every regular expression made here treats \w, \s, \b and character classes as
// Unicode (accented and non-Latin names are words), and literal text is escaped before it joins a
// pattern.

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace text_rules {

int graphemes(QStringView text);
int codePoints(QStringView text);
inline int utf16Units(QStringView text) { return static_cast<int>(text.size()); }

// Every grapheme cluster boundary of the text as a UTF-16 offset, from 0 to the text's size.
QList<int> graphemeBoundaries(QStringView text);

// Whether the text is exactly one user-perceived character: one grapheme cluster or one code point.
bool isOneCharacter(QStringView text);

QString lower(const QString &text);

// The first occurrence of the query in the text, ignoring case, at or after from; -1 when none.
qsizetype find(QStringView text, QStringView query, qsizetype from = 0);
bool contains(QStringView text, QStringView query);

// A pattern with Unicode classes (see above), case-insensitive when asked.
QRegularExpression pattern(const QString &source, bool caseInsensitive = false);
// The text as a literal part of a pattern.
QString escape(const QString &literal);

// The alternatives of a mention pattern: the names without empty ones and repeats (compared
// without case), longest first, each escaped, joined with "|".
QString mentionAlternatives(const QStringList &names);
// "@" and one of the names, not right after a word character or "@", not followed by a word
// character; case-insensitive. Captures the name as written in group 1. Invalid (matches nothing)
// without names.
QRegularExpression mentionPattern(const QStringList &names);

// The text with its first code point in upper case.
QString capitalizeFirst(const QString &text);

// Every ASCII punctuation character preceded by a backslash, so Markdown shows the text as written.
QString escapeMarkdown(const QString &text);

} // namespace text_rules
