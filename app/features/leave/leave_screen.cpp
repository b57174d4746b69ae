/*
 * Builds the leave page once and then keeps it current through redraw(), which copies the whole
 * state onto the widgets. That state is the record held by _resource plus the fields
 * _feedbackText, _error and _cancelling. Changes in the resource or in the submissions trigger
 * redraw() by signal; the coroutines requestLeave() and cancel() change the fields and call it
 * themselves. Both coroutines can outlive the screen while they wait, so they hold a QPointer to
 * it and check that before touching members again.
 */
#include "features/leave/leave_screen.h"

#include "core/account/refresh.h"
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/business_common/business.h"
#include "core/employee/leave_history_model.h"
#include "core/employee/leave_submissions.h"
#include "features/business_widgets/business_widgets.h"
#include "features/leave/leave_balance_tiles.h"
#include "features/leave/leave_form.h"
#include "features/leave/leave_history_view.h"
#include "ui/app_navigation.h"
#include "ui/approval_feedback.h"
#include "ui/busy_line.h"
#include "ui/buttons.h"
#include "ui/empty_state.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/notice.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {

constexpr int kColumnMaxWidth = 1100;

// Plain text format keeps QLabel from reading markup in a text that comes from the record, such as
// the year.
QLabel *plainLabel(const QString &name, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

// The resource is created near the end, after the widgets that redraw() fills. The button handlers
// above it read _resource only when pressed, by which time it is set.
LeaveScreen::LeaveScreen(Session &session, QList<OrvelBreadcrumb> breadcrumbs, QWidget *parent)
    : QWidget(parent), _session(&session), _breadcrumbs(std::move(breadcrumbs)),
      _submissions(&LeaveSubmissions::of(session)), _history(new LeaveHistoryModel(this)) {
    setObjectName(QStringLiteral("leaveScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // Pull-to-refresh has no desktop gesture: the page bar offers the reload.
    _refresh = new IconButton(icons::kRetry, QStringLiteral("Refresh"));
    _refresh->setObjectName(QStringLiteral("refreshLeave"));
    connect(_refresh, &QAbstractButton::clicked, this, [this] { async::spawn(_resource->reload()); });
    outer->addWidget(navigation::orvelPageBar(this, QStringLiteral("Leave"),
                                              {.actions = {_refresh}, .ancestors = _breadcrumbs, .tabRoot = true}));

    // One column at most 1100 wide, centred.
    auto *band = new QHBoxLayout;
    band->setContentsMargins(0, 0, 0, 0);
    auto *columnWidget = new QWidget(this);
    columnWidget->setMaximumWidth(kColumnMaxWidth);
    band->addWidget(columnWidget);
    outer->addLayout(band, 1);
    auto *column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *top = new QVBoxLayout;
    top->setContentsMargins(24, 12, 24, 0);
    top->setSpacing(8);
    // For the callbacks passed as plain functions: unlike the connections made with this as
    // context, they are not dropped when the screen is destroyed, so they check it themselves.
    const QPointer<LeaveScreen> self(this);
    // The stored text has to be cleared as well, or the next redraw() would put the message back.
    _feedback = new ApprovalFeedback([self] {
        if (!self) return;
        self->_feedbackText.clear();
        self->redraw();
    });
    _feedback->setObjectName(QStringLiteral("leaveFeedback"));
    top->addWidget(_feedback);
    _errorNotice = new Notice(QString());
    _errorNotice->setObjectName(QStringLiteral("leaveError"));
    top->addWidget(_errorNotice);
    _loadNotice = new Notice(QString(), [self] {
        if (self) async::spawn(self->_resource->reload());
    });
    _loadNotice->setObjectName(QStringLiteral("leaveLoadError"));
    top->addWidget(_loadNotice);
    column->addLayout(top);
    _progress = busyLine(this, QStringLiteral("Loading leave"));
    column->addWidget(_progress);

    auto *head = new QVBoxLayout;
    head->setContentsMargins(24, 12, 24, 0);
    head->setSpacing(0);
    auto *headerRow = new QHBoxLayout;
    headerRow->setContentsMargins(0, 0, 0, 0);
    _heading = plainLabel(QStringLiteral("leaveHeading"), this);
    theme::styleLabel(_heading, [](const theme::Theme &t) { return t.text.titleLarge.withSize(20).withWeight(600); });
    headerRow->addWidget(_heading, 1);
    _request = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Request leave"), this);
    _request->setObjectName(QStringLiteral("requestLeave"));
    _request->setGlyph(icons::kAdd);
    connect(_request, &QAbstractButton::clicked, this, [this] { async::spawn(requestLeave()); });
    headerRow->addWidget(_request, 0, Qt::AlignRight | Qt::AlignVCenter);
    head->addLayout(headerRow);
    head->addSpacing(16);
    _tiles = new LeaveBalanceTiles;
    _balances = new BusinessSection(QStringLiteral("Balances"), _tiles, this);
    _balances->setObjectName(QStringLiteral("leaveBalancesSection"));
    head->addWidget(_balances);
    head->addSpacing(10);
    _historyHeading = plainLabel(QStringLiteral("leaveHistoryHeading"), this);
    theme::styleLabel(_historyHeading, [](const theme::Theme &t) { return t.text.titleMedium.withSize(15).withWeight(600); });
    head->addWidget(_historyHeading);
    head->addSpacing(10);
    column->addLayout(head);
    _emptySlot = new QVBoxLayout;
    _emptySlot->setContentsMargins(24, 0, 24, 0);
    column->addLayout(_emptySlot);

    _view = new LeaveHistoryView(this);
    _view->setModel(_history);
    // The index is turned into the request's id at once, because rows may change while cancel()
    // waits; cancel() finds the row again from the id.
    connect(_view, &LeaveHistoryView::cancelRequested, this, [this](const QModelIndex &index) {
        async::spawn(cancel(index.data(LeaveHistoryModel::IdRole).toLongLong()));
    });
    column->addWidget(_view, 1);

    // The type is chosen in the form; here the first thing to act on is the request button.
    setFocusProxy(_request);
    setTabOrder(_request, _view);

    // Read again only while the page is on screen; nothing kept on the device.
    _resource = new Resource(session, QLatin1String(leave_submissions::kLeavePath),
                             {.visibleWhen = [self] { return self && app_navigation::appPageVisible(self); }}, this);
    // Connected only once _resource is set, since redraw() reads it without a check. The direct
    // call below fills the page before the first signal.
    connect(_resource, &Notifier::changed, this, &LeaveScreen::redraw);
    connect(_submissions, &LeaveSubmissions::changed, this, &LeaveScreen::redraw);
    redraw();
}

// The destructor's body runs before the members and child widgets are destroyed, so the resource
// is disposed while what redraw() touches still exists.
LeaveScreen::~LeaveScreen() { _resource->dispose(); }

// Works on a copy, so opening the form repeatedly does not lengthen the screen's own trail.
QList<OrvelBreadcrumb> LeaveScreen::formBreadcrumbs() const {
    QList<OrvelBreadcrumb> crumbs = _breadcrumbs;
    crumbs.append(OrvelBreadcrumb::toRoute(this, QStringLiteral("Leave")));
    return crumbs;
}

// Runs on every change, often with the same record as before, so each step here must tolerate
// being repeated.
void LeaveScreen::redraw() {
    const SharedJson data = _resource->data();
    // No data yet, or data that is not a JSON object, is read as an empty object, so the code
    // below needs no separate path for it.
    const bool arrived = data && data->is_object();
    const Json empty = Json::object();
    const JsonValues record(arrived ? *data : empty);
    const Json balances = record.list("balances");
    const Json requests = record.list("requests");
    const QString loadError = _resource->error();
    const bool loading = _resource->loading();

    if (arrived && _session) _submissions->settleFrom(*data);
    // Must come before the history's row count is read below for the heading and for the view's
    // visibility.
    _history->assign(requests);

    _feedback->setMessage(_feedbackText);
    _errorNotice->setMessage(_error);
    _loadNotice->setMessage(loadError);
    _progress->setVisible(loading);
    _refresh->setEnabled(!loading);

    _heading->setText(QStringLiteral("My leave · ") + (arrived ? record.text("year") : QString()));
    // A load error disables the button even when a record is at hand, and without a balance there
    // is nothing to request from.
    _request->setEnabled(arrived && loadError.isEmpty() && !balances.empty());
    _balances->setVisible(!balances.empty());
    _tiles->setBalances(balances);
    _historyHeading->setText(QStringLiteral("Request history · ") + QString::number(_history->rowCount()));

    // While loading or after an error an empty list proves nothing, so the page does not claim
    // that there are no requests.
    const bool nothing = requests.empty() && !loading && loadError.isEmpty();
    if (_empty && !nothing) {
        // Deleting the widget also takes it out of the layout. The pointer must be reset, as it
        // decides below whether a new one is made.
        delete _empty;
        _empty = nullptr;
    }
    if (nothing && !_empty) {
        _empty = new EmptyState(QStringLiteral("No leave requests yet"),
                                QStringLiteral("Your requests and their approval status will appear here."), icons::kCalendar);
        _empty->setObjectName(QStringLiteral("leaveEmpty"));
        _emptySlot->addWidget(_empty);
    }
    _view->setVisible(_history->rowCount() > 0);
    // With request 7 being cancelled the view gets 7 and false: that row reads "Cancelling…" and
    // no row takes a press. A load error also disables the buttons, but marks no row.
    _view->setCancelState(_cancelling, !_cancelling && loadError.isEmpty());
}

QCoro::Task<> LeaveScreen::requestLeave() {
    if (!_session || _session->isClosed()) co_return;
    QPointer self(this);
    const SharedJson data = _resource->data();
    const Json balances = data ? JsonValues(*data).list("balances") : Json::array();
    auto form = LeaveForm::open(this, *_session, balances, formBreadcrumbs());
    const std::optional<Json> created = co_await std::move(form);
    // The screen may have been destroyed while the form was open; from here on members may be used
    // only if it still exists.
    if (!self) co_return;
    if (created) {
        const JsonValues request(*created);
        const QString type = request.text("type_name");
        // A request without a type name reads "Leave request submitted." followed by its status.
        // The redraw shows this before the reload has finished.
        _feedbackText = (type.isEmpty() ? QStringLiteral("Leave") : type) + QStringLiteral(" request submitted. ") +
                        business::businessStatus(request.text("status")) + QLatin1Char('.');
        redraw();
    }
    co_await _resource->reload();
}

QCoro::Task<> LeaveScreen::cancel(int64_t requestId) {
    // Stops a second cancellation, a closed session, an unknown id and a request that the record
    // does not offer for cancelling, all before the user is asked.
    if (_cancelling || !_session || _session->isClosed()) co_return;
    const int row = _history->rowOf(requestId);
    if (row < 0) co_return;
    const QModelIndex index = _history->index(row, 0);
    if (!index.data(LeaveHistoryModel::CanCancelRole).toBool()) co_return;
    QPointer self(this);
    // Built before the first wait, while the index is certain to match the model; it is not used
    // after that.
    const QString message = index.data(LeaveHistoryModel::TypeRole).toString() + QStringLiteral(" · ") +
                            index.data(LeaveHistoryModel::StartDateRole).toString() + QStringLiteral(" to ") +
                            index.data(LeaveHistoryModel::EndDateRole).toString();
    const QString title = QStringLiteral("Cancel leave request?");
    const QString action = QStringLiteral("Cancel leave");
    const bool confirmed = co_await business_widgets::confirmBusinessAction(this, title, message, action);
    // Another cancellation may have started while the question was open.
    if (!self || !confirmed || _cancelling || !_session || _session->isClosed()) co_return;
    // Nothing is awaited between the check above and this line, so two open questions that are
    // both confirmed cannot both go on to send.
    _cancelling = requestId;
    _error.clear();
    redraw();
    try {
        auto sending = _submissions->cancel(requestId);
        co_await std::move(sending);
        if (self) self->_feedbackText = QStringLiteral("Leave request cancelled. Your balances have been refreshed.");
    } catch (...) {
        // The exception is readable only inside this handler, so its text is taken here. An
        // outcome in doubt gets its own message instead of the error's. The reload waits until
        // after the block because C++ does not allow co_await in a handler.
        if (self && self->_session) {
            self->_error = self->_submissions->cancelUncertain(requestId) ? QString::fromUtf8(leave_submissions::kNotReceived)
                                                                          : api::errorText(std::current_exception());
        }
    }
    if (!self) co_return;
    redraw();
    // Read again after a failure too, since the record shows what became of the request.
    co_await _resource->reload();
    if (!self) co_return;
    // Released only after the reload: until then the old record may still offer cancelling this
    // request, and its button would take another press.
    _cancelling.reset();
    redraw();
}
