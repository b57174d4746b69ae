/*
 * Computes edits and mention positions from a text field's value without changing the value passed
 * in. The editing functions build a new text together with the cursor or selection that belongs to
 * it, and fall back to the end of the text when the selection is not valid. Mention handling stays
 * out of the way while an input method is composing, since the text is still provisional then.
 * Names are matched against the plain text, as no mention markup is stored in it.
 */
#include "core/base/composer_editing.h"

#include "core/base/api.h"
#include "core/base/text_rules.h"

#include <algorithm>

namespace composer_editing {

std::optional<MentionMatch> mentionAt(const EditingValue &value) {
    if (!value.hasValidSelection() || !value.collapsed() || value.composing()) return std::nullopt;
    const int cursor = value.selectionExtent;
    const QString before = value.text.left(cursor);
    // \z, not $: "$" would also match before a final line break, and a mention never crosses one.
    static const QRegularExpression typing = text_rules::pattern(QStringLiteral("(?:^|\\s)@([^@\\n]{0,50})\\z"));
    const QRegularExpressionMatch match = typing.match(before);
    if (!match.hasMatch()) return std::nullopt;
    // The query cannot contain "@", so the last one before the cursor is the one that matched. For
    // "hi @An" with the cursor at 6, the query is "an" and the offset 3.
    return MentionMatch{cursor, text_rules::lower(match.captured(1)), static_cast<int>(before.lastIndexOf(QLatin1Char('@')))};
}

EditingValue insertAtSelection(const EditingValue &value, const QString &text, std::optional<int> start,
                               std::optional<int> end) {
    const int size = static_cast<int>(value.text.size());
    int from = value.hasValidSelection() ? value.selectionStart() : size;
    int to = value.hasValidSelection() ? value.selectionEnd() : size;
    if (start) from = *start;
    if (end) to = *end;
    from = std::clamp(from, 0, size);
    // The end is never left before the start. With a selection of 2 to 5 in ten characters and a
    // start override of 8, both bounds become 8 and the text is inserted without removing
    // anything.
    to = std::clamp(to, from, size);
    QString result = value.text;
    result.replace(from, to - from, text);
    return EditingValue::at(std::move(result), from + static_cast<int>(text.size()));
}

EditingValue formatSelection(const EditingValue &value, const QString &marker, bool block) {
    const int size = static_cast<int>(value.text.size());
    const int from = value.hasValidSelection() ? value.selectionStart() : size;
    const int to = value.hasValidSelection() ? value.selectionEnd() : size;
    const QString inner = value.text.mid(from, to - from);
    // A block has to begin on its own line, so a break is added unless the selection already
    // starts the text or follows a line break.
    const QString prefix =
        block && from > 0 && value.text.at(from - 1) != QLatin1Char('\n') ? QStringLiteral("\n") : QString();
    QString wrapped;
    if (marker == QLatin1String(kCodeBlockMarker)) {
        // The closing fence is spelled out because the marker ends in a line break; repeating it
        // would put the fence on the same line as the last of the code.
        wrapped = marker + inner + QStringLiteral("\n```");
    } else if (block && marker == QLatin1String("> ")) {
        QStringList lines = inner.split(QLatin1Char('\n'));
        for (QString &line : lines) line.prepend(marker);
        wrapped = lines.join(QLatin1Char('\n'));
    } else {
        wrapped = marker + inner + marker;
    }
    QString result = value.text;
    result.replace(from, to - from, prefix + wrapped);
    // The selection skips the added break and the opening marker. Wrapping "cd" in "ab cd" with
    // "**" gives "ab **cd**" and selects 5 to 7, so the same words stay selected.
    const int selected = from + static_cast<int>(prefix.size() + marker.size());
    return {std::move(result), selected, selected + static_cast<int>(inner.size())};
}

EditingValue atomicMentionDeletion(const EditingValue &previous, const EditingValue &next, const QStringList &names) {
    if (previous.composing() || next.composing() || !previous.collapsed() || !next.collapsed()) return next;
    const int removed = static_cast<int>(previous.text.size() - next.text.size());
    const int cursor = next.selectionExtent;
    // Insertions and replacements of equal length end here, and the bounds keep the slice below
    // inside the previous text.
    if (removed < 1 || cursor < 0 || cursor >= previous.text.size()) return next;
    // One character went, at the new cursor (Backspace before it or Delete after it).
    if (!text_rules::isOneCharacter(QStringView(previous.text).mid(cursor, removed))) return next;
    // The text on both sides of the gap must be unchanged, otherwise this was a replacement that
    // merely came out shorter, and it is kept as typed.
    if (QStringView(previous.text).left(cursor) != QStringView(next.text).left(cursor) ||
        QStringView(previous.text).mid(cursor + removed) != QStringView(next.text).mid(cursor)) {
        return next;
    }
    for (const QString &name : names) {
        if (name.isEmpty()) continue;
        const QRegularExpression mention = text_rules::pattern(
            QStringLiteral("(?<![\\w@])@") + text_rules::escape(name) + QStringLiteral("(?!\\w)"), true);
        auto matches = mention.globalMatch(previous.text);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            const int start = static_cast<int>(match.capturedStart());
            const int end = static_cast<int>(match.capturedEnd());
            // The end is exclusive, so deleting the character right after a mention leaves the
            // mention alone. Backspace after "@Ann" in "hi @Ann!" puts the cursor at 6, inside the
            // match from 3 to 7, and the result is "hi !" with the cursor at 3.
            if (start <= cursor && end > cursor) {
                QString result = previous.text;
                result.remove(start, end - start);
                return EditingValue::at(std::move(result), start);
            }
        }
    }
    return next;
}

QList<int64_t> presentMentions(const QString &text, const QList<int64_t> &ids, const Json &members) {
    const QString lowered = text_rules::lower(text);
    QList<int64_t> present;
    for (const int64_t id : ids) {
        if (!members.is_array()) break;
        for (const Json &member : members) {
            const JsonValues values(member);
            if (values.number("user_id") != id) continue;
            if (lowered.contains(QLatin1Char('@') + text_rules::lower(values.text("name")))) {
                present.push_back(id);
                // An id is added once even if several members carry it; until one of their names
                // is found, the remaining entries are still tried. The result keeps the order of
                // the ids.
                break;
            }
        }
    }
    return present;
}

std::vector<Range> mentionRanges(const EditingValue &value, const QStringList &names) {
    std::vector<Range> ranges;
    if (value.composing()) return ranges;
    const QRegularExpression mention = text_rules::mentionPattern(names);
    auto matches = mention.globalMatch(value.text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        ranges.push_back({static_cast<int>(match.capturedStart()), static_cast<int>(match.capturedLength())});
    }
    return ranges;
}

} // namespace composer_editing
