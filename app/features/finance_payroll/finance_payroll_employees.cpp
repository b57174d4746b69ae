/*
 * Shows payroll employees as a list of cards and passes the user's picks and edits to the batch.
 * Data comes in through the list's assign: the model compares it with its rows, the delegate
 * paints them, and a real widget is laid over the current row. User actions go the other way,
 * straight to the batch, and the cards show the result only when assign is called again. The batch
 * context kept in the model decides labels, hints and heights for both the painted and the real
 * card. Both also take their positions from the delegate's rectangles and constants, so a change
 * of layout must keep the two in step.
 */
#include "features/finance_payroll/finance_payroll_employees.h"

#include "core/base/api.h"
#include "core/business_common/money.h"
#include "core/finance_payroll/payroll_batch.h"
#include "features/finance_widgets/finance_widgets.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QScrollBar>
#include <QSet>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>

namespace finance_payroll {

// Without a chosen bank this is false and sameCurrency is not called. An unset sameCurrency counts
// as another currency, so a chosen bank is then enough to make it true.
bool CardContext::ownBankDebit(const Json &employee) const {
    return bankChosen && !(sameCurrency && sameCurrency(employee));
}

QString payInLabel(const Json &employee) { return QStringLiteral("Pay in ") + JsonValues(employee).text("currency_code"); }

QString bankDebitLabel(const QString &bankCode) {
    return bankCode.isEmpty() ? QStringLiteral("Actual bank debit") : QStringLiteral("Actual bank debit · ") + bankCode;
}

// Whether this text is empty also decides a card's height: sizeHint adds the hint line only when
// there is something to show.
QString otherCurrencyLine(const Json &employee, const CardContext &context) {
    if (!context.ownBankDebit(employee)) return {};
    return QStringLiteral("Enter the amount debited from the bank in ") + context.bankCode +
           QStringLiteral(". The payment above remains in ") + JsonValues(employee).text("currency_code") + QLatin1Char('.');
}

} // namespace finance_payroll

namespace {

// Empty parts are left out before joining, so no separator stands alone: code "E7" and business
// unit "North" without a reporting unit give "E7 · North".
QString subtitleOf(const Json &employee) {
    const JsonValues values(employee);
    QStringList parts;
    for (const char *key : {"code", "reporting_unit", "business_unit"}) {
        const QString text = values.text(key);
        if (!text.isEmpty()) parts << text;
    }
    return parts.join(QStringLiteral(" · "));
}

QString outstandingOf(const Json &employee) {
    const JsonValues values(employee);
    return QStringLiteral("Outstanding  ") + money::formatMoney(values.value("owed_total"), values.text("currency_code"));
}

// The same text looks up the employee in the batch's rows map, so it has to match that map's keys.
// Employees whose key is empty are skipped by assign.
QString keyOf(const Json &employee) { return JsonValues(employee).text("id"); }

} // namespace

// --- The model ---

bool PayrollEmployeeModel::assign(const std::vector<const Json *> &employees, const Json &rows,
                                  const finance_payroll::CardContext &context) {
    // A std::function cannot be compared, so a change of context is judged by the three plain
    // fields.
    const bool contextChanged = context.editable != _context.editable || context.bankChosen != _context.bankChosen ||
                                context.bankCode != _context.bankCode;
    // The bank decides whether the hint line stands under the fields, and so the height. Editable
    // only enables or disables controls, so it asks for no new layout.
    bool heights = context.bankChosen != _context.bankChosen || context.bankCode != _context.bankCode;
    // Stored before the rows are synced, because views answer dataChanged by reading roles that
    // use the context.
    _context = context;
    // The two lists run in parallel: incoming[i] is the employee of keys[i], also after some were
    // skipped. The pointers lead into the caller's data and are used only during this call.
    std::vector<QString> keys;
    std::vector<const Json *> incoming;
    keys.reserve(employees.size());
    incoming.reserve(employees.size());
    QSet<QString> seen;
    seen.reserve(qsizetype(employees.size()));
    for (const Json *employee : employees) {
        const QString key = keyOf(*employee);
        if (key.isEmpty() || seen.contains(key)) continue; // a key may stand once
        seen.insert(key);
        keys.push_back(key);
        incoming.push_back(employee);
    }
    // Read in place: a keystroke compares the rows, it copies only the one that changed.
    const auto rowFor = [&rows](const QString &key) -> const Json * {
        // If rows is not an object, no employee counts as selected.
        if (!rows.is_object()) return nullptr;
        const auto found = rows.find(json::fromQString(key));
        return found == rows.end() ? nullptr : &*found;
    };
    // The first callback gives a row's key, the second builds a row for a new key, the third
    // updates a kept one. The third uses i for both _rows and incoming, so it relies on the kept
    // row already standing at its new place.
    syncKeyedRows(
        _rows, keys, [](const Row &row) { return row.key; },
        [&](int i) {
            const Json *found = rowFor(keys[size_t(i)]);
            return Row{keys[size_t(i)], *incoming[size_t(i)], found != nullptr, found ? *found : Json(nullptr)};
        },
        [&](int i) {
            Row &row = _rows[size_t(i)];
            const Json *found = rowFor(row.key);
            const bool selected = found != nullptr;
            // Selection means that the key is present in rows, whatever its value. An unselected
            // row holds null values, so for it the last test only confirms that nothing is left
            // over.
            const bool same = row.selected == selected && row.employee == *incoming[size_t(i)] &&
                              (found ? row.row == *found : row.row.is_null());
            // An unchanged row must still be announced when the context changed, since its labels,
            // bank amount or hint may read differently.
            if (same && !contextChanged) return;
            // A selected card has the field grid below its head and an unselected one does not, so
            // a flip in either direction changes the height.
            if (row.selected != selected) heights = true;
            if (row.employee != *incoming[size_t(i)]) row.employee = *incoming[size_t(i)];
            row.selected = selected;
            row.row = found ? *found : Json(nullptr);
            const QModelIndex at = index(i);
            Q_EMIT dataChanged(at, at);
        });
    // Covers kept rows and the bank only; a row built new does not set it.
    return heights;
}

// The list is flat, so a valid parent has no children.
int PayrollEmployeeModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(_rows.size()); }

// A linear search that gives -1 when the key is no longer in the list; syncCard relies on that to
// notice that its card's row is gone.
int PayrollEmployeeModel::rowOf(const QString &key) const {
    for (size_t i = 0; i < _rows.size(); ++i)
        if (_rows[i].key == key) return int(i);
    return -1;
}

QVariant PayrollEmployeeModel::data(const QModelIndex &index, int role) const {
    // Turns away indexes that are invalid, out of range or from another model, before the row is
    // used unchecked on the vector.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row &row = _rows[size_t(index.row())];
    const JsonValues employee(row.employee);
    switch (role) {
    case Qt::DisplayRole:
    case NameRole: return employee.text("name");
    case Qt::AccessibleTextRole: {
        QString text = employee.text("name") + QStringLiteral(", ") + outstandingOf(row.employee);
        // The pick is shown by paint and not by Qt's selection, so assistive tools learn of it
        // from this text.
        if (row.selected) text += QStringLiteral(", selected");
        return text;
    }
    case KeyRole: return row.key;
    case SubtitleRole: return subtitleOf(row.employee);
    case OutstandingRole: return outstandingOf(row.employee);
    case SelectedRole: return row.selected;
    case LocalAmountRole: return row.selected ? JsonValues(row.row).text("local_amount") : QString();
    case BankAmountRole:
        // For an employee paid in the bank's currency the debit equals the payment, so the local
        // amount is shown. PayrollEmployeeCard::refresh makes the same choice; if they differed,
        // the figure would change when a row becomes current.
        if (!row.selected) return QString();
        return _context.sameCurrency && _context.sameCurrency(row.employee) ? JsonValues(row.row).text("local_amount")
                                                                           : JsonValues(row.row).text("bank_amount");
    case NoteRole: return row.selected ? JsonValues(row.row).text("note") : QString();
    case PayInRole: return finance_payroll::payInLabel(row.employee);
    case BankDebitLabelRole: return finance_payroll::bankDebitLabel(_context.bankCode);
    case OtherCurrencyRole: return finance_payroll::otherCurrencyLine(row.employee, _context);
    default: return {};
    }
}

QHash<int, QByteArray> PayrollEmployeeModel::roleNames() const {
    QHash<int, QByteArray> names = KeyedListModel::roleNames();
    names.insert(KeyRole, "key");
    names.insert(NameRole, "name");
    names.insert(SubtitleRole, "subtitle");
    names.insert(OutstandingRole, "outstanding");
    names.insert(SelectedRole, "selected");
    names.insert(LocalAmountRole, "localAmount");
    names.insert(BankAmountRole, "bankAmount");
    names.insert(NoteRole, "note");
    return names;
}

// --- The delegate ---

PayrollEmployeeDelegate::PayrollEmployeeDelegate(QListView *view) : QStyledItemDelegate(view), _view(view) {}

// The grid holds three fields in up to three columns, and the division rounds up: three columns
// give 1 run (66), two give 2 (132), one gives 3 (198). The width leaves out inset and padding on
// both sides, 32 in all.
int PayrollEmployeeDelegate::fieldsHeight() const {
    const int width = std::max(0, _view->viewport()->width() - 2 * (kInset + kPadding));
    const int columns = FinanceFields::columns(width, kFieldColumn, 3);
    const int runs = (3 + columns - 1) / columns;
    return runs * kFieldRowHeight;
}

// Shared by the painted box, the real checkbox and the hit test in mousePressEvent, so a click
// lands where the box is seen. For a cell at 0,0 it starts at 16,16.
QRect PayrollEmployeeDelegate::checkRect(const QRect &cell) {
    return {cell.left() + kInset + kPadding, cell.top() + kInset + kPadding, 20, 20};
}

// Lifted by 4 so that its 28 pixels centre on the 20 of the checkbox: in a cell at 0,0 both have
// their middle at y = 26. In a cell 600 wide it starts at x = 599 - 16 - 28 = 555, as
// QRect::right() is one less than left plus width.
QRect PayrollEmployeeDelegate::bankRect(const QRect &cell) {
    return {cell.right() - kInset - kPadding - 28, cell.top() + kInset + kPadding - 4, 28, 28};
}

// An unselected card is 86 + 8 = 94 high. A selected one with its fields in one run is 160, and
// 184 with the hint line. The width is kept at 1 or more for a viewport that has no width yet.
QSize PayrollEmployeeDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const {
    int height = kCardHeight + 2 * kInset;
    if (index.data(PayrollEmployeeModel::SelectedRole).toBool()) {
        height += fieldsHeight();
        if (!index.data(PayrollEmployeeModel::OtherCurrencyRole).toString().isEmpty()) height += kHintHeight;
    }
    return {std::max(1, _view->viewport()->width()), height};
}

void PayrollEmployeeDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const theme::Theme &t = theme::of(_view);
    const bool selected = index.data(PayrollEmployeeModel::SelectedRole).toBool();
    const bool current = _view->currentIndex() == index;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(option.rect).adjusted(kInset, kInset, -kInset, -kInset);
    QPainterPath shape;
    // The half-pixel inset puts a line one pixel wide onto whole pixels, so the antialiased border
    // stays sharp.
    shape.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    QColor fill = t.color(t.colors.surface);
    QColor border = t.outline();
    if (selected) {
        fill = t.color(t.colors.primary);
        fill.setAlphaF(0.06);
        border = t.color(t.colors.primary);
    }
    painter->fillPath(shape, fill);
    // The thicker border marks the keyboard position only while the list itself has focus; once
    // focus is inside the real card, the border is thin again.
    painter->setPen(QPen(border, current && _view->hasFocus() ? 2 : 1));
    painter->drawPath(shape);

    const bool hasCard = _view->indexWidget(index) != nullptr;
    if (!hasCard) {
        // The checkbox and the bank-details mark; the current row's real card draws its own.
        const QRect box = checkRect(option.rect);
        QStyleOptionButton check;
        check.rect = box;
        check.state = QStyle::State_Enabled | (selected ? QStyle::State_On : QStyle::State_Off);
        _view->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &check, painter, _view);
        icons::paint(*painter, icons::kWallet, QRectF(bankRect(option.rect)).adjusted(5, 5, -5, -5), t.muted());
    }

    // The real card has no labels for name, subtitle and outstanding amount, so these are painted
    // for the current row as well. In a cell 600 wide the text runs from 35 + 12 = 47 to 555 - 8 =
    // 547, which leaves 500.
    const QFontMetrics metrics(option.font);
    const int left = checkRect(option.rect).right() + 12;
    const int right = bankRect(option.rect).left() - 8;
    const int width = std::max(0, right - left);
    int y = option.rect.top() + kInset + kPadding;
    QFont bold = option.font;
    bold.setWeight(QFont::DemiBold);
    painter->setFont(bold);
    painter->setPen(t.color(t.colors.onSurface));
    const QString name = index.data(PayrollEmployeeModel::NameRole).toString();
    // Shortened by the bold font's own metrics, since measuring with the regular font could let a
    // long name run past its space.
    painter->drawText(QRect(left, y, width, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(bold).elidedText(name, Qt::ElideRight, width));
    y += metrics.height() + 4;
    painter->setFont(option.font);
    painter->setPen(t.muted());
    const QString subtitle = index.data(PayrollEmployeeModel::SubtitleRole).toString();
    painter->drawText(QRect(left, y, width, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      metrics.elidedText(subtitle, Qt::ElideRight, width));
    y += metrics.height() + 6;
    painter->setPen(t.color(t.colors.onSurface));
    painter->drawText(QRect(left, y, width, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      metrics.elidedText(index.data(PayrollEmployeeModel::OutstandingRole).toString(), Qt::ElideRight, width));

    if (selected && !hasCard) {
        // The fields as they read; the real ones come with the card when the row becomes current.
        const int fieldsTop = option.rect.top() + kInset + kCardHeight;
        // Has to equal the width fieldsHeight works with, or the fields would wrap into more or
        // fewer runs than sizeHint made room for. A row 600 wide gives 592 - 24 = 568 here and 600
        // - 32 = 568 there.
        const int inner = int(card.width()) - 2 * kPadding;
        const int columns = FinanceFields::columns(inner, kFieldColumn, 3);
        const int cell = FinanceFields::cellWidth(inner, columns);
        const QString labels[3] = {index.data(PayrollEmployeeModel::PayInRole).toString(),
                                   index.data(PayrollEmployeeModel::BankDebitLabelRole).toString(), QStringLiteral("Note")};
        const QString values[3] = {index.data(PayrollEmployeeModel::LocalAmountRole).toString(),
                                   index.data(PayrollEmployeeModel::BankAmountRole).toString(),
                                   index.data(PayrollEmployeeModel::NoteRole).toString()};
        for (int i = 0; i < 3; ++i) {
            // Fields fill a run from left to right, 16 apart. With two columns the note (i = 2)
            // lands in column 0 of the second run, 66 lower.
            const int x = int(card.left()) + kPadding + (i % columns) * (cell + 16);
            const int top = fieldsTop + (i / columns) * kFieldRowHeight;
            painter->setPen(t.muted());
            painter->drawText(QRect(x, top, cell, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                              metrics.elidedText(labels[i], Qt::ElideRight, cell));
            // The font height cancels out: the box ends 54 below the top of its run, which leaves
            // 12 before the next. With a font 16 high it starts at 20 and is 34 high.
            const QRect box(x, top + metrics.height() + 4, cell, kFieldRowHeight - metrics.height() - 16);
            painter->setPen(t.outline());
            painter->drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
            painter->setPen(t.color(t.colors.onSurface));
            painter->drawText(box.adjusted(10, 0, -10, 0), Qt::AlignLeft | Qt::AlignVCenter,
                              metrics.elidedText(values[i], Qt::ElideRight, box.width() - 20));
        }
        const QString hint = index.data(PayrollEmployeeModel::OtherCurrencyRole).toString();
        if (!hint.isEmpty()) {
            painter->setPen(t.muted());
            painter->drawText(QRect(int(card.left()) + kPadding, fieldsTop + fieldsHeight(), inner, kHintHeight),
                              Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(hint, Qt::ElideRight, inner));
        }
    }
    painter->restore();
}

// --- The current row's card ---

PayrollEmployeeCard::PayrollEmployeeCard(PayrollBatch *batch, const Json &employee, bool selected, QString bankCode,
                                         QWidget *parent)
    : QWidget(parent), _batch(batch), _employee(employee), _id(keyOf(employee)), _bankCode(std::move(bankCode)),
      _selected(selected) {
    // The fields exist only on a card built as selected, and their labels are set once here. A
    // change of selection or bank code therefore needs a new card, which syncCard makes.
    setObjectName(QStringLiteral("payrollEmployeeCard"));
    const QString name = JsonValues(employee).text("name");
    _check = new QCheckBox(this);
    _check->setObjectName(QStringLiteral("payrollSelect"));
    _check->setAccessibleName(QStringLiteral("Select ") + name);
    // Set before the signal is connected, so building a card for a selected employee does not pick
    // them again.
    _check->setChecked(selected);
    connect(_check, &QCheckBox::toggled, this, [this](bool on) {
        if (_batch) _batch->pick(_employee, on);
    });
    _bank = new IconButton(icons::kWallet, QStringLiteral("Bank details for ") + name, this);
    _bank->setObjectName(QStringLiteral("payrollBankDetails"));
    connect(_bank, &QAbstractButton::clicked, this, &PayrollEmployeeCard::bankDetailsChosen);
    setTabOrder(_check, _bank);
    if (selected) {
        // Makes one change handler per field. The handler keeps the bare pointer to the field
        // name, so it must be given string literals or other text that outlives the card.
        const auto edit = [this](const char *field) {
            return [this, field](const QString &text) {
                if (_batch) _batch->editRow(_id, QString::fromLatin1(field), text);
            };
        };
        _local = new FinanceText({.label = finance_payroll::payInLabel(employee), .onChanged = edit("local_amount")});
        _local->setObjectName(QStringLiteral("local-") + _id);
        _bankAmount = new FinanceText({.label = finance_payroll::bankDebitLabel(_bankCode), .onChanged = edit("bank_amount")});
        _bankAmount->setObjectName(QStringLiteral("bank-") + _id);
        _note = new FinanceText({.label = QStringLiteral("Note"), .onChanged = edit("note")});
        _note->setObjectName(QStringLiteral("note-") + _id);
        _fields = new FinanceFields({_local, _bankAmount, _note}, PayrollEmployeeDelegate::kFieldColumn, 3, this);
        _hint = new QLabel(this);
        _hint->setObjectName(QStringLiteral("payrollOtherCurrency"));
        _hint->setForegroundRole(QPalette::PlaceholderText);
        // Each call places its second widget right after its first, so the pairs must be chained
        // in this order: checkbox, bank details, payment, bank debit, note.
        setTabOrder(_bank, _local);
        setTabOrder(_local, _bankAmount);
        setTabOrder(_bankAmount, _note);
    }
    // Focus given to the card as a whole goes to the checkbox.
    setFocusProxy(_check);
}

void PayrollEmployeeCard::refresh(const Json &row, const finance_payroll::CardContext &context) {
    const JsonValues values(row);
    _check->setEnabled(context.editable);
    {
        // A click flips the box before the batch has answered, so it is set back to the state the
        // card was built for. Unblocked, that would send toggled and call pick again.
        const QSignalBlocker quiet(_check);
        _check->setChecked(_selected);
    }
    // An unselected card has no fields or hint label; the pointers used below are null.
    if (!_selected) return;
    _local->setValue(values.text("local_amount"));
    _local->setEnabled(context.editable);
    const bool own = context.ownBankDebit(_employee);
    const bool same = context.sameCurrency && context.sameCurrency(_employee);
    _bankAmount->setValue(same ? values.text("local_amount") : values.text("bank_amount"));
    // Open for typing only when a bank is chosen and pays in another currency. In the bank's own
    // currency the field just repeats the payment, and without a bank it is closed as well.
    _bankAmount->setEnabled(context.editable && own);
    _note->setValue(values.text("note"));
    _note->setEnabled(context.editable);
    const QString hint = finance_payroll::otherCurrencyLine(_employee, context);
    _hint->setText(hint);
    _hint->setVisible(!hint.isEmpty());
    place();
}

void PayrollEmployeeCard::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    place();
}

// The card covers its row, so the delegate's rectangles applied to a cell at 0,0 put the controls
// exactly over the painted positions. Runs after a resize and after a refresh of a selected card.
void PayrollEmployeeCard::place() {
    const QRect cell(0, 0, width(), height());
    _check->setGeometry(PayrollEmployeeDelegate::checkRect(cell));
    _bank->setGeometry(PayrollEmployeeDelegate::bankRect(cell));
    if (!_fields) return;
    constexpr int side = PayrollEmployeeDelegate::kInset + PayrollEmployeeDelegate::kPadding;
    const int top = PayrollEmployeeDelegate::kInset + PayrollEmployeeDelegate::kCardHeight;
    const int fieldsWidth = std::max(0, width() - 2 * side);
    // heightForWidth is -1 for a widget whose height does not depend on its width; the size hint
    // then takes over.
    const int fieldsHeight = std::max(_fields->heightForWidth(fieldsWidth), _fields->sizeHint().height());
    _fields->setGeometry(side, top, fieldsWidth, fieldsHeight);
    _hint->setGeometry(side, top + fieldsHeight, fieldsWidth, PayrollEmployeeDelegate::kHintHeight);
}

// --- The list ---

PayrollEmployeeList::PayrollEmployeeList(PayrollBatch *batch, QWidget *parent)
    : QListView(parent), _batch(batch), _model(new PayrollEmployeeModel(this)), _delegate(new PayrollEmployeeDelegate(this)) {
    setObjectName(QStringLiteral("payrollEmployees"));
    setAccessibleName(QStringLiteral("Employees"));
    setModel(_model);
    setItemDelegate(_delegate);
    setResizeMode(QListView::Adjust);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Picked employees are kept by the batch; Qt's selection would be a second, competing state.
    // Only the current index is used.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(false);
    verticalScrollBar()->setSingleStep(24);
}

// Collects pointers into the given array without copying, so the array must live until the call
// returns. Anything but an array counts as an empty list and clears the cards.
void PayrollEmployeeList::assign(const Json &employees, const Json &rows, const finance_payroll::CardContext &context) {
    std::vector<const Json *> list;
    if (employees.is_array()) {
        list.reserve(employees.size());
        for (const Json &employee : employees) list.push_back(&employee);
    }
    assign(list, rows, context);
}

// The order matters: the model first, then a current row, then the card, which reads both. Making
// a row current already runs syncCard through currentChanged; the last call then finds the card in
// place and only refreshes it.
void PayrollEmployeeList::assign(const std::vector<const Json *> &employees, const Json &rows,
                                 const finance_payroll::CardContext &context) {
    // A card's height follows its selection: the view lays out again only when one may have changed.
    if (_model->assign(employees, rows, context)) scheduleDelayedItemsLayout();
    if (!currentIndex().isValid() && _model->rowCount() > 0) {
        // The first card is current, so Tab reaches a card's controls without a click.
        selectionModel()->setCurrentIndex(_model->index(0), QItemSelectionModel::NoUpdate);
    }
    syncCard();
}

// A row out of range is ignored. NoUpdate moves the current index without touching Qt's selection.
void PayrollEmployeeList::setCurrentRow(int row) {
    if (row < 0 || row >= _model->rowCount()) return;
    selectionModel()->setCurrentIndex(_model->index(row), QItemSelectionModel::NoUpdate);
    scrollTo(_model->index(row));
}

void PayrollEmployeeList::currentChanged(const QModelIndex &current, const QModelIndex &previous) {
    QListView::currentChanged(current, previous);
    syncCard();
}

void PayrollEmployeeList::resizeEvent(QResizeEvent *event) {
    QListView::resizeEvent(event);
    // The selected cards' heights follow the field grid's runs at the new width.
    scheduleDelayedItemsLayout();
}

// Keeps the card when key, selection, bank code and its place in the view all still match, so
// typing and cursor survive an assign. Otherwise it builds a new one over the current row.
void PayrollEmployeeList::syncCard() {
    const QModelIndex current = currentIndex();
    const QString key = current.isValid() ? current.data(PayrollEmployeeModel::KeyRole).toString() : QString();
    const bool selected = current.isValid() && _model->selected(current.row());
    // The bank's code is part of a field's label: a new bank makes the card anew.
    const bool keep = _card && key == _cardKey && _card->selected() == selected &&
                      _card->bankCode() == _model->context().bankCode && indexWidget(current) == _card;
    if (!keep) {
        // Asked before the old card goes, since its focus goes with it. Ticking the checkbox
        // changes the selection and so replaces the card; without this the user would lose their
        // place.
        const bool hadFocus = _card && _card->isAncestorOf(QApplication::focusWidget());
        if (_card) {
            // The old card is looked up by key because its row may have moved or gone. Clearing
            // the index widget makes the view delete it later; if the view no longer holds it
            // there, it is deleted here. Neither happens at once, so a call that started in one of
            // the card's own signals can still finish.
            const int row = _model->rowOf(_cardKey);
            if (row >= 0 && indexWidget(_model->index(row)) == _card) setIndexWidget(_model->index(row), nullptr);
            else _card->deleteLater();
        }
        _card = nullptr;
        _cardKey = key;
        if (!current.isValid()) return;
        auto *card = new PayrollEmployeeCard(_batch, _model->employee(current.row()), selected, _model->context().bankCode);
        // The handler carries its own copy of the employee, so it does not depend on the row
        // number staying the same.
        connect(card, &PayrollEmployeeCard::bankDetailsChosen, this,
                [this, employee = _model->employee(current.row())] { Q_EMIT bankDetailsChosen(employee); });
        _card = card;
        setIndexWidget(current, card);
        if (hadFocus) card->checkBox()->setFocus();
    }
    // Here the row is valid and the card exists: indexWidget gives null for an invalid index, so
    // keep is false in that case and the function has already returned.
    _card->refresh(_model->rowValues(current.row()), _model->context());
}

// Only asks the batch; the model's row stays as it is until the next assign. Does nothing when the
// batch is gone or the context is not editable.
void PayrollEmployeeList::togglePick(int row) {
    if (!_batch || row < 0 || !_model->context().editable) return;
    _batch->pick(_model->employee(row), !_model->selected(row));
}

bool PayrollEmployeeList::focusNextPrevChild(bool next) {
    // Tab from the list goes into the current card first, then on through its controls.
    if (next && _card && QApplication::focusWidget() == this) {
        _card->checkBox()->setFocus(Qt::TabFocusReason);
        return true;
    }
    return QListView::focusNextPrevChild(next);
}

void PayrollEmployeeList::keyPressEvent(QKeyEvent *event) {
    const QModelIndex current = currentIndex();
    if (event->modifiers() == Qt::NoModifier && current.isValid()) {
        // Space is consumed even when the pick is refused, so it does not go on to the list's own
        // key handling.
        if (event->key() == Qt::Key_Space) {
            togglePick(current.row());
            return;
        }
        if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && _card) {
            _card->checkBox()->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    QListView::keyPressEvent(event);
}

void PayrollEmployeeList::mousePressEvent(QMouseEvent *event) {
    const QModelIndex at = indexAt(event->position().toPoint());
    if (at.isValid() && at != currentIndex()) {
        // Worked out before the row becomes current, because setCurrentRow may scroll and move the
        // row away from the pointer. A row that is not current has only a painted checkbox, so the
        // press has to be matched by position.
        const bool onCheck = PayrollEmployeeDelegate::checkRect(visualRect(at)).contains(event->position().toPoint());
        setCurrentRow(at.row());
        // A press on the painted box picks at once, without a second click. A press on the painted
        // wallet only makes the row current; the real button is there for the next click.
        if (onCheck) togglePick(at.row());
        // Focus goes to the list, so the arrow keys and Space carry on from the clicked row.
        setFocus(Qt::MouseFocusReason);
        return;
    }
    QListView::mousePressEvent(event);
}
