/*
 * Rewrites mentions in a message body as person links for display, and sorts a tapped link's
 * address into person, web page or nothing. messageWithMentions builds a lookup from lower-cased
 * name to id, cuts the body at the spans that must stay as written, and passes the text between
 * them to withMentionLinks. linkTarget reads back the scheme and id written there, so both have to
 * agree on that form.
 */
#include "core/chat/message_mentions.h"

#include "core/base/api.h"
#include "core/base/text_rules.h"

#include <QHash>
#include <QStringList>
#include <algorithm>
#include <exception>

namespace message_mentions {

namespace {

// Lower-cased name → person id; full names first, then first-name aliases that no full name took.
QHash<QString, int64_t> mentionLookup(const Json &people) {
    QHash<QString, int64_t> byName;
    if (!people.is_array()) return byName;
    struct Alias {
        QString word;
        int64_t id;
    };
    // Aliases wait until the full names are in, so list order doesn't decide between them: with
    // "Ann Lee" (4) listed before "Ann" (9), "ann" leads to 9.
    std::vector<Alias> aliases;
    for (const Json &person : people) {
        const JsonValues values(person);
        const QString name = values.text("name").trimmed();
        const auto id = api::tryParseInteger(values.textUtf8("id"));
        if (name.isEmpty() || !id || *id < 1) continue;
        byName.insert(text_rules::lower(name), *id);
        if (!values.flag("exact")) aliases.push_back({text_rules::lower(name.split(QLatin1Char(' ')).first()), *id});
    }
    for (const Alias &alias : aliases) {
        // The first alias wins: "Ann Lee" (4) followed by "Ann Roy" (7) leaves "ann" with 4. For a
        // repeated full name it is the later person who stays, as insert replaces.
        if (!alias.word.isEmpty() && !byName.contains(alias.word)) byName.insert(alias.word, alias.id);
    }
    return byName;
}

QString withMentionLinks(const QString &stretch, const QRegularExpression &mention, const QHash<QString, int64_t> &byName) {
    QString out;
    qsizetype last = 0;
    auto matches = mention.globalMatch(stretch);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const auto id = byName.find(text_rules::lower(match.captured(1)));
        // Leaving last where it is lets the unmatched text go out unchanged with the next piece.
        if (id == byName.end()) continue;
        out += QStringView(stretch).mid(last, match.capturedStart() - last);
        // A "!" right before the link would make it an image.
        if (out.endsWith(QLatin1Char('!')) && !out.endsWith(QLatin1String("\\!"))) out.insert(out.size() - 1, QLatin1Char('\\'));
        out += QStringLiteral("[@") + text_rules::escapeMarkdown(match.captured(1)) + QStringLiteral("](") +
               QLatin1String(kPersonScheme) + QString::number(*id) + QLatin1Char(')');
        last = match.capturedEnd();
    }
    out += QStringView(stretch).mid(last);
    return out;
}

} // namespace

QString messageWithMentions(const QString &body, const Json &people) {
    const QHash<QString, int64_t> byName = mentionLookup(people);
    if (byName.isEmpty()) return body;
    const QRegularExpression mention = text_rules::mentionPattern(byName.keys());
    // The fence has to come before inline code: tried first, the single-backtick form would match
    // two backticks of an opening fence as an empty span.
    static const QRegularExpression protectedSpans = text_rules::pattern(
        QStringLiteral("```[\\s\\S]*?```|`[^`]*`|\\[[^\\]]*\\]\\([^)]*\\)|https?://[^\\s]+"));
    QString out;
    qsizetype last = 0;
    auto spans = protectedSpans.globalMatch(body);
    while (spans.hasNext()) {
        const QRegularExpressionMatch span = spans.next();
        out += withMentionLinks(body.mid(last, span.capturedStart() - last), mention, byName);
        out += span.captured(0);
        last = span.capturedEnd();
    }
    out += withMentionLinks(body.mid(last), mention, byName);
    return out;
}

LinkTarget linkTarget(const QString &href, const QString &workspaceBase) {
    const QString trimmed = href.trimmed();
    if (trimmed.startsWith(QLatin1String(kPersonScheme), Qt::CaseInsensitive)) {
        const QString rest = trimmed.mid(qsizetype(std::char_traits<char>::length(kPersonScheme)));
        bool digits = !rest.isEmpty() && std::all_of(rest.begin(), rest.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        const auto id = digits ? api::tryParseInteger(rest.toStdString()) : std::nullopt;
        if (id && *id >= 1) return {LinkTarget::Kind::person, *id, {}};
        return {};
    }
    try {
        if (const auto url = api::attachmentUri(trimmed, workspaceBase)) return {LinkTarget::Kind::web, 0, *url};
    } catch (const std::exception &) {
        // Not an address at all: nothing to open.
    }
    return {};
}

} // namespace message_mentions
