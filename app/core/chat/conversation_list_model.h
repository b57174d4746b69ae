#pragma once
// The account's conversations as a list model: one row per conversation id, in the order of the
// server's document. A new document is merged into the rows already there (rows that left are
// removed, new ones inserted, reordered ones moved, and a changed row reports only the roles that
// changed), so views keep their scroll position, current row and hover, and an unchanged document
// costs no signal at all.
//
// A row action shows its result at once as an override of the row's values; the override stays
// until the next document replaces the row, or is taken back when the action is refused.

#include "core/base/json.h"
#include "core/base/keyed_list_model.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class ConversationListModel : public KeyedListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1, // qint64
        TitleRole,                 // "title" (also the display role)
        PreviewRole,               // "preview", or "topic" when "preview" is absent or null
        DateRole,                  // the day of "last_message_at" as shown ("Mar 4"), or empty
        LastMessageAtRole,         // "last_message_at" as sent
        UnreadRole,                // qint64
        MentionsRole,              // qint64
        MarkedUnreadRole,
        FavoriteRole,
        MutedRole,
        SelfNoteRole,
        GroupRole,                 // "type" is "channel"
        PeerRole,                  // the direct peer's user id, 0 without one
        AvatarUrlRole,
        MembersRole,               // the first four "member_avatars": maps of "initials", "url", "hue"
        PictureRole,               // the picture at "avatar_url" once the picture source has it
        MemberPicturesRole,        // one entry per member of MembersRole, null until loaded
        SortKeyRole,               // reported whenever a key the inbox sorts by changed
    };

    // The derived values of one row, read once per change of the row.
    struct Row {
        int64_t id = 0;
        Json document = Json::object(); // the server's map
        QString title;
        QString preview;
        QString date;
        QString avatarUrl;
        std::string time; // "last_message_at", compared as text
        int64_t unread = 0;
        int64_t mentions = 0;
        int64_t peer = 0;
        bool markedUnread = false;
        bool favorite = false;
        bool muted = false;
        bool selfNote = false;
        bool group = false;
        Json members = Json::array();
    };

    // What a row action's override replaced, for rollBack.
    struct Override {
        int64_t id = 0;
        uint64_t generation = 0;
        std::optional<Json> replaced;
    };

    // The picture of an address as the view keeps it (an image), or null while it has none; the
    // view tells the model with pictureArrived() when one came in.
    using PictureSource = std::function<QVariant(const QString &address)>;

    explicit ConversationListModel(QObject *parent = nullptr);
    ~ConversationListModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // A new document's "conversations" list (non-maps count as empty maps; of repeated ids the
    // first counts). Merged into the rows; every override is dropped.
    void setConversations(const Json &conversations);

    const Row &row(int row) const { return _rows[static_cast<size_t>(row)]; }
    std::optional<int> rowOf(int64_t id) const;
    // The conversation map as shown (with its override), by row.
    const Json &conversation(int row) const;

    // Shows the conversation with other values until the next document or rollBack. None when no
    // row has the id.
    std::optional<Override> setOverride(int64_t id, Json shown);
    // Puts back what the override replaced, unless a newer document has replaced the row since.
    void rollBack(const Override &override);

    void setPictureSource(PictureSource source);
    // The picture of the address came in: every row showing it reports its picture roles changed.
    void pictureArrived(const QString &address);

private:
    static Row derive(int64_t id, const Json &document, const Json &shown, const Row *previous);
    static QList<int> changedRoles(const Row &before, const Row &after);
    void replaceRow(int row, Row next);
    void reindex();

    std::vector<Row> _rows;
    QHash<int64_t, int> _rowById;
    std::map<int64_t, Json> _overrides;
    // Counts documents, so that a late roll-back never undoes newer data.
    uint64_t _generation = 0;
    PictureSource _pictures;
};
