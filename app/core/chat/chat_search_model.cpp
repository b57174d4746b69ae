/*
 * Formats hit records into display rows and serves them to views by role. setResults() rebuilds
 * the rows through describe(), which fixes their texts at that moment, so data() mostly hands out
 * stored strings. The opening and opened marks are not part of a row: they are held as keys and
 * compared when a view asks, so they outlast a reset and apply again once a row with that key is
 * listed.
 */
#include "core/chat/chat_search_model.h"

#include "core/base/api.h"
#include "core/base/local_time.h"
#include "core/chat/search.h"

#include <QDateTime>
#include <QLocale>

namespace chat_search {

// These names are the first half of a row key. The controller builds its keys from the same
// function, which is what lets its marks find their rows.
QString name(ChatSearchCategory category) {
    switch (category) {
    case ChatSearchCategory::messages: return QStringLiteral("messages");
    case ChatSearchCategory::people: return QStringLiteral("people");
    case ChatSearchCategory::groups: return QStringLiteral("groups");
    }
    return {};
}

QString label(ChatSearchCategory category) {
    switch (category) {
    case ChatSearchCategory::messages: return QStringLiteral("Messages");
    case ChatSearchCategory::people: return QStringLiteral("People");
    case ChatSearchCategory::groups: return QStringLiteral("Groups");
    }
    return {};
}

// No value means the list is not treated as cut, however long it is.
std::optional<int> limit(ChatSearchCategory category) {
    switch (category) {
    case ChatSearchCategory::messages: return 30;
    case ChatSearchCategory::people: return 25;
    case ChatSearchCategory::groups: return std::nullopt;
    }
    return std::nullopt;
}

} // namespace chat_search

namespace {

// "4 Mar · 09:15" in local time; empty when the time does not parse.
QString hitTimeText(const QString &iso) {
    const auto time = api::isoTime(iso);
    if (!time) return {};
    // "d MMM · HH:mm" in English, put together directly: a long list of hits formats thousands.
    static const QStringList months = [] {
        const QLocale english(QLocale::English);
        QStringList names;
        for (int month = 1; month <= 12; ++month) names << english.monthName(month, QLocale::ShortFormat);
        return names;
    }();
    const QDateTime local = local_time::of(*time);
    const QDate day = local.date();
    const QTime clock = local.time();
    // Pads to two digits, so 9 becomes "09"; the day of the month is left unpadded.
    const auto twoDigits = [](int value) { return QString::number(value).rightJustified(2, QLatin1Char('0')); };
    // Months count from 1 and the list from 0, so March, month 3, is entry 2.
    return QString::number(day.day()) + QLatin1Char(' ') + months[day.month() - 1] + QStringLiteral(" \u00b7 ") +
           twoDigits(clock.hour()) + QLatin1Char(':') + twoDigits(clock.minute());
}

// Skips empty parts so that no separator is left dangling: "Ann", "", "Thread reply" gives "Ann ·
// Thread reply".
QString detailParts(const QStringList &parts) {
    QStringList kept;
    for (const QString &part : parts) {
        if (!part.isEmpty()) kept << part;
    }
    return kept.join(QStringLiteral(" \u00b7 "));
}

} // namespace

ChatSearchResultModel::ChatSearchResultModel(QObject *parent) : QAbstractListModel(parent) {}

// The list is flat, so a valid parent, which is a row, has no children.
int ChatSearchResultModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

// Depends on its arguments alone and changes no model state. Texts missing from the hit get a
// fallback or stay empty, depending on the category.
ChatSearchResultModel::Row ChatSearchResultModel::describe(ChatSearchCategory category, const QString &query, bool scoped,
                                                           int64_t userId, const Json &hit) {
    const JsonValues values(hit);
    Row row;
    row.id = values.number("id");
    row.key = chat_search::name(category) + QLatin1Char(':') + QString::number(row.id);
    // The whole record is kept because MembersRole reads the member avatars from it on demand.
    row.record = hit;
    switch (category) {
    case ChatSearchCategory::messages: {
        const JsonValues author(values.value("author"));
        const QString authorName = author.text("name").isEmpty() ? QStringLiteral("Unknown") : author.text("name");
        const QString conversation = values.text("conversation_title");
        // Inside one conversation its title would be the same on each row, so the author takes
        // that place and is left out of the detail line.
        row.title = scoped ? authorName : (conversation.isEmpty() ? QStringLiteral("Conversation") : conversation);
        row.excerpt = search::searchSnippet(values.text("body"), query);
        // An unscoped reply by Ann reads "Ann · 4 Mar · 09:15 · Thread reply"; a time that does
        // not parse simply drops out.
        row.detail = detailParts({scoped ? QString() : authorName, hitTimeText(values.text("created_at")),
                             values.number("parent_message_id") >= 1 ? QStringLiteral("Thread reply") : QString()});
        row.avatarName = authorName;
        row.avatarUrl = author.text("avatar_url");
        break;
    }
    case ChatSearchCategory::people:
        row.title = values.text("name");
        row.detail = row.id == userId ? QStringLiteral("Notes to self") : QStringLiteral("Message this person");
        row.avatarName = row.title;
        row.avatarUrl = values.text("avatar_url");
        break;
    case ChatSearchCategory::groups: {
        row.title = values.text("title");
        const QString topic = values.text("topic");
        // A topic of blanks only gives no excerpt.
        if (!topic.trimmed().isEmpty()) row.excerpt = search::searchSnippet(topic, query);
        const Json &members = values.value("member_count");
        // A joined group with a count of 12 reads "Joined · 12 members"; with a null count it
        // reads just "Joined".
        row.detail = detailParts({values.flag("is_member") ? QStringLiteral("Joined") : QStringLiteral("Open group"),
                             members.is_null() ? QString() : QString::number(api::numberOf(members)) + QStringLiteral(" members")});
        row.avatarName = row.title;
        row.avatarUrl = values.text("avatar_url");
        row.group = true;
        break;
    }
    }
    return row;
}

// Everything between the begin and end calls is one reset, after which views discard their old
// indexes. Hits that are not an array leave the model empty.
void ChatSearchResultModel::setResults(ChatSearchCategory category, const QString &query, bool scoped, int64_t userId,
                                       const Json &hits) {
    beginResetModel();
    _category = category;
    _query = query;
    _rows.clear();
    if (hits.is_array()) {
        _rows.reserve(hits.size());
        for (const Json &hit : hits) _rows.push_back(describe(category, query, scoped, userId, hit));
    }
    endResetModel();
}

// A linear search for the first match; nothing is returned for a key of another category or an
// earlier list.
std::optional<int> ChatSearchResultModel::rowOf(const QString &key) const {
    for (size_t i = 0; i < _rows.size(); ++i) {
        if (_rows[i].key == key) return static_cast<int>(i);
    }
    return std::nullopt;
}

// A missing key or one without a row is normal here, for example after the list was replaced, and
// emits nothing.
void ChatSearchResultModel::markRow(const std::optional<QString> &key, int role) {
    if (!key) return;
    if (const auto row = rowOf(*key)) Q_EMIT dataChanged(index(*row), index(*row), {role});
}

void ChatSearchResultModel::setOpening(const std::optional<QString> &key) {
    if (key == _opening) return;
    // The new key is stored before either signal, because views answer by calling data(), which
    // compares with the stored key. Both the row losing the mark and the row gaining it have to be
    // announced.
    const auto before = std::exchange(_opening, key);
    markRow(before, OpeningRole);
    markRow(_opening, OpeningRole);
}

void ChatSearchResultModel::setOpened(const std::optional<QString> &key) {
    if (key == _opened) return;
    // Same order as in setOpening(): store first, then announce the old and the new row.
    const auto before = std::exchange(_opened, key);
    markRow(before, OpenedRole);
    markRow(_opened, OpenedRole);
}

QVariant ChatSearchResultModel::data(const QModelIndex &index, int role) const {
    // Rejects invalid indexes, those of another model and those out of range, so the row access
    // below stays within bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row &row = _rows[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole: return row.title;
    // Gives screen readers the row as one line, without the parts that are empty.
    case Qt::AccessibleTextRole: return detailParts({row.title, row.excerpt, row.detail});
    case KeyRole: return row.key;
    case IdRole: return QVariant::fromValue<qint64>(row.id);
    case ExcerptRole: return row.excerpt;
    case DetailRole: return row.detail;
    case AvatarNameRole: return row.avatarName;
    case AvatarUrlRole: return row.avatarUrl;
    case GroupRole: return row.group;
    case MembersRole: return json::toQString(json::dump(JsonValues(row.record).list("member_avatars")));
    // An unset mark equals no key, so without an opened hit this is false for every row.
    case OpenedRole: return _opened == row.key;
    case OpeningRole: return _opening == row.key;
    case QueryRole: return _query;
    default: return {};
    }
}

QHash<int, QByteArray> ChatSearchResultModel::roleNames() const {
    // Starts from the base class names so that the standard roles stay reachable by name beside
    // the added ones.
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    const std::pair<int, QByteArray> ours[] = {
        {KeyRole, "key"},           {IdRole, "id"},           {TitleRole, "title"},         {ExcerptRole, "excerpt"},
        {DetailRole, "detail"},     {AvatarNameRole, "avatarName"}, {AvatarUrlRole, "avatarUrl"}, {GroupRole, "group"},
        {MembersRole, "members"},   {OpenedRole, "opened"},   {OpeningRole, "opening"},     {QueryRole, "query"}};
    for (const auto &[role, name] : ours) names.insert(role, name);
    return names;
}
