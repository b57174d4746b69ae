/*
 * Keeps records as list rows, each with a key and a look derived from the record, and serves them
 * to views by role. setRows builds a list without repeated keys and has syncKeyedRows merge it
 * into _rows, while relook derives the looks again from the stored records. data answers from the
 * stored key and look, so a change in the owner's state shows only after one of these two has run.
 */
#include "core/people/json_rows_model.h"

#include "core/base/api.h"

#include <QSet>

namespace json_rows {

QString idKey(const Json &record) {
    return QString::fromStdString(json::textForm(JsonValues(record).value("id")));
}

} // namespace json_rows

// describe must be callable: setRows and relook call it without testing it. An empty key function
// is replaced here, so _key can be called freely.
JsonRowsModel::JsonRowsModel(Describe describe, Key key, QObject *parent)
    : KeyedListModel(parent), _describe(std::move(describe)), _key(key ? std::move(key) : Key(json_rows::idKey)) {}

// A linear scan, -1 when the key is absent. setRows drops repeated keys, so the first match is the
// only one.
int JsonRowsModel::rowOf(const QString &key) const {
    for (size_t i = 0; i < _rows.size(); ++i) {
        if (_rows[i].key == key) return static_cast<int>(i);
    }
    return -1;
}

Json JsonRowsModel::records() const {
    Json list = Json::array();
    for (const Row &row : _rows) list.push_back(row.record);
    return list;
}

void JsonRowsModel::setRows(const Json &records) {
    std::vector<Row> incoming;
    QSet<QString> keys;
    // Anything but an array leaves incoming empty, and the merge then removes the rows there were.
    if (records.is_array()) {
        incoming.reserve(records.size());
        for (const Json &element : records) {
            Json record = api::object(element);
            QString key = _key(record);
            // The first record with a key wins: ids 5, 7, 5 give two rows. The merge matches rows
            // by key, so keys must be unique.
            if (keys.contains(key)) continue;
            keys.insert(key);
            // The look is derived before the next line moves the record away.
            Look look = _describe(record);
            incoming.push_back({std::move(key), std::move(record), std::move(look)});
        }
    }
    // The keys are copied out because the callbacks below move rows and their contents out of
    // incoming.
    std::vector<QString> order;
    order.reserve(incoming.size());
    for (const Row &row : incoming) order.push_back(row.key);
    syncKeyedRows(
        _rows, order, [](const Row &row) { return row.key; },
        [&incoming](int i) { return std::move(incoming[static_cast<size_t>(i)]); },
        [&](int i) {
            // The same i indexes both lists, so this callback relies on the row already standing
            // at its new position.
            Row &current = _rows[static_cast<size_t>(i)];
            Row &next = incoming[static_cast<size_t>(i)];
            // The record is compared as well as the look, since record() and records() hand it out
            // even when nothing visible changed.
            if (current.record == next.record && current.look == next.look) return;
            current.record = std::move(next.record);
            current.look = std::move(next.look);
            Q_EMIT dataChanged(index(i), index(i));
        });
}

void JsonRowsModel::relook() {
    for (size_t i = 0; i < _rows.size(); ++i) {
        Look look = _describe(_rows[i].record);
        // Rows keep their place and number here, so a dataChanged for each differing look is
        // enough.
        if (look == _rows[i].look) continue;
        _rows[i].look = std::move(look);
        Q_EMIT dataChanged(index(static_cast<int>(i)), index(static_cast<int>(i)));
    }
}

int JsonRowsModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QVariant JsonRowsModel::data(const QModelIndex &index, int role) const {
    // checkIndex rejects rows out of range and indexes of another model, which keeps the access to
    // _rows below within bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row &row = _rows[static_cast<size_t>(index.row())];
    const Look &look = row.look;
    switch (role) {
    case Qt::DisplayRole: return look.title;
    case Qt::AccessibleTextRole: {
        // An explicit name replaces the built one. Otherwise title "Ana", subtitle "Sales" and
        // trailing text "Joined" give "Ana, Sales, Joined"; a button's label is left out, as it
        // names an action and not the row.
        if (!look.accessibleName.isEmpty()) return look.accessibleName;
        QStringList parts{look.title};
        if (!look.subtitle.isEmpty()) parts << look.subtitle;
        if (!look.trailingText.isEmpty() && !look.trailingButton) parts << look.trailingText;
        return parts.join(QStringLiteral(", "));
    }
    case IdRole: return row.key;
    case SubtitleRole: return look.subtitle;
    case SubtitleLinesRole: return look.subtitleLines;
    case AvatarNameRole: return look.avatarName;
    case AvatarUrlRole: return look.avatarUrl;
    case GroupRole: return look.group;
    case TrailingTextRole: return look.trailingText;
    case TrailingGlyphRole: return static_cast<uint>(look.trailingGlyph);
    case TrailingButtonRole: return look.trailingButton;
    case TrailingEnabledRole: return look.trailingEnabled;
    // An invalid QVariant means no check box, which differs from false, an unchecked one.
    case CheckedRole: return look.checked ? QVariant(*look.checked) : QVariant();
    case HighlightedRole: return look.highlighted;
    default: return {};
    }
}

// Four custom roles get names on top of Qt's own; the others are reached through data by their
// number.
QHash<int, QByteArray> JsonRowsModel::roleNames() const {
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdRole, "id");
    names.insert(SubtitleRole, "subtitle");
    names.insert(TrailingTextRole, "trailing");
    names.insert(CheckedRole, "checked");
    return names;
}
