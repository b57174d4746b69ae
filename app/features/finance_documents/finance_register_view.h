#pragma once
// The rows of a document register on one list view, in one of two forms by the register's width:
// a table of four columns ("Document", "Date", "Description / counterparty", "Amount") from 750
// logical pixels up, one card a row below that. Rows are painted, all of one height, so ten
// thousand of them lay out and scroll as fast as plain text. A row opens with a click, or with
// Enter or Space on the current row.

#include <QListView>
#include <QRectF>
#include <QStyledItemDelegate>
#include <array>
#include <cstdint>

class QLabel;

namespace finance_register {

// The register's width from which rows show as a table.
inline constexpr int kWideFrom = 750;

// Where the four columns lie in a row (or the header) of that width: 24 between columns, the
// counterparty at most 350 wide, the amount at the right.
std::array<QRectF, 4> columns(qreal width);

} // namespace finance_register

class FinanceRegisterDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit FinanceRegisterDelegate(QObject *parent = nullptr);

    void setWide(bool wide) { _wide = wide; }
    bool wide() const { return _wide; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    bool _wide = true;
};

class FinanceRegisterView : public QListView {
    Q_OBJECT
public:
    explicit FinanceRegisterView(QWidget *parent = nullptr);

    // Table rows (true) or cards.
    void setWide(bool wide);
    bool wide() const;
    FinanceRegisterDelegate *delegate() const { return _delegate; }

Q_SIGNALS:
    void opened(const QModelIndex &index);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    FinanceRegisterDelegate *_delegate;
};

// The column titles above the table rows.
class FinanceRegisterHeader : public QWidget {
    Q_OBJECT
public:
    explicit FinanceRegisterHeader(QWidget *parent = nullptr);
    const std::array<QLabel *, 4> &labels() const { return _labels; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    std::array<QLabel *, 4> _labels{};
};
