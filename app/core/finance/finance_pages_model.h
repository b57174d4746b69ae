#pragma once
// The catalog's pages as a list model, keyed by page id: a new catalog becomes inserts, removes,
// moves and changes of single rows, and a change of the pins changes the pinned role of the rows
// it touches. Each row keeps its search text lower-cased, so that filtering 10,000 pages on a
// keystroke allocates nothing per row.

#include "core/base/keyed_list_model.h"
#include "core/finance/finance_page.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <vector>

class FinancePagesModel : public KeyedListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole,
        GroupRole,
        PathRole,
        // "finance-page-" followed by the page's path: the card's key.
        KeyRole,
        PinnedRole,
        // The glyph of the card: the payroll glyph for a path ending "/payroll-batch", else the
        // area's (finance::financeIcon).
        GlyphRole,
    };

    explicit FinancePagesModel(QObject *parent = nullptr);

    void setPages(const QList<FinancePage> &pages);
    void setPins(const QStringList &pins);

    const FinancePage &page(int row) const { return _rows[size_t(row)].page; }
    // The row's title, a blank and its keywords, lower-cased.
    const QString &searchText(int row) const { return _rows[size_t(row)].search; }
    bool pinned(int row) const { return _pins.contains(_rows[size_t(row)].page.id); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    struct Row {
        // The page id, made unique by its occurrence when the server lists an id twice.
        QString key;
        FinancePage page;
        QString search;
    };
    static Row makeRow(QString key, const FinancePage &page);

    std::vector<Row> _rows;
    QSet<QString> _pins;
};
