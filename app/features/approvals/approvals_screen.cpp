/*
 * Feeds one of two views, the desktop queue or the phone cards, from the shared pending approvals
 * resource, and turns their callbacks into coroutines. Each change of the resource runs update(),
 * which hands the view a fresh set of inputs, and then resolveInitial(), which deals with a
 * request named in the options. Decisions and closed detail pages end in reloadPending(), so the
 * list follows the server rather than being edited here. The coroutines outlive their callers, so
 * those that touch the screen after a wait first check a guarded pointer to it.
 */
#include "features/approvals/approvals_screen.h"

#include "core/account/refresh.h"
#include "core/account/session.h"
#include "core/approvals/approval_records.h"
#include "core/approvals/approvals_api.h"
#include "core/approvals/pending_approvals.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "features/approvals/approval_cards.h"
#include "ui/approval_feedback.h"
#include "features/approvals/approval_flow.h"
#include "features/approvals/approval_screen.h"
#include "features/approvals/desktop_approvals.h"
#include "ui/busy_line.h"
#include "ui/notice.h"
#include "ui/theme.h"

#include <QProgressBar>
#include <QVBoxLayout>

ApprovalsScreen::ApprovalsScreen(Session &session, Options options, QWidget *parent)
    : QWidget(parent), _session(&session), _options(std::move(options)) {
    setObjectName(QStringLiteral("approvalsScreen"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Naming either a type or an id makes this a page below the tab's root, although
    // resolveInitial() acts only when both are given.
    const bool root = !_options.initialType && !_options.initialId;
    column->addWidget(navigation::orvelPageBar(this, QStringLiteral("Approvals"),
                                               {.ancestors = _options.ancestors, .tabRoot = root}));
    _feedback = new ApprovalFeedback([this] { setFeedback(QString()); }, this);
    _message = new Notice(QString(), {}, std::nullopt, this);
    _error = new Notice(QString(), [this] { async::spawn(reloadPending()); }, std::nullopt, this);
    _progress = busyLine(this);
    column->addWidget(_feedback);
    column->addWidget(_message);
    column->addWidget(_error);
    column->addWidget(_progress);

    // Decided once: only one of _queue and _cards is created, and the null one later tells
    // update() and resolveAfterFrame() which layout is in use.
    _desktop = theme::desktopLayout(parent ? parent : this);
    const QPointer<ApprovalsScreen> self(this);
    if (_desktop) {
        _queue = new DesktopApprovals(
            session,
            {.quick = [self](const Json &item, bool approve) {
                 if (self) async::spawn(self->quick(item, approve));
             },
             .refresh = [self]() -> QCoro::Task<> { return self ? self->reloadPending() : async::done(); },
             .decided =
                 [self](const QString &feedback) {
                     if (!self) return;
                     self->setFeedback(feedback);
                     async::spawn(self->reloadPending());
                 }},
            this);
        column->addWidget(_queue, 1);
    } else {
        _cards = new ApprovalCards({.quick = [self](const Json &item, bool approve) {
                                        if (self) async::spawn(self->quick(item, approve));
                                    },
                                    .open = [self](const Json &item) {
                                        if (self) async::spawn(self->open(item));
                                    },
                                    .reload = [self] {
                                        if (self) async::spawn(self->reloadPending());
                                    }},
                                   this);
        column->addWidget(_cards, 1);
    }

    _resource = &approvals::pending(session);
    // Connected before start() is spawned, so that the changes its reload causes reach the view.
    connect(_resource, &Notifier::changed, this, [this] {
        update();
        resolveInitial();
    });
    update();
    async::spawn(start());
}

ApprovalsScreen::~ApprovalsScreen() = default;

QString ApprovalsScreen::feedback() const { return _feedback->message(); }

QString ApprovalsScreen::message() const { return _message->message(); }

Json ApprovalsScreen::items() const {
    if (!_resource || !_resource->data()) return Json::array();
    return api::rows(JsonValues(*_resource->data()).value("items"));
}

// The busy key stays set through the reload that follows a quick decision, so the controls stay
// off until that reload has ended too.
bool ApprovalsScreen::actionsEnabled() const {
    return !_busyKey && _resource && !_resource->loading() && _resource->error().isEmpty();
}

void ApprovalsScreen::setFeedback(const QString &text) { _feedback->setMessage(text); }

void ApprovalsScreen::setMessage(const QString &text) { _message->setMessage(text); }

void ApprovalsScreen::update() {
    const QString error = _resource ? _resource->error() : QString();
    const bool loading = _resource && _resource->loading();
    _error->setMessage(error);
    _progress->setVisible(loading);
    if (_queue) {
        _queue->setInputs({.items = items(), .loading = loading, .actionsEnabled = actionsEnabled(), .initialKey = _selectedKey});
    }
    if (_cards) {
        // Cards may be opened during a load or after a failed one, unlike the decision controls;
        // only a running quick decision prevents it, as open() would return at once.
        _cards->setInputs(
            {.items = items(), .loading = loading, .actionsEnabled = actionsEnabled(), .opening = !_busyKey, .error = error});
    }
}

QCoro::Task<> ApprovalsScreen::start() {
    QPointer self(this);
    const QPointer<Resource> resource = _resource;
    if (!resource) co_return;
    // A load that runs since before the screen opened may bring a list older than the request the
    // screen was opened for: the screen's own load starts after it.
    if (resource->busy()) {
        async::Completer<> ended;
        // The slot has to disconnect itself, but its handle exists only once connect() has
        // returned, so both share it through a pointer.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(resource, &Resource::loaded, this, [ended, connection]() mutable {
            QObject::disconnect(*connection);
            ended.complete();
        });
        // The wait must also end when the resource or the screen is destroyed; with the loaded
        // signal alone the coroutine could stay suspended for good.
        connect(resource, &QObject::destroyed, this, [ended]() mutable { ended.complete(); });
        connect(this, &QObject::destroyed, resource, [ended]() mutable { ended.complete(); });
        co_await ended.future();
        if (!self || !resource) co_return;
    }
    co_await resource->reload();
    if (!self) co_return;
    // Changes signalled during the reload still saw this flag unset, so a request missing from the
    // list was left undecided; the direct call settles it now. If the reload failed,
    // resolveInitial() returns on the error and the next successful load decides.
    _ownReloadDone = true;
    resolveInitial();
}

QCoro::Task<> ApprovalsScreen::reloadPending() {
    const QPointer<Resource> resource = _resource;
    if (resource) co_await resource->reload();
}

void ApprovalsScreen::resolveInitial() {
    if (_resolved || !_resource || _resource->loading() || !_resource->error().isEmpty()) return;
    if (!_options.initialType || !_options.initialId) return;
    const QString key = approval_records::approvalKey(*_options.initialType, *_options.initialId);
    const auto present = [this, &key] {
        for (const Json &item : items()) {
            if (approval_records::approvalKey(item) == key && JsonValues(item).text("type") == *_options.initialType)
                return std::optional<Json>(item);
        }
        return std::optional<Json>();
    };
    // Not in a reply held from before the screen opened: the screen's own reload decides.
    if (!present() && !_ownReloadDone) return;
    // Set before the spawn, because both the changed signal and start() call this method and a
    // second call must not open the request again.
    _resolved = true;
    async::spawn(resolveAfterFrame(key));
}

// Takes the key by value, since the caller's local is gone after the wait, and searches the list
// anew because it may have changed in the meantime.
QCoro::Task<> ApprovalsScreen::resolveAfterFrame(QString key) {
    QPointer self(this);
    co_await async::nextTurn();
    if (!self) co_return;
    std::optional<Json> found;
    for (const Json &item : items()) {
        if (approval_records::approvalKey(item) == key) {
            found = item;
            break;
        }
    }
    if (!found) {
        setMessage(QString::fromUtf8(approvals_api::kNoLongerAwaiting));
    } else if (_queue) {
        // update() passes the key to the queue as its initial key; it is never cleared, so later
        // updates carry it too.
        _selectedKey = key;
        update();
    } else {
        async::spawn(open(*found));
    }
}

QCoro::Task<> ApprovalsScreen::quick(Json item, bool approve) {
    QPointer self(this);
    if (_busyKey) co_return;
    // Set before the first wait, so a second quick decision or an open() returns at once while
    // this one runs.
    _busyKey = approval_records::approvalKey(item);
    setMessage(QString());
    update();
    Session *session = _session;
    const JsonValues values(item);
    try {
        const std::optional<QString> feedback =
            co_await approval_flow::decide(this, *session, values.text("type"), values.number("id"), approve);
        if (self && feedback) setFeedback(*feedback);
    } catch (...) {
        if (self) setMessage(api::errorText(std::current_exception()));
    }
    if (!self) co_return;
    // Reloads after a failure or an empty result as well, and keeps the busy key until the list is
    // current, so nobody decides from the old one.
    co_await reloadPending();
    if (!self) co_return;
    _busyKey.reset();
    update();
}

QCoro::Task<> ApprovalsScreen::open(Json item) {
    QPointer self(this);
    if (_busyKey) co_return;
    Session *session = _session;
    const JsonValues values(item);
    const QString type = values.text("type");
    const int64_t id = values.number("id");
    QList<OrvelBreadcrumb> crumbs = _options.ancestors;
    crumbs.append(OrvelBreadcrumb::toRoute(this, QStringLiteral("Approvals")));
    // The page builder captures copies and the session rather than the screen. No onDecided is
    // given, so the page closes with its confirmation, which arrives here as the result; an empty
    // result leaves the feedback as it was, and the list is reloaded either way.
    const std::optional<QString> feedback = co_await navigation::showOrvelModal<QString>(
        this, [session, type, id, crumbs] { return new ApprovalScreen(*session, type, id, {.ancestors = crumbs}); });
    if (!self) co_return;
    if (feedback) setFeedback(*feedback);
    co_await reloadPending();
}
