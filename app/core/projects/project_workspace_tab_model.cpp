/*
 * Keeps a list in step with the latest reply by matching keys, so rows that did not change keep
 * their cached texts. setRecords() gives each record a key, and syncKeyedRows() uses the callbacks
 * to make new rows and refresh kept ones. data() reads wording through texts(), which fills the
 * cache on demand.
 */
#include "core/projects/project_workspace_tab_model.h"

#include "core/base/api.h"

#include <QSet>

ProjectTabRowsModel::ProjectTabRowsModel(Describe describe, QObject *parent) : KeyedListModel(parent), _describe(std::move(describe)) {}

// Starts with no texts, so replacing a row through here also drops its outdated wording.
ProjectTabRowsModel::Row ProjectTabRowsModel::makeRow(const QString &key, const Json &record) const {
    return {key, record, std::nullopt};
}

// The row must be in range, as nothing here checks it. Without a describe function the texts are
// blank.
const ProjectTabRowsModel::Texts &ProjectTabRowsModel::texts(int row) const {
    const Row &entry = _rows[size_t(row)];
    if (!entry.texts) entry.texts = _describe ? _describe(entry.record) : Texts{};
    return *entry.texts;
}

void ProjectTabRowsModel::setRecords(const Json &records) {
    const Json list = api::rows(records);
    std::vector<QString> keys;
    keys.reserve(list.size());
    QSet<int64_t> seen;
    for (size_t i = 0; i < list.size(); ++i) {
        const int64_t id = JsonValues(list[i]).number("id");
        // Ids 7, 7, 0 become "id:7", "at:1", "at:2". Keys have to be unique for the matching, and
        // the prefixes keep id 1 apart from place 1.
        if (id >= 1 && !seen.contains(id)) {
            seen.insert(id);
            keys.push_back(QStringLiteral("id:") + QString::number(id));
        } else {
            keys.push_back(QStringLiteral("at:") + QString::number(i));
        }
    }
    syncKeyedRows(
        _rows, keys, [](const Row &row) { return row.key; }, [&](int i) { return makeRow(keys[size_t(i)], list[size_t(i)]); },
        [&](int i) {
            Row &row = _rows[size_t(i)];
            // An equal record leaves early, which saves its texts and spares the view a repaint.
            if (row.record == list[size_t(i)]) return;
            row = makeRow(keys[size_t(i)], list[size_t(i)]);
            const QModelIndex changed = index(i);
            Q_EMIT dataChanged(changed, changed);
        });
}

int ProjectTabRowsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(_rows.size()); }

QVariant ProjectTabRowsModel::data(const QModelIndex &index, int role) const {
    // Turns away foreign, parented and out-of-range indexes before texts() reads the vector
    // unchecked.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Texts &texts = this->texts(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return texts.title;
    case SubtitleRole:
        return texts.subtitle;
    case TrailingRole:
        return texts.trailing;
    case Qt::AccessibleTextRole: {
        QString spoken = texts.title;
        if (!texts.trailing.isEmpty()) spoken += QStringLiteral(", ") + texts.trailing;
        // The subtitle is copied first because replace() edits in place. A two-line subtitle is
        // read as "title, trailing, first line, second line".
        if (!texts.subtitle.isEmpty()) spoken += QStringLiteral(", ") + QString(texts.subtitle).replace(QLatin1Char('\n'), QStringLiteral(", "));
        return spoken;
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> ProjectTabRowsModel::roleNames() const {
    QHash<int, QByteArray> names = KeyedListModel::roleNames();
    names.insert(SubtitleRole, "subtitle");
    names.insert(TrailingRole, "trailing");
    return names;
}
