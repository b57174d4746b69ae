/*
 * Shows the model's rows and keeps _widgets in step with the rows that need a real widget. A click
 * or key goes through activate(), which either reports a payslip or flips a card in the model; the
 * model then emits settled(), and syncWidgets() makes, keeps or drops widgets to match. An open
 * card's toggled signal takes the same way back, so the model stays the one record of what is
 * expanded.
 */
#include "features/employee/employee_records_view.h"

#include "features/employee/employee_record_card.h"
#include "features/employee/employee_record_delegate.h"
#include "features/employee/employee_record_model.h"
#include "ui/buttons.h"
#include "ui/empty_state.h"
#include "ui/icons.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QSet>

namespace {

// There is no default, so a compiler can warn when an area is added; the return after the switch
// covers a value outside the enum.
char32_t emptyIcon(EmployeeArea area) {
    switch (area) {
    case EmployeeArea::Payslips:
        return icons::kReceipt;
    case EmployeeArea::Benefits:
        return icons::kGift;
    case EmployeeArea::Warnings:
        return icons::kWarning;
    case EmployeeArea::Learning:
        return icons::kBookmark;
    case EmployeeArea::Shifts:
        return icons::kCalendar;
    case EmployeeArea::Contracts:
        return icons::kDocument;
    case EmployeeArea::Appraisals:
        return icons::kStar;
    }
    return icons::kDocument;
}

} // namespace

EmployeeRecordsView::EmployeeRecordsView(EmployeeRecordModel *model, QWidget *parent) : QListView(parent), _model(model) {
    setObjectName(QStringLiteral("employeeRecords"));
    setAccessibleName(employee::title(model->area()));
    setFrameShape(QFrame::NoFrame);
    setItemDelegate(new EmployeeRecordDelegate(this));
    // Lays the rows out again on a resize, because wrapped text makes a row's height depend on the
    // width.
    setResizeMode(QListView::Adjust);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setUniformItemSizes(false);
    setBatchSize(100);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setModel(model);
    // Once the model has made all the changes of a new document, a search or an expansion.
    connect(model, &EmployeeRecordModel::settled, this, &EmployeeRecordsView::syncWidgets);
    // setModel() has connected the base view's own reset first, and slots run in the order they
    // were connected, so this runs after the old index widgets have been let go.
    connect(model, &QAbstractItemModel::modelReset, this, &EmployeeRecordsView::syncWidgets);
    connect(this, &QAbstractItemView::clicked, this, &EmployeeRecordsView::activate);
    // The model may have been filled before the view was made.
    syncWidgets();
}

EmployeeRecordCard *EmployeeRecordsView::cardAt(int row) const {
    if (row < 0 || row >= _model->rowCount()) return nullptr;
    return qobject_cast<EmployeeRecordCard *>(indexWidget(_model->index(row)));
}

// The state is kept in _busy as well, since makeWidget() gives it to cards opened later. Empty
// states and widgets already deleted cast to null and are passed over.
void EmployeeRecordsView::setBusy(bool busy) {
    _busy = busy;
    for (const Held &held : std::as_const(_widgets)) {
        if (auto *card = qobject_cast<EmployeeRecordCard *>(held.widget.data())) card->setBusy(busy);
    }
}

void EmployeeRecordsView::activate(const QModelIndex &index) {
    if (!index.isValid() || index.model() != _model) return;
    switch (_model->kind(index.row())) {
    case EmployeeRecordModel::Kind::Payslip:
        Q_EMIT payslipChosen(_model->card(index.row()).id);
        return;
    case EmployeeRecordModel::Kind::Card:
        _model->setExpanded(index.row(), !_model->expanded(index.row()));
        return;
    default:
        return;
    }
}

void EmployeeRecordsView::keyPressEvent(QKeyEvent *event) {
    const int key = event->key();
    // Without a current row these keys fall through to the base class.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && currentIndex().isValid()) {
        activate(currentIndex());
        return;
    }
    QListView::keyPressEvent(event);
}

void EmployeeRecordsView::doItemsLayout() {
    // At the top the first rows are measured and shown at once and the rest follow in batches;
    // scrolled down, everything is measured in one go so the place the user scrolled to stays.
    setLayoutMode(verticalScrollBar()->value() == 0 ? QListView::Batched : QListView::SinglePass);
    QListView::doItemsLayout();
}

// Expects a row for which holdsWidget() is true, so one that is not Empty is an expanded card. The
// widget has no parent yet; setIndexWidget() in syncWidgets() takes it over.
QWidget *EmployeeRecordsView::makeWidget(int row) {
    if (_model->kind(row) == EmployeeRecordModel::Kind::Empty) {
        const auto &texts = _model->empty(row);
        OrvelButton *clear = nullptr;
        if (texts.search) {
            clear = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Clear search"));
            clear->setObjectName(QStringLiteral("clearSearch"));
            clear->setAccessibleName(clear->text());
            connect(clear, &QAbstractButton::clicked, this, &EmployeeRecordsView::clearSearchChosen);
        }
        auto *empty = new EmptyState(texts.title, texts.message, emptyIcon(_model->area()), texts.search, clear);
        empty->setObjectName(QStringLiteral("sectionEmpty"));
        empty->setAccessibleName(texts.title);
        return empty;
    }
    auto *card = new EmployeeRecordCard(_model->area(), _model->card(row));
    card->setBusy(_busy);
    // The key is captured and not the row, which shifts when rows above come or go; rowOf() gives
    // -1 if the card has left the list.
    const QString key = _model->data(_model->index(row), EmployeeRecordModel::KeyRole).toString();
    connect(card, &EmployeeRecordCard::toggled, this, [this, key] {
        const int at = _model->rowOf(key);
        if (at >= 0) _model->setExpanded(at, false);
    });
    connect(card, &EmployeeRecordCard::actionChosen, this, &EmployeeRecordsView::actionChosen);
    connect(card, &EmployeeRecordCard::linkChosen, this, &EmployeeRecordsView::linkChosen);
    connect(card, &EmployeeRecordCard::agreementChosen, this, &EmployeeRecordsView::agreementChosen);
    connect(card, &EmployeeRecordCard::selfReviewChosen, this, &EmployeeRecordsView::selfReviewChosen);
    return card;
}

void EmployeeRecordsView::syncWidgets() {
    QSet<QString> needed;
    const int rows = _model->rowCount();
    for (int row = 0; row < rows; ++row) {
        if (!_model->holdsWidget(row)) continue;
        const QString key = _model->data(_model->index(row), EmployeeRecordModel::KeyRole).toString();
        needed.insert(key);
        const QModelIndex index = _model->index(row);
        const auto held = _widgets.constFind(key);
        const int revision = _model->revision(row);
        // All four must hold to keep a widget. A matching revision is not enough: a row that was
        // removed and inserted again starts at 0 once more and can match an old entry, but its
        // index has no widget yet.
        if (held != _widgets.constEnd() && held->widget && held->revision == revision && indexWidget(index) == held->widget)
            continue;
        QWidget *widget = makeWidget(row);
        // This replaces an outdated entry of the same key, and setIndexWidget() deletes the widget
        // whose place is taken.
        _widgets.insert(key, {widget, revision});
        setIndexWidget(index, widget);
    }
    // A kept row's texts may have changed its height (a subtitle came or went).
    scheduleDelayedItemsLayout();
    // Every needed key is in _widgets by now, so equal sizes mean there are no others: with 3
    // needed and 3 held, nothing is left to drop.
    if (_widgets.size() == needed.size()) return;
    // A row that no longer needs its widget (a card collapsed) loses it; a removed row's widget was
    // released with the row.
    for (auto it = _widgets.begin(); it != _widgets.end();) {
        if (needed.contains(it.key())) {
            ++it;
            continue;
        }
        if (it->widget) {
            const int row = _model->rowOf(it.key());
            if (row >= 0) setIndexWidget(_model->index(row), nullptr);
        }
        it = _widgets.erase(it);
    }
}
