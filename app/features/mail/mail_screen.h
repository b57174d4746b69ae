#pragma once
// The mail application page of one account: the app bar (folder toggle, "Mail", the search field,
// the settings menu), the command bar, the search-range select, the offline banner, the error
// notice and progress line, then side by side the folder rail, the message list and the reader.
// From 1000 px of body the list (356 px from 1300 px, else 328 px) stands beside the reader; below,
// one pane shows: the reader while a message is open, else the list.
//
// The page owns its MailController, MailThreads and list model for its lifetime. A page made with
// a message id (a mail notification's page) opens that message once, after its first refresh.
//
// The reader, the connection and rules screens come from elsewhere through seams: the reader factory
// builds the widget for the open message (a plain stand-in by default); connect and rules go to
// hooks, else to their own screens. A compose request goes to its hook when one is set, else to a
// docked compose window (desktop layout) or a composer page of its own; the windows end with the page.
//
//     auto *page = new MailScreen(session);            // the "mail" application page
//     auto *opened = new MailScreen(session, 1042);    // opens message 1042 after its first refresh

#include "core/account/session.h"
#include "core/base/json.h"

#include <QPointer>
#include <QSet>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class EmptyState;
class IconButton;
class MailController;
class MailDraftWindows;
class MailWindowsController;
class MailFolderRail;
class MailListModel;
class MailListView;
class MailOutboxPage;
class MailSendToasts;
class OutboxReader;
class MailThreads;
class Notice;
class OrvelButton;
class OrvelInput;
class OrvelSelect;
class QCheckBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QStackedWidget;
class QVBoxLayout;
class VisibilityWatch;

namespace async {
class Debouncer;
}

class MailScreen : public QWidget {
    Q_OBJECT
public:
    // A composer asked for: the initial draft (empty for a new message), its mode, the message
    // answered or forwarded, and the mailbox it sends from.
    struct ComposeRequest {
        Json initial = Json::object();
        QString mode = QStringLiteral("new");
        std::optional<int64_t> parentId = std::nullopt;
        std::optional<int64_t> mailboxId = std::nullopt;
    };
    struct Hooks {
        std::function<void(MailScreen &page, const ComposeRequest &request)> compose = {};
        // Completes with true when a mailbox was connected (the page then refreshes).
        std::function<QCoro::Task<bool>(MailScreen &page)> connectMailbox = {};
        // Completes when the rules screen closed (the page then refreshes).
        std::function<QCoro::Task<>(MailScreen &page, Json mailboxes)> rules = {};
    };
    // The hooks every page made from now on starts with (the module sets them once).
    static void setDefaultHooks(Hooks hooks);

    explicit MailScreen(Session &session, std::optional<int64_t> messageId = std::nullopt, QWidget *parent = nullptr);
    ~MailScreen() override;

    void setHooks(Hooks hooks);

    Session &session() const { return *_session; }
    MailController &mail() const { return *_mail; }
    MailThreads &threads() const { return *_threads; }
    MailListModel &model() const { return *_model; }
    MailListView *list() const { return _list; }

    // The page-level actions, as the page's controls run them.
    QCoro::Task<> navigate(QString viewKey);
    QCoro::Task<> toggleFolders();
    bool foldersVisible() const { return _foldersVisible; }
    QCoro::Task<> move();
    QCoro::Task<bool> confirm(QString title, QString message);
    QCoro::Task<> openMessage(Json row);
    void closeReader();
    void compose(Json initial = Json::object(), QString mode = QStringLiteral("new"), std::optional<Json> parent = std::nullopt);
    QCoro::Task<> discardDraft(Json draft);
    // A composer's result: "sent:" and the server outbox id follows that entry in a send toast,
    // "outbox" shows the outbox view; anything else (none included) refreshes the mail.
    QCoro::Task<> sendResult(std::optional<QString> result);
    // The outbox view's reader: the entry as listed, shown while the outbox view is current. In the
    // narrow layout the entry opens on a page pushed over this one instead; while that page is open
    // another entry opens nothing.
    void openOutbox(Json entry);
    void closeOutbox();
    const std::optional<Json> &outboxEntry() const { return _outboxEntry; }
    OutboxReader *outboxReader() const { return _outboxReader; }
    MailOutboxPage *outboxRoute() const;
    MailSendToasts *sendToasts() const { return _toasts; }
    // The docked compose windows of the desktop layout.
    MailWindowsController *windows() const { return _windows; }
    MailDraftWindows *draftWindows() const { return _draftWindows; }
    // A device-queued message back to the drafts, then the drafts view.
    QCoro::Task<> moveToDrafts(Json entry);
    QCoro::Task<> removeSavedMail();
    bool moving() const { return _moving; }

    // The panes shown now: the list, the reader, or both.
    bool listShown() const;
    bool readerShown() const;
    // The list column's width while it stands beside the reader.
    int listWidth() const;
    QWidget *readerPane() const { return _readerPane; }

    static constexpr int kTwoPaneWidth = 1000;
    static constexpr int kWideWidth = 1300;
    static constexpr int kListWide = 356;
    static constexpr int kListNarrow = 328;
    static constexpr int kMoveSlice = 200;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildAppBar();
    QWidget *buildCommandBar();
    QWidget *buildSelectionBar();
    QWidget *buildOfflineBanner();
    QWidget *buildListColumn();
    QCoro::Task<> initialize();
    QCoro::Task<> restoreFolders();
    void showState();
    void placePanes();
    void showReader();
    void dropReader();
    void showSelectionBar();
    void showTabs();
    void searchChanged(const QString &text);
    QList<int64_t> targets() const;
    void rowActivated(const QModelIndex &index, int part);
    void showOutboxMenu(const QModelIndex &index);
    void showOutboxReader();
    OutboxReader *makeOutboxReader(const Json &entry, QWidget *parent);
    QCoro::Task<> pushOutboxPage(Json entry);
    void becameVisible(bool visible);
    void openSettings();
    QCoro::Task<> connectMailbox();
    QCoro::Task<> openComposerPage(ComposeRequest request);
    QCoro::Task<> openRules();
    void offlineMenu();

    QPointer<Session> _session;
    Hooks _hooks;
    std::optional<int64_t> _openOnStart;
    MailController *_mail;
    std::unique_ptr<MailThreads> _threads;
    MailListModel *_model;
    async::Debouncer *_searchDebounce;
    VisibilityWatch *_visibility;
    bool _ready = false;
    QString _searchShown;
    bool _wasVisible = true;
    bool _moving = false;
    bool _foldersVisible = true;
    QSet<int64_t> _collapsedMailboxes;
    std::optional<int64_t> _readerFor; // the message the current reader was made for
    QString _stripFor;
    QWidget *_reader = nullptr;
    std::optional<Json> _outboxEntry;
    OutboxReader *_outboxReader = nullptr;
    QPointer<MailOutboxPage> _outboxRoute;
    MailSendToasts *_toasts = nullptr;
    MailWindowsController *_windows = nullptr;
    MailDraftWindows *_draftWindows = nullptr;
    QWidget *_strip = nullptr;

    // App bar and bars above the panes.
    IconButton *_toggleFolders = nullptr;
    OrvelInput *_search = nullptr;
    IconButton *_settings = nullptr;
    QWidget *_commandBar = nullptr;
    OrvelButton *_newMessage = nullptr;
    QList<OrvelButton *> _commands;
    IconButton *_sync = nullptr;
    QWidget *_rangeRow = nullptr;
    OrvelSelect *_range = nullptr;
    QWidget *_offlineBanner = nullptr;
    QLabel *_offlineText = nullptr;
    OrvelButton *_offlineRetry = nullptr;
    IconButton *_offlineMenu = nullptr;
    Notice *_notice = nullptr;
    QProgressBar *_progress = nullptr;

    // Panes.
    QWidget *_body = nullptr;
    MailFolderRail *_rail = nullptr;
    QFrame *_railDivider = nullptr;
    QWidget *_listColumn = nullptr;
    QLabel *_listTitle = nullptr;
    QLabel *_listCount = nullptr;
    QWidget *_selectionBar = nullptr;
    QCheckBox *_selectAll = nullptr;
    QLabel *_selectedCount = nullptr;
    OrvelButton *_selectLoaded = nullptr;
    IconButton *_moveButton = nullptr;
    OrvelButton *_clearSelection = nullptr;
    QLabel *_loadedLine = nullptr;
    QWidget *_tabs = nullptr;
    QList<OrvelButton *> _tabButtons;
    QLabel *_searchNotice = nullptr;
    QStackedWidget *_listStack = nullptr;
    MailListView *_list = nullptr;
    EmptyState *_emptyView = nullptr;
    EmptyState *_emptyStart = nullptr;
    QWidget *_listLoading = nullptr;
    QFrame *_listDivider = nullptr;
    QWidget *_readerPane = nullptr;
};
