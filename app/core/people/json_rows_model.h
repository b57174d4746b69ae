#pragma once
// A list model of server records keyed by id, for the people screens' lists (directory, picker,
// members, open groups, saved messages, record links, share destinations). Each record is shown
// through a Look that the owner derives from it; a new list from the server is merged into the
// rows already there (removed, inserted, moved, and only changed rows reported), so views keep
// their scroll position and current row. Owners that show state of their own in the rows (a busy
// removal, a selection) call relook() when that state changes.

#include "core/base/json.h"
#include "core/base/keyed_list_model.h"

#include <QString>
#include <functional>
#include <vector>

class JsonRowsModel : public KeyedListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1, // the key, as text
        SubtitleRole,
        SubtitleLinesRole,  // int: the most lines of the subtitle
        AvatarNameRole,     // empty: no avatar
        AvatarUrlRole,
        GroupRole,          // the avatar is a group's
        TrailingTextRole,   // a word at the end ("Joined"), or a button's label
        TrailingGlyphRole,  // uint: an icon at the end, 0 for none
        TrailingButtonRole, // the end is a button (its own action)
        TrailingEnabledRole,
        CheckedRole,        // QVariant(): no check box
        HighlightedRole,
    };

    // What a row shows.
    struct Look {
        QString title;
        QString subtitle;
        int subtitleLines = 1;
        QString avatarName; // empty: no avatar
        QString avatarUrl;
        bool group = false;
        QString trailingText;
        char32_t trailingGlyph = 0;
        bool trailingButton = false;
        bool trailingEnabled = true;
        std::optional<bool> checked;
        bool highlighted = false;
        QString accessibleName; // empty: the title, then the subtitle

        friend bool operator==(const Look &, const Look &) = default;
    };

    using Describe = std::function<Look(const Json &record)>;
    using Key = std::function<QString(const Json &record)>;

    // Without a key, rows are keyed by the text form of their "id".
    explicit JsonRowsModel(Describe describe, Key key = {}, QObject *parent = nullptr);

    // Merges the list into the rows; records with a key met earlier in the list are left out.
    void setRows(const Json &records);
    // Derives every row's look again and reports the rows whose look changed.
    void relook();

    const Json &record(int row) const { return _rows.at(static_cast<size_t>(row)).record; }
    QString keyAt(int row) const { return _rows.at(static_cast<size_t>(row)).key; }
    const Look &lookAt(int row) const { return _rows.at(static_cast<size_t>(row)).look; }
    int rowOf(const QString &key) const;
    Json records() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    struct Row {
        QString key;
        Json record;
        Look look;
    };

    Describe _describe;
    Key _key;
    std::vector<Row> _rows;
};

namespace json_rows {
// The text form of a record's "id".
QString idKey(const Json &record);
} // namespace json_rows
