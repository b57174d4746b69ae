/*
 * Builds form pieces from the app's own widgets: a titled card, a grid whose column count follows
 * its width, a coloured notice and the select, text and date inputs, plus coroutines that ask for
 * a record or a confirmation. The inputs are wrappers: setValue() hands a value down to the
 * wrapped control, and edits come back through the onChanged callback given at construction. The
 * date input contains the text input and reports typed text and a picked day to the same callback.
 * The dialog coroutines suspend until the dialog is over, and widgets can be destroyed meanwhile,
 * so what is needed afterwards is kept or checked apart from them.
 */
#include "features/finance_widgets/finance_widgets.h"

#include "core/base/async.h"
#include "core/base/clock.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/content_card.h"
#include "ui/date_dialog.h"
#include "ui/field_grid.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/orvel_input.h"
#include "ui/orvel_select.h"
#include "ui/request_input.h"
#include "ui/theme.h"

#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Read by both the grid and FinanceFields::cellWidth(), so a width computed there matches the
// laid-out columns.
constexpr int kGap = 16;
constexpr int kRunGap = 18;
constexpr int kPickerWidth = 540;
constexpr int kPickerHeight = 420;

// The record picker's dialog: the picker without a page bar, the title above it, "Cancel" below.
class FinancePickerDialog : public OrvelDialog {
public:
    // Takes over the picker, which arrives without a parent: from setParent() on, it is destroyed
    // with the dialog.
    FinancePickerDialog(QWidget *context, const QString &title, RemotePicker *picker) : OrvelDialog(context, title) {
        setObjectName(QStringLiteral("financePicker"));
        picker->setParent(this);
        picker->setFixedSize(kPickerWidth, kPickerHeight);
        content()->addWidget(picker);
        auto *cancel = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Cancel"), this);
        cancel->setObjectName(QStringLiteral("cancel"));
        buttons()->addWidget(cancel);
        connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
        // The row is stored before accept(), because accept() emits finished and financePicker()
        // reads chosen() in its handler for that signal. In the other order it would read an empty
        // result.
        connect(picker, &RemotePicker::chosen, this, [this](const Json &row) {
            _chosen = row;
            accept();
        });
        // 540 + 48 = 588 for both arguments, which leaves room around the fixed-width picker.
        setPanelWidth(kPickerWidth + 48, kPickerWidth + 48);
    }
    const std::optional<Json> &chosen() const { return _chosen; }

private:
    // Stays empty unless a row was chosen, so Cancel needs no handling of its own.
    std::optional<Json> _chosen;
};

} // namespace

// ---------------------------------------------------------------- section

FinanceSection::FinanceSection(const QString &title, QWidget *child, Options options, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("financeSection"));
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *titleLine = new QHBoxLayout;
    titleLine->setContentsMargins(0, 0, 0, 0);
    _title = new QLabel(title, inner);
    _title->setObjectName(QStringLiteral("sectionTitle"));
    // Plain text keeps a title containing something like "<b>" from being rendered as markup.
    _title->setTextFormat(Qt::PlainText);
    _title->setWordWrap(true);
    theme::styleLabel(_title, [](const theme::Theme &t) { return t.text.titleMedium.withColor(t.color(t.colors.onSurface)); });
    // The stretch gives the title the spare width, which pushes the trailing widget to the right
    // edge at its own size.
    titleLine->addWidget(_title, 1);
    if (options.trailing) titleLine->addWidget(options.trailing, 0, Qt::AlignVCenter);
    column->addLayout(titleLine);
    // The 5 px gap belongs to the subtitle, so a section without one has just the 20 px below its
    // title. _subtitle is assigned nowhere else in this constructor.
    if (!options.subtitle.isEmpty()) {
        column->addSpacing(5);
        _subtitle = new QLabel(options.subtitle, inner);
        _subtitle->setObjectName(QStringLiteral("sectionSubtitle"));
        _subtitle->setTextFormat(Qt::PlainText);
        _subtitle->setWordWrap(true);
        theme::styleLabel(_subtitle, [](const theme::Theme &t) { return t.text.bodySmall.withColor(t.muted()); });
        column->addWidget(_subtitle);
    }
    column->addSpacing(20);
    // A null child is allowed and leaves a card with the heading alone.
    if (child) column->addWidget(child);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // inner was created without a parent; the card receives it here, and its padding is the space
    // around the whole section.
    outer->addWidget(new ContentCard(inner, {.padding = {18, 18, 18, 18}, .margin = {}}, this));
}

// ---------------------------------------------------------------- field grid

FinanceFields::FinanceFields(QList<QWidget *> children, qreal minColumnWidth, int maxColumns, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("financeFields"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The column rule captures its limits by value, since the grid calls it again after this
    // constructor has returned.
    _grid = new FieldGrid({.columns = [minColumnWidth, maxColumns](int width, int) {
                               return columns(width, minColumnWidth, maxColumns);
                           },
                           .gap = kGap,
                           .runGap = kRunGap},
                          children, this);
    column->addWidget(_grid);
}

// Counts how many minimum widths fit, kept between 1 and maxColumns. With a minimum of 300 and at
// most 4 columns, a width of 1000 gives 3, 200 gives 0 raised to 1, and 1600 gives 5 lowered to 4.
// A minimum of zero or less would make the division meaningless, so it yields the maximum at once.
// The inner max() keeps the upper bound from falling below 1, which std::clamp does not permit.
int FinanceFields::columns(int width, qreal minColumnWidth, int maxColumns) {
    if (minColumnWidth <= 0) return std::max(1, maxColumns);
    return std::clamp(int(std::floor(width / minColumnWidth)), 1, std::max(1, maxColumns));
}

int FinanceFields::cellWidth(int width, int columns) { return field_grid::cellWidth(width, columns, kGap); }

int FinanceFields::columnCount() const { return _grid->columnCount(); }

// ---------------------------------------------------------------- notice

FinanceNotice::FinanceNotice(const QString &message, bool error, QWidget *parent) : QWidget(parent), _error(error) {
    setObjectName(QStringLiteral("financeNotice"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    // Errors and plain notices share this icon; they differ in colour alone.
    auto *mark = new IconView(icons::kWarning, 18);
    row->addWidget(mark, 0, Qt::AlignTop);
    _message = new QLabel(message, this);
    _message->setObjectName(QStringLiteral("noticeText"));
    _message->setTextFormat(Qt::PlainText);
    _message->setWordWrap(true);
    // Lets the user select the message with the mouse and copy it.
    _message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(_message, 1);
    const bool isError = error;
    theme::styleLabel(_message, [isError](const theme::Theme &t) {
        return t.text.bodyMedium.withColor(t.color(isError ? t.colors.onErrorContainer : t.colors.onPrimaryContainer));
    });
    // The colour is set in a callback rather than once, so that it can be worked out again for
    // another theme.
    theme::follow(mark, [this, mark] {
        const theme::Theme &t = theme::of(this);
        mark->setColor(t.color(_error ? t.colors.error : t.colors.primary));
    });
    setAccessibleName(message);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QString FinanceNotice::message() const { return _message->text(); }

// Looked up on each call, so paintEvent() uses the theme in force when it paints.
QColor FinanceNotice::tint() const {
    const theme::Theme &t = theme::of(this);
    return t.color(_error ? t.colors.errorContainer : t.colors.primaryContainer);
}

void FinanceNotice::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset keeps the antialiased edge inside the widget: a 100 by 40 notice fills
    // 99 by 39. Child widgets paint after their parent, so the icon and text lie on top of the
    // fill.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(path, tint());
}

// ---------------------------------------------------------------- select

namespace {

// Maps a key that is not among the choices to a null QVariant, the same as no value. With choices
// "a" and "b", "c" gives null, so the select is never handed a key that none of its items carries.
QVariant selectValue(const FinanceSelect::Choices &choices, const std::optional<QString> &value) {
    if (!value) return {};
    const bool known = std::any_of(choices.begin(), choices.end(), [&](const auto &choice) { return choice.first == *value; });
    return known ? QVariant(*value) : QVariant();
}

} // namespace

FinanceSelect::FinanceSelect(Options options, QWidget *parent) : QWidget(parent), _choices(std::move(options.options)) {
    setObjectName(QStringLiteral("financeSelect"));
    QList<SelectItem> items;
    items.reserve(_choices.size());
    for (const auto &[key, label] : _choices) items.append({.value = key, .text = label});
    std::function<void(const QVariant &)> changed;
    if (options.onChanged) {
        changed = [report = std::move(options.onChanged)](const QVariant &value) {
            // Null and empty values are dropped here, so the callback hears of non-empty keys
            // only. A choice whose key is empty can be listed, but picking it is not reported.
            if (!value.isNull() && !value.toString().isEmpty()) report(value.toString());
        };
    }
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The value is checked against _choices because options.options was moved from in the
    // initializer list.
    _select = new OrvelSelect({.value = selectValue(_choices, options.value),
                               .items = items,
                               .onChanged = std::move(changed),
                               .label = options.label,
                               .hint = options.hint},
                              this);
    column->addWidget(_select);
    // Focus given to the wrapper goes on to the editable field; the text and date inputs do the
    // same.
    setFocusProxy(_select->input()->field());
}

void FinanceSelect::setValue(const std::optional<QString> &value) { _select->setValue(selectValue(_choices, value)); }

// ---------------------------------------------------------------- text

FinanceText::FinanceText(Options options, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("financeText"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // A maxLines of zero or less becomes 1. The text crosses to the input as UTF-8, here and in
    // setValue().
    _input = new RequestInput({.label = options.label,
                               .value = options.value.toStdString(),
                               .enabled = options.enabled,
                               .maxLines = std::max(1, options.maxLines),
                               .sentences = options.sentences,
                               .suffix = options.suffix,
                               .onChanged = std::move(options.onChanged)},
                              this);
    column->addWidget(_input);
    setFocusProxy(_input->input()->field());
}

void FinanceText::setValue(const QString &value) { _input->setValue(value.toStdString()); }
// Hides QWidget's non-virtual setEnabled(), so a call through a plain QWidget pointer does not
// come through here.
void FinanceText::setEnabled(bool enabled) { _input->setEnabled(enabled); }
QString FinanceText::text() const { return _input->text(); }

// ---------------------------------------------------------------- date

FinanceDate::FinanceDate(Options options, QWidget *parent)
    : QWidget(parent), _label(options.label), _onChanged(options.onChanged) {
    setObjectName(QStringLiteral("financeDate"));
    _calendar = new IconButton(icons::kCalendar, QStringLiteral("Choose ") + options.label);
    _calendar->setObjectName(QStringLiteral("calendar"));
    _calendar->setIconSize(18);
    // The callback is moved into the text input for typed edits. _onChanged was copied from it
    // beforehand in the initializer list, for days picked in the calendar.
    _text = new FinanceText({.label = options.label,
                             .value = options.value,
                             .enabled = options.enabled,
                             .onChanged = std::move(options.onChanged),
                             .suffix = _calendar},
                            this);
    _calendar->setEnabled(options.enabled);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_text);
    setFocusProxy(_text);
    // The click handler returns at once; pick() goes on by itself until the dialog is answered.
    connect(_calendar, &QAbstractButton::clicked, this, [this] { async::spawn(pick()); });
}

void FinanceDate::setValue(const QString &value) { _text->setValue(value); }

// Field and button have to switch together, because pick() reads the button's state to decide
// whether a chosen day may still be reported.
void FinanceDate::setEnabled(bool enabled) {
    _text->setEnabled(enabled);
    _calendar->setEnabled(enabled);
}

QString FinanceDate::text() const { return _text->text(); }

QAbstractButton *FinanceDate::calendarButton() const { return _calendar; }

// Opens the calendar on the current text's day and reports the choice as ISO text, such as
// "2024-03-05", whose length is the 10 characters kept. The field itself is not changed here.
QCoro::Task<> FinanceDate::pick() {
    QPointer self(this);
    const QDate start = finance_widgets::financeCalendarStart(text(), QDate::currentDate());
    const std::optional<QDate> day = co_await date_dialog::chooseDate(this, QStringLiteral("Choose ") + _label, start);
    // The input may have been destroyed while the dialog was open, so self is tested before any
    // member is touched. A cancelled dialog, or an input disabled in the meantime, reports
    // nothing.
    if (!self || !day || !_calendar->isEnabled()) co_return;
    // The caller owns the value: it hears of the day and sets it back.
    if (_onChanged) _onChanged(day->toString(Qt::ISODate).left(10));
}

namespace finance_widgets {

// A start of 31 December 2199 is kept, while 1 January 2200 gives today.
QDate financeCalendarStart(const QString &value, QDate today) {
    const QDate start = date_dialog::calendarStart(value, today);
    // The shared calendar reaches 1 January 2200 itself; a finance value opens there only from
    // years before it.
    return start.year() > 2199 ? today : start;
}

remote_picker::Options pickerOptions(const QString &title, std::function<QString(const Json &row)> label) {
    return {.title = title,
            .listKey = {},
            .hint = QStringLiteral("Search by name or code"),
            .emptyTitle = QStringLiteral("No matching records"),
            .emptyMessage = QStringLiteral("Try another search or adjust the filters."),
            .debounce = kPickerDebounce,
            .rowLabel = std::move(label),
            .rowsOfOneQuery = true,
            .pageBar = false};
}

// Asks the user for one record and gives nullopt when the dialog is cancelled or there is no
// context. The callables are taken by value, so they live in the coroutine's own frame rather than
// depending on the caller's objects.
QCoro::Task<std::optional<Json>> financePicker(QWidget *context, std::function<QString(const Json &row)> label,
                                               Search search, QString title) {
    if (!context) co_return std::nullopt;
    auto *picker = new RemotePicker(pickerOptions(title, std::move(label)), std::move(search), Clock::system());
    auto *dialog = new FinancePickerDialog(context, title, picker);
    QPointer<FinancePickerDialog> guard(dialog);
    // Held apart from the dialog, which may already be gone when the coroutine resumes.
    auto chosen = std::make_shared<std::optional<Json>>();
    // Connected before the dialog runs, so that its end cannot be missed. The row is copied out
    // while the dialog still exists.
    QObject::connect(dialog, &QDialog::finished, dialog, [chosen, guard](int) {
        if (guard) *chosen = guard->chosen();
    });
    co_await orvel_dialogs::exec(dialog);
    co_return *chosen;
}

// The strings are taken by value, so they stay valid however late the coroutine runs. The answer
// is that of confirmAction(), passed on unchanged.
QCoro::Task<bool> financeConfirm(QWidget *context, QString title, QString message, QString action) {
    // A named local: g++ 12 destroys a braced temporary inside a co_await expression twice.
    ConfirmDialog::Options options{.title = std::move(title),
                                   .message = std::move(message),
                                   .confirmLabel = std::move(action),
                                   .cancelLabel = QStringLiteral("Cancel"),
                                   .name = QStringLiteral("financeConfirm")};
    co_return co_await confirmAction(context, std::move(options));
}

} // namespace finance_widgets
