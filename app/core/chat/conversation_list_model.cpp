/*
 * Keeps one derived Row per conversation and turns differences between rows into narrow
 * dataChanged signals. Server documents enter through setConversations, row actions through
 * setOverride and rollBack; each path builds a Row with derive and, for a row already present,
 * hands it to replaceRow, which compares old and new. A Row keeps the server's map in document
 * while its other values come from the map being shown, so an override can be removed without
 * asking the server. The generation counter ties an Override to the document it was made on.
 */
#include "core/chat/conversation_list_model.h"

#include "core/base/api.h"
#include "core/chat/conversation_inbox.h"

#include <QSet>
#include <QVariantList>
#include <QVariantMap>
#include <algorithm>

namespace {

// The mosaic of a group shows at most four members.
constexpr size_t kMosaicMembers = 4;

void addRole(QList<int> &roles, int role) {
    // Several fields can feed one role: a changed title and a changed unread count both touch the
    // accessible text, which should be reported once.
    if (!roles.contains(role)) roles.append(role);
}

} // namespace

ConversationListModel::ConversationListModel(QObject *parent) : KeyedListModel(parent) {}

ConversationListModel::~ConversationListModel() = default;

int ConversationListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QHash<int, QByteArray> ConversationListModel::roleNames() const {
    // Starting from the base names keeps the standard Qt roles available by name.
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert({{IdRole, "id"},
                  {TitleRole, "title"},
                  {PreviewRole, "preview"},
                  {DateRole, "date"},
                  {LastMessageAtRole, "lastMessageAt"},
                  {UnreadRole, "unread"},
                  {MentionsRole, "mentions"},
                  {MarkedUnreadRole, "markedUnread"},
                  {FavoriteRole, "favorite"},
                  {MutedRole, "muted"},
                  {SelfNoteRole, "selfNote"},
                  {GroupRole, "group"},
                  {PeerRole, "peer"},
                  {AvatarUrlRole, "avatarUrl"},
                  {MembersRole, "members"},
                  {PictureRole, "picture"},
                  {MemberPicturesRole, "memberPictures"},
                  {SortKeyRole, "sortKey"}});
    return names;
}

QVariant ConversationListModel::data(const QModelIndex &index, int role) const {
    // row() does no range check, so an invalid or outdated index has to be turned away here.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row &r = row(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole: return r.title;
    case Qt::AccessibleTextRole:
        // A title "Team" with 3 unread reads "Team, 3 unread"; with none it is the title alone.
        return r.unread > 0 ? QStringLiteral("%1, %2 unread").arg(r.title).arg(r.unread) : r.title;
    case Qt::AccessibleDescriptionRole:
    case PreviewRole: return r.preview;
    case IdRole: return QVariant::fromValue<qint64>(r.id);
    case DateRole: return r.date;
    case LastMessageAtRole: return json::toQString(r.time);
    case UnreadRole: return QVariant::fromValue<qint64>(r.unread);
    case MentionsRole: return QVariant::fromValue<qint64>(r.mentions);
    case MarkedUnreadRole: return r.markedUnread;
    case FavoriteRole: return r.favorite;
    case MutedRole: return r.muted;
    case SelfNoteRole: return r.selfNote;
    case GroupRole: return r.group;
    case PeerRole: return QVariant::fromValue<qint64>(r.peer);
    case AvatarUrlRole: return r.avatarUrl;
    case MembersRole: {
        QVariantList members;
        for (const Json &member : r.members) {
            const JsonValues values(member);
            const Json &hue = values.value("avatar_hue");
            // A hue that is not a number becomes a null QVariant, which keeps it distinct from a
            // real hue of 0.
            members.append(QVariantMap{{QStringLiteral("initials"), values.text("avatar_initials")},
                                       {QStringLiteral("url"), values.text("avatar_url")},
                                       {QStringLiteral("hue"), hue.is_number() ? QVariant(hue.get<double>()) : QVariant()}});
        }
        return members;
    }
    case PictureRole: return _pictures && !r.avatarUrl.isEmpty() ? _pictures(r.avatarUrl) : QVariant();
    case MemberPicturesRole: {
        QVariantList pictures;
        for (const Json &member : r.members) {
            const QString address = JsonValues(member).text("avatar_url");
            // A member without a picture still adds a null entry, so position i here matches
            // position i in MembersRole.
            pictures.append(_pictures && !address.isEmpty() ? _pictures(address) : QVariant());
        }
        return pictures;
    }
    case SortKeyRole:
        // The two flags come before the time: a self note that is no favourite gives "10" followed
        // by its time. The filter model's lessThan compares Row fields and does not read this
        // text; the role matters there as the signal to re-sort.
        return QStringLiteral("%1%2%3").arg(r.selfNote ? 1 : 0).arg(r.favorite ? 1 : 0).arg(json::toQString(r.time));
    default: return {};
    }
}

// The document is stored unchanged and the displayed values are read from shown. Both are the same
// map for plain server data and differ while an override stands. previous is the row being
// replaced, or null for a new one, and serves only to reuse its date.
ConversationListModel::Row ConversationListModel::derive(int64_t id, const Json &document, const Json &shown,
                                                         const Row *previous) {
    const JsonValues values(shown);
    Row r;
    r.id = id;
    r.document = document;
    r.title = values.text("title");
    r.preview = conversation_inbox::previewOf(shown);
    r.avatarUrl = values.text("avatar_url");
    r.time = values.textUtf8("last_message_at");
    // Parsing dates is the costly part of a row: an unchanged time keeps its day.
    r.date = previous && previous->time == r.time ? previous->date : conversation_inbox::rowDate(json::toQString(r.time));
    r.unread = values.number("unread");
    r.mentions = values.number("mentions");
    r.peer = conversation_inbox::peerOf(shown).value_or(0);
    r.markedUnread = values.flag("marked_unread");
    r.favorite = values.flag("favorite");
    r.muted = values.flag("muted");
    r.selfNote = values.flag("is_self_note");
    r.group = values.text("type") == QLatin1String("channel");
    const Json members = values.list("member_avatars");
    // Members past the limit are not stored, so with six avatars a change to the fifth is not
    // reported as a change of the row.
    for (size_t i = 0; i < members.size() && i < kMosaicMembers; ++i) r.members.push_back(api::object(members[i]));
    return r;
}

// Compares the derived fields and lists the roles that depend on them. A field added to Row needs
// its entry here, or views keep painting the old value. The server map itself is not compared,
// since no role exposes it.
QList<int> ConversationListModel::changedRoles(const Row &before, const Row &after) {
    QList<int> roles;
    if (before.title != after.title) {
        addRole(roles, Qt::DisplayRole);
        addRole(roles, TitleRole);
        addRole(roles, Qt::AccessibleTextRole);
    }
    if (before.preview != after.preview) {
        addRole(roles, PreviewRole);
        addRole(roles, Qt::AccessibleDescriptionRole);
    }
    if (before.date != after.date) addRole(roles, DateRole);
    // Tested apart from the date: a message an hour later on the same day leaves DateRole alone
    // but must still re-sort the row.
    if (before.time != after.time) {
        addRole(roles, LastMessageAtRole);
        addRole(roles, SortKeyRole);
    }
    if (before.unread != after.unread) {
        addRole(roles, UnreadRole);
        addRole(roles, Qt::AccessibleTextRole);
    }
    if (before.mentions != after.mentions) addRole(roles, MentionsRole);
    if (before.markedUnread != after.markedUnread) addRole(roles, MarkedUnreadRole);
    if (before.favorite != after.favorite) {
        addRole(roles, FavoriteRole);
        addRole(roles, SortKeyRole);
    }
    if (before.muted != after.muted) addRole(roles, MutedRole);
    if (before.selfNote != after.selfNote) {
        addRole(roles, SelfNoteRole);
        addRole(roles, SortKeyRole);
    }
    if (before.group != after.group) addRole(roles, GroupRole);
    if (before.peer != after.peer) addRole(roles, PeerRole);
    if (before.avatarUrl != after.avatarUrl) {
        addRole(roles, AvatarUrlRole);
        addRole(roles, PictureRole);
    }
    if (before.members != after.members) {
        addRole(roles, MembersRole);
        addRole(roles, MemberPicturesRole);
    }
    return roles;
}

void ConversationListModel::setConversations(const Json &conversations) {
    // Raised for each call, even when the list equals the last one, because the overrides are
    // dropped below and an earlier Override must no longer be applied.
    ++_generation;
    // Rows whose override goes with the old document must be derived afresh.
    const std::map<int64_t, Json> dropped = std::move(_overrides);
    // A moved-from map has no promised content, so it is emptied explicitly.
    _overrides.clear();

    // Static because Incoming keeps pointers to the maps: they must stay valid throughout the
    // merge, as the entries of conversations do.
    static const Json kEmpty = Json::object();
    struct Incoming {
        int64_t id;
        const Json *map;
    };
    std::vector<Incoming> next;
    std::vector<int64_t> keys;
    // Anything but a list leaves the keys empty, and the merge then removes all rows.
    if (conversations.is_array()) {
        next.reserve(conversations.size());
        keys.reserve(conversations.size());
        QSet<int64_t> seen;
        seen.reserve(static_cast<qsizetype>(conversations.size()));
        for (const Json &entry : conversations) {
            const Json &map = entry.is_object() ? entry : kEmpty;
            const int64_t id = JsonValues(map).number("id");
            if (seen.contains(id)) continue; // a repeated id: the first counts
            seen.insert(id);
            next.push_back({id, &map});
            keys.push_back(id);
        }
    }

    // keys and next run in parallel, so index i names the same conversation in both. The last
    // callback also uses i for _rows and therefore relies on row i already being the one with key
    // i.
    syncKeyedRows(
        _rows, keys, [](const Row &r) { return r.id; },
        [&next](int i) {
            const Incoming &incoming = next[static_cast<size_t>(i)];
            return derive(incoming.id, *incoming.map, *incoming.map, nullptr);
        },
        [&](int i) {
            Row &current = _rows[static_cast<size_t>(i)];
            const Json &map = *next[static_cast<size_t>(i)].map;
            // Comparing documents is not enough. If the server's map says muted is false and an
            // override showed true, an equal new map would leave the row showing true; the dropped
            // set forces it to be derived again.
            if (current.document != map || dropped.contains(current.id)) {
                replaceRow(i, derive(current.id, map, map, &current));
            }
        });
    // The merge can insert, remove and move rows, so positions by id are rebuilt. rowOf depends on
    // them, and through it setOverride and rollBack.
    reindex();
}

void ConversationListModel::replaceRow(int row, Row next) {
    Row &current = _rows[static_cast<size_t>(row)];
    // Must be worked out before the assignment below overwrites the old values.
    const QList<int> roles = changedRoles(current, next);
    current = std::move(next);
    // The row has been stored by now even if nothing visible changed, so its document stays
    // current for the next comparison.
    if (roles.isEmpty()) return;
    const QModelIndex at = index(row);
    Q_EMIT dataChanged(at, at, roles);
}

void ConversationListModel::reindex() {
    _rowById.clear();
    _rowById.reserve(static_cast<qsizetype>(_rows.size()));
    for (size_t i = 0; i < _rows.size(); ++i) _rowById.insert(_rows[i].id, static_cast<int>(i));
}

std::optional<int> ConversationListModel::rowOf(int64_t id) const {
    const auto found = _rowById.constFind(id);
    if (found == _rowById.constEnd()) return std::nullopt;
    return *found;
}

// The reference points into the override map or the row, so it holds only until that entry is
// replaced or removed. Copy it before changing the model.
const Json &ConversationListModel::conversation(int row) const {
    const Row &r = this->row(row);
    const auto overridden = _overrides.find(r.id);
    return overridden != _overrides.end() ? overridden->second : r.document;
}

std::optional<ConversationListModel::Override> ConversationListModel::setOverride(int64_t id, Json shown) {
    const std::optional<int> row = rowOf(id);
    if (!row) return std::nullopt;
    Override made{.id = id, .generation = _generation, .replaced = std::nullopt};
    // An earlier override can still stand when no new document followed its action. Remembering it
    // lets rollBack return to that state instead of to the server's map.
    if (const auto found = _overrides.find(id); found != _overrides.end()) made.replaced = found->second;
    const Row &current = this->row(*row);
    // Derived before shown is moved into the map, while it still has its content. The override is
    // then stored before replaceRow signals, so a listener calling conversation() gets the new
    // values.
    Row next = derive(id, current.document, shown, &current);
    _overrides[id] = std::move(shown);
    replaceRow(*row, std::move(next));
    return made;
}

void ConversationListModel::rollBack(const Override &override) {
    // An override made at generation 3 is ignored once a document has raised the counter to 4:
    // that document already dropped it.
    if (override.generation != _generation) return;
    const std::optional<int> row = rowOf(override.id);
    if (!row) return;
    // The override map is put right first, because conversation() below reads it to find what the
    // row should show now: the earlier override or the server's map.
    if (override.replaced) _overrides[override.id] = *override.replaced;
    else _overrides.erase(override.id);
    const Row &current = this->row(*row);
    replaceRow(*row, derive(override.id, current.document, conversation(*row), &current));
}

void ConversationListModel::setPictureSource(PictureSource source) { _pictures = std::move(source); }

void ConversationListModel::pictureArrived(const QString &address) {
    // An empty address would otherwise match each row that has no avatar.
    if (address.isEmpty()) return;
    for (size_t i = 0; i < _rows.size(); ++i) {
        const Row &r = _rows[i];
        QList<int> roles;
        if (r.avatarUrl == address) roles.append(PictureRole);
        for (const Json &member : r.members) {
            if (JsonValues(member).text("avatar_url") == address) {
                roles.append(MemberPicturesRole);
                // One match is enough, as the role covers the whole list of member pictures.
                break;
            }
        }
        if (roles.isEmpty()) continue;
        const QModelIndex at = index(static_cast<int>(i));
        Q_EMIT dataChanged(at, at, roles);
    }
}
