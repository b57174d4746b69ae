#pragma once
// The text-editing rules that every composer and mention field shares, as pure functions on the
// value of a text field: the mention being typed, inserting at the selection, wrapping the selection
// in Markdown markers, deleting a mention as one unit, which chosen people are still mentioned, and
// where mentions are to be painted. Offsets are UTF-16 positions (see text_rules.h).
//
// Mentions travel as plain text: "@" and the person's name in the body, the chosen user ids beside
// it; links are made only when a message is shown.

#include "core/base/json.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

namespace composer_editing {

// A text field's value: its text, its selection (base and extent; both -1 without one) and the
// range an input method is composing (empty when start equals end).
struct EditingValue {
    QString text;
    int selectionBase = -1;
    int selectionExtent = -1;
    int composingStart = -1;
    int composingEnd = -1;

    int selectionStart() const { return std::min(selectionBase, selectionExtent); }
    int selectionEnd() const { return std::max(selectionBase, selectionExtent); }
    bool hasValidSelection() const { return selectionStart() >= 0 && selectionEnd() <= text.size(); }
    bool collapsed() const { return selectionBase == selectionExtent; }
    bool composing() const { return composingStart >= 0 && composingEnd > composingStart; }

    static EditingValue at(QString text, int cursor) { return {std::move(text), cursor, cursor}; }
    bool operator==(const EditingValue &) const = default;
};

struct MentionMatch {
    int cursor = 0;
    QString query; // lower-cased
    int at = 0;    // offset of the "@"
    bool operator==(const MentionMatch &) const = default;
};

// The mention being typed at a collapsed cursor outside a composing range: "@" at the start of the
// text or after white space, followed by at most 50 code points without "@" or a line break up to
// the cursor.
std::optional<MentionMatch> mentionAt(const EditingValue &value);

// Replaces the selection (the end of the text without a valid one; start or end override its
// bounds) by the text; the cursor follows the inserted text.
EditingValue insertAtSelection(const EditingValue &value, const QString &text, std::optional<int> start = std::nullopt,
                               std::optional<int> end = std::nullopt);

// The code block marker: three backticks and a line break.
inline constexpr auto kCodeBlockMarker = "```\n";

// Wraps the selection in the marker (see the composer's bold, italic, quote and code actions) and
// selects the wrapped text.
EditingValue formatSelection(const EditingValue &value, const QString &marker, bool block = false);

// When one character was deleted inside a mention of one of the names, the previous text without
// the whole mention and the cursor where it began; the new value otherwise.
EditingValue atomicMentionDeletion(const EditingValue &previous, const EditingValue &next, const QStringList &names);

// The chosen ids whose member ("user_id", "name") is still written as "@" and the name (any case).
QList<int64_t> presentMentions(const QString &text, const QList<int64_t> &ids, const Json &members);

// A stretch of text to paint as a mention.
struct Range {
    int start = 0;
    int length = 0;
    bool operator==(const Range &) const = default;
};
// Where "@" and one of the names stands as a mention (see text_rules::mentionPattern); nothing
// while an input method composes or without names.
std::vector<Range> mentionRanges(const EditingValue &value, const QStringList &names);

} // namespace composer_editing
