/*
 * Lays out the mail page (bars, folder rail, list, reader) and keeps it in step with one
 * MailController. Clicks start calls on the controller; its changed signal leads back to
 * showState(), which redraws from the controller's current state and then places the panes and the
 * reader. The page keeps some state of its own, such as the open outbox entry, the folded
 * mailboxes and a running move, and calls showState() by hand when that changes. Coroutines that
 * go on using the page after a wait hold it in a QPointer and test that first.
 */
#include "features/mail/mail_screen.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/mail/mail_controller.h"
#include "core/mail/mail_draft_store.h"
#include "core/mail/mail_list_model.h"
#include "core/mail/mail_outbox.h"
#include "core/mail/mail_records.h"
#include "core/mail/mail_view.h"
#include "core/mail/offline_mail_store.h"
#include "core/store/storage.h"
#include "features/mail/mail_compose.h"
#include "features/mail/mail_connect_screen.h"
#include "features/mail/mail_draft_windows.h"
#include "features/mail/mail_folder_rail.h"
#include "features/mail/mail_list_view.h"
#include "features/mail/mail_look.h"
#include "features/mail/mail_outbox_page.h"
#include "features/mail/mail_outbox_reader.h"
#include "features/mail/mail_reader.h"
#include "features/mail/mail_rules_dialog.h"
#include "features/mail/mail_send_toast.h"
#include "features/mail/mail_thread_strip.h"
#include "features/mail/mail_windows_controller.h"
#include "ui/app_navigation.h"
#include "ui/busy_line.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/empty_state.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/navigation.h"
#include "ui/navigator.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/orvel_select.h"
#include "ui/theme.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>

using namespace std::chrono_literals;

namespace {

using Kind = MailListModel::Kind;
using Part = MailMessageTile::Part;

// Stored behind the session's key prefix. toggleFolders() writes "true" or "false";
// restoreFolders() hides the rail for "false" alone.
const QString kFoldersVisibleKey = QStringLiteral("mail-folders-visible");

// The static sits inside the function, so it is built at first use and does not depend on the
// start-up order of other source files.
MailScreen::Hooks &defaultHooks() {
    static MailScreen::Hooks hooks;
    return hooks;
}

// A plain frame line is drawn in the palette's WindowText colour, which is why the grey is set
// there.
QFrame *rule(QWidget *parent, QFrame::Shape shape) {
    auto *line = new QFrame(parent);
    line->setFrameShape(shape);
    line->setFrameShadow(QFrame::Plain);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(0xFFE8EAED));
    line->setPalette(palette);
    return line;
}

// The reader's stand-in until the mail reader is wired in: the open message's sender and subject,
// its loading or failure line, and a way back to the list.
QList<int64_t> idsOf(const QSet<int64_t> &set) {
    // A QSet has no fixed order of iteration. Sorting hands the ids on in the same order each
    // time: {7, 2, 5} becomes 2, 5, 7.
    QList<int64_t> ids(set.begin(), set.end());
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace

// Reaches screens made afterwards. The constructor copies the defaults into _hooks, so a screen
// that exists already keeps its own until setHooks() is called on it.
void MailScreen::setDefaultHooks(Hooks hooks) { defaultHooks() = std::move(hooks); }

// Built in order of need: the list model reads the controller and the conversations, so both come
// before it, and showState() runs last because it touches widgets from all the builders. Callbacks
// may name members that are not set yet, such as _search in the debouncer, since they run later.
MailScreen::MailScreen(Session &session, std::optional<int64_t> messageId, QWidget *parent)
    : QWidget(parent), _session(&session), _hooks(defaultHooks()), _openOnStart(messageId) {
    setObjectName(QStringLiteral("mailScreen"));
    QPointer<MailScreen> self(this);
    // The callback tells the controller whether the page is really on show: it still exists, its
    // widget is visible and its app page is the one in front.
    _mail = new MailController(
        session, [self] { return self && self->isVisible() && app_navigation::appPageVisible(self); }, this);
    _threads = std::make_unique<MailThreads>(session);
    _model = new MailListModel(*_mail, *_threads, this);
    // The session may go before the model does; the lambda then falls back to the system time
    // instead of reading a dead clock.
    QPointer<Session> owner(&session);
    _model->setClock([owner] { return owner ? owner->clock().now().toLocalTime() : QDateTime::currentDateTime(); });
    _model->setThreaded(theme::desktopLayout(this));
    _searchDebounce = new async::Debouncer(
        300ms, [this] { _mail->search(_search->text()); }, this, session.clock());
    // A choice already held by the session is used at once, and restoreFolders() then skips the
    // stored one. Without it the rail keeps its initial state until the store has been read.
    if (const std::optional<bool> shared = mail::foldersVisible(session)) _foldersVisible = *shared;

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildAppBar());
    column->addWidget(buildCommandBar());
    _rangeRow = new QWidget(this);
    auto *rangeLayout = new QHBoxLayout(_rangeRow);
    rangeLayout->setContentsMargins(12, 4, 12, 4);
    // The three values go to search() unchanged as the range, and showState() compares them with
    // mail.range(), so they must stay the strings the controller uses.
    _range = new OrvelSelect({.value = QStringLiteral("view"),
                              .items = {{QStringLiteral("view"), QStringLiteral("This folder")},
                                        {QStringLiteral("mailbox"), QStringLiteral("All folders in this mailbox")},
                                        {QStringLiteral("server"), QStringLiteral("Search on mail server")}},
                              .onChanged = [this](const QVariant &value) { _mail->search(_search->text(), value.toString()); },
                              .label = QStringLiteral("Search range"),
                              .hint = QStringLiteral("Search options")},
                             _rangeRow);
    _range->setObjectName(QStringLiteral("mailSearchRange"));
    _range->setMaximumWidth(320);
    rangeLayout->addWidget(_range);
    rangeLayout->addStretch(1);
    column->addWidget(_rangeRow);
    column->addWidget(buildOfflineBanner());
    // The callback is the notice's way to try again: it refreshes the page. showState() fills in
    // the text from the controller's error and hides the notice when there is none.
    _notice = new Notice(QString(), [this] { async::spawn(_mail->refresh()); }, std::nullopt, this);
    _notice->setObjectName(QStringLiteral("mailNotice"));
    column->addWidget(_notice);
    _progress = busyLine(this);
    _progress->setObjectName(QStringLiteral("mailProgress"));
    column->addWidget(_progress);

    _body = new QWidget(this);
    _body->setObjectName(QStringLiteral("mailBody"));
    auto *panes = new QHBoxLayout(_body);
    panes->setContentsMargins(0, 0, 0, 0);
    panes->setSpacing(0);
    _rail = new MailFolderRail({.navigate = [this](const QString &key) { async::spawn(navigate(key)); },
                                .toggleMailbox =
                                    [this](int64_t id) {
                                        // remove() reports whether the id was in the set, which
                                        // makes this a toggle: with {4} folded, a click on 4 gives
                                        // {} and a click on 6 gives {4, 6}. The set belongs to the
                                        // page and raises no signal, hence the showState() by
                                        // hand.
                                        if (!_collapsedMailboxes.remove(id)) _collapsedMailboxes.insert(id);
                                        showState();
                                    },
                                .connectMailbox = [this] { async::spawn(connectMailbox()); }},
                               _body);
    panes->addWidget(_rail);
    _railDivider = rule(_body, QFrame::VLine);
    panes->addWidget(_railDivider);
    panes->addWidget(buildListColumn());
    _listDivider = rule(_body, QFrame::VLine);
    panes->addWidget(_listDivider);
    _readerPane = new QWidget(_body);
    _readerPane->setObjectName(QStringLiteral("mailReaderPane"));
    auto *readerColumn = new QVBoxLayout(_readerPane);
    readerColumn->setContentsMargins(0, 0, 0, 0);
    readerColumn->setSpacing(0);
    panes->addWidget(_readerPane, 1);
    column->addWidget(_body, 1);

    connect(_mail, &Notifier::changed, this, &MailScreen::showState);
    connect(_model, &MailListModel::threadFailed, this, [this](const QString &error) { theme::showError(this, error); });
    _visibility = new VisibilityWatch(this);
    connect(_visibility, &VisibilityWatch::visibilityChanged, this, &MailScreen::becameVisible);

    _toasts = new MailSendToasts(session, _body, [self] {
        if (self) async::spawn(self->navigate(QStringLiteral("outbox")));
    });

    _windows = new MailWindowsController(this);
    // Starts with an empty mailbox list, as none is loaded yet; compose() passes the current list
    // before it opens a window. A window's result goes through sendResult(), as that of the
    // composer page does.
    _draftWindows = new MailDraftWindows(session, Json::array(), *_windows, _body, [self](std::optional<QString> result) {
        if (self) async::spawn(self->sendResult(std::move(result)));
    });
    // The composers lie above the toasts: a toast must never cover a composer's Send button.
    _toasts->keepBelow(_draftWindows);

    setFocusProxy(_search->field());
    // Lets searchChanged() through from here on. An earlier report from the field would have met a
    // page that was only half built.
    _ready = true;
    // A QCoro task runs at once up to its first real wait, so these two calls may already reach
    // the widgets and have to stand after everything that builds them.
    async::spawn(restoreFolders());
    async::spawn(initialize());
    showState();
}

MailScreen::~MailScreen() {
    // The list model reads the controller and the conversations: it goes first.
    delete _model;
    // showState() returns at once on a null model, so a change signalled while the controller is
    // being disposed draws nothing on a page that is coming apart.
    _model = nullptr;
    _mail->dispose();
}

void MailScreen::setHooks(Hooks hooks) {
    // showReader() keeps a reader that already stands for the open message, so the old one has to
    // be dropped first for a new one to be made.
    _hooks = std::move(hooks);
    dropReader();
    showReader();
}

void MailScreen::dropReader() {
    // Deletion is deferred because the call can come from inside the reader itself: its close
    // callback runs closeReader(), which raises changed, and showState() and showReader() end up
    // here. A plain delete would destroy the reader under its own running handler. Hiding it first
    // takes it out of the layout at once.
    if (!_reader) return;
    _reader->hide();
    _reader->deleteLater();
    _reader = nullptr;
}

// Building --------------------------------------------------------------------------------------

QWidget *MailScreen::buildAppBar() {
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("mailAppBar"));
    bar->setFixedHeight(48);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(0);
    _toggleFolders = new IconButton(icons::kMenu, QStringLiteral("Toggle folders"), bar);
    _toggleFolders->setObjectName(QStringLiteral("mailToggleFolders"));
    connect(_toggleFolders, &QAbstractButton::clicked, this, [this] { async::spawn(toggleFolders()); });
    row->addWidget(_toggleFolders);
    auto *title = new QLabel(QStringLiteral("Mail"), bar);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setObjectName(QStringLiteral("mailTitle"));
    auto *crumbs = new OrvelBreadcrumbs({}, title, bar);
    crumbs->setFixedWidth(180);
    // The breadcrumbs style the title once, with the theme the bar had when it was made (before
    // the page stood in its window); it follows the theme in force from then on.
    theme::styleLabel(title, [](const theme::Theme &look) {
        return look.appBar.title.withSize(14).withWeight(600).withColor(look.color(look.colors.onSurface));
    });
    row->addWidget(crumbs);
    row->addSpacing(8);
    _search = new OrvelInput({.label = QStringLiteral("Search mail"),
                              .hint = QStringLiteral("Search mail"),
                              .showLabel = false,
                              .prefixIcon = icons::kSearch,
                              .onChanged = [this](const QString &text) { searchChanged(text); }},
                             bar);
    _search->setObjectName(QStringLiteral("mailSearch"));
    _search->setMaximumWidth(500);
    row->addWidget(_search, 1, Qt::AlignLeft | Qt::AlignVCenter);
    row->addStretch(0);
    _settings = new IconButton(icons::kSettings, QStringLiteral("Mail settings"), bar);
    _settings->setObjectName(QStringLiteral("mailSettings"));
    connect(_settings, &QAbstractButton::clicked, this, &MailScreen::openSettings);
    row->addWidget(_settings);
    row->addSpacing(4);
    return bar;
}

// Holds the commands that work on several messages at a time. Their buttons are collected in
// _commands, so that showState() can enable or disable them together.
QWidget *MailScreen::buildCommandBar() {
    _commandBar = new QWidget(this);
    _commandBar->setObjectName(QStringLiteral("mailCommandBar"));
    auto *row = new QHBoxLayout(_commandBar);
    row->setContentsMargins(12, 4, 12, 4);
    row->setSpacing(4);
    _newMessage = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("New message"), _commandBar);
    _newMessage->setObjectName(QStringLiteral("mailNewMessage"));
    _newMessage->setGlyph(icons::kEdit);
    connect(_newMessage, &QAbstractButton::clicked, this, [this] { compose(); });
    row->addWidget(_newMessage);
    row->addSpacing(12);
    // Each button looks up its ids at the click, not when it is built, so the selection or open
    // message of that moment is used. With no target the action is not called; showState()
    // disables the buttons in that case as well.
    const auto command = [this, row](const QString &text, char32_t glyph, std::function<void(QList<int64_t>)> action) {
        auto *button = new OrvelButton(OrvelButton::Kind::Text, text, _commandBar);
        button->setObjectName(QStringLiteral("mailCommand:") + text);
        button->setGlyph(glyph);
        connect(button, &QAbstractButton::clicked, this, [this, action] {
            const QList<int64_t> ids = targets();
            if (!ids.isEmpty()) action(ids);
        });
        _commands << button;
        row->addWidget(button);
    };
    command(QStringLiteral("Delete"), icons::kDelete,
            [this](QList<int64_t> ids) { async::spawn(_mail->moveRole(ids, QStringLiteral("trash"))); });
    command(QStringLiteral("Archive"), mail_look::kArchiveGlyph,
            [this](QList<int64_t> ids) { async::spawn(_mail->moveRole(ids, QStringLiteral("archive"))); });
    command(QStringLiteral("Mark read"), icons::kCheckAll,
            [this](QList<int64_t> ids) { async::spawn(_mail->flags(ids, {.seen = true})); });
    command(QStringLiteral("Mark unread"), icons::kMail,
            [this](QList<int64_t> ids) { async::spawn(_mail->flags(ids, {.seen = false})); });
    row->addStretch(1);
    _sync = new IconButton(icons::kRetry, QStringLiteral("Sync mail"), _commandBar);
    _sync->setObjectName(QStringLiteral("mailSync"));
    connect(_sync, &QAbstractButton::clicked, this, [this] { async::spawn(_mail->sync()); });
    row->addWidget(_sync);
    return _commandBar;
}

// Serves two cases with one label: being offline, and a storage warning while online. showState()
// chooses the text and shows or hides the banner.
QWidget *MailScreen::buildOfflineBanner() {
    _offlineBanner = new QWidget(this);
    _offlineBanner->setObjectName(QStringLiteral("mailOfflineBanner"));
    _offlineBanner->setAutoFillBackground(true);
    auto *row = new QHBoxLayout(_offlineBanner);
    row->setContentsMargins(12, 2, 8, 2);
    _offlineText = new QLabel(_offlineBanner);
    _offlineText->setObjectName(QStringLiteral("mailOfflineText"));
    QFont font = _offlineText->font();
    font.setPixelSize(12);
    _offlineText->setFont(font);
    row->addWidget(_offlineText, 1);
    _offlineRetry = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Retry"), _offlineBanner);
    _offlineRetry->setObjectName(QStringLiteral("mailOfflineRetry"));
    connect(_offlineRetry, &QAbstractButton::clicked, this, [this] { async::spawn(_mail->refresh()); });
    row->addWidget(_offlineRetry);
    _offlineMenu = new IconButton(icons::kMore, QStringLiteral("Offline mail"), _offlineBanner);
    _offlineMenu->setObjectName(QStringLiteral("mailOfflineMenu"));
    connect(_offlineMenu, &QAbstractButton::clicked, this, &MailScreen::offlineMenu);
    row->addWidget(_offlineMenu);
    return _offlineBanner;
}

QWidget *MailScreen::buildSelectionBar() {
    _selectionBar = new QWidget(_listColumn);
    _selectionBar->setObjectName(QStringLiteral("mailSelectionBar"));
    auto *column = new QVBoxLayout(_selectionBar);
    column->setContentsMargins(12, 0, 8, 0);
    column->setSpacing(0);
    auto *row = new QHBoxLayout();
    row->setSpacing(4);
    _selectAll = new QCheckBox(_selectionBar);
    _selectAll->setObjectName(QStringLiteral("mail-select-all"));
    _selectAll->setTristate(true);
    _selectAll->setToolTip(QStringLiteral("Select all loaded messages"));
    _selectAll->setAccessibleName(QStringLiteral("Select all loaded messages"));
    // Connected to clicked, which setCheckState() does not emit, so the redraw in
    // showSelectionBar() cannot set off a selection. A tristate box steps through its own states
    // on a click; the handler ignores that state and works from the data. With 50 rows loaded and
    // 20 selected, all is false and the rest get selected; with all 50 selected, the click takes
    // them off again.
    connect(_selectAll, &QCheckBox::clicked, this, [this] {
        QSet<int64_t> loaded;
        for (const Json &row : _mail->entries()) loaded.insert(JsonValues(row).number("id"));
        const bool all = !loaded.isEmpty() && _mail->selected().contains(loaded);
        _mail->selectLoaded(!all);
    });
    row->addWidget(_selectAll);
    _selectedCount = new QLabel(_selectionBar);
    _selectedCount->setObjectName(QStringLiteral("mailSelectedCount"));
    row->addWidget(_selectedCount);
    _selectLoaded = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Select all"), _selectionBar);
    _selectLoaded->setObjectName(QStringLiteral("mailSelectLoaded"));
    connect(_selectLoaded, &QAbstractButton::clicked, this, [this] { _mail->selectLoaded(true); });
    row->addWidget(_selectLoaded);
    row->addStretch(1);
    _moveButton = new IconButton(icons::kFolder, QStringLiteral("Move to folder"), _selectionBar);
    _moveButton->setObjectName(QStringLiteral("mailMoveToFolder"));
    connect(_moveButton, &QAbstractButton::clicked, this, [this] { async::spawn(move()); });
    row->addWidget(_moveButton);
    _clearSelection = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Clear"), _selectionBar);
    _clearSelection->setObjectName(QStringLiteral("mailClearSelection"));
    // Ends selection mode instead of unticking row by row; targets() then goes back to the open
    // message.
    connect(_clearSelection, &QAbstractButton::clicked, this, [this] { _mail->setSelectionMode(false); });
    row->addWidget(_clearSelection);
    column->addLayout(row);
    _loadedLine = new QLabel(_selectionBar);
    _loadedLine->setObjectName(QStringLiteral("mailLoadedLine"));
    QFont font = _loadedLine->font();
    font.setPixelSize(12);
    _loadedLine->setFont(font);
    column->addWidget(_loadedLine);
    return _selectionBar;
}

QWidget *MailScreen::buildListColumn() {
    _listColumn = new QWidget(_body);
    _listColumn->setObjectName(QStringLiteral("mailListColumn"));
    auto *column = new QVBoxLayout(_listColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QHBoxLayout();
    header->setContentsMargins(12, 8, 12, 4);
    _listTitle = new QLabel(_listColumn);
    _listTitle->setObjectName(QStringLiteral("mailListTitle"));
    QFont titleFont = _listTitle->font();
    titleFont.setWeight(QFont::DemiBold);
    titleFont.setPixelSize(16);
    _listTitle->setFont(titleFont);
    header->addWidget(_listTitle, 1);
    _listCount = new QLabel(_listColumn);
    _listCount->setObjectName(QStringLiteral("mailListCount"));
    QFont countFont = _listCount->font();
    countFont.setPixelSize(12);
    _listCount->setFont(countFont);
    header->addWidget(_listCount);
    column->addLayout(header);
    column->addWidget(buildSelectionBar());
    _tabs = new QWidget(_listColumn);
    _tabs->setObjectName(QStringLiteral("mailTabs"));
    auto *tabs = new QHBoxLayout(_tabs);
    tabs->setContentsMargins(0, 0, 0, 0);
    tabs->setSpacing(0);
    // The order matters. showTabs() labels the buttons by position from mail_list::bucketTabs(),
    // while the click filters by the bucket bound here, so position 0 must be "focused" in both
    // places and position 1 "other".
    for (const QString &bucket : {QStringLiteral("focused"), QStringLiteral("other")}) {
        auto *tab = new OrvelButton(OrvelButton::Kind::Text, QString(), _tabs);
        tab->setObjectName(QStringLiteral("mailTab:") + bucket);
        connect(tab, &QAbstractButton::clicked, this, [this, bucket] { _mail->filter(bucket); });
        tabs->addWidget(tab, 1);
        _tabButtons << tab;
    }
    column->addWidget(_tabs);
    _searchNotice = new QLabel(_listColumn);
    _searchNotice->setObjectName(QStringLiteral("mailSearchNotice"));
    _searchNotice->setWordWrap(true);
    _searchNotice->setContentsMargins(12, 2, 12, 2);
    QFont noticeFont = _searchNotice->font();
    noticeFont.setPixelSize(12);
    _searchNotice->setFont(noticeFont);
    column->addWidget(_searchNotice);

    // Four pages share this place: the list, the empty view, the first-start view and the loading
    // line. showState() picks one from the record count, the loading state and the mailboxes.
    _listStack = new QStackedWidget(_listColumn);
    _list = new MailListView(_listStack);
    _list->setObjectName(QStringLiteral("mailList"));
    _list->setModel(_model);
    connect(_list, &MailListView::partActivated, this,
            [this](const QModelIndex &index, MailMessageTile::Part part) { rowActivated(index, int(part)); });
    _listStack->addWidget(_list);
    _emptyView = new EmptyState(QStringLiteral("No messages here"), QStringLiteral("Messages in this view will appear here."),
                                icons::kMail, false, nullptr, _listStack);
    _emptyView->setObjectName(QStringLiteral("mailEmpty"));
    _listStack->addWidget(_emptyView);
    _emptyStart = new EmptyState(QStringLiteral("Your mail, in one place"), QStringLiteral("Connect a mailbox to get started."),
                                 icons::kMail, false, nullptr, _listStack);
    _emptyStart->setObjectName(QStringLiteral("mailEmptyStart"));
    _listStack->addWidget(_emptyStart);
    _listLoading = new QWidget(_listStack);
    _listLoading->setObjectName(QStringLiteral("mailListLoading"));
    auto *loading = new QVBoxLayout(_listLoading);
    auto *spinner = new QProgressBar(_listLoading);
    // A range of 0 to 0 turns a QProgressBar into a busy indicator without an end.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(120, 4);
    loading->addWidget(spinner, 0, Qt::AlignCenter);
    _listStack->addWidget(_listLoading);
    column->addWidget(_listStack, 1);
    return _listColumn;
}

// Start-up and visibility ----------------------------------------------------------------------------

QCoro::Task<> MailScreen::initialize() {
    // The refresh comes first, so the message is opened on a page that has been loaded. The id is
    // copied out and _openOnStart emptied before the second wait, which makes this a one-time
    // request. The row passed on holds nothing but the id.
    QPointer self(this);
    co_await _mail->refresh();
    if (!self || !_openOnStart) co_return;
    const int64_t id = *_openOnStart;
    _openOnStart.reset();
    Json row{{"id", id}};
    co_await openMessage(std::move(row));
}

// Reads the stored choice for the rail when the session has none yet. The session's value is
// shared, so other mail pages of the same session find it there without reading the store again.
QCoro::Task<> MailScreen::restoreFolders() {
    QPointer self(this);
    QPointer<Session> session = _session;
    if (!session || mail::foldersVisible(*session)) co_return;
    std::optional<QString> stored;
    try {
        stored = co_await session->store().read(session->keyPrefix() + kFoldersVisibleKey);
    } catch (...) {
        // A failed read leaves the rail shown.
    }
    if (!self || !session) co_return;
    // Looked at a second time because the read takes a while: a click on the toggle in the
    // meantime has set the session's value, and that newer choice must not be overwritten by the
    // stored one.
    std::optional<bool> &shared = mail::foldersVisible(*session);
    if (shared) co_return;
    // Just the exact text "false" hides the rail. A missing value, a failed read or any other text
    // shows it.
    _foldersVisible = !(stored && *stored == QLatin1String("false"));
    shared = _foldersVisible;
    showState();
}

// Refreshes on the step from hidden to visible, not on repeated reports of the same state. A
// controller that is loading or busy is left alone, so coming back to the page does not start a
// second load beside a running one. _wasVisible is updated even when no refresh is started.
void MailScreen::becameVisible(bool visible) {
    if (visible && !_wasVisible && !_mail->loading() && !_mail->busy()) async::spawn(_mail->refresh());
    _wasVisible = visible;
}

// focusWidget() names the child that last took the focus within this page. The search field
// therefore gets the focus on the first showing, while a later return leaves it where the user had
// it.
void MailScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!_search->field()->hasFocus() && !focusWidget()) _search->field()->setFocus(Qt::OtherFocusReason);
}

// The number of panes and the width of the list follow from the width of the page, so each change
// of size places them anew. No data is redrawn here.
void MailScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placePanes();
}

// State ------------------------------------------------------------------------------------------

QList<int64_t> MailScreen::targets() const {
    // In selection mode the selection alone counts, even when it is empty: with a message open and
    // nothing ticked the result is empty, and a command cannot hit the open message by surprise.
    // Outside that mode the open message is the single target.
    if (_mail->selecting()) return idsOf(_mail->selected());
    if (_mail->messageId()) return {*_mail->messageId()};
    return {};
}

// The one place that brings the widgets in line with the state. It runs on each change of the
// controller and after changes to the page's own fields. It works from the current state and not
// from what changed, so an extra call costs time but does no harm.
void MailScreen::showState() {
    if (!_model) return;
    MailController &mail = *_mail;
    const bool blocked = mail.busy() || mail.loading() || _moving;
    const bool messages = mail.isMessages();
    const Json mailboxes = mail.mailboxes();

    // Command bar.
    bool canSend = false;
    // One mailbox that can send is enough to offer "New message". With no mailboxes at all the
    // button stays hidden.
    for (const Json &mailbox : mailboxes) canSend = canSend || JsonValues(mailbox).flag("can_send");
    _newMessage->setVisible(canSend);
    const bool commandsOn = !targets().isEmpty() && !blocked && messages;
    for (OrvelButton *button : _commands) button->setEnabled(commandsOn);
    _sync->setEnabled(!mail.loading() && !mail.busy());

    // The range is offered for a running search in a view that belongs to a mailbox; without a
    // mailbox the choice "All folders in this mailbox" would have nothing to refer to.
    _rangeRow->setVisible(!mail.query().isEmpty() && mail.mailboxId().has_value());
    if (_range->value().toString() != mail.range()) _range->setValue(mail.range());

    const bool offline = mail.offline();
    _offlineBanner->setVisible(offline || !mail.storageWarning().isEmpty());
    _offlineText->setText(offline ? QStringLiteral("Offline · saved mail only. Drafts stay on this device.")
                                  : mail.storageWarning());
    _offlineRetry->setEnabled(!mail.loading());
    _notice->setMessage(mail.error());
    _notice->setVisible(!mail.error().isEmpty());
    _progress->setVisible(mail.loading() || mail.busy() || _moving);

    // A hidden rail is not filled. That is enough because toggleFolders() and restoreFolders()
    // call showState() after changing the flag, which fills the rail as it appears.
    if (_foldersVisible) _rail->show(mail.rail(), mail.view(), _collapsedMailboxes);

    // The list column.
    _listTitle->setText(mail.title());
    const Json &page = mail.page();
    // For messages the count is the total reported with the page, which can be higher than the
    // rows loaded: 50 loaded rows of 320 show "320". Drafts and the outbox show the number of
    // records in the model.
    _listCount->setText(messages ? QString::number(JsonValues(page).number("total")) : QString::number(_model->recordCount()));
    showSelectionBar();
    showTabs();
    const QString notice = mail_list::searchNotice(page);
    _searchNotice->setText(notice);
    _searchNotice->setVisible(!notice.isEmpty());
    _list->setBusy(blocked);
    _list->setLoading(mail.loading());
    _list->setSelecting(mail.selecting());
    _list->setThreaded(_model->threaded());
    // Records win over loading, so a refresh leaves the present rows on screen instead of swapping
    // them for the loading line. With nothing to show and nothing loading, the text depends on
    // whether a mailbox is connected at all.
    if (_model->recordCount() > 0) {
        _listStack->setCurrentWidget(_list);
    } else if (mail.loading()) {
        _listStack->setCurrentWidget(_listLoading);
    } else {
        _listStack->setCurrentWidget(mailboxes.empty() ? _emptyStart : _emptyView);
    }
    // The panes are placed before the reader is filled, both from the state drawn above.
    placePanes();
    showReader();
}

// Draws the bar from two sets built in one pass: the ids of the loaded rows, and the mailboxes of
// those loaded rows that are selected. Views without messages hide the bar and skip the rest.
void MailScreen::showSelectionBar() {
    MailController &mail = *_mail;
    const bool messages = mail.isMessages();
    _selectionBar->setVisible(messages);
    if (!messages) return;
    const bool blocked = mail.busy() || mail.loading() || _moving;
    QSet<int64_t> loaded;
    QSet<int64_t> mailboxes;
    // The page's own rows, read in place: a long list is not copied on every change.
    static const Json none = Json::array();
    const Json &page = JsonValues(mail.page()).value("messages");
    // Both sides of the choice are const lvalues of the same type, so rows refers to the page's
    // array or to the static empty one without a copy. A page without a "messages" array counts as
    // having no rows.
    const Json &rows = page.is_array() ? page : none;
    for (const Json &row : rows) {
        if (!row.is_object()) continue;
        const JsonValues values(row);
        loaded.insert(values.number("id"));
        if (mail.selected().contains(values.number("id"))) mailboxes.insert(values.number("mailbox_id"));
    }
    const int count = int(mail.selected().size());
    const bool all = !loaded.isEmpty() && mail.selected().contains(loaded);
    // Ticked when each loaded row is selected, half ticked for some, empty for none: of 50 loaded
    // rows, 50 selected gives Checked, 3 gives PartiallyChecked. The test for an empty page is
    // needed because a set contains the empty set, which would tick the box with no rows.
    _selectAll->setCheckState(all ? Qt::Checked : count > 0 ? Qt::PartiallyChecked : Qt::Unchecked);
    _selectAll->setEnabled(!loaded.isEmpty() && !blocked);
    const bool more = JsonValues(mail.page()).flag("has_more");
    _selectedCount->setVisible(count > 0);
    _selectedCount->setText(QString::number(count) + QStringLiteral(" selected"));
    _selectLoaded->setVisible(count == 0);
    // With more pages waiting, the button reaches the loaded rows alone, and the label says so.
    _selectLoaded->setText(more ? QStringLiteral("Select loaded") : QStringLiteral("Select all"));
    _selectLoaded->setEnabled(!loaded.isEmpty() && !blocked);
    // Folders belong to a mailbox, so a move needs a selection from exactly one. move() applies
    // the same rule again before it asks for the folder.
    _moveButton->setVisible(count > 0 && mailboxes.size() == 1);
    _moveButton->setEnabled(!blocked);
    _clearSelection->setVisible(mail.selecting());
    _clearSelection->setEnabled(!blocked);
    _loadedLine->setVisible(mail.selecting() && more);
    _loadedLine->setText(QString::number(loaded.size()) +
                         QStringLiteral(" messages loaded. Load more to select additional messages."));
}

// Relabels the two fixed tab buttons from the page's buckets. The loop stops at the shorter of the
// two lists, so a further bucket gets no button and a missing one leaves its button as it was.
void MailScreen::showTabs() {
    const std::vector<mail_list::BucketTab> tabs = mail_list::bucketTabs(_mail->page());
    _tabs->setVisible(!tabs.empty() && _mail->isMessages());
    const QColor brand = QColor::fromRgba(theme::kBrand);
    for (size_t i = 0; i < tabs.size() && i < size_t(_tabButtons.size()); ++i) {
        OrvelButton *button = _tabButtons[qsizetype(i)];
        const bool selected = tabs[i].bucket == _mail->bucket();
        button->setText(tabs[i].text);
        button->setAccessibleName(tabs[i].text + (selected ? QStringLiteral(", selected") : QString()));
        // An empty colour takes the brand colour off again; without it a tab that was selected
        // earlier would stay highlighted.
        button->setForeground(selected ? std::optional<QColor>(brand) : std::nullopt);
        button->setTextWeight(selected ? 600 : 400);
    }
}

int MailScreen::listWidth() const { return width() >= kWideWidth ? kListWide : kListNarrow; }

// isVisibleTo() tells whether the column would show if the page did, so the answer also holds
// while the page itself is hidden.
bool MailScreen::listShown() const { return _listColumn->isVisibleTo(this); }

bool MailScreen::readerShown() const { return _readerPane->isVisibleTo(this); }

// Chooses between two layouts. A wide page shows list and reader side by side for messages and the
// outbox; otherwise one of the two fills the space, the reader when something is open and the list
// when not. Drafts open in a composer, so their list needs no pane beside it.
void MailScreen::placePanes() {
    if (!_mail) return;
    _rail->setVisible(_foldersVisible);
    _railDivider->setVisible(_foldersVisible);
    const bool twoPanes = width() >= kTwoPaneWidth && (_mail->isMessages() || _mail->view() == QLatin1String("outbox"));
    if (twoPanes) {
        _listColumn->setFixedWidth(listWidth());
        _listColumn->setVisible(true);
        _listDivider->setVisible(true);
        _readerPane->setVisible(true);
        return;
    }
    const bool readerOpen = _mail->messageId().has_value() || (_mail->view() == QLatin1String("outbox") && _outboxEntry);
    // Undoes setFixedWidth() of the two-pane layout, which sets both the minimum and the maximum.
    // Without this the list would keep its narrow width after the page has shrunk to a single
    // pane.
    _listColumn->setMinimumWidth(0);
    _listColumn->setMaximumWidth(QWIDGETSIZE_MAX);
    _listColumn->setVisible(!readerOpen);
    _listDivider->setVisible(false);
    _readerPane->setVisible(readerOpen);
}

// Brings three parts of the reader pane up to date in turn: the outbox reader, the strip of the
// conversation, and the message reader. It runs on each redraw, so strip and reader are rebuilt
// only when their key or message id has changed.
void MailScreen::showReader() {
    showOutboxReader();
    auto *layout = static_cast<QVBoxLayout *>(_readerPane->layout());
    const std::optional<int64_t> id = _mail->messageId();
    // The conversation above the reader: shown when cached, fetched once otherwise.
    QString stripKey;
    std::optional<Json> conversation;
    // The thread is known from the loaded message, not from the id alone, so there is no strip
    // until the message has arrived.
    if (id && _mail->message()) {
        const JsonValues values(*_mail->message());
        const QString thread = values.text("thread_id");
        if (!thread.isEmpty()) {
            const int64_t mailbox = values.number("mailbox_id");
            conversation = _threads->cached(mailbox, thread);
            if (conversation) {
                // The key joins message and conversation, as the strip is built for both: going
                // from message 41 to 42 in one thread changes "41@..." to "42@..." and builds the
                // strip anew. With no conversation at hand the key stays empty, which removes an
                // old strip.
                stripKey = QString::number(*id) + QLatin1Char('@') + MailThreads::key(mailbox, thread);
            } else {
                QPointer self(this);
                // The lambda takes what it needs as parameters and captures nothing. Parameters
                // are copied into the coroutine's frame, whereas captures would die with the
                // temporary lambda at the first wait. After a successful load showReader() runs
                // again and looks in the cache. After a failure it is not called, as that would
                // start the same load again at once.
                async::spawn([](QPointer<MailScreen> self, MailThreads *threads, int64_t mailbox, QString thread) -> QCoro::Task<> {
                    try {
                        co_await threads->load(mailbox, thread);
                    } catch (...) {
                        co_return; // not shown; the next drawing of the pane tries again
                    }
                    if (self) self->showReader();
                }(self, _threads.get(), mailbox, thread));
            }
        }
    }
    if (stripKey != _stripFor) {
        // Remembered even when no strip is built, so a conversation of one message is not examined
        // as new on the next redraw.
        _stripFor = stripKey;
        if (_strip) {
            _strip->hide();
            _strip->deleteLater();
            _strip = nullptr;
        }
        // A conversation of one message draws nothing: no strip, so no empty box above the reader.
        if (conversation && api::rows(*conversation).size() >= 2) {
            QPointer self(this);
            _strip = new MailThreadStrip(*conversation, *id, [self](const Json &message) {
                if (self) async::spawn(self->_mail->open(message));
            }, _readerPane);
            // Position 0 keeps the strip above the reader, which may be in the layout already.
            layout->insertWidget(0, _strip);
        }
    }
    // Keeps the reader on redraws that do not change the message, along with its scroll position
    // and opened details. Two empty ids compare equal too, so the empty view is not rebuilt
    // either. A dropped reader fails the first test and is made again.
    if (_reader && id == _readerFor) return;
    _readerFor = id;
    dropReader();
    // With no message open the reader still stands in the pane: it shows the empty view ("Select a
    // message") instead of leaving the pane blank.
    QPointer self(this);
    // A new reader per message: nothing it holds (images shown, details open) outlives one message.
    _reader = new MailReader(
        *_session, *_mail,
        [self](const QString &mode) {
            if (self) self->compose(Json::object(), mode, self->_mail->message());
        },
        [self] {
            if (self) self->closeReader();
        });
    _reader->setParent(_readerPane);
    layout->addWidget(_reader, 1);
    // setParent() hides a widget, so it has to be shown explicitly.
    _reader->show();
}

// Actions ----------------------------------------------------------------------------------------

QCoro::Task<> MailScreen::navigate(QString viewKey) {
    // A search still waiting in the debouncer belongs to the view being left; uncancelled, it
    // would run up to 300 ms later against the new view.
    _searchDebounce->cancel();
    // Emptied before the field is, so that searchChanged() finds the empty text already shown and
    // returns. In the other order, clearing "invoice" would count as typing and start a search of
    // its own.
    _searchShown.clear();
    _search->setText(QString());
    _model->setFilterText(QString());
    _mail->navigate(viewKey);
    co_return;
}

// Sends typed text down one of two paths: message views search through the controller once typing
// has paused for 300 ms, while the other views filter the loaded records in the model.
void MailScreen::searchChanged(const QString &text) {
    // The field reports its text also when it is made and when the page empties it.
    if (!_ready || text == _searchShown) return;
    _searchShown = text;
    // Cancelled for both paths, so that a request waiting from a message view cannot follow a
    // filter applied here.
    _searchDebounce->cancel();
    if (_mail->isMessages()) {
        _searchDebounce->trigger();
        return;
    }
    // Drafts and the outbox are filtered here, at once, without a request.
    _model->setFilterText(text);
    showState();
}

// Takes effect in three steps: the page's flag, the session's shared value, then the store. The
// shared value is set before the first wait, so a restoreFolders() still reading finds it and
// leaves the new choice alone.
QCoro::Task<> MailScreen::toggleFolders() {
    QPointer self(this);
    QPointer<Session> session = _session;
    _foldersVisible = !_foldersVisible;
    if (session) mail::foldersVisible(*session) = _foldersVisible;
    showState();
    if (!session) co_return;
    try {
        co_await session->store().write(session->keyPrefix() + kFoldersVisibleKey,
                                        _foldersVisible ? QStringLiteral("true") : QStringLiteral("false"));
    } catch (...) {
        // Not reported: the page and the session keep the choice.
    }
}

// The shared yes-or-no question of this page, used before a draft is discarded and handed to the
// outbox actions as their way to ask.
QCoro::Task<bool> MailScreen::confirm(QString title, QString message) {
    ConfirmDialog::Options options{.title = title,
                                   .message = message,
                                   .confirmLabel = QStringLiteral("Confirm"),
                                   .name = QStringLiteral("mailConfirm")};
    co_return co_await confirmAction(this, std::move(options));
}

namespace {

// "Move to folder": one row per folder of the mailbox; closes with the chosen folder's id.
QCoro::Task<std::optional<int64_t>> chooseFolder(QWidget *context, Json folders) {
    if (!context) co_return std::nullopt;
    // One answer is shared by the callbacks below. It is completed by a chosen row, or with none
    // when the dialog finishes or is destroyed without a choice.
    async::Completer<std::optional<int64_t>> answer;
    auto *dialog = new OrvelDialog(context, QStringLiteral("Move to folder"));
    dialog->setObjectName(QStringLiteral("mailMoveDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *list = new QListWidget(dialog);
    list->setObjectName(QStringLiteral("mailMoveFolders"));
    list->setAccessibleName(QStringLiteral("Folders"));
    for (const Json &folder : folders) {
        const JsonValues values(folder);
        auto *item = new QListWidgetItem(icons::icon(MailFolderRail::scopeIcon(values.text("role")), 18, QColor(0x60, 0x60, 0x60)),
                                         values.text("display_name"), list);
        // The id travels with the row, so the choice does not depend on the display name, which
        // two folders may have in common.
        item->setData(Qt::UserRole, qint64(values.number("id")));
    }
    if (list->count() > 0) list->setCurrentRow(0);
    dialog->content()->addWidget(list);
    auto *cancel = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Cancel"), dialog);
    dialog->buttons()->addWidget(cancel);
    QObject::connect(cancel, &QAbstractButton::clicked, dialog, &QDialog::reject);
    // Connected to both activation and click, since the keyboard gives the first and a single
    // mouse click may give just the second. One action can raise both, so this may run twice, and
    // the first answer has to stand. It is completed before accept(), whose finished signal
    // completes it with none.
    const auto choose = [answer, dialog](QListWidgetItem *item) mutable {
        if (!item) return;
        answer.complete(std::optional<int64_t>(item->data(Qt::UserRole).toLongLong()));
        dialog->accept();
    };
    QObject::connect(list, &QListWidget::itemActivated, dialog, choose);
    QObject::connect(list, &QListWidget::itemClicked, dialog, choose);
    QObject::connect(dialog, &QDialog::finished, [answer]() mutable { answer.complete(std::nullopt); });
    // Covers a dialog deleted with its parent, which does not emit finished; the coroutine would
    // otherwise wait forever.
    QObject::connect(dialog, &QObject::destroyed, [answer]() mutable { answer.complete(std::nullopt); });
    dialog->open();
    list->setFocus();
    co_return co_await answer.future();
}

} // namespace

// Moves the selected messages to a folder the user picks. It collects the selection, asks for the
// folder, sends the ids grouped by source folder, and reloads. While it sends, _moving blocks the
// commands and row clicks that would get in its way.
QCoro::Task<> MailScreen::move() {
    QPointer self(this);
    // The controller belongs to the page, so this reference is good only as long as self is; hence
    // the test of self before mail is used again after a wait.
    MailController &mail = *_mail;
    if (_moving || mail.busy() || mail.loading()) co_return;
    // The rows are copied before the dialog opens, because a refresh may change the entries while
    // the user is choosing. Selected ids that are not among the loaded entries are left out.
    Json taken = Json::array();
    QSet<int64_t> mailboxes;
    for (const Json &row : mail.entries()) {
        const JsonValues values(row);
        if (!mail.selected().contains(values.number("id"))) continue;
        taken.push_back(row);
        mailboxes.insert(values.number("mailbox_id"));
    }
    // Ends here for an empty selection too, as that gives zero mailboxes.
    if (mailboxes.size() != 1) co_return;
    const int64_t mailbox = *mailboxes.begin();
    Json folders = Json::array();
    for (const Json &folder : mail.folders()) {
        if (JsonValues(folder).number("mailbox_id") == mailbox) folders.push_back(folder);
    }
    const std::optional<int64_t> destination = co_await chooseFolder(this, folders);
    if (!self || !destination) co_return;
    // Set after the dialog and not before, so a cancelled choice leaves nothing to undo.
    // showState() then disables the commands and shows the progress line.
    _moving = true;
    showState();
    // One series per source folder, in order of first appearance, in slices of at most 200.
    QList<int64_t> sources;
    QHash<int64_t, QList<int64_t>> bySource;
    // For messages 1, 2 and 3 in folders 5, 7 and 5 this gives sources 5, 7 with the ids [1, 3]
    // and [2]. The separate list keeps the order, which a QHash does not. The test has to come
    // before bySource[folder], as that inserts the key.
    for (const Json &row : taken) {
        const JsonValues values(row);
        const int64_t folder = values.number("folder_id");
        if (!bySource.contains(folder)) sources << folder;
        bySource[folder] << values.number("id");
    }
    // The error is kept for later because C++ does not allow co_await inside a catch block, and
    // the reload after a failure has to be awaited.
    std::exception_ptr failure;
    for (const int64_t source : sources) {
        const QList<int64_t> &ids = bySource[source];
        // With slices of 200, 450 ids go out as 200, 200 and 50; mid() cuts the last one short by
        // itself. The slices run one after another, and a failure ends the loop before the next is
        // sent.
        for (qsizetype start = 0; start < ids.size() && !failure; start += kMoveSlice) {
            try {
                co_await mail.moveToFolder(source, *destination, ids.mid(start, kMoveSlice));
            } catch (...) {
                failure = std::current_exception();
            }
            if (!self) co_return;
        }
        if (failure) break;
    }
    // Slices sent before the failure stay moved, so the page is loaded again to show where things
    // stand. After full success selection mode ends and the reader is emptied, since the open
    // message may be one of those moved.
    if (failure) {
        theme::showError(this, failure);
        co_await mail.load();
    } else {
        mail.setSelectionMode(false);
        mail.clearReader();
        co_await mail.refresh();
    }
    if (!self) co_return;
    // Lowered after the reload, so that the commands stay blocked while the list still shows rows
    // from before the move.
    _moving = false;
    showState();
}

QCoro::Task<> MailScreen::openMessage(Json row) {
    co_await _mail->open(std::move(row));
}

// The outbox entry is closed before the message. The signal is raised by hand at the end, so that
// the panes and the reader are drawn anew, which on a narrow page brings the list back.
void MailScreen::closeReader() {
    if (_outboxEntry) closeOutbox();
    _mail->clearReader();
    _mail->changed();
}

namespace {

// The answer "no" for a page that is gone. It is a coroutine so that it has the same type as
// confirm() in the conditional expressions that choose between the two.
QCoro::Task<bool> outboxDeclined() { co_return false; }

} // namespace

// The outbox entry open while the outbox view is current; hidden, not forgotten, in other views.
void MailScreen::showOutboxReader() {
    // An entry can be kept while another view is current, so being open and being shown are tested
    // apart.
    const bool shown = _mail->view() == QLatin1String("outbox") && _outboxEntry;
    const int64_t id = _outboxEntry ? JsonValues(*_outboxEntry).number("id") : 0;
    // Rebuilt for another entry and removed when none is open. For the same id the reader stays,
    // and openOutbox() hands it the newer record.
    if (_outboxReader && (!_outboxEntry || _outboxReader->entryId() != id)) {
        _outboxReader->hide();
        _outboxReader->deleteLater();
        _outboxReader = nullptr;
    }
    if (_outboxEntry && !_outboxReader) {
        _outboxReader = makeOutboxReader(*_outboxEntry, _readerPane);
        static_cast<QVBoxLayout *>(_readerPane->layout())->addWidget(_outboxReader, 1);
    }
    // The outbox reader and the message reader share the pane, so the one is hidden as the other
    // is shown, together with the strip.
    if (_outboxReader) _outboxReader->setVisible(shown);
    if (_reader) _reader->setVisible(!shown);
    if (_strip) _strip->setVisible(!shown);
}

MailOutboxPage *MailScreen::outboxRoute() const { return _outboxRoute; }

// Makes the reader for both places an entry can open in: the pane, which passes itself as parent,
// and the page of a narrow layout, which passes none. The callbacks hold the page weakly, since a
// reader on its own page may outlive this one.
OutboxReader *MailScreen::makeOutboxReader(const Json &entry, QWidget *parent) {
    QPointer self(this);
    OutboxReader::Host host{.session = *_session,
                            .mail = *_mail,
                            .onClose =
                                [self] {
                                    if (self) self->closeOutbox();
                                },
                            .confirm = [self](QString title, QString message) {
                                return self ? self->confirm(std::move(title), std::move(message)) : outboxDeclined();
                            }};
    return new OutboxReader(std::move(host), entry, parent);
}

void MailScreen::openOutbox(Json entry) {
    // A page without a navigator around it keeps the entry in its own column, as on the desktop.
    if (!theme::desktopLayout(this) && Navigator::of(this)) {
        // A page popped a moment ago is not open, though its closing has not been handed back yet.
        const Navigator *holder = _outboxRoute ? Navigator::of(_outboxRoute) : nullptr;
        // A page that is still open swallows a second tap on a row, so two quick taps do not push
        // two pages.
        const bool pageOpen = holder && holder->contains(_outboxRoute);
        if (!pageOpen && _session) async::spawn(pushOutboxPage(std::move(entry)));
        return;
    }
    _outboxEntry = std::move(entry);
    const int64_t id = JsonValues(*_outboxEntry).number("id");
    // The entry open already, opened again: the reader shows it as listed now.
    if (_outboxReader && _outboxReader->entryId() == id) _outboxReader->setEntry(*_outboxEntry);
    // Tells the list which row is open; closeOutbox() takes the mark off again.
    _model->setOpenOutbox(id);
    showState();
}

// Waits for as long as the page is open, which is why openOutbox() spawns it and does not wait.
// The reader is made without a parent and handed to the page.
QCoro::Task<> MailScreen::pushOutboxPage(Json entry) {
    QPointer self(this);
    auto *page = new MailOutboxPage(*_mail, makeOutboxReader(entry, nullptr));
    // Remembered before the push, which may hand over only once the page is gone.
    _outboxRoute = page;
    co_await Navigator::of(this)->pushPage(page);
    // Cleared only if it still names this page: another entry may have been opened between the pop
    // and this point, and its route must be kept.
    if (self && _outboxRoute == page) _outboxRoute.clear();
}

// Closes whichever form is in use. An entry on its own page in front is closed by popping that
// page, and pushOutboxPage() then clears the route. In the other case the pane's entry is
// forgotten and the page redrawn.
void MailScreen::closeOutbox() {
    if (_outboxRoute) {
        if (Navigator *navigator = Navigator::of(_outboxRoute); navigator && navigator->isCurrent(_outboxRoute)) {
            navigator->pop();
            return;
        }
    }
    _outboxEntry.reset();
    _model->setOpenOutbox(std::nullopt);
    showState();
}

// Builds the menu for one entry and places it below the row's menu button. A row without such a
// button gives a null rectangle; the centre of the row is used then. An entry without actions
// shows no menu.
void MailScreen::showOutboxMenu(const QModelIndex &index) {
    if (!index.isValid() || !_session) return;
    QMenu menu(this);
    QPointer self(this);
    mail_outbox_actions::fillMenu(menu, this, *_session, *_mail, _model->record(index.row()),
                                  [self](QString title, QString message) {
                                      return self ? self->confirm(std::move(title), std::move(message)) : outboxDeclined();
                                  });
    if (menu.isEmpty()) return;
    const QRect button = _list->partRect(index, Part::Menu);
    menu.exec(_list->viewport()->mapToGlobal(button.isNull() ? _list->visualRect(index).center() : button.bottomLeft()));
}

QCoro::Task<> MailScreen::moveToDrafts(Json entry) {
    QPointer self(this);
    QPointer<Session> session = _session;
    if (!session) co_return;
    try {
        co_await MailOutbox::of(*session).moveToDrafts(JsonValues(entry).text("local_id"));
    } catch (...) {
        if (self) theme::showError(this, std::current_exception());
    }
    if (!self) co_return;
    _mail->navigate(QStringLiteral("drafts"));
}

// Acts on the text a composer leaves behind. "sent:123" gives the id 123 from position 5 on, adds
// a toast for it and refreshes; "sent:" with no readable number falls through to a plain refresh.
// "outbox" goes to the outbox view. None, or any other text, refreshes as well.
QCoro::Task<> MailScreen::sendResult(std::optional<QString> result) {
    QPointer self(this);
    if (result && result->startsWith(QLatin1String("sent:"))) {
        bool number = false;
        const qint64 id = result->mid(5).toLongLong(&number);
        if (number) {
            _toasts->add(id);
            co_await _mail->refresh();
            co_return;
        }
    }
    if (result == QLatin1String("outbox")) {
        co_await navigate(QStringLiteral("outbox"));
        co_return;
    }
    co_await _mail->refresh();
}

// The single way into a composer, for new mail, drafts and the modes started from the reader. With
// a parent the mailbox is that of the parent message; without one it is that of the current view,
// which may be none. A hook takes precedence, then the desktop's windows, then a page of its own.
void MailScreen::compose(Json initial, QString mode, std::optional<Json> parent) {
    ComposeRequest request{.initial = std::move(initial), .mode = std::move(mode)};
    if (parent) {
        request.parentId = JsonValues(*parent).number("id");
        request.mailboxId = JsonValues(*parent).number("mailbox_id");
    } else {
        request.mailboxId = _mail->mailboxId();
    }
    if (_hooks.compose) {
        _hooks.compose(*this, request);
        return;
    }
    if (theme::desktopLayout(this)) {
        // Passed at each opening, because the windows were created with an empty list before any
        // mailbox was loaded.
        _draftWindows->setMailboxes(_mail->mailboxes());
        _windows->open(request.initial, request.mailboxId, request.mode, request.parentId);
        return;
    }
    async::spawn(openComposerPage(std::move(request)));
}

// Runs the composer as a page and waits for its result, which then takes the same path as that of
// a draft window.
QCoro::Task<> MailScreen::openComposerPage(ComposeRequest request) {
    QPointer self(this);
    QPointer<Session> session = _session;
    if (!session) co_return;
    MailCompose::Options options{.mailboxes = _mail->mailboxes(), .initial = request.initial, .mode = request.mode,
                                 .parentId = request.parentId, .mailboxId = request.mailboxId};
    const std::optional<QString> result = co_await mail_compose::openMailComposer(this, *session, std::move(options));
    if (self) co_await sendResult(result);
}

// Removes a draft wherever it is kept. It may have a server id, a local id or both, and each
// decides on its own step: with id 0 and a local id no request is sent and just the device's copy
// is removed.
QCoro::Task<> MailScreen::discardDraft(Json draft) {
    QPointer self(this);
    QPointer<Session> session = _session;
    const bool yes = co_await confirm(QStringLiteral("Discard draft?"), QStringLiteral("This removes this saved draft."));
    if (!self || !session || !yes) co_return;
    const JsonValues values(draft);
    const int64_t id = values.number("id");
    const QString localId = values.text("local_id");
    // A window still editing this draft would write it back at its next autosave: it closes first,
    // unsaved, and its pending device writes finish before the draft is removed.
    if (const MailDraftWindow *open = _windows->holding(localId, id)) {
        // Closing comes before flush(), so that the window adds no new write behind the ones being
        // waited for.
        _draftWindows->discard(open->id);
        try {
            co_await MailDraftStore::of(*session).flush();
        } catch (...) {
        }
        if (!self || !session) co_return;
    }
    // A server draft that is gone already (deleted elsewhere, or by an earlier discard whose refresh
    // failed) counts as deleted; a deletion that did not run is not done.
    bool deleted = true;
    if (id > 0) {
        MailMutation deletion{.method = QStringLiteral("DELETE"), .goneIsDone = true};
        deleted = co_await _mail->mutateInTurn(mail::draftChangePath(id), std::move(deletion));
        if (!self || !session) co_return;
        // The reload below clears the controller's error: the reason the draft stays is shown
        // where the reload cannot take it away.
        if (!deleted && !_mail->error().isEmpty()) theme::showError(this, _mail->error());
    }
    // The device's copy goes only once the server's is gone. If the request failed, removing it
    // here would lose the local text while the draft itself lives on. A draft without a server id
    // gets here because deleted starts out true.
    if (deleted && !localId.isEmpty()) {
        try {
            co_await MailDraftStore::of(*session).remove(localId);
        } catch (...) {
            if (self) theme::showError(this, std::current_exception());
        }
        if (!self) co_return;
    }
    // Reached after a failed deletion too, so the list shows what is really left.
    co_await _mail->load();
}

// Clears the mail stored on this device and then the page, which may still show rows that came
// from there. The page is cleared even when the session has no offline store.
QCoro::Task<> MailScreen::removeSavedMail() {
    QPointer self(this);
    QPointer<Session> session = _session;
    if (!session) co_return;
    if (OfflineMailStore *offline = OfflineMailStore::of(*session)) co_await offline->clear();
    if (!self) co_return;
    _mail->clearPage();
}

// Turns a click on a part of a row into an action. The kind of row is settled first, since drafts,
// outbox entries and the "load more" row know few parts; what remains are messages, alone or
// within a conversation.
void MailScreen::rowActivated(const QModelIndex &index, int partValue) {
    if (!index.isValid()) return;
    const Part part = Part(partValue);
    const int row = index.row();
    const Kind kind = _model->kind(row);
    // Copied, because the actions below may change the model while they still need the record.
    const Json record = _model->record(row);
    const int64_t id = JsonValues(record).number("id");
    switch (kind) {
    case Kind::LoadMore:
        // The test keeps repeated activation from asking for the next page while one is still on
        // its way.
        if (!_mail->loading()) async::spawn(_mail->load(true));
        return;
    case Kind::Draft:
        if (part == Part::Discard) {
            if (!_mail->busy()) async::spawn(discardDraft(record));
        } else if (part == Part::Row) {
            // A record without a mode is opened as a new message, so the composer always gets a
            // mode.
            const QString mode = JsonValues(record).text("mode");
            compose(record, mode.isEmpty() ? QStringLiteral("new") : mode);
        }
        return;
    case Kind::Outbox:
        if (part == Part::Menu) {
            showOutboxMenu(index);
        } else if (part == Part::Row) {
            openOutbox(record);
        }
        return;
    case Kind::LocalOutbox:
        if (part == Part::MoveToDrafts) async::spawn(moveToDrafts(record));
        return;
    case Kind::Message:
    case Kind::ThreadChild:
        break;
    default:
        return;
    }
    const bool blocked = _mail->busy() || _mail->loading() || _moving;
    switch (part) {
    case Part::Row:
        if (blocked) return;
        // In selection mode a click anywhere on the row ticks it, so collecting messages does not
        // open them one by one.
        if (_mail->selecting()) {
            _mail->toggleSelection(id);
        } else {
            async::spawn(openMessage(record));
        }
        return;
    case Part::Select:
        // Allowed while the page loads, unlike opening a row. During a move it is not, as the move
        // ends by leaving selection mode.
        if (!_moving) _mail->toggleSelection(id);
        return;
    case Part::Star:
        // Sends the opposite of the flag in this record, so one click on the star both sets and
        // clears it.
        async::spawn(_mail->flags({id}, {.flagged = !JsonValues(record).flag("is_flagged")}));
        return;
    // The buttons on a row work on that row alone, even when others are selected; the command bar
    // is the way to act on the whole selection.
    case Part::Archive:
        async::spawn(_mail->moveRole({id}, QStringLiteral("archive")));
        return;
    case Part::Trash:
        async::spawn(_mail->moveRole({id}, QStringLiteral("trash")));
        return;
    case Part::Thread:
        if (!blocked) _model->toggleThread(record);
        return;
    default:
        return;
    }
}

// "Mail rules" is offered once a mailbox exists. exec() blocks until the menu closes, which is why
// the menu can live on the stack.
void MailScreen::openSettings() {
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("mailSettingsMenu"));
    menu.setAccessibleName(QStringLiteral("Mail settings"));
    connect(menu.addAction(QStringLiteral("Connect mailbox")), &QAction::triggered, this,
            [this] { async::spawn(connectMailbox()); });
    if (!_mail->mailboxes().empty()) {
        connect(menu.addAction(QStringLiteral("Mail rules")), &QAction::triggered, this, [this] { async::spawn(openRules()); });
    }
    menu.exec(_settings->mapToGlobal(QPoint(0, _settings->height())));
}

// A hook, where set, replaces the built-in screen. The refresh follows a successful connection
// only, so backing out costs no request.
QCoro::Task<> MailScreen::connectMailbox() {
    QPointer self(this);
    if (!_session) co_return;
    const bool connected = _hooks.connectMailbox ? co_await _hooks.connectMailbox(*this)
                                                 : co_await mail_connect_screen::connectMailbox(this, *_session);
    if (!self || !connected) co_return;
    co_await _mail->refresh();
}

// Refreshes after the dialog whatever was done in it, since no result is read that would tell
// whether a rule changed.
QCoro::Task<> MailScreen::openRules() {
    QPointer self(this);
    if (!_session) co_return;
    if (_hooks.rules) {
        co_await _hooks.rules(*this, _mail->mailboxes());
    } else {
        co_await mail_rules_dialog::mailRules(this, *_session, _mail->mailboxes());
    }
    if (!self) co_return;
    co_await _mail->refresh();
}

// Opens below its button, at the point (0, height) of the button in screen coordinates.
void MailScreen::offlineMenu() {
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("mailOfflineActions"));
    menu.setAccessibleName(QStringLiteral("Offline mail"));
    connect(menu.addAction(QStringLiteral("Remove saved mail from this device")), &QAction::triggered, this,
            [this] { async::spawn(removeSavedMail()); });
    menu.exec(_offlineMenu->mapToGlobal(QPoint(0, _offlineMenu->height())));
}
