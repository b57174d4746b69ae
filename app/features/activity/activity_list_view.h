#pragma once
// The Activity page's list: a QListView of notification cards painted by ActivityDelegate over the
// inbox's model (through the tab's filter).
//
// A click on a row, or Enter, Return or Space on the current row, asks to open it; a click on its
// "Mark read" button asks to mark it read. The row's menu (right click, the menu key, Shift+F10)
// offers both, so the keyboard reaches them too. Assistive technology sees one list item per row,
// named by the model's Qt::AccessibleTextRole, whose default action opens it.
//
// Card heights follow the viewport's width, the theme's fonts and the rows' texts: any change of
// these lays the cards out again before the next paint. Shown at its top, a long list paints its
// first cards before the rest are measured (in batches, between events).

#include "features/activity/activity_delegate.h"
#include "ui/accessible_list_row.h"

#include <QAccessible>
#include <QHash>
#include <QListView>
#include <QPersistentModelIndex>
#include <QPointer>

namespace theme {
class ThemeScope;
}

class ActivityListView : public QListView {
    Q_OBJECT
public:
    explicit ActivityListView(QWidget *parent = nullptr);
    ~ActivityListView() override;

    void setModel(QAbstractItemModel *model) override;
    void doItemsLayout() override;

    // Rows open only while this holds (not while one opens or a marking runs).
    void setOpenEnabled(bool enabled);
    bool openEnabled() const { return _delegate->openEnabled(); }
    // "Mark read" works only while this holds (not while a marking runs).
    void setMarkReadEnabled(bool enabled);
    bool markReadEnabled() const { return _delegate->markReadEnabled(); }

    // Where the parts of a row's card are, in the viewport, as painted now.
    ActivityDelegate::RowLayout rowLayout(const QModelIndex &index) const;

    // What a click does on the row, and on its "Mark read" button; nothing while switched off.
    void openRow(const QModelIndex &index);
    void markRow(const QModelIndex &index);

    // The accessible item of a row, made on first use and dropped when the rows change.
    QAccessibleInterface *rowAccessible(int row) const;

Q_SIGNALS:
    void openRequested(const QModelIndex &index);
    void markReadRequested(const QModelIndex &index);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) override;

private:
    void hoverAt(const QPoint &position, bool pressed);
    void showMenu(const QModelIndex &index, const QPoint &globalPosition);
    // Cards are measured with the theme's fonts and text scale: another theme lays them out again.
    void followTheme();
    void themeChanged();

    ActivityDelegate *_delegate;
    QPersistentModelIndex _pressed;
    bool _pressedOnButton = false;
    QPersistentModelIndex _hoveredButton;
    bool _buttonPressed = false;
    mutable AccessibleRows _accessibleRows;
    QPointer<theme::ThemeScope> _themeScope;
};
