/*
 * Builds the page for browsing library files and feeds user actions to a FilesController. Clicks,
 * shortcuts, searches and drops start controller or upload coroutines; when the controller reports
 * a change, refresh() reads its state again and updates the widgets from it. Rows pass through a
 * sort and filter proxy, so an index coming from the view has to be mapped back to the source
 * model before its item is looked up. The sidebar, breadcrumbs and empty state remember a
 * signature of what they last showed and are rebuilt when it differs. Finished uploads also lead
 * to a reload of the list.
 */
#include "features/files/files_screen.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/files/files_model.h"
#include "core/files/library_uploads.h"
#include "features/files/library_upload_panel.h"
#include "features/media_viewer/media_viewer.h"
#include "ui/app_navigation.h"
#include "ui/busy_line.h"
#include "ui/buttons.h"
#include "ui/empty_state.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/navigation.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/theme.h"

#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

using namespace std::chrono_literals;

namespace {

constexpr int kSidebarWidth = 176;
// Files taken from one dropped folder, at most.
constexpr int kMaxDroppedFiles = 1000;

// Used both for the sidebar entry and as the fallback in destinationLabel(), so an upload outside
// a named folder is labelled with the same words as the sidebar.
const QString kMineLabel = QStringLiteral("My files");

QString itemCount(int count) {
    return QString::number(count) + (count == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
}

// The files of a drop: plain files as they are, and the files inside a dropped folder.
QList<NamedFile> droppedFiles(const QList<QUrl> &urls) {
    QList<NamedFile> files;
    for (const QUrl &url : urls) {
        // A drop can also carry web addresses, which have no local path to read, so they are
        // passed over while the rest of the drop is still used.
        if (!url.isLocalFile()) continue;
        const QFileInfo info(url.toLocalFile());
        if (info.isFile()) {
            files.append(NamedFile(info.absoluteFilePath(), info.fileName()));
        } else if (info.isDir()) {
            // Symbolic links are left out and linked folders are not followed, so the walk cannot
            // loop through a link. Hidden files are not listed either, because the filter does not
            // ask for them.
            QDirIterator walk(info.absoluteFilePath(), QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
            // The limit is compared with the whole list gathered so far: after 400 files from
            // earlier entries, a folder can add 600 more. Plain files dropped directly are
            // appended without this check.
            while (walk.hasNext() && files.size() < kMaxDroppedFiles) {
                const QFileInfo file(walk.next());
                files.append(NamedFile(file.absoluteFilePath(), file.fileName()));
            }
        }
    }
    return files;
}

// The content area: takes file drops for the screen and keeps its overlays in place.
class FilesContent final : public QWidget {
public:
    explicit FilesContent(FilesScreen *screen, QWidget *parent)
        : QWidget(parent)
        , _screen(screen) {
        setObjectName(QStringLiteral("filesContent"));
        setAcceptDrops(true);
    }
    // Both callbacks are set near the end of the FilesScreen constructor, once the overlay and
    // upload panel exist. Until then they are empty, and the handlers below test them before
    // calling, so an early resize does nothing.
    std::function<void(bool)> onDragging;
    std::function<void()> onResized;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override {
        // Returning without accepting refuses the drag, so the overlay is shown only for drags
        // that carry URLs and arrive while the screen takes files.
        if (!event->mimeData()->hasUrls() || !_screen->dropAllowed()) return;
        event->acceptProposedAction();
        if (onDragging) onDragging(true);
    }
    void dragMoveEvent(QDragMoveEvent *event) override {
        if (_screen->dropAllowed()) event->acceptProposedAction();
    }
    void dragLeaveEvent(QDragLeaveEvent *) override {
        if (onDragging) onDragging(false);
    }
    void dropEvent(QDropEvent *event) override {
        // A drop is not followed by a leave event, so the overlay has to be hidden here. This
        // comes before the check below so that it also disappears when the drop is refused.
        if (onDragging) onDragging(false);
        // Asked again because the answer can change during the drag, for example when the
        // controller becomes busy after the drag entered.
        if (!_screen->dropAllowed()) return;
        event->acceptProposedAction();
        _screen->guard(_screen->drop(droppedFiles(event->mimeData()->urls())));
    }
    void resizeEvent(QResizeEvent *) override {
        if (onResized) onResized();
    }

private:
    FilesScreen *_screen;
};

} // namespace

FilesScreen::FilesScreen(Session &session, QWidget *parent)
    : QWidget(parent)
    , _session(&session)
    , _files(new FilesController(session, this))
    , _sorted(new FilesSortModel(this))
    , _sortKey(FilesSortModel::Key::Name)
    , _openUrl([](const QUrl &address) { return QDesktopServices::openUrl(address); }) {
    setObjectName(QStringLiteral("filesScreen"));
    _openDocument = [this](Session &account, Json document) {
        return media_viewer::openMedia(this, account, std::move(document));
    };
    _uploads = &LibraryUploads::of(session);
    connect(_uploads, &LibraryUploads::notice, this, [this](const QString &line) { theme::showError(this, line); });
    _sorted->setSourceModel(_files->model());
    // The field is read when the debounce fires, not when it is triggered, so several quick
    // keystrokes lead to a search for the text as it stands at the end.
    _searchDebounce = new async::Debouncer(
        300ms, [this] { async::spawn(_files->search(_search->text())); }, this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _searchToggle = new IconButton(icons::kSearch, QStringLiteral("Search files"), this);
    _searchToggle->setObjectName(QStringLiteral("filesSearchToggle"));
    connect(_searchToggle, &QAbstractButton::clicked, this, &FilesScreen::toggleSearch);
    column->addWidget(
        navigation::orvelPageBar(this, QStringLiteral("Files"), {.actions = {_searchToggle}, .tabRoot = true}));

    auto *row = new QHBoxLayout();
    row->setSpacing(0);
    column->addLayout(row, 1);

    _sidebar = new QWidget(this);
    _sidebar->setObjectName(QStringLiteral("filesScopes"));
    _sidebar->setFixedWidth(kSidebarWidth);
    _sidebarColumn = new QVBoxLayout(_sidebar);
    _sidebarColumn->setContentsMargins(8, 8, 8, 8);
    _sidebarColumn->setSpacing(2);
    row->addWidget(_sidebar);
    auto *rule = new QFrame(this);
    rule->setFrameShape(QFrame::VLine);
    row->addWidget(rule);

    auto *content = new FilesContent(this, this);
    _content = content;
    row->addWidget(_content, 1);
    auto *body = new QVBoxLayout(_content);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);

    _notice = new Notice(
        QString(), [this] { async::spawn(_files->reload()); }, std::nullopt, _content);
    body->addWidget(_notice);
    _progress = busyLine(_content);
    _progress->setObjectName(QStringLiteral("filesProgress"));
    body->addWidget(_progress);

    _selectionBar = new QWidget(_content);
    _selectionBar->setObjectName(QStringLiteral("filesSelectionBar"));
    auto *selection = new QHBoxLayout(_selectionBar);
    selection->setContentsMargins(12, 4, 12, 4);
    _selectionCount = new QLabel(_selectionBar);
    selection->addWidget(_selectionCount);
    selection->addStretch();
    _clear = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Clear"), _selectionBar);
    _clear->setObjectName(QStringLiteral("filesClearSelection"));
    connect(_clear, &QAbstractButton::clicked, this, [this] { _files->clearSelection(); });
    _bulkMove = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Move"), _selectionBar);
    _bulkMove->setObjectName(QStringLiteral("filesMoveSelection"));
    // The selection is read at the moment of the click, so the action gets the items selected then
    // and not those known when the bar was built.
    connect(_bulkMove, &QAbstractButton::clicked, this, [this] { guard(moveItems(_files->selectedItems())); });
    _bulkDelete = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Move to bin"), _selectionBar);
    _bulkDelete->setObjectName(QStringLiteral("filesDeleteSelection"));
    connect(_bulkDelete, &QAbstractButton::clicked, this, [this] { guard(deleteItems(_files->selectedItems())); });
    selection->addWidget(_clear);
    selection->addWidget(_bulkMove);
    selection->addWidget(_bulkDelete);
    body->addWidget(_selectionBar);

    _breadcrumbs = new QWidget(_content);
    _breadcrumbs->setObjectName(QStringLiteral("filesBreadcrumbs"));
    auto *trail = new QHBoxLayout(_breadcrumbs);
    trail->setContentsMargins(12, 6, 12, 0);
    trail->setSpacing(2);
    body->addWidget(_breadcrumbs);

    auto *controls = new QHBoxLayout();
    controls->setContentsMargins(12, 4, 12, 4);
    _search = new OrvelInput({.label = QStringLiteral("Search this view"),
                              .hint = QStringLiteral("Search this view"),
                              .showLabel = false,
                              .prefixIcon = icons::kSearch,
                              .onChanged = [this](const QString &) { _searchDebounce->trigger(); }},
                             _content);
    _search->setObjectName(QStringLiteral("filesSearch"));
    _search->hide();
    // The search field and the count label occupy the same stretch of the row: refresh() shows one
    // and hides the other depending on _searchOpen.
    controls->addWidget(_search, 1);
    _count = new QLabel(_content);
    _count->setObjectName(QStringLiteral("filesCount"));
    controls->addWidget(_count, 1);
    _refresh = new IconButton(icons::kRetry, QStringLiteral("Refresh files"), _content);
    _refresh->setObjectName(QStringLiteral("filesRefresh"));
    connect(_refresh, &QAbstractButton::clicked, this, [this] { async::spawn(_files->reload()); });
    controls->addWidget(_refresh);
    _viewToggle = new IconButton(icons::kGrid, QStringLiteral("Grid view"), _content);
    _viewToggle->setObjectName(QStringLiteral("filesViewToggle"));
    connect(_viewToggle, &QAbstractButton::clicked, this, [this] { setGrid(!_grid); });
    controls->addWidget(_viewToggle);
    _newItem = new IconButton(icons::kFolderAdd, QStringLiteral("New file or folder"), _content);
    _newItem->setObjectName(QStringLiteral("filesNewItem"));
    connect(_newItem, &QAbstractButton::clicked, this, &FilesScreen::showNewMenu);
    controls->addWidget(_newItem);
    body->addLayout(controls);

    // The titles are placed by placeColumnTitles over the columns the rows paint, not by a layout
    // of their own, so the two cannot drift apart (the list's scroll bar narrows the rows only).
    _columns = new QWidget(_content);
    _columns->setObjectName(QStringLiteral("filesColumns"));
    _columns->installEventFilter(this);
    // Each call appends to _sortButtons, and placeColumnTitles() relies on the order Name,
    // Modified, Size at positions 0, 1 and 2. The sortKey property lets refresh() find the button
    // that should carry the arrow. A new sortable column therefore needs changes in all three
    // places.
    const auto sortButton = [this](const QString &label, FilesSortModel::Key key) {
        auto *button = new OrvelButton(OrvelButton::Kind::Text, label, _columns);
        button->setObjectName(QStringLiteral("filesSort") + label);
        button->setTextSize(12);
        // No side padding and no minimum width: the title's text starts (or ends) at the button's edge.
        button->setPadding(QMarginsF(0, 4, 0, 4));
        button->setMinimumButtonSize(QSizeF(0, 0));
        button->setProperty("sortKey", int(key));
        connect(button, &QAbstractButton::clicked, this, [this, key] { setSort(key); });
        _sortButtons << button;
        return button;
    };
    sortButton(QStringLiteral("Name"), FilesSortModel::Key::Name);
    _ownerTitle = new QLabel(QStringLiteral("Owner"), _columns);
    _ownerTitle->setObjectName(QStringLiteral("filesOwnerTitle"));
    _ownerTitle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    sortButton(QStringLiteral("Modified"), FilesSortModel::Key::Updated);
    sortButton(QStringLiteral("Size"), FilesSortModel::Key::Size);
    // Without a layout the row has no height of its own, so it is fixed to the tallest title plus
    // 4 pixels: a 16 pixel label beside 24 pixel buttons gives 28.
    int titleHeight = _ownerTitle->sizeHint().height();
    for (const OrvelButton *button : std::as_const(_sortButtons))
        titleHeight = std::max(titleHeight, button->sizeHint().height());
    _columns->setFixedHeight(titleHeight + 4);
    body->addWidget(_columns);

    _stack = new QStackedWidget(_content);
    _view = new FilesView(_stack);
    _view->setModel(_sorted);
    // The viewport narrows when the scroll bar appears while the title row keeps its width, so the
    // viewport's own resize events are needed to move the titles.
    _view->viewport()->installEventFilter(this);
    _stack->addWidget(_view);
    // This page stays in the stack for good, so refreshEmptyState() can replace the widget inside
    // it without touching the stack's pages.
    _emptyHolder = new QWidget(_stack);
    _emptyHolder->setLayout(new QVBoxLayout());
    _emptyHolder->layout()->setContentsMargins(0, 0, 0, 0);
    _stack->addWidget(_emptyHolder);
    body->addWidget(_stack, 1);
    connect(_view, &FilesView::activateRequested, this, &FilesScreen::activate);
    connect(_view, &FilesView::toggleRequested, this, &FilesScreen::toggle);
    connect(_view, &FilesView::menuRequested, this, [this](const QModelIndex &index, const QPoint &where) {
        // The view's row number counts sorted and filtered rows. Used directly on the source model
        // it would pick a different item as soon as the two orders differ.
        showMenu(_files->model()->item(_sorted->mapToSource(index).row()), where);
    });

    _footer = new QLabel(_content);
    _footer->setObjectName(QStringLiteral("filesFooter"));
    _footer->setContentsMargins(12, 4, 12, 6);
    body->addWidget(_footer);

    _dropOverlay = new QLabel(QStringLiteral("Drop files to upload"), _content);
    _dropOverlay->setObjectName(QStringLiteral("filesDropOverlay"));
    _dropOverlay->setAlignment(Qt::AlignCenter);
    _dropOverlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    _dropOverlay->hide();
    _panel = new LibraryUploadPanel(_uploads, _content);
    connect(_panel, &LibraryUploadPanel::placementChanged, this, &FilesScreen::placeOverlays);
    content->onResized = [this] { placeOverlays(); };
    content->onDragging = [this](bool dragging) {
        // Set before placeOverlays() runs, since that raises the overlay above its siblings only
        // while _dragging is true.
        _dragging = dragging;
        _dropOverlay->setVisible(dragging);
        placeOverlays();
    };

    // The back key (Alt+Left) goes up one folder at a time.
    auto *back = new QShortcut(QKeySequence::Back, this);
    // Limits the shortcut to times when the focus is on this screen or one of its children, so it
    // does not react for other parts of the window.
    back->setContext(Qt::WidgetWithChildrenShortcut);
    connect(back, &QShortcut::activated, this, [this] {
        // At the top of a scope there is no folder id, and the key does nothing.
        if (_files->folderId()) goUp();
    });

    connect(_files, &Notifier::changed, this, &FilesScreen::refresh);
    connect(&session, &Session::refreshes, this, &FilesScreen::uploadsRefreshed);
    // Uploads that already have a document are marked as seen, because the reload started below
    // fetches the list anyway. Otherwise the first session refresh would count them as new and
    // reload a second time.
    if (_uploads) {
        for (const auto &upload : _uploads->uploads()) {
            if (upload->document) _seenUploads.insert(upload->id);
        }
    }
    // Puts the widgets into a consistent state straight away, without waiting for the first change
    // signal. The reload comes last, when the connections and widgets that its results need are in
    // place.
    refresh();
    async::spawn(_files->reload());
}

FilesScreen::~FilesScreen() {
    // Called while the screen's members still exist, before the base class destructor deletes the
    // child objects.
    _files->dispose();
}

void FilesScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // An open search keeps its focus when the screen is shown again; otherwise the list takes it
    // so that the keyboard works on the rows.
    if (!_searchOpen) _view->setFocus();
    // The upload panel does not count as visible while the screen is hidden, so placeOverlays()
    // skipped it during that time and has to be run again now.
    placeOverlays();
}

// Watches the title row and the list's viewport and realigns the titles when either moves, resizes
// or appears. The event is only observed: it goes on to the base class and still reaches its
// widget.
bool FilesScreen::eventFilter(QObject *watched, QEvent *event) {
    if ((watched == _columns || (_view && watched == _view->viewport())) &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move || event->type() == QEvent::Show)) {
        placeColumnTitles();
    }
    return QWidget::eventFilter(watched, event);
}

void FilesScreen::placeColumnTitles() {
    if (!_view || !_ownerTitle || _sortButtons.size() != 3) return; // still being built
    const QWidget *viewport = _view->viewport();
    // Neither widget is the parent of the other, so the viewport's left edge is translated through
    // the window they share into the coordinates of the title row.
    const int left = _columns->mapFrom(window(), viewport->mapTo(window(), QPoint(0, 0))).x();
    const int height = _columns->height();
    // The delegate is asked for its column rectangles with the viewport's width, the same source
    // the painted rows use, so a change to the column layout there moves the titles too.
    const auto placed = _view->filesDelegate()->columns(QRect(left, 0, viewport->width(), height));
    const auto startAt = [height](QWidget *title, const QRect &column) {
        title->setGeometry(column.left(), 0, std::min(title->sizeHint().width(), column.width()), height);
    };
    startAt(_sortButtons[0], placed.name);
    _ownerTitle->setGeometry(placed.owner.left(), 0, placed.owner.width(), height);
    startAt(_sortButtons[1], placed.date);
    OrvelButton *size = _sortButtons[2];
    const int sizeWidth = std::min(size->sizeHint().width(), placed.size.width());
    // Aligns the title with the right edge of its column. QRect::right() is left + width - 1,
    // hence the + 1: a column at 500 with width 80 has right() 579, so a 50 pixel title starts at
    // 530 and ends on pixel 579.
    size->setGeometry(placed.size.right() + 1 - sizeWidth, 0, sizeWidth, height);
}

QList<std::pair<QString, QString>> FilesScreen::scopes() const {
    QList<std::pair<QString, QString>> offered{
        {QLatin1String(FilesController::kMine), kMineLabel},
        {QLatin1String(FilesController::kShared), QStringLiteral("Shared with me")},
        {QLatin1String(FilesController::kStarred), QStringLiteral("Starred")},
        {QLatin1String(FilesController::kRecent), QStringLiteral("Recent")},
        {QLatin1String(FilesController::kRecycle), QStringLiteral("Recycle bin")}};
    // Offered only to accounts that may see everything. As this can change while the scope stays
    // the same, the sidebar and breadcrumb signatures both include canSeeAll().
    if (_files->canSeeAll()) offered.append({QLatin1String(FilesController::kAll), QStringLiteral("Everyone’s files")});
    return offered;
}

// Returns the items in the order on display, after the name filter, by walking the proxy's rows
// and mapping each one back to the source model.
QList<LibraryItem> FilesScreen::sorted() const {
    QList<LibraryItem> items;
    items.reserve(_sorted->rowCount());
    for (int row = 0; row < _sorted->rowCount(); ++row) {
        items.append(_files->model()->item(_sorted->mapToSource(_sorted->index(row, 0)).row()));
    }
    return items;
}

void FilesScreen::setSort(FilesSortModel::Key key) {
    // Choosing the current key again reverses the direction, and a different key starts ascending.
    // From Name ascending, a click on Name gives descending, and a click on Size after that gives
    // Size ascending.
    _ascending = key == _sortKey ? !_ascending : true;
    _sortKey = key;
    _sorted->setSortKey(key, _ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    refresh();
}

void FilesScreen::setGrid(bool grid) {
    _grid = grid;
    _view->setGrid(grid);
    refresh();
}

void FilesScreen::navigate(QString scope, std::optional<int64_t> folder) {
    // Drops a search that is still waiting, so text typed for the old view is not run against the
    // new one.
    _searchDebounce->cancel();
    _searchOpen = false;
    _search->setText(QString());
    _view->scrollToTop();
    async::spawn(_files->navigate(std::move(scope), folder));
    // Shows the closed search field and other local changes at once, without waiting for the
    // navigation to finish.
    refresh();
    _view->setFocus();
}

// Resets search and scrolling as navigate() does, but leaves finding the parent folder to the
// controller and does not move the focus.
void FilesScreen::goUp() {
    _searchDebounce->cancel();
    _searchOpen = false;
    _search->setText(QString());
    _view->scrollToTop();
    async::spawn(_files->goUp());
    refresh();
}

void FilesScreen::toggleSearch() {
    _searchDebounce->cancel();
    _searchOpen = !_searchOpen;
    if (_searchOpen) {
        // Must come before the focus call: refresh() is what makes the search field visible, and a
        // hidden field cannot receive the focus right away.
        refresh();
        _view->scrollToTop();
        _search->field()->setFocus();
        return;
    }
    _search->setText(QString());
    // Clearing the text can count as a change and start the debounce again. It is cancelled a
    // second time because the empty search is started directly below, without the delay.
    _searchDebounce->cancel();
    refresh();
    _view->setFocus();
    async::spawn(_files->search(QString()));
}

// Starts a coroutine without waiting for it and shows its failure on the screen. The coroutine may
// end after the screen is gone, so the handler holds a QPointer, which turns null on deletion, and
// the failure is then dropped.
void FilesScreen::guard(QCoro::Task<> action) {
    QPointer self(this);
    async::spawn(std::move(action), [self](std::exception_ptr failure) {
        if (self) theme::showError(self, failure);
    });
}

// Asked by FilesContent when a drag enters, moves and drops. Files are taken only in the desktop
// layout, with the right to create here, while no operation is running and while this page is the
// visible one.
bool FilesScreen::dropAllowed() const {
    return theme::desktopLayout(this) && _files->canCreate() && !_files->busy() && app_navigation::appPageVisible(this);
}

QString FilesScreen::destinationLabel() const {
    const QString name = JsonValues(JsonValues(_files->data()).obj("folder")).text("name");
    return name.isEmpty() ? kMineLabel : name;
}

QCoro::Task<> FilesScreen::drop(QList<NamedFile> files) {
    if (!_files->canCreate() || !_uploads || files.isEmpty()) co_return;
    // The folder and its label are read before the first suspension, so the upload keeps the
    // destination it was dropped on even if the user navigates elsewhere meanwhile.
    const std::optional<int64_t> folder = _files->folderId();
    const QString destination = destinationLabel();
    co_await _uploads->add(std::move(files), folder, destination);
}

// Runs on each session refresh but reloads only when an upload has newly gained a document. With A
// and B seen, a finished set of A and B does nothing, while A, B and C triggers one reload and
// adds C to the seen set.
void FilesScreen::uploadsRefreshed() {
    if (!_uploads) return;
    QSet<QString> finished;
    for (const auto &upload : _uploads->uploads()) {
        if (upload->document) finished.insert(upload->id);
    }
    if (finished.isEmpty() || _seenUploads.contains(finished)) return;
    // Recorded before the reload starts, so another session refresh arriving while it runs does
    // not start one more for the same uploads.
    _seenUploads.unite(finished);
    async::spawn(_files->reload());
}

void FilesScreen::activate(const QModelIndex &index) {
    const LibraryItem item = _files->model()->item(_sorted->mapToSource(index).row());
    // Items in the recycle bin are not opened: activating one toggles its selection instead, and
    // does nothing while an operation is running.
    if (_files->scope() == QLatin1String(FilesController::kRecycle)) {
        if (!_files->busy()) _files->select(item, !_files->selection().contains(item.key()));
        return;
    }
    guard(open(item));
}

void FilesScreen::toggle(const QModelIndex &index) {
    if (_files->busy()) return;
    const LibraryItem item = _files->model()->item(_sorted->mapToSource(index).row());
    _files->select(item, !_files->selection().contains(item.key()));
}

void FilesScreen::placeOverlays() {
    const QRect area = _content->rect();
    _dropOverlay->setGeometry(area);
    // The overlay is raised first and the panel after it, so a visible upload panel stays on top
    // of the drop hint.
    if (_dragging) _dropOverlay->raise();
    if (_panel->isVisible()) {
        // The panel shrinks if needed to leave room for 16 pixel margins. In an area 800 wide,
        // where right() is 799, a 300 pixel panel keeps its width and starts at 799 - 16 - 300 =
        // 483; a 900 pixel one is first cut to 768.
        const QSize size = _panel->size().boundedTo(area.size() - QSize(32, 32));
        _panel->resize(size);
        _panel->move(area.right() - 16 - size.width(), area.bottom() - 16 - size.height());
        _panel->raise();
    }
}

void FilesScreen::rebuildSidebar() {
    // The buttons depend on the current scope and on whether the entry for everyone's files is
    // offered, so these two make up the signature. The flag is added as 0 or 1. Anything else that
    // should alter the sidebar has to be added here, or the old buttons stay.
    const QString signature = _files->scope() + QString::number(_files->canSeeAll());
    if (signature == _sidebarSignature) return;
    _sidebarSignature = signature;
    while (QLayoutItem *entry = _sidebarColumn->takeAt(0)) {
        delete entry->widget();
        delete entry;
    }
    const QColor brand = QColor::fromRgba(theme::kBrand);
    QColor tint = brand;
    tint.setAlphaF(0.07);
    for (const auto &[scope, label] : scopes()) {
        auto *button = new OrvelButton(OrvelButton::Kind::Text, label, _sidebar);
        button->setObjectName(QStringLiteral("filesScope-") + scope);
        button->setTextSize(12);
        // The folder glyph remains for scopes without one of their own, which are the user's own
        // files and everyone's files.
        char32_t glyph = icons::kFolder;
        if (scope == QLatin1String(FilesController::kStarred)) glyph = icons::kStar;
        if (scope == QLatin1String(FilesController::kShared)) glyph = icons::kPeopleTeam;
        if (scope == QLatin1String(FilesController::kRecent)) glyph = icons::kHistory;
        if (scope == QLatin1String(FilesController::kRecycle)) glyph = icons::kDelete;
        button->setGlyph(glyph, 16);
        const bool current = scope == _files->scope();
        button->setCheckable(true);
        button->setChecked(current);
        button->setAccessibleDescription(current ? QStringLiteral("Current view") : QString());
        if (current) {
            button->setForeground(brand);
            button->setBackground(tint);
        }
        connect(button, &QAbstractButton::clicked, this, [this, scope] { navigate(scope); });
        _sidebarColumn->addWidget(button);
    }
    _sidebarColumn->addStretch();
}

void FilesScreen::rebuildBreadcrumbs() {
    const Json trail = JsonValues(_files->data()).list("breadcrumb");
    // The whole trail is included as JSON text, so a renamed folder rebuilds the crumbs even when
    // the scope and the depth are unchanged.
    const QString signature =
        _files->scope() + QString::fromStdString(trail.dump()) + QString::number(_files->canSeeAll());
    if (signature == _breadcrumbSignature) return;
    _breadcrumbSignature = signature;
    // The cast relies on the constructor having given this widget a QHBoxLayout; changing the
    // layout type there means changing it here.
    auto *layout = static_cast<QHBoxLayout *>(_breadcrumbs->layout());
    while (QLayoutItem *entry = layout->takeAt(0)) {
        delete entry->widget();
        delete entry;
    }
    const bool all = _files->scope() == QLatin1String(FilesController::kAll);
    const QString target = all ? QLatin1String(FilesController::kAll) : QLatin1String(FilesController::kMine);
    // Stays in use when the current scope is not among those offered, for instance the view of
    // everyone's files once canSeeAll() is false.
    QString rootLabel = QStringLiteral("Files");
    for (const auto &[scope, label] : scopes()) {
        if (scope == _files->scope()) rootLabel = label;
    }
    auto *root = new OrvelButton(OrvelButton::Kind::Text, rootLabel, _breadcrumbs);
    root->setObjectName(QStringLiteral("filesCrumbRoot"));
    root->setTextSize(12);
    connect(root, &QAbstractButton::clicked, this, [this, target] { navigate(target); });
    layout->addWidget(root);
    for (const Json &entry : trail) {
        layout->addWidget(new IconView(icons::kChevronRight, 12, std::nullopt, _breadcrumbs));
        auto *crumb = new OrvelButton(OrvelButton::Kind::Text, JsonValues(entry).text("name"), _breadcrumbs);
        crumb->setObjectName(QStringLiteral("filesCrumb"));
        crumb->setTextSize(12);
        // Copied out of the entry because the click comes long after this local trail has been
        // destroyed.
        const int64_t id = JsonValues(entry).number("id");
        connect(crumb, &QAbstractButton::clicked, this, [this, target, id] { navigate(target, id); });
        layout->addWidget(crumb);
    }
    layout->addStretch();
}

void FilesScreen::refreshEmptyState() {
    QString title;
    QString message;
    const QString createMessage = _files->canCreate()
                                      ? QStringLiteral("Upload files or create a folder to get started.")
                                      : QStringLiteral("Files you can access will appear here.");
    // An error takes precedence over a search, and a search over the plain empty text, so a failed
    // search is reported as unavailable and not as having no matches.
    if (!_files->error().isEmpty()) {
        title = QStringLiteral("Files unavailable");
        message = QStringLiteral("Retry when the workspace is available.");
    } else if (!_files->query().isEmpty()) {
        title = QStringLiteral("No matching files");
        message = createMessage;
    } else {
        title = QStringLiteral("No files here yet");
        message = createMessage;
    }
    const QString signature = title + QLatin1Char('\n') + message;
    if (signature == _emptySignature && _empty) return;
    _emptySignature = signature;
    delete _empty;
    _empty = new EmptyState(title, message, icons::kFolder, !_files->query().isEmpty(), nullptr, _emptyHolder);
    _empty->setObjectName(QStringLiteral("filesEmpty"));
    _emptyHolder->layout()->addWidget(_empty);
}

void FilesScreen::refresh() {
    const bool busy = _files->busy();
    const bool recycle = _files->scope() == QLatin1String(FilesController::kRecycle);
    // The filter must be set before the rows are counted. In the recycle bin the query is applied
    // here, to the names already loaded; in other scopes the filter is cleared and the
    // controller's rows are shown as they are.
    _sorted->setNameFilter(recycle ? _files->query() : QString());
    const int shown = _sorted->rowCount();

    rebuildSidebar();
    rebuildBreadcrumbs();
    _notice->setMessage(_files->error());
    _progress->setVisible(_files->loading() || busy);

    const QList<LibraryItem> selected = _files->selectedItems();
    _selectionBar->setVisible(!selected.isEmpty());
    _selectionCount->setText(QString::number(selected.size()) + QStringLiteral(" selected"));
    // True for an empty selection as well, which has no visible effect because the bar holding
    // these buttons is hidden then. One item the user cannot manage disables both bulk actions for
    // the whole selection.
    const bool allManaged =
        std::all_of(selected.begin(), selected.end(), [](const LibraryItem &item) { return item.canManage(); });
    _clear->setEnabled(!busy);
    _bulkMove->setVisible(!recycle);
    _bulkDelete->setVisible(!recycle);
    _bulkMove->setEnabled(allManaged && !busy);
    _bulkDelete->setEnabled(allManaged && !busy);

    _search->setVisible(_searchOpen);
    _count->setVisible(!_searchOpen);
    _count->setText(itemCount(shown));
    _footer->setText(itemCount(shown));
    _searchToggle->setGlyph(_searchOpen ? icons::kClose : icons::kSearch);
    const QString searchTip = _searchOpen ? QStringLiteral("Close file search") : QStringLiteral("Search files");
    _searchToggle->setToolTip(searchTip);
    _searchToggle->setAccessibleName(searchTip);
    _refresh->setEnabled(!_files->loading());
    _viewToggle->setGlyph(_grid ? icons::kList : icons::kGrid);
    const QString viewTip = _grid ? QStringLiteral("List view") : QStringLiteral("Grid view");
    _viewToggle->setToolTip(viewTip);
    _viewToggle->setAccessibleName(viewTip);
    _newItem->setEnabled(_files->canCreate() && !busy);
    _columns->setVisible(!_grid);
    for (OrvelButton *button : _sortButtons) {
        const bool current = button->property("sortKey").toInt() == int(_sortKey);
        button->setGlyph(
            current ? std::optional<char32_t>(_ascending ? icons::kArrowUp : icons::kArrowDown) : std::nullopt, 12);
    }
    placeColumnTitles(); // the arrow changes the titles' widths
    // The row controls belong to the delegate and are not widgets, so they are told about the busy
    // state here and the viewport is repainted to show it.
    _view->filesDelegate()->setControlsEnabled(!busy);
    _view->viewport()->update();

    // While a load is running, an empty list stays on the view page, so the empty message does not
    // appear before the result is known.
    if (shown == 0 && !_files->loading()) {
        refreshEmptyState();
        _stack->setCurrentWidget(_emptyHolder);
    } else {
        _stack->setCurrentWidget(_view);
    }
}
