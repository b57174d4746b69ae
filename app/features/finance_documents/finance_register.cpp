/*
 * Shows one page of documents of one kind and keeps its tab, search and page number in step with
 * the server. Typing, the tab chips, the footer buttons and a closed document page all lead to
 * load, a coroutine that asks for a page, stores the reply in the members and the model, and ends
 * in redraw. redraw derives what the widgets show from those members, so state is changed first
 * and drawn afterwards. Requests may overlap, and _generation tells the newest from the older
 * ones. Code that resumes after a co_await checks that the register still exists before it touches
 * a member.
 */
#include "features/finance_documents/finance_register.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/base/query.h"
#include "core/finance_documents/finance_document_requests.h"
#include "features/finance_documents/finance_document_editor.h"
#include "features/finance_documents/finance_document_view.h"
#include "features/finance_documents/finance_register_model.h"
#include "features/finance_documents/finance_register_view.h"
#include "features/finance_widgets/finance_widgets.h"
#include "ui/busy_line.h"
#include "ui/buttons.h"
#include "ui/empty_state.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/navigator.h"
#include "ui/orvel_input.h"
#include "ui/request_input.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QVBoxLayout>

QStringList FinanceRegister::tabs(FinanceDocument kind) {
    // These strings are keys as well as chip text: the same value indexes _tabButtons, finds the
    // count in the reply and goes out with the request.
    QStringList tabs{QStringLiteral("posted")};
    if (kind == FinanceDocument::Transfers) tabs << QStringLiteral("in_transit");
    tabs << QStringLiteral("draft") << QStringLiteral("void") << QStringLiteral("all");
    return tabs;
}

QString FinanceRegister::tabText(const QString &tab, const Json &counts) {
    QString text = tab;
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    const std::string key = tab.toStdString();
    // The count is looked up by the raw key, not by the text with blanks: "in_transit" with a
    // count of 3 gives "in transit · 3". Until the first reply _counts is an empty object, so the
    // chips show the bare words.
    if (counts.is_object() && counts.contains(key)) {
        text += QStringLiteral(" · ") + JsonValues(counts).text(key);
    }
    return text;
}

FinanceRegister::FinanceRegister(Session &session, FinanceDocument kind, std::function<void()> payroll,
                                 QWidget *parent)
    : QWidget(parent), _session(&session), _kind(kind), _payrollAction(std::move(payroll)),
      _model(new FinanceRegisterModel(this)) {
    setObjectName(QStringLiteral("financeRegister"));
    _searchTimer = new async::Debouncer(
        std::chrono::milliseconds(kSearchDelayMs), [this] { async::spawn(load(1)); }, this, session.clock());

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 16, 24, 12);
    column->setSpacing(12);

    const QString title = finance_document::title(kind);
    auto *heading = new QHBoxLayout;
    heading->setSpacing(12);
    _title = new QLabel(title);
    _title->setObjectName(QStringLiteral("financeRegisterTitle"));
    _title->setTextFormat(Qt::PlainText);
    theme::styleLabel(_title, [](const theme::Theme &t) { return t.text.titleLarge.withColor(t.color(t.colors.onSurface)); });
    heading->addWidget(_title, 1);
    // Tests the member, because the payroll parameter was already moved from in the initializer
    // list.
    if (kind == FinanceDocument::Payments && _payrollAction && session.can(QStringLiteral("create-payments"))) {
        _payroll = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Payroll payments"));
        _payroll->setObjectName(QStringLiteral("financePayrollPayments"));
        _payroll->setGlyph(icons::kWallet);
        _payroll->setAccessibleName(_payroll->text());
        connect(_payroll, &QAbstractButton::clicked, this, [this] {
            if (_payrollAction) _payrollAction();
        });
        heading->addWidget(_payroll);
    }
    if (session.can(finance_document::createGate(kind))) {
        _new = new OrvelButton(OrvelButton::Kind::Filled,
                               QStringLiteral("New ") + finance_document::noun(kind).toLower());
        _new->setObjectName(QStringLiteral("financeNewDocument"));
        _new->setGlyph(icons::kAdd);
        _new->setAccessibleName(_new->text());
        connect(_new, &QAbstractButton::clicked, this, [this] { async::spawn(startNew()); });
        heading->addWidget(_new);
    }
    column->addLayout(heading);

    _search = new FinanceText({.label = QStringLiteral("Search ") + title.toLower(),
                               .value = _query,
                               .enabled = true,
                               .maxLines = 1,
                               .onChanged = [this](const QString &text) { searchChanged(text); },
                               .sentences = false});
    _search->setObjectName(QStringLiteral("financeRegisterSearch"));
    column->addWidget(_search);

    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    for (const QString &tab : tabs(kind)) {
        auto *chip = new OrvelButton(OrvelButton::Kind::Outlined, tabText(tab, _counts));
        chip->setObjectName(QStringLiteral("financeTab-") + tab);
        chip->setCheckable(true);
        connect(chip, &QAbstractButton::clicked, this, [this, tab] { chooseTab(tab); });
        _tabButtons.insert(tab, chip);
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    column->addLayout(chips);

    _progress = busyLine(this, QStringLiteral("Loading documents"));
    column->addWidget(_progress);
    // redraw creates and deletes the error notice and, further down, the empty state; the empty
    // layouts keep their places in the column.
    _noticeSlot = new QVBoxLayout;
    _noticeSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_noticeSlot);

    _header = new FinanceRegisterHeader;
    column->addWidget(_header);
    _view = new FinanceRegisterView;
    _view->setModel(_model);
    connect(_view, &FinanceRegisterView::opened, this, [this](const QModelIndex &index) {
        if (index.isValid()) async::spawn(open(_model->idAt(index.row())));
    });
    column->addWidget(_view, 1);
    _emptySlot = new QVBoxLayout;
    _emptySlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_emptySlot, 0);

    auto *footer = new QHBoxLayout;
    footer->setSpacing(8);
    _pageLabel = new QLabel;
    _pageLabel->setObjectName(QStringLiteral("financeRegisterPage"));
    _pageLabel->setTextFormat(Qt::PlainText);
    footer->addWidget(_pageLabel);
    footer->addStretch(1);
    _refresh = new IconButton(icons::kRetry, QStringLiteral("Refresh register"));
    _refresh->setObjectName(QStringLiteral("financeRegisterRefresh"));
    connect(_refresh, &QAbstractButton::clicked, this, [this] { async::spawn(load(_page)); });
    _previous = new IconButton(icons::kBack, QStringLiteral("Previous documents"));
    _previous->setObjectName(QStringLiteral("financeRegisterPrevious"));
    // load does not check its page number. redraw keeps this button disabled on page 1, so page 0
    // is not asked for.
    connect(_previous, &QAbstractButton::clicked, this, [this] { async::spawn(load(_page - 1)); });
    _next = new IconButton(icons::kChevronRight, QStringLiteral("Next documents"));
    _next->setObjectName(QStringLiteral("financeRegisterNext"));
    connect(_next, &QAbstractButton::clicked, this, [this] { async::spawn(load(_page + 1)); });
    footer->addWidget(_refresh);
    footer->addWidget(_previous);
    footer->addWidget(_next);
    column->addLayout(footer);

    // Focus given to the register passes on to the search line, which showEvent relies on.
    setFocusProxy(_search->input()->input()->lineEdit());
    // redraw and load touch the chips, the progress line, the view and the footer, so all of them
    // must exist by now. _loading starts as true, so this first draw shows progress and not the
    // empty state.
    redraw();
    async::spawn(load(1));
}

// The waiting callback holds this and would call load, so it is cancelled while the register is
// still whole.
FinanceRegister::~FinanceRegister() { _searchTimer->cancel(); }

void FinanceRegister::searchChanged(const QString &text) {
    // The text is stored at once and only the load waits: a tab clicked within the delay already
    // searches for the new text.
    _query = text;
    _searchTimer->trigger();
}

void FinanceRegister::chooseTab(const QString &tab) {
    // A tab the kind does not have is ignored, such as "in_transit" in the payments register.
    if (!tabs(_kind).contains(tab)) return;
    _tab = tab;
    // A click toggles a checkable chip by itself; redraw sets it from _tab again, so clicking the
    // current tab leaves it checked.
    redraw();
    async::spawn(load(1));
}

QCoro::Task<> FinanceRegister::load(int page) {
    QPointer self(this);
    const QPointer<Session> session = _session;
    // Each call takes a new number, which makes any request still under way stale.
    const int generation = ++_generation;
    _loading = true;
    _error.clear();
    // With _error already cleared, this removes the old notice, while the old rows stay visible
    // until the reply arrives.
    redraw();
    if (!session || session->isClosed()) {
        _loading = false;
        redraw();
        co_return;
    }
    std::exception_ptr failure;
    Json reply;
    // A failure is kept rather than handled in the catch, so the check below covers it too and a
    // late failure cannot clear newer rows.
    try {
        reply = co_await finance_document::registerPage(*session, _kind, _tab, _query, page);
    } catch (...) {
        failure = std::current_exception();
    }
    // self comes first, because _generation may be read only while the register lives. If load 5
    // returns after load 6 has started, it leaves here without touching _loading, which now
    // belongs to load 6.
    if (!self || generation != _generation) co_return;
    if (failure) {
        _error = api::errorText(failure);
        // The rows go, but _page, _hasMore and _counts keep their last good values: after a failed
        // step from page 3 to 4 the footer still says "Page 3", and refreshing asks for page 3.
        _model->clear();
    } else if (session && !session->isClosed()) {
        const JsonValues values(reply);
        _counts = values.obj("counts");
        _hasMore = values.flag("has_more");
        _totalCurrency = values.text("total_currency_code");
        _page = page;
        _model->setRows(values.list(finance_document::listKey(_kind).toStdString()), _totalCurrency);
    }
    _loading = false;
    redraw();
}

QCoro::Task<> FinanceRegister::open(int64_t recordId) {
    QPointer self(this);
    const QPointer<Session> session = _session;
    Navigator *navigator = Navigator::of(this);
    if (!session || !navigator) co_return;
    // The coroutine rests here until the page on top closes. The register may be destroyed
    // meanwhile, hence the check before _page is read.
    co_await navigator->pushPage(new FinanceDocumentView(*session, _kind, recordId));
    if (!self) co_return;
    async::spawn(load(_page));
}

QCoro::Task<> FinanceRegister::startNew() {
    QPointer self(this);
    const QPointer<Session> session = _session;
    Navigator *navigator = Navigator::of(this);
    if (!session || !navigator) co_return;
    co_await navigator->pushPage(new FinanceDocumentEditor(*session, _kind));
    if (!self) co_return;
    // Only the page number goes back to 1; the tab and the search text stay as they were.
    async::spawn(load(1));
}

void FinanceRegister::redraw() {
    for (auto it = _tabButtons.begin(); it != _tabButtons.end(); ++it) {
        OrvelButton *chip = it.value();
        const bool current = it.key() == _tab;
        chip->setText(tabText(it.key(), _counts));
        chip->setAccessibleName(chip->text());
        chip->setChecked(current);
        chip->setTextWeight(current ? QFont::DemiBold : QFont::Normal);
        std::optional<QColor> fill;
        if (current) {
            const theme::Theme &t = theme::of(this);
            QColor tint = t.color(t.colors.primary);
            tint.setAlphaF(0.14);
            fill = tint;
        }
        chip->setBackground(fill);
    }
    _progress->setVisible(_loading);

    // A redraw with an unchanged error, such as the one in chooseTab, keeps the existing notice;
    // it is rebuilt only when the text differs.
    if (_notice && _error != _noticeText) {
        delete _notice;
        _notice = nullptr;
    }
    if (!_notice && !_error.isEmpty()) {
        _notice = new FinanceNotice(_error, true);
        _notice->setObjectName(QStringLiteral("financeRegisterError"));
        _noticeSlot->addWidget(_notice);
    }
    _noticeText = _error;

    const bool rows = _model->rowCount() > 0;
    // An empty model alone is not enough: while loading the answer is still unknown, and after an
    // error the notice explains the missing rows.
    const bool nothing = !rows && !_loading && _error.isEmpty();
    if (_empty && !nothing) {
        delete _empty;
        _empty = nullptr;
    }
    if (nothing && !_empty) {
        _empty = new EmptyState(QStringLiteral("No matching documents"),
                                QStringLiteral("Try another search or adjust the filters."), icons::kSearch, true);
        _empty->setObjectName(QStringLiteral("financeRegisterEmpty"));
        _emptySlot->addWidget(_empty);
    }
    _view->setVisible(rows);
    // The column titles belong to the table layout, so cards and an empty register go without
    // them.
    _header->setVisible(rows && _view->wide());

    _pageLabel->setText(QStringLiteral("Page ") + QString::number(_page));
    _refresh->setEnabled(!_loading);
    _previous->setEnabled(_page > 1 && !_loading);
    _next->setEnabled(_hasMore && !_loading);
    Q_EMIT redrawn();
}

void FinanceRegister::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    const bool wide = width() >= finance_register::kWideFrom;
    // Acts only when the width crosses the threshold, so ordinary resizing does not lay out all
    // the rows again.
    if (wide != _view->wide()) {
        _view->setWide(wide);
        _header->setVisible(_model->rowCount() > 0 && wide);
    }
}

void FinanceRegister::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Focus is taken on the first show only; when the register is shown again later, focus is left
    // alone.
    if (!_focused) {
        _focused = true;
        setFocus(Qt::OtherFocusReason);
    }
}
