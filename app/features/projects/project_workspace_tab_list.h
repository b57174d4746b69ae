#pragma once
// One list of a project workspace's tab: rows of a ProjectTabRowsModel painted by a delegate (a
// leading mark, the title with an optional trailing text, up to two subtitle lines), never a widget
// per row, so 10,000 of them cost what the visible ones cost. What leads a row depends on the list:
// a page icon (indented under a parent), a file-type icon, the avatar of an item's author or of
// the person the row is, or nothing. A list whose rows lead somewhere ends each with a forward arrow.
//
// The actions of a row (a page's menu, a file's delete, a time entry's edit and delete) are one
// strip of buttons that stands on the row under the pointer, else on the current row; the same
// actions open as a menu from the keyboard (the menu key or Shift+F10). A click, Enter or Return
// on a row activates it.

#include "core/base/json.h"

#include <QList>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <functional>

class ProjectTabRowsModel;
class QAbstractButton;
class QMenu;

class ProjectTabList : public QListView {
    Q_OBJECT
public:
    // Avatar: the author of an activity item ("user"); Person: the row is a person ("name").
    enum class Leading { None, Page, File, Avatar, Person };
    struct Action {
        QString name; // the button's tooltip and accessible name, the menu entry's text
        char32_t glyph = 0;
        std::function<void(const Json &record)> run;
        bool enabled = true;
    };
    using Actions = std::function<QList<Action>(const Json &record)>;

    ProjectTabList(ProjectTabRowsModel *model, Leading leading, int rowHeight, QWidget *parent = nullptr);

    ProjectTabRowsModel *rows() const { return _rows; }
    Leading leading() const { return _leading; }
    int rowHeight() const { return _rowHeight; }
    // The row's actions; asked again whenever the strip moves or is refreshed. With a menu name
    // the strip is one "more" button of that name that opens them as a menu.
    void setActions(Actions actions, QString menuName = {});
    // The menu the strip's "more" button or the keyboard opened last (tests choose in it).
    QMenu *openMenu() const { return _menu; }
    // Asks for the actions of the row under the strip again (a flag such as busy changed).
    void refreshActions();
    // The strip's button of the row, or null (the strip shows one row's buttons at a time).
    QAbstractButton *actionButton(int row, const QString &name);
    // The indentation of a row's content, in logical pixels (a nested page: 24).
    int indentOf(int row) const;
    // Whether the row's title is drawn semi-bold.
    void setBoldTitles(bool bold) { _boldTitles = bold; }
    // The trailing text follows the title 12 px after it (an activity item's time) instead of
    // ending the row, and the subtitle is body text rather than muted.
    void setTrailingAfterTitle(bool after) { _trailingAfterTitle = after; }
    bool boldTitles() const { return _boldTitles; }
    // Each row ends with a forward arrow (the row opens something elsewhere).
    void setForwardArrows(bool arrows) { _forwardArrows = arrows; }
    bool forwardArrows() const { return _forwardArrows; }
    // Grows to hold every row instead of scrolling (a list inside a scrolling page).
    void setFitsRows(bool fits);
    QSize sizeHint() const override;

Q_SIGNALS:
    void rowActivated(const Json &record);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;

private:
    class Delegate;
    void placeStrip(int row);
    void showMenu(int row, const QPoint &globalPos);
    void fitHeight();

    ProjectTabRowsModel *_rows;
    Leading _leading;
    int _rowHeight;
    bool _boldTitles = false;
    bool _trailingAfterTitle = false;
    bool _forwardArrows = false;
    bool _fitsRows = false;
    Actions _actions;
    QString _menuName;
    QPointer<QMenu> _menu;
    QPointer<QWidget> _strip;
    int _stripRow = -1;
};
