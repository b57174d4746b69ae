/*
 * Builds the records page and ties the controller, the search field and the list together. A
 * change in the controller or the search text ends in redraw(), which reads the whole state anew
 * and hands the model its sections. What the user picks in the list comes back as signals that
 * start act(), openPayslip() or openWorkflow() as coroutines, or call openLink(). A coroutine may
 * outlast the screen, so none uses it after a wait without a check.
 */
#include "features/employee/employee_screen.h"

#include "core/account/session.h"
#include "core/account/workspace_address.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/employee/employee_controller.h"
#include "core/employee/employee_records.h"
#include "features/employee/employee_action_dialog.h"
#include "features/employee/employee_record_model.h"
#include "features/employee/employee_records_view.h"
#include "features/employee/payslip_screen.h"
#include "features/agreements/agreement_screen.h"
#include "features/agreements/agreements_screen.h"
#include "features/employee_review/employee_review_screen.h"
#include "ui/busy_line.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/theme.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {

constexpr int kMaxWidth = 1000;
constexpr auto kLinkUnavailable = "This document link is unavailable.";
constexpr auto kLinkFailed = "The document could not be opened.";

// The action runs on the controller while it is there; the dialog may outlive the screen.
QCoro::Task<> actOn(QPointer<EmployeeController> records, int64_t recordId, QString notes) {
    // Throwing lets the waiting dialog see a failed save; a plain return would look like success.
    if (!records) throw FormatException(QString::fromUtf8(employee::kUnavailable));
    QCoro::Task<> acting = records->act(recordId, std::move(notes));
    co_await std::move(acting);
}

} // namespace

EmployeeScreen::EmployeeScreen(Session &session, EmployeeArea area, QList<OrvelBreadcrumb> breadcrumbs, QWidget *parent)
    : QWidget(parent), _session(&session), _area(area), _controller(new EmployeeController(session, area, this)),
      _records(new EmployeeRecordModel(area, this)) {
    setObjectName(QStringLiteral("employeeScreen"));
    // This is a replaceable function; openLink() treats an empty one as a failure to open.
    openUrl = [](const QUrl &address) { return QDesktopServices::openUrl(address); };

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    _refresh = new IconButton(icons::kRetry, QStringLiteral("Refresh"));
    _refresh->setObjectName(QStringLiteral("refreshRecords"));
    connect(_refresh, &QAbstractButton::clicked, this, [this] { async::spawn(_controller->reload()); });
    outer->addWidget(navigation::orvelPageBar(this, employee::title(area),
                                              {.actions = {_refresh}, .ancestors = std::move(breadcrumbs), .tabRoot = true}));
    _progress = busyLine(this, QStringLiteral("Loading records"));
    outer->addWidget(_progress);

    // The column is at most 1000 px wide at the left, except for the benefits' tables.
    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    _column = new QWidget;
    _column->setObjectName(QStringLiteral("recordsColumn"));
    auto *column = new QVBoxLayout(_column);
    column->setContentsMargins(0, 16, 0, 0);
    column->setSpacing(12);
    _noticeSlot = new QVBoxLayout;
    _noticeSlot->setContentsMargins(16, 0, 16, 0);
    column->addLayout(_noticeSlot);
    const QString hint = employee_records::searchHint(area);
    _search = new OrvelInput({.hint = hint, .prefixIcon = icons::kSearch, .onChanged = [this](const QString &) { redraw(); }});
    _search->setObjectName(QStringLiteral("searchRecords"));
    _search->lineEdit()->setAccessibleName(hint);
    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(16, 0, 16, 0);
    searchRow->addWidget(_search);
    column->addLayout(searchRow);
    if (area == EmployeeArea::Contracts) {
        _agreements = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Agreements to review and sign"));
        _agreements->setObjectName(QStringLiteral("agreementsToSign"));
        _agreements->setAccessibleName(_agreements->text());
        connect(_agreements, &QAbstractButton::clicked, this, [this] {
            // The page is made without a parent and handed to openWorkflow(), which passes it to
            // the navigator or deletes it.
            if (_session) async::spawn(openWorkflow(new AgreementsScreen(*_session)));
        });
        auto *row = new QHBoxLayout;
        row->setContentsMargins(8, 0, 16, 0);
        row->addWidget(_agreements, 0, Qt::AlignLeft);
        column->addLayout(row);
    }
    _view = new EmployeeRecordsView(_records);
    column->addWidget(_view, 1);
    body->addWidget(_column, 1);
    // The spare width goes to this stretch once the column is at its maximum: in a 1400 px body
    // the column takes 1000 and the stretch 400.
    body->addStretch(0);
    outer->addLayout(body, 1);

    connect(_view, &EmployeeRecordsView::payslipChosen, this, [this](qint64 id) { async::spawn(openPayslip(id)); });
    connect(_view, &EmployeeRecordsView::actionChosen, this, [this](qint64 id) { async::spawn(act(id)); });
    connect(_view, &EmployeeRecordsView::linkChosen, this, &EmployeeScreen::openLink);
    connect(_view, &EmployeeRecordsView::agreementChosen, this, [this](qint64 id) {
        if (_session) async::spawn(openWorkflow(new AgreementScreen(*_session, id)));
    });
    connect(_view, &EmployeeRecordsView::selfReviewChosen, this, [this](qint64 id) {
        if (_session) async::spawn(openWorkflow(new EmployeeReviewScreen(*_session, id)));
    });
    connect(_view, &EmployeeRecordsView::clearSearchChosen, this, [this] {
        _search->setText(QString());
        // The button just clicked can vanish with its empty state, so the focus is put in the
        // field.
        _search->lineEdit()->setFocus(Qt::OtherFocusReason);
    });
    connect(_controller, &EmployeeController::changed, this, &EmployeeScreen::redraw);
    // Gives the controls their first state. The connection above comes before reload() so that no
    // change it reports is missed.
    redraw();
    async::spawn(_controller->reload());
}

// The controller is a child and is deleted only in the base destructor, after this class's members
// are gone; dispose() is called while they still exist.
EmployeeScreen::~EmployeeScreen() { _controller->dispose(); }

// Can be called as often as needed: it derives everything from the controller, the search text and
// the layout, and the model signals only rows that differ.
void EmployeeScreen::redraw() {
    // The search field reports its first text while the screen is still being built.
    if (!_view) return;
    const bool loading = _controller->loading();
    const bool busy = _controller->busy();
    _refresh->setEnabled(!loading && !busy);
    _progress->setVisible(loading || busy);
    // Comes before assign(), so a card rebuilt because of the new rows already takes the current
    // busy state.
    _view->setBusy(busy);

    const QString error = _controller->error();
    const bool retry = !busy;
    // A notice is replaced only if its text or its retry differs. When an action starts under a
    // shown error, retry turns from true to false and the new notice gets no callback; an
    // unchanged error keeps its widget.
    if (_notice && (_noticeText != error || _noticeRetry != retry)) {
        // Later: "Retry" reloads, and the reload's first change lands here inside its click.
        _notice->hide();
        _noticeSlot->removeWidget(_notice);
        _notice->deleteLater();
        _notice = nullptr;
    }
    if (!_notice && !error.isEmpty()) {
        std::function<void()> onRetry;
        if (retry) onRetry = [this] { async::spawn(_controller->reload()); };
        _notice = new Notice(error, std::move(onRetry), QMargins());
        _notice->setObjectName(QStringLiteral("recordsNotice"));
        _noticeSlot->addWidget(_notice);
    }
    _noticeText = error;
    _noticeRetry = retry;

    const bool desktop = theme::desktopLayout(this);
    _table = desktop && _area == EmployeeArea::Benefits;
    _column->setMaximumWidth(_table ? QWIDGETSIZE_MAX : kMaxWidth);

    const Json &data = _controller->data();
    const bool holdsData = data.is_object() && !data.empty();
    // Three cases follow. A first load has neither settled nor data, so the list gets no sections.
    // A reload over old data keeps showing those records, but without empty states, as an empty
    // section may yet fill. A load finished without an error shows content and empty states, even
    // when the document is empty.
    const bool settled = !loading && error.isEmpty();
    const bool showContent = settled || holdsData;
    const QString search = _search->text();
    _records->assign(showContent ? employee_records::content(_area, data, search) : QList<employee_records::Section>{},
                     search, settled, _table);
    if (_agreements) _agreements->setVisible(showContent);
}

QCoro::Task<> EmployeeScreen::act(int64_t recordId) {
    QPointer<EmployeeController> records = _controller;
    if (!records) co_return;
    // This lambda is no coroutine: it passes copies to actOn(), whose frame keeps them, so the
    // closure need not live through the wait. It holds the controller weakly and the screen not at
    // all.
    EmployeeActionDialog::Save save = [records, recordId](QString notes) { return actOn(records, recordId, std::move(notes)); };
    QCoro::Task<bool> asking = employee_action_dialog::ask(this, _area, std::move(save));
    co_await std::move(asking);
}

QCoro::Task<> EmployeeScreen::openPayslip(int64_t payslipId) {
    // An id of 0 or below opens nothing.
    if (!_session || payslipId < 1) co_return;
    // The payslip is read afresh by its own screen; the records are not read again after it.
    co_await payslip_screen::open(this, *_session, payslipId);
}

QCoro::Task<> EmployeeScreen::openWorkflow(QWidget *page) {
    // Guards the wait below, during which the screen can be destroyed.
    QPointer self(this);
    Navigator *navigator = Navigator::of(this);
    if (!navigator) {
        // No one else owns the page at this point, so it would leak.
        delete page;
        co_return;
    }
    co_await navigator->pushPage(page);
    if (!self) co_return;
    async::spawn(_controller->reload());
}

void EmployeeScreen::openLink(const QString &address) {
    // A missing session and an address that cannot be resolved both end as an empty optional, and
    // so in the same message.
    const std::optional<QUrl> resolved =
        _session ? api::attachmentUri(address, workspace_address::of(*_session)) : std::optional<QUrl>();
    if (!resolved) {
        theme::showError(this, QString::fromUtf8(kLinkUnavailable));
        return;
    }
    // An empty openUrl, a false result and an exception all count as not opened. The exception is
    // stopped here because this runs as a slot, and none may travel through Qt's signal code.
    bool opened = false;
    try {
        opened = openUrl && openUrl(*resolved);
    } catch (...) {
        opened = false;
    }
    if (!opened) theme::showError(this, QString::fromUtf8(kLinkFailed));
}

void EmployeeScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    redraw();
    // The user comes here to find a record: the search takes the focus when the screen first shows.
    if (std::exchange(_shown, true)) return;
    // The exchange gives back the old flag: false at the first showing, so the focus moves; true
    // later, so it stays where it was.
    _search->lineEdit()->setFocus(Qt::OtherFocusReason);
}

// For Benefits, _table holds the layout last drawn, so a resize within one layout costs no redraw.
// In other areas _table stays false, and without the area check each resize on the desktop layout
// would redraw.
void EmployeeScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Crossing the desktop width turns the benefits' tables into cards and back.
    if (_area == EmployeeArea::Benefits && theme::desktopLayout(this) != _table) redraw();
}
