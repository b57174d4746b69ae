#pragma once
// The root page of the Files application: one view of the workspace's file library at a time (a
// scope, a folder in it, an optional search) as a list or a grid over the controller's model,
// with the scope sidebar, the breadcrumbs, sorting, selection and its bulk actions, the item menus,
// creating folders and office documents, uploading by picker or by dropping files, and the library
// upload panel over the content. All server access goes through the screen's FilesController;
// every action runs through guard(), so a failure is shown once as a snack bar.

#include "core/files/files_controller.h"
#include "core/files/library_item.h"
#include "core/files/named_file.h"

#include <QListView>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class EmptyState;
class FilesSortModel;
class IconButton;
class LibraryUploadPanel;
class LibraryUploads;
class Notice;
class OrvelButton;
class OrvelInput;
class QLabel;
class QProgressBar;
class QStackedWidget;
class QVBoxLayout;
class Session;

namespace async {
class Debouncer;
}

// Paints one library item as a list row (owner, date and size columns) or as a grid tile.
class FilesDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Part { None, Row, Checkbox, More };
    static constexpr int kRowHeight = 44;
    static constexpr QSize kTile{200, 172};

    explicit FilesDelegate(QObject *parent = nullptr);

    void setGrid(bool grid) { _grid = grid; }
    bool grid() const { return _grid; }
    // Checkboxes and action buttons work only while no write runs.
    void setControlsEnabled(bool enabled) { _controlsEnabled = enabled; }
    bool controlsEnabled() const { return _controlsEnabled; }
    void setHovered(const QPersistentModelIndex &index) { _hovered = index; }

    // Where a list row's text columns lie in its cell: the column header lines its titles up with
    // these, so both follow the width the view's viewport has (with or without its scroll bar).
    struct Columns {
        QRect name, owner, date, size;
    };
    Columns columns(const QRect &cell) const;
    // A list row's cell within the viewport's width: the list keeps the width its rows had before
    // the vertical scroll bar appeared, and nothing may be painted under the bar.
    static QRect rowCell(const QRect &rect, int viewportWidth);
    QRect checkboxRect(const QRect &cell) const;
    QRect moreRect(const QRect &cell) const;
    Part partAt(const QRect &cell, const QPoint &position) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The actions button's tooltip ("Actions for <name>"), the checkbox's ("Select <name>").
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

private:
    void paintRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;
    void paintTile(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;
    void paintCheckbox(QPainter *painter, const QRect &box, bool selected, const QWidget *widget) const;
    void paintIcon(QPainter *painter, const QRectF &square, const QModelIndex &index, const QWidget *widget) const;

    bool _grid = false;
    bool _controlsEnabled = true;
    QPersistentModelIndex _hovered;
};

// The list or grid of a library view. A click on a row opens it (or, in the recycle bin, toggles
// its selection); a click on its checkbox toggles the selection; its actions button and a right
// click open its menu. Return opens the current row, Space toggles it, the menu key opens its menu.
class FilesView : public QListView {
    Q_OBJECT
public:
    explicit FilesView(QWidget *parent = nullptr);

    FilesDelegate *filesDelegate() const { return _delegate; }
    void setGrid(bool grid);
    // Where a row's parts are now, in the viewport.
    // A row's cell as painted (a list row cut to the viewport's width), in the viewport.
    QRect cellRect(const QModelIndex &index) const;
    QRect checkboxRect(const QModelIndex &index) const;
    QRect moreRect(const QModelIndex &index) const;

Q_SIGNALS:
    void activateRequested(const QModelIndex &index);
    void toggleRequested(const QModelIndex &index);
    void menuRequested(const QModelIndex &index, const QPoint &globalPosition);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    FilesDelegate *_delegate;
    QPersistentModelIndex _pressed;
    FilesDelegate::Part _pressedPart = FilesDelegate::Part::None;
};

class FilesScreen : public QWidget {
    Q_OBJECT
public:
    struct MenuEntry {
        QString label; // empty for a divider
        QString value;
    };
    using OpenDocument = std::function<QCoro::Task<>(Session &session, Json document)>;
    using PickFiles = std::function<QCoro::Task<QStringList>(QWidget *parent)>;

    explicit FilesScreen(Session &session, QWidget *parent = nullptr);
    ~FilesScreen() override;

    FilesController *controller() const { return _files; }
    FilesSortModel *sortedModel() const { return _sorted; }
    FilesView *view() const { return _view; }
    LibraryUploadPanel *uploadPanel() const { return _panel; }
    bool grid() const { return _grid; }
    bool searchOpen() const { return _searchOpen; }
    OrvelInput *searchField() const { return _search; }

    // Seams: how a document opens (the media viewer; the desktop's own handler through its
    // download address when none is set), how files are picked and how an address opens outside
    // the application.
    void setDocumentOpener(OpenDocument open) { _openDocument = std::move(open); }
    void setFilePicker(PickFiles pick) { _pickFiles = std::move(pick); }
    void setUrlOpener(std::function<bool(const QUrl &)> open) { _openUrl = std::move(open); }

    // The scopes offered, in order, with their labels.
    QList<std::pair<QString, QString>> scopes() const;
    // The items as shown: sorted, and in the recycle bin filtered by name.
    QList<LibraryItem> sorted() const;
    void setSort(FilesSortModel::Key key);
    void setGrid(bool grid);

    void navigate(QString scope, std::optional<int64_t> folder = std::nullopt);
    void goUp();
    void toggleSearch();

    // Runs an action; a failure while the screen is shown becomes a snack bar.
    void guard(QCoro::Task<> action);

    // The item menu's entries.
    QList<MenuEntry> menu(const LibraryItem &item) const;
    QCoro::Task<> action(LibraryItem item, QString value);
    QCoro::Task<> open(LibraryItem item);
    QCoro::Task<> download(LibraryItem item);
    QCoro::Task<> deleteItems(QList<LibraryItem> items);
    QCoro::Task<> moveItems(QList<LibraryItem> items);
    QCoro::Task<> create(QString type);
    QCoro::Task<> pickUpload();
    QCoro::Task<> drop(QList<NamedFile> files);
    // Whether dropping files uploads them now.
    bool dropAllowed() const;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void rebuildSidebar();
    void rebuildBreadcrumbs();
    void refreshEmptyState();
    void placeOverlays();
    // Puts the column titles over the columns the list paints: the left-aligned ones start where
    // their column's text starts, "Size" ends where the sizes end.
    void placeColumnTitles();
    void showMenu(const LibraryItem &item, const QPoint &globalPosition);
    void showNewMenu();
    void activate(const QModelIndex &index);
    void toggle(const QModelIndex &index);
    void uploadsRefreshed();
    QCoro::Task<> restore(LibraryItem item);
    QCoro::Task<> purge(LibraryItem item);
    QCoro::Task<> openDocument(Json record);
    QString destinationLabel() const;

    QPointer<Session> _session;
    FilesController *_files;
    FilesSortModel *_sorted;
    QPointer<LibraryUploads> _uploads;
    bool _grid = false;
    bool _searchOpen = false;
    bool _dragging = false;
    FilesSortModel::Key _sortKey;
    bool _ascending = true;
    QSet<QString> _seenUploads;
    OpenDocument _openDocument;
    PickFiles _pickFiles;
    std::function<bool(const QUrl &)> _openUrl;
    async::Debouncer *_searchDebounce = nullptr;
    QString _breadcrumbSignature;
    QString _sidebarSignature;
    QString _emptySignature;

    IconButton *_searchToggle;
    QWidget *_sidebar;
    QVBoxLayout *_sidebarColumn;
    QWidget *_content;
    Notice *_notice;
    QProgressBar *_progress;
    QWidget *_selectionBar;
    QLabel *_selectionCount;
    OrvelButton *_clear;
    OrvelButton *_bulkMove;
    OrvelButton *_bulkDelete;
    QWidget *_breadcrumbs;
    OrvelInput *_search;
    QLabel *_count;
    IconButton *_refresh;
    IconButton *_viewToggle;
    IconButton *_newItem;
    QWidget *_columns = nullptr;
    QLabel *_ownerTitle = nullptr;
    QList<OrvelButton *> _sortButtons;
    QStackedWidget *_stack;
    FilesView *_view = nullptr;
    QWidget *_emptyHolder;
    EmptyState *_empty = nullptr;
    QLabel *_footer;
    LibraryUploadPanel *_panel;
    QLabel *_dropOverlay;
};
