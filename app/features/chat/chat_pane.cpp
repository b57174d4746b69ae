#include "features/chat/chat_pane.h"

#include "core/account/session.h"
#include "core/base/async.h"
#include "core/chat/chat_pane_controller.h"
#include "core/chat/display_preference.h"
#include "core/chat/message_model.h"
#include "features/chat/chat_screen.h"
#include "features/chat/plain_message_rows.h"
#include "ui/app_navigation.h"
#include "ui/chat_typing.h"
#include "ui/context_message_list.h"
#include "ui/navigator.h"
#include "ui/notice.h"
#include "ui/stable_message_list.h"
#include "ui/theme.h"

#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

// The pane's view of the list it shows now.
class ChatPane::Scroll final : public ChatPaneScroll {
public:
    QPointer<AnchoredMessageList> list;

    bool hasPosition() const override {
        if (!list) return false;
        if (list->layoutPending()) list->layoutNow();
        return list->hasPosition();
    }
    bool reversed() const override { return qobject_cast<StableMessageList *>(list.data()) != nullptr; }
    double position() const override { return list ? list->position() : 0; }
    double minExtent() const override { return list ? list->minExtent() : 0; }
    double maxExtent() const override { return list ? list->maxExtent() : 0; }
    bool scrolling() const override { return list && list->scrolling(); }
    void jumpTo(double position) override {
        if (list) list->jumpTo(position);
    }
    void animateTo(double position, std::chrono::milliseconds duration) override {
        if (list) list->animateTo(position, duration);
    }
};

namespace {

bool compactLayout(Session &session, bool desktop) {
    try {
        return desktop && ChatDisplayPreference::of(session).mode() == ChatDisplayMode::compact;
    } catch (const std::logic_error &) {
        return false;
    }
}

} // namespace

ChatPane::ChatPane(Session &session, Options options, QWidget *parent)
    : QWidget(parent), _session(session), _options(std::move(options)), _desktop(theme::desktopLayout(this)),
      _scroll(std::make_unique<Scroll>()), _column(new QVBoxLayout(this)),
      _errorNotice(new Notice(QString(), [this] { _controller->reload(); }, std::nullopt, this)),
      _missingNotice(new Notice(QString(), {}, std::nullopt, this)), _listArea(new QWidget(this)),
      _backToLatest(new QPushButton(_listArea)), _mentionBadge(new QPushButton(_listArea)), _newerProgress(new QProgressBar(_listArea)),
      _typing(new ChatTypingIndicator(this)),
      _plainRows(new PlainMessageRows({.desktop = _desktop, .compact = compactLayout(session, _desktop)}, this)),
      _delegate(_plainRows) {
    setObjectName(QStringLiteral("chatPane"));
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    _column->addWidget(_errorNotice);
    _column->addWidget(_missingNotice);
    _column->addWidget(_listArea, 1);
    _column->addWidget(_typing);
    auto *area = new QVBoxLayout(_listArea);
    area->setContentsMargins(0, 0, 0, 0);
    _listArea->installEventFilter(this);

    _backToLatest->setObjectName(QStringLiteral("backToLatest"));
    _backToLatest->setCursor(Qt::PointingHandCursor);
    _backToLatest->hide();
    connect(_backToLatest, &QPushButton::clicked, this, [this] { _controller->latestMessages(); });
    _mentionBadge->setObjectName(QStringLiteral("mentionBadge"));
    _mentionBadge->setCursor(Qt::PointingHandCursor);
    _mentionBadge->hide();
    connect(_mentionBadge, &QPushButton::clicked, this, [this] { async::spawn(_controller->nextMention()); });
    _newerProgress->setRange(0, 0);
    _newerProgress->setTextVisible(false);
    _newerProgress->setFixedHeight(3);
    _newerProgress->setAccessibleName(tr("Loading newer messages"));
    _newerProgress->hide();

    QPointer<ChatPane> self(this);
    _controller = new ChatPaneController(
        session,
        {.conversation = _options.conversation,
         .parentId = _options.parentId,
         .message = _options.message,
         .thread = _options.thread,
         .openSerial = _options.openSerial,
         .desktop = _desktop,
         .visible = [self] { return self && !self->isHidden() && app_navigation::appPageVisible(self); }},
        this);
    _controller->setScroll(_scroll.get());
    connect(_controller, &Notifier::changed, this, &ChatPane::refresh);
    connect(_controller, &ChatPaneController::windowReplaced, this, &ChatPane::syncList);
    connect(_controller, &ChatPaneController::threadPageRequested, this, &ChatPane::openThreadPage);
    connect(_plainRows, &PlainMessageRows::retryRequested, this,
            [this](const QString &ref) { async::spawn(_controller->retry(ref)); });
    connect(_plainRows, &PlainMessageRows::removeRequested, this,
            [this](const QString &ref) { async::spawn(_controller->remove(ref)); });
    try {
        auto &display = ChatDisplayPreference::of(session);
        connect(&display, &Notifier::changed, this, [this] {
            _plainRows->setOptions({.desktop = _desktop, .compact = compactLayout(_session, _desktop)});
        });
    } catch (const std::logic_error &) {
    }
    _visibility = new VisibilityWatch(this);
    connect(_visibility, &VisibilityWatch::visibilityChanged, this, [this] { _controller->visibilityChanged(); });
    refresh();
}

ChatPane::~ChatPane() {
    // The list reads the model while it goes: it goes first, then the pane's state closes.
    _scroll->list = nullptr;
    if (_list) delete _list.data();
    _controller->close();
}

void ChatPane::setRowDelegate(MessageRowDelegate *delegate) {
    _delegate = delegate ? delegate : _plainRows;
    if (_list) _list->setDelegate(_delegate);
}

void ChatPane::retarget(std::optional<int64_t> message, std::optional<int64_t> thread, int openSerial) {
    _controller->retarget(message, thread, openSerial);
}

void ChatPane::syncList() {
    const QString key = _controller->listKey();
    if (_list && key == _listKey) return;
    const bool hadFocus = _list && _list->hasFocus();
    if (_list) {
        _list->hide();
        _list->deleteLater();
    }
    _listKey = key;
    const int anchor = _controller->anchorRow();
    AnchoredMessageList *list = nullptr;
    if (anchor < 0) {
        auto *stable = new StableMessageList(_listArea);
        stable->setEndPadding(_desktop ? 10 : 16);
        list = stable;
    } else {
        auto *context = new ContextMessageList(_listArea);
        context->setTargetKey(_controller->model()->key(anchor));
        context->setBottomPadding(_desktop ? 10 : 16);
        list = context;
    }
    list->setObjectName(key);
    list->setHorizontalPadding(_desktop ? 0 : 20);
    list->setRoles({.key = MessageModel::KeyRole, .revision = MessageModel::RevisionRole});
    list->setModel(_controller->model());
    list->setDelegate(_delegate);
    connect(list, &AnchoredMessageList::scrolled, _controller, &ChatPaneController::scrolled);
    connect(list, &AnchoredMessageList::dragStarted, _controller, &ChatPaneController::userScrolled);
    connect(list, &AnchoredMessageList::userScrolled, _controller, &ChatPaneController::userScrolled);
    connect(list, &AnchoredMessageList::metricsChanged, _controller, &ChatPaneController::received);
    _listArea->layout()->addWidget(list);
    _list = list;
    _scroll->list = list;
    list->show();
    if (hadFocus || !window()->focusWidget() || !window()->focusWidget()->isVisible()) list->setFocus();
    _backToLatest->raise();
    _mentionBadge->raise();
    _newerProgress->raise();
    _earlier.clear();
}

void ChatPane::refresh() {
    syncList();
    _errorNotice->setMessage(_controller->errorLine());
    const bool missing = _controller->missingTarget();
    _missingNotice->setMessage(missing ? QString::fromLatin1(chat_pane::kMessagesUnavailable) : QString());

    // The earlier button heads the list while earlier messages exist.
    if (_list) {
        if (_controller->showEarlier()) {
            if (!_earlier) {
                auto *button = new QPushButton(tr("Load earlier messages"));
                button->setObjectName(QStringLiteral("earlierMessages"));
                button->setFlat(true);
                connect(button, &QPushButton::clicked, this, [this] { async::spawn(_controller->history()); });
                _list->setHeader(button);
                _earlier = button;
            }
            const bool loading = _controller->loadingHistory();
            _earlier->setText(loading ? tr("Loading…") : tr("Load earlier messages"));
            _earlier->setEnabled(!loading);
        } else if (_earlier) {
            _list->setHeader(nullptr);
            _earlier.clear();
        }
    }

    _backToLatest->setVisible(_controller->showLatest());
    _backToLatest->setText(_controller->backToLatestLabel());
    _backToLatest->setObjectName(_controller->backToLatestKey());
    _backToLatest->setAccessibleName(_controller->backToLatestLabel());
    const int mentions = _controller->mentionCount();
    _mentionBadge->setVisible(mentions > 0);
    _mentionBadge->setText(QStringLiteral("@ ") + QString::number(mentions));
    _mentionBadge->setAccessibleName(mentions == 1 ? tr("1 unread mention") : tr("%1 unread mentions").arg(mentions));
    _newerProgress->setVisible(_controller->loadingNewer());
    _typing->setLive(_controller->liveData());
    placeOverlays();
}

void ChatPane::placeOverlays() {
    const QSize button = _backToLatest->sizeHint();
    _backToLatest->setGeometry((_listArea->width() - button.width()) / 2, 8, button.width(), button.height());
    const QSize badge = _mentionBadge->sizeHint();
    _mentionBadge->setGeometry(_listArea->width() - 14 - badge.width(), _listArea->height() - 12 - badge.height(),
                               badge.width(), badge.height());
    _newerProgress->setGeometry(0, _listArea->height() - 3, _listArea->width(), 3);
}

void ChatPane::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeOverlays();
}

bool ChatPane::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _listArea && event->type() == QEvent::Resize) placeOverlays();
    return QWidget::eventFilter(watched, event);
}

void ChatPane::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    placeOverlays();
}

void ChatPane::openThreadPage(int64_t parentId, int64_t messageId) {
    Navigator *navigator = Navigator::of(this);
    if (!navigator) {
        Q_EMIT threadRequested(parentId, messageId);
        return;
    }
    // The page stays alive under later pages; its result is not needed.
    async::spawn(navigator->pushPage(new ChatScreen(_session, _controller->conversation(), parentId, messageId)));
}
