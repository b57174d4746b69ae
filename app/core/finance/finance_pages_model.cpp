/*
 * Holds the catalog's pages as rows and answers views and the filter from them. setPages turns a
 * new list into keys and row changes, while setPins replaces the set of pinned ids and announces
 * the rows whose state flipped. Pins are kept apart from the rows and looked up by page id, so a
 * pin outlives a catalog that drops its page for a while.
 */
#include "core/finance/finance_pages_model.h"

#include "core/finance/finance_icon.h"

#include <QHash>

FinancePagesModel::FinancePagesModel(QObject *parent) : KeyedListModel(parent) {}

FinancePagesModel::Row FinancePagesModel::makeRow(QString key, const FinancePage &page) {
    return {.key = std::move(key), .page = page, .search = (page.title + QLatin1Char(' ') + page.keywords).toLower()};
}

void FinancePagesModel::setPages(const QList<FinancePage> &pages) {
    std::vector<QString> keys;
    keys.reserve(size_t(pages.size()));
    QHash<QString, int> seen;
    for (const FinancePage &page : pages) {
        // The first page with an id keeps the bare id as its key, and later ones get a line break
        // and their count: for the ids a, b, a the last key is a, a line break and 1. Without this
        // two rows would share a key.
        const int occurrence = seen[page.id]++;
        keys.push_back(occurrence == 0 ? page.id : page.id + QLatin1Char('\n') + QString::number(occurrence));
    }
    syncKeyedRows(
        _rows, keys, [](const Row &row) { return row.key; },
        [&](int i) { return makeRow(keys[size_t(i)], pages.at(i)); },
        [&](int i) {
            Row &row = _rows[size_t(i)];
            // An unchanged page returns before any signal, so views need not read it again.
            if (row.page == pages.at(i)) return;
            row = makeRow(keys[size_t(i)], pages.at(i));
            Q_EMIT dataChanged(index(i), index(i));
        });
}

void FinancePagesModel::setPins(const QStringList &pins) {
    const QSet<QString> next(pins.cbegin(), pins.cend());
    // Compared as sets: another order or a repeated id among the pins is no change.
    if (next == _pins) return;
    // The new set is in place before any signal goes out, since a view answering dataChanged reads
    // _pins through data.
    const QSet<QString> before = std::exchange(_pins, next);
    for (int i = 0; i < int(_rows.size()); ++i) {
        const QString &id = _rows[size_t(i)].page.id;
        if (before.contains(id) != _pins.contains(id))
            Q_EMIT dataChanged(index(i), index(i), {PinnedRole, Qt::AccessibleTextRole});
    }
}

int FinancePagesModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(_rows.size()); }

QVariant FinancePagesModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const FinancePage &page = _rows[size_t(index.row())].page;
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return page.title;
    case Qt::AccessibleTextRole:
        return _pins.contains(page.id) ? page.title + QStringLiteral(", pinned") : page.title;
    case Qt::AccessibleDescriptionRole:
        return _pins.contains(page.id) ? QStringLiteral("Enter opens the page; P unpins it")
                                       : QStringLiteral("Enter opens the page; P pins it");
    case Qt::ToolTipRole:
        return (_pins.contains(page.id) ? QStringLiteral("Unpin ") : QStringLiteral("Pin ")) + page.title;
    case IdRole:
        return page.id;
    case GroupRole:
        return page.group;
    case PathRole:
        return page.path;
    case KeyRole:
        return QStringLiteral("finance-page-") + page.path;
    case PinnedRole:
        return _pins.contains(page.id);
    case GlyphRole:
        return uint(page.path.endsWith(QLatin1String("/payroll-batch")) ? finance::kPayrollGlyph
                                                                         : finance::financeIcon(page.group));
    default:
        return {};
    }
}

QHash<int, QByteArray> FinancePagesModel::roleNames() const {
    QHash<int, QByteArray> names = KeyedListModel::roleNames();
    names.insert({{IdRole, "id"}, {TitleRole, "title"}, {GroupRole, "group"}, {PathRole, "path"}, {KeyRole, "key"},
                  {PinnedRole, "pinned"}, {GlyphRole, "glyph"}});
    return names;
}
