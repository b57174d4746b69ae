#pragma once
// The mail list: a QListView over MailListModel painted by MailMessageTile. A click acts on the
// part of the row under the pointer (the row, its check box, star, archive and trash buttons, the
// conversation toggle, "Load more", a draft's discard button); a long press selects. The keyboard
// reaches all of them: Enter opens the current row (or selects it in selection mode), Space
// selects it, and the row's menu (right click, the menu key, Shift+F10) lists its actions.
// Assistive technology names each row by the model's Qt::AccessibleTextRole and lists the row's
// controls as its actions; the pointer shows their names as tooltips (mail_row_controls). Day
// labels sit between rows: the keyboard passes over them.

#include "features/mail/mail_message_tile.h"
#include "ui/accessible_list_row.h"

#include <QListView>
#include <QPersistentModelIndex>

class QTimer;

class MailListView : public QListView {
    Q_OBJECT
public:
    explicit MailListView(QWidget *parent = nullptr);

    MailMessageTile *tile() const { return _tile; }
    // Row controls do nothing while busy (a change or a load runs).
    void setBusy(bool busy);
    // "Load more" does nothing while the view loads.
    void setLoading(bool loading);
    void setSelecting(bool selecting);
    void setThreaded(bool threaded);

    // What a click at a point of the viewport would do.
    MailMessageTile::Part partAt(const QPoint &point) const;
    // The viewport rectangle of a part of a row; empty when the row has none now.
    QRect partRect(const QModelIndex &index, MailMessageTile::Part part) const;
    // Acts as a click on that part would.
    void activate(const QModelIndex &index, MailMessageTile::Part part);

    void setModel(QAbstractItemModel *model) override;
    QAccessibleInterface *rowAccessible(int row) const;

Q_SIGNALS:
    // Part::Row opens (or selects in selection mode: the receiver decides).
    void partActivated(const QModelIndex &index, MailMessageTile::Part part);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;

private:
    QStyleOptionViewItem optionFor(const QModelIndex &index) const;
    void hoverAt(const QPoint &point);
    void showMenu(const QModelIndex &index, const QPoint &globalPosition);

    MailMessageTile *_tile;
    QPersistentModelIndex _pressed;
    MailMessageTile::Part _pressedPart = MailMessageTile::Part::None;
    QTimer *_longPress;
    bool _longPressed = false;
    mutable AccessibleRows _accessibleRows;
};
