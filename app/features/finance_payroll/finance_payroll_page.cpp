/*
 * Builds the payroll payment form as a view over a PayrollBatch, which holds the header values,
 * the selected rows and the results. The State constructor creates the lasting widgets once,
 * connects the batch's change signal to render() and starts the batch's initialization. Controls
 * pass edits to the batch, and render() then copies its state back into the widgets. Parts whose
 * labels, choices or messages vary are rebuilt only when a remembered text describing them
 * differs, so that ordinary redraws leave focus and typing alone. Longer operations are coroutines
 * that hold their own share of the batch, because the page can be closed while they run.
 */
#include "features/finance_payroll/finance_payroll_page.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/query.h"
#include "core/business_common/money.h"
#include "core/finance_documents/finance_document_requests.h"
#include "core/finance_payroll/payroll_batch.h"
#include "features/finance_payroll/finance_payroll_bank.h"
#include "features/finance_payroll/finance_payroll_employees.h"
#include "features/finance_widgets/finance_widgets.h"
#include "ui/buttons.h"
#include "ui/busy_line.h"
#include "ui/empty_state.h"
#include "ui/icons.h"
#include "ui/progress_ring.h"
#include "ui/theme.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <memory>

namespace {

// The batch expresses "no filter" as an empty id instead, so the select handlers turn this key
// into an empty string and renderEmployees() turns an empty id back into this key.
constexpr auto kAllUnits = "*"; // the key of "All reporting units" and "All business units"
// Applies only while the summary stands beside the sections; arrange() lifts the limit again when
// they are stacked.
constexpr int kSummaryWidth = 280;
constexpr int kSummaryGap = 22;
// With 13 employees paid above what they are owed, the notice lists the first 10 and ends with "…
// and 3 more".
constexpr int kOverOwedLines = 10;
// The employee list gets this height on each render, however many cards it holds.
constexpr int kListHeight = 560;

// Keeps the batch alive while one of its operations runs, whatever happens to the page.
QCoro::Task<> held(std::shared_ptr<PayrollBatch> batch, QCoro::Task<> running) {
    (void)batch;
    // A coroutine's parameters live in its frame, so the shared pointer is released only after
    // this await has finished. QCoro tasks start eagerly, which means the operation may already
    // have run to its first suspension before it is handed over here.
    co_await std::move(running);
}

// Wraps by default, so long translations and narrow windows grow in height; callers that need a
// single line, such as the page line and the amounts, turn wrapping off afterwards.
QLabel *label(const QString &text, QWidget *parent, const char *name = nullptr) {
    auto *made = new QLabel(text, parent);
    made->setWordWrap(true);
    if (name) made->setObjectName(QString::fromLatin1(name));
    return made;
}

// The button starts without a parent and gets one when its layout belongs to a widget. The
// accessible name is a copy of the first text, so code that changes the text later must set the
// accessible name as well, as renderEmployees() does.
OrvelButton *button(OrvelButton::Kind kind, const QString &text, const char *name) {
    auto *made = new OrvelButton(kind, text);
    made->setObjectName(QString::fromLatin1(name));
    made->setAccessibleName(text);
    return made;
}

// Empties a layout but keeps the layout itself for refilling. Taking item 0 until none is left
// avoids index shifts, and nested layouts, such as the rows of currency totals, are emptied first
// so that their widgets go too.
void clearLayout(QLayout *layout) {
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Out of the page at once, so nothing finds it before it is deleted.
            widget->hide();
            // Removing the parent also takes the widget out of findChild() results, so a
            // replacement with the same object name is the one that is found.
            widget->setParent(nullptr);
            // Deferred deletion keeps the widget alive until control returns to the event loop,
            // which matters when the rebuild was started from that widget's own signal.
            widget->deleteLater();
        }
        if (QLayout *inner = item->layout()) clearLayout(inner);
        // A nested layout is its own layout item, so this frees the inner layout as well; it must
        // come after the recursive call.
        delete item;
    }
}

QString idText(const Json &value) { return json::toQString(json::textForm(value)); }

// The stored "rows" map, read in place (a copy would cost a keystroke a thousand rows).
const Json &rowsOf(const Json &values) {
    // A static empty object gives the function something lasting to refer to when "rows" is absent
    // or not an object. Otherwise the result points into the argument, so it may be used only
    // until those values change.
    static const Json none = Json::object();
    const auto found = values.is_object() ? values.find("rows") : values.end();
    return found != values.end() && found->is_object() ? *found : none;
}

} // namespace

// Holds the page's widgets, the choice of tab and a record of what was last drawn; the payment
// data itself stays in the batch. It is created and deleted by the page, so coroutines that touch
// it after a suspension must first check that the page still exists.
class FinancePayrollPage::State {
public:
    State(FinancePayrollPage *page, Session &session, OpenPayment openPayment);

    void render();
    void arrange();

    FinancePayrollPage *page;
    // Becomes null if the session is destroyed first; pickChargeAccount() tests it before opening
    // the picker and again at each lookup.
    QPointer<Session> session;
    // May be empty, in which case the payment buttons on the completed panel do nothing when
    // clicked.
    OpenPayment openPayment;
    // Shared with other views of the same account and with running operations, so closing this
    // page does not by itself end the batch.
    std::shared_ptr<PayrollBatch> batch;
    // Postpones the employee search while the user types. Filter handlers cancel it, and so does
    // the page's destructor, because its callback reaches into this object.
    async::Debouncer *debounce = nullptr;
    // Belongs to the view alone: the batch does not know which tab is open.
    bool selectedTab = false;
    // Set once the opening focus has been dealt with, so later renders never move the focus back
    // to the date.
    bool focused = false;

    // Outline.
    QWidget *spinner = nullptr;
    QScrollArea *scroll = nullptr;
    QVBoxLayout *column = nullptr;
    QWidget *notices = nullptr;
    // The combined text of the notices now on display; renderNotices() leaves the widgets alone
    // while it stays equal.
    QString noticesShown;
    QWidget *broken = nullptr;
    QPlainTextEdit *brokenText = nullptr;
    OrvelButton *retry = nullptr;
    QProgressBar *busy = nullptr;
    OrvelButton *reload = nullptr;
    QWidget *form = nullptr;
    QBoxLayout *formLayout = nullptr;
    QWidget *sections = nullptr;
    QWidget *rateErrorSlot = nullptr;
    QString rateErrorShown;
    QWidget *completed = nullptr;
    // The dumped result for which the completed panel was last built. Clearing it forces a new
    // panel even if the next result has the same text.
    QString completedShown;

    // Payment details.
    QVBoxLayout *detailsBox = nullptr;
    QWidget *detailsGrid = nullptr;
    // Describes what the labels and choices of the details grid were made from. The six field
    // pointers below are null until the first renderDetails() and are all replaced whenever this
    // text changes, so they must not be kept elsewhere.
    QString detailsShape;
    FinanceDate *date = nullptr;
    FinanceSelect *bankSelect = nullptr;
    FinanceText *rate = nullptr;
    FinanceText *reference = nullptr;
    FinanceText *description = nullptr;
    FinanceSelect *allocation = nullptr;

    // Employees.
    OrvelButton *browseChip = nullptr;
    OrvelButton *selectedChip = nullptr;
    OrvelButton *selectPage = nullptr;
    OrvelButton *clearSelection = nullptr;
    OrvelButton *selectAll = nullptr;
    QVBoxLayout *filtersBox = nullptr;
    QWidget *filtersGrid = nullptr;
    // Covers only the two lists of units. The search text is left out on purpose of the
    // comparison: typing must not replace the field being typed in.
    QString filtersShape;
    FinanceText *search = nullptr;
    FinanceSelect *unitSelect = nullptr;
    FinanceSelect *businessSelect = nullptr;
    QProgressBar *searchBusy = nullptr;
    QWidget *searchErrorSlot = nullptr;
    QString searchErrorShown;
    EmptyState *noneSelected = nullptr;
    EmptyState *noMatch = nullptr;
    PayrollEmployeeList *list = nullptr;
    QWidget *paging = nullptr;
    QLabel *pageLine = nullptr;
    OrvelButton *previous = nullptr;
    OrvelButton *next = nullptr;

    // Bank charges.
    QVBoxLayout *chargesBox = nullptr;
    QWidget *chargesGrid = nullptr;
    QString chargesShape;
    FinanceText *charge = nullptr;
    OrvelButton *chargeAccount = nullptr;

    // Summary.
    QLabel *count = nullptr;
    QVBoxLayout *totalsBox = nullptr;
    // Both the record of the totals on display and the source of their rows; see renderSummary()
    // for how it is put together.
    QString totalsShown;
    QLabel *bankTotal = nullptr;
    OrvelButton *saveDraft = nullptr;
    OrvelButton *post = nullptr;

private:
    QWidget *header();
    QWidget *paymentDetails();
    QWidget *employees();
    QWidget *charges();
    QWidget *summary();

    void renderNotices();
    void renderBroken();
    void renderDetails();
    void renderEmployees();
    void renderCharges();
    void renderSummary();
    void renderCompleted();
    FinanceText *headerField(const QString &key, const QString &label);

    QCoro::Task<> save(bool postIt);
    QCoro::Task<> pickChargeAccount();
    QCoro::Task<> discard();
    // The way to start work on the batch from a signal handler: held() gets its own share of the
    // batch, so the operation can finish after the page is gone. That protects the batch only; a
    // task that uses page members after a suspension needs its own check.
    void run(QCoro::Task<> task) { async::spawn(held(batch, std::move(task))); }
};

// Creates the outline in display order, then the debouncer, then the connection to the batch.
// Initialization starts only after that, since a change signal can lead straight into render(),
// which expects the outline widgets to exist.
FinancePayrollPage::State::State(FinancePayrollPage *page, Session &session, OpenPayment openPayment)
    : page(page), session(&session), openPayment(std::move(openPayment)), batch(PayrollBatch::of(session)) {
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);

    // The spinner and the scroll area share the outer layout, and render() shows exactly one of
    // them at a time.
    spinner = new QWidget(page);
    spinner->setObjectName(QStringLiteral("payrollLoading"));
    auto *centre = new QVBoxLayout(spinner);
    centre->addStretch();
    auto *ring = new ProgressRing(32, 3, spinner);
    ring->setAccessibleName(QStringLiteral("Loading payroll form"));
    centre->addWidget(ring, 0, Qt::AlignHCenter);
    centre->addStretch();
    outer->addWidget(spinner);

    scroll = new QScrollArea(page);
    scroll->setObjectName(QStringLiteral("finance-payroll-scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The page scrolls under its fields; the scroll area itself never holds the focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("payrollContent"));
    // Its margins depend on the page width and are therefore set in arrange(), not here.
    column = new QVBoxLayout(content);
    column->setSpacing(16);
    column->addWidget(header());

    notices = new QWidget(content);
    notices->setObjectName(QStringLiteral("payrollNotices"));
    auto *noticeColumn = new QVBoxLayout(notices);
    noticeColumn->setContentsMargins(0, 0, 0, 0);
    column->addWidget(notices);

    broken = new QWidget(content);
    broken->setObjectName(QStringLiteral("payrollBroken"));
    auto *brokenColumn = new QVBoxLayout(broken);
    brokenColumn->setContentsMargins(0, 0, 0, 0);
    // Shows the saved draft's text when the batch reports it as broken. It is read-only but can
    // still be selected, so the user can copy the content before discarding it.
    brokenText = new QPlainTextEdit(broken);
    brokenText->setObjectName(QStringLiteral("payrollSavedText"));
    brokenText->setAccessibleName(QStringLiteral("Saved draft"));
    brokenText->setReadOnly(true);
    brokenText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    brokenText->setMaximumHeight(160);
    brokenColumn->addWidget(brokenText);
    auto *discardButton = button(OrvelButton::Kind::Outlined, QString::fromUtf8(FinanceDraft::kDiscardSaved), "payrollDiscard");
    QObject::connect(discardButton, &QAbstractButton::clicked, page, [this] { run(discard()); });
    brokenColumn->addWidget(discardButton, 0, Qt::AlignLeft);
    column->addWidget(broken);

    retry = button(OrvelButton::Kind::Filled, QStringLiteral("Retry previous action"), "payrollRetry");
    QObject::connect(retry, &QAbstractButton::clicked, page, [this] {
        // The batch is passed as a parameter instead of being captured. A parameter is stored in
        // the coroutine's frame, while captures live in the lambda object, which is destroyed at
        // the end of this statement although the coroutine may still be suspended. The parameter
        // also does the job that held() does for other operations.
        async::spawn([](std::shared_ptr<PayrollBatch> batch) -> QCoro::Task<> {
            FinanceDraft::Accept accept = &PayrollBatch::accepts;
            auto retrying = batch->retry(std::move(accept));
            co_await std::move(retrying);
        }(batch));
    });
    column->addWidget(retry, 0, Qt::AlignLeft);
    busy = busyLine(content, QStringLiteral("Working"));
    column->addWidget(busy);
    reload = button(OrvelButton::Kind::Outlined, QStringLiteral("Reload payroll form"), "payrollReload");
    QObject::connect(reload, &QAbstractButton::clicked, page, [this] { run(batch->initialize()); });
    column->addWidget(reload, 0, Qt::AlignLeft);

    form = new QWidget(content);
    form->setObjectName(QStringLiteral("payrollForm"));
    // A plain QBoxLayout can switch direction, so arrange() moves between stacked and side by side
    // without rebuilding or reparenting anything.
    formLayout = new QBoxLayout(QBoxLayout::TopToBottom, form);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(kSummaryGap);
    sections = new QWidget(form);
    auto *sectionColumn = new QVBoxLayout(sections);
    sectionColumn->setContentsMargins(0, 0, 0, 0);
    sectionColumn->setSpacing(16);
    // A permanent, normally hidden place above the sections; render() swaps the notice inside it
    // without disturbing the order of the sections.
    rateErrorSlot = new QWidget(sections);
    new QVBoxLayout(rateErrorSlot);
    rateErrorSlot->layout()->setContentsMargins(0, 0, 0, 0);
    sectionColumn->addWidget(rateErrorSlot);
    sectionColumn->addWidget(paymentDetails());
    sectionColumn->addWidget(employees());
    sectionColumn->addWidget(charges());
    // The order of these two calls is relied upon: arrange() takes the item at index 1 to be the
    // summary. The stretch of 1 against 0 gives spare width to the sections.
    formLayout->addWidget(sections, 1);
    formLayout->addWidget(summary(), 0, Qt::AlignTop);
    column->addWidget(form);

    completed = new QWidget(content);
    completed->setObjectName(QStringLiteral("payrollCompleted"));
    new QVBoxLayout(completed);
    completed->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(completed);
    column->addStretch();

    scroll->setWidget(content);
    outer->addWidget(scroll);

    // Asks for page 1 every time, because a page number reached under the old search text has no
    // meaning for the new one.
    debounce = new async::Debouncer(
        std::chrono::milliseconds(kSearchPauseMs), [this] { run(batch->search(1)); }, page, session.clock());

    // The page is the receiver of this connection, which lets the destructor drop it by naming the
    // page before State is deleted.
    QObject::connect(batch.get(), &Notifier::changed, page, [this] { render(); });
    run(batch->initialize());
    // Draws the starting state directly, so the first display does not depend on whether
    // initialization has signalled a change yet.
    render();
}

QWidget *FinancePayrollPage::State::header() {
    auto *bar = new QWidget;
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *tile = new QLabel(bar);
    tile->setFixedSize(40, 40);
    const theme::Theme &t = theme::of(page);
    tile->setPixmap(icons::pixmap(icons::kWallet, 24, t.color(t.colors.primary), page->devicePixelRatioF()));
    tile->setAlignment(Qt::AlignCenter);
    row->addWidget(tile);
    auto *texts = new QVBoxLayout;
    auto *title = label(QStringLiteral("Payroll payments"), bar, "payrollTitle");
    QFont big = title->font();
    // Scaled from the label's own font so the title follows the application's font size: 10 points
    // become 14.
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setWeight(QFont::DemiBold);
    title->setFont(big);
    title->setAccessibleName(title->text());
    texts->addWidget(title);
    auto *subtitle = label(QStringLiteral("Salaries, claims and employee prepayments"), bar);
    subtitle->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    return bar;
}

// One key does three jobs: it selects the stored value, it names the header that an edit is
// written to, and it is the object name by which replaceGrid() finds the field again after a
// rebuild. Edits are stored as text, so a header that needs another type, such as the bank's id,
// has its own handler.
FinanceText *FinancePayrollPage::State::headerField(const QString &key, const QString &label) {
    auto *field = new FinanceText({.label = label,
                                   .value = JsonValues(batch->values()).text(json::fromQString(key)),
                                   .onChanged = [this, key](const QString &text) { batch->setHeader(key, text.toStdString()); }});
    field->setObjectName(key);
    return field;
}

// Returns the section with an empty body. The fields cannot be made yet, since their choices and
// labels come from the batch's references; renderDetails() fills the box on the first render that
// shows the form.
QWidget *FinancePayrollPage::State::paymentDetails() {
    auto *body = new QWidget;
    detailsBox = new QVBoxLayout(body);
    detailsBox->setContentsMargins(0, 0, 0, 0);
    auto *section = new FinanceSection(QStringLiteral("Payment details"), body,
                                       {.subtitle = QStringLiteral("Pay salaries and approved expense claims in one batch.")});
    section->setObjectName(QStringLiteral("payrollDetails"));
    return section;
}

// Builds everything in the section that stays for the life of the page: chips, messages, list and
// paging. Only the filter grid is left empty, for renderEmployees() to fill once the units are
// known. Both tabs share the one list and differ in the cards it is given.
QWidget *FinancePayrollPage::State::employees() {
    auto *body = new QWidget;
    auto *box = new QVBoxLayout(body);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(12);

    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    browseChip = button(OrvelButton::Kind::Outlined, QStringLiteral("Browse · 0"), "payrollBrowseTab");
    browseChip->setCheckable(true);
    // Goes through showSelectedTab() and not straight to the member, because a checkable button
    // has already toggled itself by the time this runs and the render there puts both chips right.
    QObject::connect(browseChip, &QAbstractButton::clicked, page, [this] { page->showSelectedTab(false); });
    selectedChip = button(OrvelButton::Kind::Outlined, QStringLiteral("Selected · 0"), "payrollSelectedTab");
    selectedChip->setCheckable(true);
    QObject::connect(selectedChip, &QAbstractButton::clicked, page, [this] { page->showSelectedTab(true); });
    selectPage = button(OrvelButton::Kind::Text, QStringLiteral("Select this page"), "payrollSelectPage");
    QObject::connect(selectPage, &QAbstractButton::clicked, page, [this] {
        // One edit for the whole page: employees already selected keep their rows.
        batch->pickAll(batch->employees());
    });
    clearSelection = button(OrvelButton::Kind::Text, QStringLiteral("Clear selection"), "payrollClearSelection");
    QObject::connect(clearSelection, &QAbstractButton::clicked, page, [this] { batch->clearSelection(); });
    selectAll = button(OrvelButton::Kind::Text, QStringLiteral("Select all matching"), "payrollSelectAll");
    QObject::connect(selectAll, &QAbstractButton::clicked, page, [this] { run(batch->selectAllMatching()); });
    for (QWidget *chip : {static_cast<QWidget *>(browseChip), static_cast<QWidget *>(selectedChip),
                          static_cast<QWidget *>(selectPage), static_cast<QWidget *>(clearSelection),
                          static_cast<QWidget *>(selectAll)})
        chips->addWidget(chip);
    chips->addStretch();
    box->addLayout(chips);

    auto *filters = new QWidget(body);
    filtersBox = new QVBoxLayout(filters);
    filtersBox->setContentsMargins(0, 0, 0, 0);
    box->addWidget(filters);
    searchBusy = busyLine(body, QStringLiteral("Searching employees"));
    box->addWidget(searchBusy);
    // Holds the search error between the progress line and the list; renderEmployees() fills and
    // empties it.
    searchErrorSlot = new QWidget(body);
    new QVBoxLayout(searchErrorSlot);
    searchErrorSlot->layout()->setContentsMargins(0, 0, 0, 0);
    box->addWidget(searchErrorSlot);

    noneSelected = new EmptyState(QStringLiteral("No employees selected"),
                                  QStringLiteral("Select employees to prepare their payments."), icons::kPeopleTeam);
    noneSelected->setObjectName(QStringLiteral("payrollNoneSelected"));
    box->addWidget(noneSelected);
    noMatch = new EmptyState(QStringLiteral("No matching employees"),
                             QStringLiteral("No employees with outstanding pay match these filters. Try another search or "
                                            "change the filters."),
                             icons::kSearch, true);
    noMatch->setObjectName(QStringLiteral("payrollNoMatch"));
    box->addWidget(noMatch);

    // The list receives a plain pointer to the batch and no employees yet; the cards arrive
    // through assign() on each render of the form.
    list = new PayrollEmployeeList(batch.get(), body);
    list->setMinimumHeight(120);
    // The dialog is opened without blocking, so this handler returns at once and the page keeps
    // rendering behind it.
    QObject::connect(list, &PayrollEmployeeList::bankDetailsChosen, page,
                     [this](const Json &employee) { finance_payroll::bankDetailsDialog(employee, page)->open(); });
    box->addWidget(list);

    paging = new QWidget(body);
    auto *pagingRow = new QHBoxLayout(paging);
    pagingRow->setContentsMargins(0, 0, 0, 0);
    pageLine = label(QString(), paging, "payrollPageLine");
    pageLine->setWordWrap(false);
    pagingRow->addWidget(pageLine, 1);
    previous = button(OrvelButton::Kind::Text, QStringLiteral("Previous employees"), "payrollPrevious");
    // There is no lower bound here: the button is enabled only from page 2 onwards, which is what
    // keeps the requested page at 1 or above.
    QObject::connect(previous, &QAbstractButton::clicked, page, [this] { run(batch->search(batch->page() - 1)); });
    next = button(OrvelButton::Kind::Text, QStringLiteral("Next employees"), "payrollNext");
    // Relies on renderEmployees() in the same way, which enables the button only while the batch
    // reports more results.
    QObject::connect(next, &QAbstractButton::clicked, page, [this] { run(batch->search(batch->page() + 1)); });
    pagingRow->addWidget(previous);
    pagingRow->addWidget(next);
    box->addWidget(paging);

    auto *section = new FinanceSection(QStringLiteral("Employees"), body,
                                       {.subtitle = QStringLiteral("Selections stay with this batch when you change filters or pages.")});
    section->setObjectName(QStringLiteral("payrollEmployeesSection"));
    return section;
}

// Like the payment details, this returns an empty body, because the fee's label carries the bank's
// currency; renderCharges() makes the fields.
QWidget *FinancePayrollPage::State::charges() {
    auto *body = new QWidget;
    chargesBox = new QVBoxLayout(body);
    chargesBox->setContentsMargins(0, 0, 0, 0);
    auto *section = new FinanceSection(QStringLiteral("Bank charges"), body,
                                       {.subtitle = QStringLiteral("One fee for the batch, applied to the first payment.")});
    section->setObjectName(QStringLiteral("payrollCharges"));
    return section;
}

// Creates the labels and buttons once and leaves their changing parts to renderSummary(). The
// widget returned becomes the second item of the form layout, the one arrange() resizes.
QWidget *FinancePayrollPage::State::summary() {
    auto *body = new QWidget;
    auto *box = new QVBoxLayout(body);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(6);
    count = label(QStringLiteral("0"), body, "payrollCount");
    QFont big = count->font();
    big.setPointSizeF(big.pointSizeF() * 2);
    big.setWeight(QFont::DemiBold);
    count->setFont(big);
    box->addWidget(count);
    box->addWidget(label(QStringLiteral("employees selected"), body));
    auto *totals = new QWidget(body);
    // Encloses the totals in a widget of their own, so that clearing totalsBox removes the
    // currency rows and nothing else from the summary.
    totals->setObjectName(QStringLiteral("payrollCurrencyTotals"));
    totalsBox = new QVBoxLayout(totals);
    totalsBox->setContentsMargins(0, 6, 0, 6);
    box->addWidget(totals);
    auto *divider = new QFrame(body);
    divider->setFrameShape(QFrame::HLine);
    divider->setForegroundRole(QPalette::Mid);
    box->addWidget(divider);
    box->addWidget(label(QStringLiteral("Total bank debit"), body));
    bankTotal = label(QString(), body, "payrollBankTotal");
    QFont strong = bankTotal->font();
    strong.setWeight(QFont::DemiBold);
    bankTotal->setFont(strong);
    box->addWidget(bankTotal);
    auto *includes = label(QStringLiteral("Includes bank charges"), body);
    includes->setForegroundRole(QPalette::PlaceholderText);
    box->addWidget(includes);
    auto *rule = label(QString::fromUtf8("One payment per pay currency. Amounts above an employee’s outstanding balance "
                                         "become employee prepayments."),
                       body);
    rule->setForegroundRole(QPalette::PlaceholderText);
    box->addWidget(rule);
    saveDraft = button(OrvelButton::Kind::Outlined, QStringLiteral("Save draft payments"), "payrollSaveDraft");
    // Both buttons lead to save(); the flag decides whether the payments are also posted, and only
    // posting asks for confirmation.
    QObject::connect(saveDraft, &QAbstractButton::clicked, page, [this] { run(save(false)); });
    box->addWidget(saveDraft);
    post = button(OrvelButton::Kind::Filled, QStringLiteral("Create and post"), "payrollPost");
    QObject::connect(post, &QAbstractButton::clicked, page, [this] { run(save(true)); });
    box->addWidget(post);
    auto *device = label(QStringLiteral("Unfinished changes are saved on this device."), body);
    device->setForegroundRole(QPalette::PlaceholderText);
    box->addWidget(device);
    auto *section = new FinanceSection(QStringLiteral("Batch summary"), body);
    section->setObjectName(QStringLiteral("payrollSummary"));
    return section;
}

// Fits the form to the page's current width. It runs once after construction and again on each
// resize, and it changes only layout settings, so it can be repeated freely.
void FinancePayrollPage::State::arrange() {
    QWidget *summaryBox = formLayout->itemAt(1)->widget();
    if (page->width() >= kSideBySideWidth) {
        formLayout->setDirection(QBoxLayout::LeftToRight);
        summaryBox->setFixedWidth(kSummaryWidth);
    } else {
        formLayout->setDirection(QBoxLayout::TopToBottom);
        // A fixed width sets the minimum and the maximum together, so both have to be undone;
        // otherwise the stacked summary would stay 280 wide.
        summaryBox->setMinimumWidth(0);
        summaryBox->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    // A page 700 wide gets side margins of 32, one 699 wide gets 16. This threshold is independent
    // of the one for placing the summary beside the form.
    const int margin = page->width() >= 700 ? 32 : 16;
    column->setContentsMargins(margin, 20, margin, 24);
}

// Brings the whole page in line with the batch and can be called at any time. It first settles
// which panel is visible, then refreshes only the parts on display. The section renderers run only
// when the batch is ready and unfinished, so the fields they create do not exist before that.
void FinancePayrollPage::State::render() {
    if (!batch) return;
    // A broken draft takes precedence over loading, so its text and the discard button stay within
    // reach.
    const bool loading = batch->loading() && !batch->broken();
    spinner->setVisible(loading);
    scroll->setVisible(!loading);
    // Nothing below is refreshed while loading, since it is hidden; the render that ends the
    // loading state catches up.
    if (loading) return;

    renderNotices();
    renderBroken();
    // An action waiting to be retried brings up the retry button, which is disabled while
    // something is being sent so the action is not started twice.
    const bool pending = batch->pending().has_value();
    retry->setVisible(pending);
    retry->setEnabled(!batch->sending());
    busy->setVisible(batch->sending() || batch->rateLoading());
    const bool ready = batch->ready();
    // Offered when loading has ended without a usable form and without a broken draft, the case in
    // which initialization has to be run again.
    reload->setVisible(!ready && !batch->broken());
    // A result counts as finished only when no action is pending. With a result and a pending
    // action together, the form stays open beside the retry button instead of giving way to the
    // completed panel.
    const bool finished = !batch->result().empty() && !pending;
    form->setVisible(ready && !finished);
    completed->setVisible(ready && finished);
    if (ready && !finished) {
        const QString rateError = batch->rateError();
        // The notice is remade only when its text changes, while its visibility is set on each
        // pass.
        if (rateError != rateErrorShown) {
            rateErrorShown = rateError;
            clearLayout(rateErrorSlot->layout());
            if (!rateError.isEmpty()) {
                auto *notice = new FinanceNotice(rateError, true);
                notice->setObjectName(QStringLiteral("payrollRateError"));
                rateErrorSlot->layout()->addWidget(notice);
            }
        }
        rateErrorSlot->setVisible(!rateError.isEmpty());
        renderDetails();
        renderEmployees();
        renderCharges();
        renderSummary();
    }
    if (ready && finished) renderCompleted();

    // Has to follow renderDetails(), which creates the date field.
    if (!focused && ready && !finished && date) {
        // The page opens with the focus in its first field (taken from a control of the page shown
        // while it loaded, never from elsewhere in the window).
        focused = true;
        // The attempt counts even if the focus turns out to be elsewhere in the window, so the
        // form does not claim it at some later render.
        QWidget *inFocus = QApplication::focusWidget();
        if (!inFocus || page->isAncestorOf(inFocus)) date->textField()->setFocus(Qt::OtherFocusReason);
    }
}

// Collects the general error, the field errors, the message and the overpaid employees, and
// rebuilds the notice box only if their combined text has changed. Redraws caused by typing
// therefore do not recreate the notices or their button.
void FinancePayrollPage::State::renderNotices() {
    QStringList lines;
    const Json &errors = batch->fieldErrors();
    if (errors.is_object()) {
        for (auto it = errors.begin(); it != errors.end(); ++it) {
            QString text;
            // A field may carry several messages: for "reference" with "Required." and "Too
            // short." the line reads "reference: Required. Too short.". A value that is not an
            // array is shown in its text form.
            if (it.value().is_array()) {
                QStringList parts;
                for (const Json &part : it.value()) parts << json::toQString(json::textForm(part));
                text = parts.join(QLatin1Char(' '));
            } else {
                text = json::toQString(json::textForm(it.value()));
            }
            lines << QString::fromStdString(it.key()) + QStringLiteral(": ") + text;
        }
    }
    QStringList overOwed;
    // Both amounts are formatted in the row's own currency, so the pair can be compared directly.
    for (const Json &row : batch->overOwed()) {
        const JsonValues values(row);
        const QString code = values.text("currency_code");
        overOwed << values.text("name") + QStringLiteral(": pays ") + money::formatMoney(values.value("local_amount"), code) +
                        QStringLiteral(", owed ") + money::formatMoney(values.value("owed_total"), code);
    }
    if (overOwed.size() > kOverOwedLines) {
        const qsizetype more = overOwed.size() - kOverOwedLines;
        overOwed = overOwed.mid(0, kOverOwedLines);
        overOwed << QStringLiteral("… and %1 more").arg(more);
    }
    // Control characters separate the parts, so the same words moving from the error to the
    // message still give a different signature. Its three fixed separators also mean it is never
    // empty, so the first call always goes on to set the box's visibility.
    const QString signature = batch->error() + QChar(1) + lines.join(QChar(2)) + QChar(1) + batch->message() + QChar(1) +
                              overOwed.join(QChar(2));
    if (signature == noticesShown) return;
    noticesShown = signature;
    auto *box = static_cast<QVBoxLayout *>(notices->layout());
    // The old notices leave the layout here, which is why the count taken at the end covers only
    // the new ones.
    clearLayout(box);
    const auto add = [box](const QString &text, bool error, const char *name) {
        auto *notice = new FinanceNotice(text, error);
        notice->setObjectName(QString::fromLatin1(name));
        box->addWidget(notice);
    };
    if (!batch->error().isEmpty()) add(batch->error(), true, "payrollError");
    if (!lines.isEmpty()) add(lines.join(QLatin1Char('\n')), true, "payrollFieldErrors");
    if (!batch->message().isEmpty()) add(batch->message(), false, "payrollMessage");
    if (!overOwed.isEmpty()) {
        add(overOwed.join(QLatin1Char('\n')), true, "payrollOverOwed");
        auto *accept = button(OrvelButton::Kind::Outlined, QStringLiteral("Pay the excess as prepayments"), "payrollAcceptExcess");
        QObject::connect(accept, &QAbstractButton::clicked, page, [this] { batch->acceptExcess(); });
        box->addWidget(accept, 0, Qt::AlignLeft);
    }
    notices->setVisible(box->count() > 0);
}

// The text is replaced only when it differs, because setting it resets the cursor and the
// selection, and the user may be copying from it while the page redraws.
void FinancePayrollPage::State::renderBroken() {
    broken->setVisible(batch->broken());
    if (batch->broken() && brokenText->toPlainText() != batch->savedText()) brokenText->setPlainText(batch->savedText());
}

// Drops the saved draft and then loads the form afresh. If the batch is still broken after the
// discard, initialization is skipped and the panel stays up.
QCoro::Task<> FinancePayrollPage::State::discard() {
    // After an await the page, and this object with it, may be gone; the remaining steps use only
    // this local pointer.
    const std::shared_ptr<PayrollBatch> kept = batch;
    co_await kept->discardSaved();
    if (!kept->broken()) co_await kept->initialize();
}

// Remakes a grid whose labels or options changed, keeping the focus on the control of the same name.
static void replaceGrid(QVBoxLayout *box, QWidget *&grid, QWidget *made) {
    QString focusName;
    if (grid) {
        QWidget *inFocus = QApplication::focusWidget();
        // The focus usually sits on an inner part of a field, so the loop climbs until it reaches
        // the direct child of the grid and remembers that child's name. With the cursor in the
        // editor of the "reference" field, the name kept is "reference".
        for (QWidget *at = inFocus; at && at != grid; at = at->parentWidget()) {
            if (at->parentWidget() == grid) focusName = at->objectName();
        }
        // Drops the name unless the focus is inside the grid in the same window; isAncestorOf()
        // does not look across a window boundary, so a popup does not count.
        if (!grid->isAncestorOf(inFocus)) focusName.clear();
        // The old grid is detached at once but deleted later, since the change that caused the
        // rebuild may have come from one of its own controls, whose handler is still running.
        grid->hide();
        grid->setParent(nullptr);
        grid->deleteLater();
    }
    // The grid is passed by reference, so this updates the State member that the next rebuild will
    // compare and replace.
    grid = made;
    box->addWidget(made);
    if (!focusName.isEmpty()) {
        if (auto *again = made->findChild<QWidget *>(focusName)) again->setFocus(Qt::OtherFocusReason);
    }
}

// Works in two steps: the grid is remade if the banks or either currency code changed, and then
// values and enabled states are copied into whichever controls exist. The second step relies on
// the first having run at least once.
void FinancePayrollPage::State::renderDetails() {
    const JsonValues values(batch->values());
    const Json bank = batch->bank();
    const QString code = batch->bankCode();
    const Json banks = JsonValues(batch->references()).list("bank_accounts");
    const QString main = JsonValues(JsonValues(batch->references()).obj("currency")).text("code");
    const QString shape = json::toQString(json::dump(banks)) + QChar(1) + code + QChar(1) + main;
    // The separators keep the new text from being empty even without banks or currencies, so the
    // first call always builds the fields that the lines below use without a null check.
    if (shape != detailsShape) {
        detailsShape = shape;
        date = new FinanceDate({.label = QStringLiteral("Payment date"),
                                .value = values.text("payment_date"),
                                .onChanged = [this](const QString &text) {
                                    batch->setHeader(QStringLiteral("payment_date"), text.toStdString());
                                }});
        date->setObjectName(QStringLiteral("payment_date"));
        FinanceSelect::Choices bankChoices;
        for (const Json &entry : banks) {
            const JsonValues account(entry);
            bankChoices.append({account.text("id"), account.text("name") + QStringLiteral(" · ") + account.text("currency_code")});
        }
        bankSelect = new FinanceSelect({.label = QStringLiteral("Pay from bank"),
                                        .value = values.text("bank_account_id"),
                                        .options = bankChoices,
                                        .onChanged = [this](const QString &key) {
                                            // The select deals in text keys, so the id is parsed
                                            // back to an integer before it is stored, unlike the
                                            // neighbouring headers, which are kept as text.
                                            batch->setHeader(QStringLiteral("bank_account_id"),
                                                             api::parseInteger(key.toStdString()));
                                        }});
        bankSelect->setObjectName(QStringLiteral("bank_account_id"));
        QString rateLabel = QStringLiteral("Exchange rate");
        // With a bank in USD and EUR as the main currency the label reads "Exchange rate · USD to
        // EUR"; before a bank is chosen it is just "Exchange rate". This is why both codes are
        // part of the shape.
        if (!code.isEmpty()) rateLabel += QStringLiteral(" · ") + code + QStringLiteral(" to ") + main;
        rate = headerField(QStringLiteral("exchange_rate"), rateLabel);
        reference = headerField(QStringLiteral("reference"), QStringLiteral("Reference"));
        description = headerField(QStringLiteral("description"), QStringLiteral("Description"));
        allocation = new FinanceSelect({.label = QStringLiteral("Allocate payments"),
                                        .value = values.text("allocation_strategy"),
                                        .options = {{QStringLiteral("fifo"), QStringLiteral("Oldest payslips and claims first")},
                                                    {QStringLiteral("payslips_first"), QStringLiteral("Payslips first, then claims")}},
                                        .onChanged = [this](const QString &key) {
                                            batch->setHeader(QStringLiteral("allocation_strategy"), key.toStdString());
                                        }});
        allocation->setObjectName(QStringLiteral("allocation_strategy"));
        replaceGrid(detailsBox, detailsGrid, new FinanceFields({date, bankSelect, rate, reference, description, allocation}, 260, 3));
    }
    // From here on everything is repeated on each render, so values changed by the batch itself,
    // not only by the user, reach the fields.
    const bool editable = batch->editable();
    date->setValue(values.text("payment_date"));
    date->setEnabled(editable);
    bankSelect->setValue(values.text("bank_account_id"));
    bankSelect->setEnabled(editable);
    rate->setValue(values.text("exchange_rate"));
    // The rate is also locked while one is being loaded, when typed text could be overtaken, and
    // when the chosen bank is flagged as main.
    rate->setEnabled(editable && !batch->rateLoading() && !JsonValues(bank).flag("is_main"));
    reference->setValue(values.text("reference"));
    reference->setEnabled(editable);
    description->setValue(values.text("description"));
    description->setEnabled(editable);
    allocation->setValue(values.text("allocation_strategy"));
    allocation->setEnabled(editable);
}

// Refreshes the chips, filters, messages, list and paging for the open tab. The order matters in
// one place: the filter grid must exist before its controls are given values. Nothing in here
// edits the batch, because the rows and employees are used by reference up to the end.
void FinancePayrollPage::State::renderEmployees() {
    const bool editable = batch->editable();
    const bool searching = batch->searching();
    const Json &rows = rowsOf(batch->values());
    const int selectedCount = int(rows.size());
    // The two counts differ in kind: Browse shows all matches over all pages, Selected shows the
    // rows in the batch, whatever the filters are.
    browseChip->setText(QStringLiteral("Browse · ") + QString::number(batch->total()));
    browseChip->setAccessibleName(browseChip->text());
    browseChip->setChecked(!selectedTab);
    selectedChip->setText(QStringLiteral("Selected · ") + QString::number(selectedCount));
    selectedChip->setAccessibleName(selectedChip->text());
    selectedChip->setChecked(selectedTab);
    const theme::Theme &t = theme::of(page);
    QColor tint = t.color(t.colors.primary);
    tint.setAlphaF(0.14);
    // Clearing the background with nullopt hands the inactive chip back to its normal look; the
    // tint marks the open tab.
    browseChip->setBackground(selectedTab ? std::nullopt : std::optional<QColor>(tint));
    selectedChip->setBackground(selectedTab ? std::optional<QColor>(tint) : std::nullopt);

    const Json &pageEmployees = batch->employees();
    const int onPage = pageEmployees.is_array() ? int(pageEmployees.size()) : 0;
    selectPage->setVisible(!selectedTab);
    // Disabled during a search, since the page of employees it would select is about to be
    // replaced.
    selectPage->setEnabled(editable && !searching);
    clearSelection->setVisible(selectedCount > 0);
    clearSelection->setEnabled(editable);
    // Shown only when there are matches beyond this page. With 20 employees listed of 57 it
    // appears; with 20 of 20 it is hidden, as "Select this page" already covers them.
    selectAll->setVisible(!selectedTab && onPage < batch->total());
    selectAll->setText(batch->selectingAll() ? QStringLiteral("Selecting employees…") : QStringLiteral("Select all matching"));
    selectAll->setAccessibleName(selectAll->text());
    selectAll->setEnabled(editable && !searching);

    // The filters.
    const Json units = JsonValues(batch->references()).list("reporting_units");
    const Json &businessUnits = batch->businessUnits();
    // A new list of either kind of unit remakes all three filters; replaceGrid() then returns the
    // focus to the control of the same name.
    const QString shape = json::toQString(json::dump(units)) + QChar(1) + json::toQString(json::dump(businessUnits));
    if (shape != filtersShape) {
        filtersShape = shape;
        search = new FinanceText({.label = QStringLiteral("Search employees"),
                                  .value = batch->searchText(),
                                  .onChanged = [this](const QString &text) {
                                      // The text is stored at once and only the search waits. A
                                      // filter change that cancels the waiting search therefore
                                      // still finds the latest text in the batch, as search() is
                                      // given nothing but a page number.
                                      batch->setSearchText(text);
                                      debounce->trigger();
                                  },
                                  .sentences = false});
        search->setObjectName(QStringLiteral("search"));
        FinanceSelect::Choices unitChoices{{QString::fromLatin1(kAllUnits), QStringLiteral("All reporting units")}};
        for (const Json &unit : units) unitChoices.append({JsonValues(unit).text("id"), JsonValues(unit).text("label")});
        unitSelect = new FinanceSelect({.label = QStringLiteral("Reporting unit"),
                                        .options = unitChoices,
                                        .onChanged = [this](const QString &key) {
                                            // A search still waiting from typing is dropped, so it
                                            // does not fire after the filter has changed.
                                            debounce->cancel();
                                            batch->filterUnit(key == QLatin1String(kAllUnits) ? QString() : key);
                                        }});
        unitSelect->setObjectName(QStringLiteral("reporting_unit"));
        FinanceSelect::Choices businessChoices{{QString::fromLatin1(kAllUnits), QStringLiteral("All business units")}};
        for (const Json &unit : businessUnits)
            businessChoices.append({JsonValues(unit).text("id"), JsonValues(unit).text("label")});
        businessSelect = new FinanceSelect({.label = QStringLiteral("Business unit"),
                                            .options = businessChoices,
                                            .onChanged = [this](const QString &key) {
                                                // Cancelled before the explicit search below, which
                                                // would otherwise be followed by a second request
                                                // for page 1 when the pause ran out.
                                                debounce->cancel();
                                                batch->setBusinessUnit(key == QLatin1String(kAllUnits) ? QString() : key);
                                                run(batch->search(1));
                                            }});
        businessSelect->setObjectName(QStringLiteral("business_unit"));
        replaceGrid(filtersBox, filtersGrid, new FinanceFields({search, unitSelect, businessSelect}, 210, 3));
    }
    filtersGrid->setVisible(!selectedTab);
    search->setValue(batch->searchText());
    // An empty id means no filter and is shown as the "All" entry, the reverse of the mapping in
    // the handlers above.
    unitSelect->setValue(batch->reportingUnitId().isEmpty() ? QString::fromLatin1(kAllUnits) : batch->reportingUnitId());
    businessSelect->setValue(batch->businessUnitId().isEmpty() ? QString::fromLatin1(kAllUnits) : batch->businessUnitId());
    // A business unit can be chosen only within a reporting unit, so the select stays disabled
    // until one is set.
    businessSelect->setEnabled(!batch->reportingUnitId().isEmpty());

    searchBusy->setVisible(!selectedTab && (searching || batch->selectingAll()));
    // On the Selected tab the error is treated as empty, which removes the notice. Back on Browse
    // the text differs from what was recorded, so the notice is built again.
    const QString searchError = selectedTab ? QString() : batch->searchError();
    if (searchError != searchErrorShown) {
        searchErrorShown = searchError;
        clearLayout(searchErrorSlot->layout());
        if (!searchError.isEmpty()) {
            auto *notice = new FinanceNotice(searchError, true);
            notice->setObjectName(QStringLiteral("payrollSearchError"));
            searchErrorSlot->layout()->addWidget(notice);
        }
    }
    searchErrorSlot->setVisible(!searchError.isEmpty());

    // The cards point into the batch's values: nothing is copied for the list itself.
    static const Json noEmployee = Json::object();
    std::vector<const Json *> cards;
    if (selectedTab) {
        cards.reserve(rows.size());
        // Each selected row yields one card. A row lacking an employee object gets the shared
        // empty one, so the number of cards still equals the count on the chip.
        for (const auto &[id, row] : rows.items()) {
            const auto found = row.is_object() ? row.find("employee") : row.end();
            cards.push_back(found != row.end() && found->is_object() ? &*found : &noEmployee);
        }
    } else if (pageEmployees.is_array()) {
        cards.reserve(pageEmployees.size());
        for (const Json &employee : pageEmployees) cards.push_back(&employee);
    }
    // The callback owns a share of the batch, so it remains usable for as long as the list keeps
    // the context.
    const std::shared_ptr<PayrollBatch> kept = batch;
    finance_payroll::CardContext context{.editable = editable,
                                         .bankChosen = !batch->bank().empty(),
                                         .bankCode = batch->bankCode(),
                                         .sameCurrency = [kept](const Json &employee) { return kept->sameCurrency(employee); }};
    // The cards and rows refer to data inside the batch, so they hold only until that data
    // changes; the render that follows a change has to assign them again.
    list->assign(cards, rows, context);
    noneSelected->setVisible(selectedTab && selectedCount == 0);
    // An empty page proves that nothing matches only after a search has ended without an error, so
    // the message is withheld in the other cases.
    noMatch->setVisible(!selectedTab && !searching && onPage == 0 && batch->searchError().isEmpty());
    list->setVisible(!cards.empty());
    list->setFixedHeight(kListHeight);

    paging->setVisible(!selectedTab);
    pageLine->setText(QStringLiteral("Page ") + QString::number(batch->page()) + QStringLiteral(" · ") +
                      QString::number(batch->total()) + QStringLiteral(" employees"));
    previous->setEnabled(batch->page() >= 2 && !searching);
    next->setEnabled(batch->hasMore() && !searching);
}

// Follows the same two steps as renderDetails(), with the bank's currency code as the only thing
// that forces a rebuild.
void FinancePayrollPage::State::renderCharges() {
    const QString code = batch->bankCode();
    // The added separator makes the shape non-empty even when no bank is chosen. Compared on its
    // own, an empty code would equal the initial empty shape, the fields would never be made, and
    // the calls on them below would go through null pointers.
    if (code + QChar(1) != chargesShape) {
        chargesShape = code + QChar(1);
        charge = headerField(QStringLiteral("bank_charge"),
                             code.isEmpty() ? QStringLiteral("Bank charge") : QStringLiteral("Bank charge · ") + code);
        // Label and button are wrapped in one widget so that the grid can treat them as a single
        // field like the others.
        auto *accountField = new QWidget;
        accountField->setObjectName(QStringLiteral("bank_charge_account"));
        auto *accountColumn = new QVBoxLayout(accountField);
        accountColumn->setContentsMargins(0, 0, 0, 0);
        accountColumn->addWidget(label(QStringLiteral("Expense account"), accountField));
        chargeAccount = button(OrvelButton::Kind::Outlined, QString(), "payrollChargeAccount");
        chargeAccount->setElide(true);
        QObject::connect(chargeAccount, &QAbstractButton::clicked, page, [this] { run(pickChargeAccount()); });
        accountColumn->addWidget(chargeAccount);
        replaceGrid(chargesBox, chargesGrid, new FinanceFields({charge, accountField}, 260, 3));
    }
    const bool editable = batch->editable();
    const JsonValues values(batch->values());
    charge->setValue(values.text("bank_charge"));
    charge->setEnabled(editable);
    // The account's label is stored next to its id, so the name can be shown without looking the
    // account up again.
    const QString account = values.text("bank_charge_account_label");
    chargeAccount->setText(account.isEmpty() ? QStringLiteral("Select an expense account") : account);
    // The visible text names only the account, so the accessible name adds which field it belongs
    // to.
    chargeAccount->setAccessibleName(QStringLiteral("Expense account: ") + chargeAccount->text());
    chargeAccount->setEnabled(editable);
}

// Refreshes the employee count, the totals per currency, the bank debit and the two save buttons.
void FinancePayrollPage::State::renderSummary() {
    count->setText(QString::number(rowsOf(batch->values()).size()));
    const Json totals = batch->currencyTotals();
    QStringList lines;
    if (totals.is_object())
        for (const auto &[code, total] : totals.items())
            lines << QString::fromStdString(code) + QChar(1) + money::formatMoney(total, QString::fromStdString(code));
    const QString shown = lines.join(QChar(2));
    if (shown != totalsShown) {
        totalsShown = shown;
        // No totals give an empty text, equal to the initial one, so an empty batch starts with no
        // rows; later it clears whatever was listed.
        clearLayout(totalsBox);
        for (const QString &line : lines) {
            const QStringList parts = line.split(QChar(1));
            auto *row = new QHBoxLayout;
            // The labels are created without a parent and receive one when their row is added to
            // totalsBox.
            auto *codeLabel = label(parts.value(0), nullptr);
            codeLabel->setForegroundRole(QPalette::PlaceholderText);
            row->addWidget(codeLabel);
            row->addStretch();
            auto *amount = label(parts.value(1), nullptr, "payrollCurrencyTotal");
            amount->setWordWrap(false);
            amount->setAlignment(Qt::AlignRight);
            row->addWidget(amount);
            totalsBox->addLayout(row);
        }
    }
    const QString code = batch->bankCode();
    // Without a bank there is no currency to format the debit in, so a prompt takes its place.
    bankTotal->setText(code.isEmpty() ? QStringLiteral("Choose a bank") : money::formatMoney(batch->bankTotal().toStdString(), code));
    // Saving waits for a rate that is still loading; save() tests the same two conditions again
    // when it starts. Whether posting is allowed affects only the visibility of its button.
    const bool canSave = batch->editable() && !batch->rateLoading();
    saveDraft->setEnabled(canSave);
    post->setVisible(batch->canPost());
    post->setEnabled(canSave);
}

// Builds the closing panel from the batch's result: a button for each payment and one to begin
// again. It returns early for a result already shown, because a rebuild also moves the focus,
// which must not happen on each redraw.
void FinancePayrollPage::State::renderCompleted() {
    const Json &result = batch->result();
    const QString shown = json::toQString(json::dump(result));
    if (shown == completedShown) return;
    completedShown = shown;
    clearLayout(completed->layout());
    const JsonValues values(result);
    auto *body = new QWidget;
    auto *box = new QVBoxLayout(body);
    box->setContentsMargins(0, 0, 0, 0);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    OrvelButton *first = nullptr;
    const Json &ids = values.value("payment_ids");
    // If "payment_ids" is missing or not an array, no payment buttons are made and the focus goes
    // to "New payroll batch" instead.
    for (const Json &id : ids.is_array() ? ids : Json::array()) {
        const QString text = idText(id);
        auto *payment = button(OrvelButton::Kind::Outlined, QStringLiteral("Payment #") + text, "payrollPayment");
        if (!first) first = payment;
        // The id is captured as text by value, since the result it came from may be replaced
        // before the click.
        QObject::connect(payment, &QAbstractButton::clicked, page, [this, text] {
            if (openPayment) openPayment(api::parseInteger(text.toStdString()));
        });
        buttons->addWidget(payment);
    }
    buttons->addStretch();
    box->addLayout(buttons);
    auto *fresh = button(OrvelButton::Kind::Filled, QStringLiteral("New payroll batch"), "payrollNewBatch");
    QObject::connect(fresh, &QAbstractButton::clicked, page, [this] {
        // Forgetting the old text first ensures that the next result is drawn, and focused, even
        // if it is identical to this one.
        completedShown.clear();
        run(batch->newBatch());
    });
    box->addWidget(fresh, 0, Qt::AlignLeft);
    const QString title = values.flag("posted") ? QStringLiteral("Payroll payments posted") : QStringLiteral("Draft payments created");
    auto *section = new FinanceSection(title, body,
                                       {.subtitle = idText(values.value("created")) + QStringLiteral(" payment(s) created for this batch.")});
    section->setObjectName(QStringLiteral("payrollCompletedSection"));
    completed->layout()->addWidget(section);
    (first ? static_cast<QWidget *>(first) : fresh)->setFocus(Qt::OtherFocusReason);
}

// Saves the batch as drafts or, with postIt, creates and posts the payments after the user has
// agreed. Both pointers below are taken before the first suspension: one keeps the batch alive,
// the other tells whether the page still exists.
QCoro::Task<> FinancePayrollPage::State::save(bool postIt) {
    const std::shared_ptr<PayrollBatch> kept = batch;
    QPointer<FinancePayrollPage> self(page);
    // Checked here as well as through the buttons, because the state may have changed since they
    // were last drawn.
    if (!kept->editable() || kept->rateLoading()) co_return;
    // A true value from validate() means there is a problem, so the question is put only for a
    // valid batch that is to be posted. Drafts skip it entirely.
    if (postIt && !kept->validate()) {
        const Json rows = kept->selected();
        const int employeesCount = rows.is_object() ? int(rows.size()) : 0;
        const Json totals = kept->currencyTotals();
        // The number of payments is the number of currencies, as each pay currency gets one
        // payment: 12 employees paid in 2 currencies give "2 payment(s) for 12 employees".
        const int payments = totals.is_object() ? int(totals.size()) : 0;
        const QString message = QStringLiteral("Create and post ") + QString::number(payments) +
                                QStringLiteral(" payment(s) for ") + QString::number(employeesCount) +
                                QStringLiteral(" employees. The bank debit, including fees, is ") +
                                money::formatMoney(kept->bankTotal().toStdString(), kept->bankCode()) +
                                QStringLiteral(". Posting updates the ledger and settles the allocated payslips and claims.");
        auto asking = finance_widgets::financeConfirm(page, QStringLiteral("Post payroll payments?"), message,
                                                      QStringLiteral("Create and post"));
        const bool confirmed = co_await std::move(asking);
        // Closing the page while the question is open counts as declining, so nothing is posted.
        if (!self || !confirmed) co_return;
    }
    // An invalid batch goes through save too: it sends nothing and shows the message as its error.
    co_await kept->save(postIt);
}

// Lets the user pick the expense account for the bank fee and stores it in the batch. Nothing is
// written if the picker is dismissed or the page closes meanwhile.
QCoro::Task<> FinancePayrollPage::State::pickChargeAccount() {
    QPointer<FinancePayrollPage> self(page);
    if (!session || !batch->editable()) co_return;
    // The lookup captures this copy and not the page's state, so it can notice for itself that the
    // session has ended.
    QPointer<Session> from = session;
    // The payments' own expense-account lookup, the one the payment editor's bank charge uses.
    const auto search = [from](QString text) -> QCoro::Task<Json> {
        // Without a session the lookup finds nothing and returns an empty list.
        if (!from) co_return Json::array();
        auto asking = finance_document::lookupRows(*from, FinanceDocument::Payments,
                                                   finance_document::lookup_sources::kAccounts, text,
                                                   {{QStringLiteral("type"), QStringLiteral("expense")}});
        const Json rows = co_await std::move(asking);
        Json accounts = Json::array();
        for (const Json &account : rows) {
            // The request already asks for expense accounts; checking each row again keeps other
            // types out of the picker whatever the reply contains.
            if (JsonValues(account).text("type") == QLatin1String("expense")) accounts.push_back(account);
        }
        co_return accounts;
    };
    // Used for the entries of the picker and for the stored label, so the form later shows the
    // text the user chose. An account with code 6100 and name Fees reads "6100 · Fees".
    const auto labelOf = [](const Json &account) {
        return JsonValues(account).text("code") + QStringLiteral(" · ") + JsonValues(account).text("name");
    };
    const QString title = QStringLiteral("Bank charge expense account");
    auto picking = finance_widgets::financePicker(page, labelOf, search, title);
    const std::optional<Json> picked = co_await std::move(picking);
    // The page test must come before the batch member is used below, since State is deleted
    // together with the page.
    if (!self || !picked) co_return;
    const Json id = JsonValues(*picked).value("id");
    const std::string text = labelOf(*picked).toStdString();
    // Id and label are written in one update, so no render sees the new id with the old name.
    batch->update([&](Json &values) {
        values["bank_charge_account_id"] = id;
        values["bank_charge_account_label"] = text;
    });
}

// --- The page ---

FinancePayrollPage::FinancePayrollPage(Session &session, OpenPayment openPayment, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("financePayrollPage"));
    // The member is assigned only after State has been built and has rendered once, so nothing in
    // that constructor may call page methods that read _state.
    _state = new State(this, session, std::move(openPayment));
    // Sets the margins and the direction for the initial width, without waiting for the first
    // resize event.
    _state->arrange();
}

FinancePayrollPage::~FinancePayrollPage() {
    // The order counts: the waiting search and the batch's signals both call into State, so both
    // are cut off before it is deleted. The child widgets follow later, in the QWidget destructor.
    _state->debounce->cancel();
    // Views only let go of the shared batch: another view of the account may still show it.
    QObject::disconnect(_state->batch.get(), nullptr, this, nullptr);
    delete _state;
}

// Hands out a plain pointer without a share in ownership; a caller that may outlive the page has
// to hold the batch by other means.
PayrollBatch *FinancePayrollPage::batch() const { return _state->batch.get(); }
PayrollEmployeeList *FinancePayrollPage::employeeList() const { return _state->list; }
bool FinancePayrollPage::selectedTab() const { return _state->selectedTab; }
// Reads the answer from the layout itself, so it always matches what arrange() last decided.
bool FinancePayrollPage::summaryBeside() const { return _state->formLayout->direction() == QBoxLayout::LeftToRight; }

void FinancePayrollPage::showSelectedTab(bool selected) {
    if (_state->selectedTab != selected) {
        _state->selectedTab = selected;
        // Each tab starts at its first card.
        _state->list->scrollToTop();
    }
    // Runs even when the tab stays the same: clicking the open tab's chip unchecks it, and this
    // render checks it again.
    _state->render();
}

void FinancePayrollPage::resizeEvent(QResizeEvent *event) {
    // The base class handles the event first; arrange() then reads the new width from the page.
    QWidget::resizeEvent(event);
    _state->arrange();
}
