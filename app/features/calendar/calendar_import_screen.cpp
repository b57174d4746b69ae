/*
 * Takes an .ics file through choice, preview and import. useFile() reads the file, preview() sends
 * its content with the calendar, date range and timezone, and import() sends the same input plus
 * the selected event keys and the token that came with the preview. A change to one of those
 * inputs calls resetReview(), since the preview no longer matches them. showState() derives the
 * controls from _loading, _busy, _preview, _error and the controller's uncertain(), so it must run
 * after a change to them. After a confirmed import the reply is handed to the navigator as the
 * screen's result.
 */
#include "features/calendar/calendar_import_screen.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/calendar/calendar_import_model.h"
#include "core/calendar/calendar_manage_controller.h"
#include "features/calendar/calendar_fonts.h"
#include "ui/busy_line.h"
#include "ui/buttons.h"
#include "ui/content_card.h"
#include "ui/empty_state.h"
#include "ui/icons.h"
#include "ui/navigation.h"
#include "ui/navigator.h"
#include "ui/orvel_input.h"
#include "ui/orvel_select.h"
#include "ui/theme.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

namespace {

// Handed to pickDate as the first and last day it may offer, for both ends of the range.
const QDate kFirstDay(1900, 1, 1);
const QDate kLastDay(2099, 12, 31);

constexpr auto kExplanation = "Choose a file, select a calendar, then review the events before importing. Recurring "
                              "events become individual occurrences for the selected dates. Guests, attachments and "
                              "reminders are not imported; no invitations are sent.";
constexpr auto kNoReviewToken = "The import preview could not be confirmed.";
// Shown when the import was answered but the reply lacks "imported", so nothing tells whether
// events were added.
constexpr auto kNotConfirmed =
    "Import result could not be confirmed. Refresh and preview the file again to check existing events.";

// File names, calendar names and warnings come from outside, so markup in them is shown as typed
// instead of being rendered.
QLabel *importText(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// A 14 px font becomes 12 px here: 14 × 0.85 = 11.9, rounded.
QLabel *importSmallText(const QString &text, QWidget *parent) {
    QLabel *label = importText(text, parent);
    label->setFont(calendar_fonts::scaled(label->font(), 0.85));
    return label;
}

// fromRgba() keeps the alpha channel, which the QColor constructor taking a QRgb would ignore.
void tint(QLabel *label, QRgb rgb) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(rgb));
    label->setPalette(palette);
}

// open() returns at once and the coroutine waits for finished, so the event loop keeps running and
// the screen may be destroyed meanwhile. The dialog is a child of context and goes with it, which
// is why both pointers are checked. Cancelling, an empty choice and a lost owner all give nullopt.
QCoro::Task<std::optional<QString>> platformFile(QWidget *context) {
    QPointer<QWidget> owner(context);
    auto *dialog = new QFileDialog(context, QStringLiteral("Choose .ics file"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("Calendar files (*.ics)"));
    dialog->open();
    QPointer<QFileDialog> shown(dialog);
    const int result = co_await qCoro(dialog, &QDialog::finished);
    if (!shown) co_return std::nullopt;
    const QStringList files = shown->selectedFiles();
    // Deferred, because the dialog may still be emitting finished when the coroutine resumes.
    shown->deleteLater();
    if (!owner || result != QDialog::Accepted || files.isEmpty()) co_return std::nullopt;
    co_return files.constFirst();
}

// Waits in the same way as platformFile(); the picked day is read before the dialog is scheduled
// for deletion.
QCoro::Task<std::optional<QDate>> platformDate(QWidget *context, QDate current, QDate first, QDate last) {
    QPointer<QWidget> owner(context);
    auto *dialog = new QDialog(context);
    dialog->setWindowTitle(QStringLiteral("Choose a date"));
    auto *column = new QVBoxLayout(dialog);
    auto *calendar = new QCalendarWidget(dialog);
    calendar->setDateRange(first, last);
    calendar->setSelectedDate(current);
    calendar->setAccessibleName(QStringLiteral("Date"));
    column->addWidget(calendar);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // Double-clicking a day or pressing Enter on it accepts without a trip to the OK button.
    QObject::connect(calendar, &QCalendarWidget::activated, dialog, &QDialog::accept);
    column->addWidget(buttons);
    calendar->setFocus();
    dialog->open();
    QPointer<QCalendarWidget> chosen(calendar);
    QPointer<QDialog> shown(dialog);
    const int result = co_await qCoro(dialog, &QDialog::finished);
    if (!chosen || !shown) co_return std::nullopt;
    const QDate day = chosen->selectedDate();
    shown->deleteLater();
    if (!owner || result != QDialog::Accepted) co_return std::nullopt;
    co_return day;
}

} // namespace

// Builds the form and the review once, in the same column; showState() later decides which is
// visible, so neither has to be rebuilt. load() starts last, when the controls it fills exist.
CalendarImportScreen::CalendarImportScreen(Session &session, Options options, QWidget *parent)
    : QWidget(parent), _session(&session), _options(std::move(options)),
      _controller(std::make_unique<CalendarManageController>(session)),
      _model(new CalendarImportModel(this)) {
    setAccessibleName(QStringLiteral("Import calendar"));
    if (!_options.pickFile) _options.pickFile = platformFile;
    if (!_options.pickDate) _options.pickDate = platformDate;
    _from = QDate::currentDate();
    // The range starts out 365 days long: 1 March 2025 gives 1 March 2026.
    _through = _from.addDays(365);
    const theme::Theme &look = theme::of(this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(navigation::orvelPageBar(this, QStringLiteral("Import calendar")));
    _progress = busyLine(this, QStringLiteral("Working"));
    column->addWidget(_progress);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(20, 16, 20, 12);
    column->addLayout(body, 1);
    body->addWidget(new ContentCard(importText(QString::fromUtf8(kExplanation), this),
                                    {.title = QStringLiteral("Add events from an ICS file"), .icon = icons::kCalendar}, this));

    // The form.
    auto *formContent = new QWidget(this);
    auto *formColumn = new QVBoxLayout(formContent);
    formColumn->setContentsMargins(0, 0, 0, 0);
    _file = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Choose .ics file"), formContent);
    _file->setGlyph(icons::kDocument);
    _file->setAccessibleName(QStringLiteral("Choose .ics file"));
    connect(_file, &QAbstractButton::clicked, this, [this] { async::spawn(pick()); });
    formColumn->addWidget(_file, 0, Qt::AlignLeft);
    _noCalendars = importText(QStringLiteral("No editable calendars are available."), formContent);
    formColumn->addWidget(_noCalendars);
    _calendar = new OrvelSelect({.value = {},
                                 .items = {},
                                 .onChanged = [this](const QVariant &value) { setCalendar(value.toLongLong()); },
                                 .label = QStringLiteral("Calendar"),
                                 .hint = QStringLiteral("Search options")},
                                formContent);
    formColumn->addWidget(_calendar);
    auto *dates = new QHBoxLayout;
    _fromButton = new OrvelButton(OrvelButton::Kind::Outlined, QString(), formContent);
    _fromButton->setGlyph(icons::kCalendar);
    connect(_fromButton, &QAbstractButton::clicked, this, [this] { async::spawn(date(true)); });
    _throughButton = new OrvelButton(OrvelButton::Kind::Outlined, QString(), formContent);
    _throughButton->setGlyph(icons::kCalendar);
    connect(_throughButton, &QAbstractButton::clicked, this, [this] { async::spawn(date(false)); });
    dates->addWidget(_fromButton);
    dates->addWidget(_throughButton);
    dates->addStretch(1);
    formColumn->addLayout(dates);
    _timezone = new OrvelInput({.label = QStringLiteral("Timezone for dates without a timezone"),
                                .onChanged = [this](const QString &) { resetReview(); }},
                               formContent);
    formColumn->addWidget(_timezone);
    formColumn->addWidget(importSmallText(QStringLiteral("For example: Asia/Kuala_Lumpur, Asia/Jakarta or Europe/London."), formContent));
    _form = new ContentCard(formContent, {.title = QStringLiteral("File and destination")}, this);
    body->addWidget(_form);

    // The file under review.
    auto *reviewFileContent = new QWidget(this);
    auto *reviewFileRow = new QHBoxLayout(reviewFileContent);
    reviewFileRow->setContentsMargins(0, 0, 0, 0);
    _selectedFile = importText(QString(), reviewFileContent);
    reviewFileRow->addWidget(_selectedFile, 1);
    _change = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Change"), reviewFileContent);
    // This drops only the preview; the file, calendar, dates and timezone stay as they were
    // entered.
    connect(_change, &QAbstractButton::clicked, this, [this] { resetReview(); });
    reviewFileRow->addWidget(_change);
    _reviewFile = new ContentCard(reviewFileContent, {.title = QStringLiteral("Selected file")}, this);
    body->addWidget(_reviewFile);

    _errorLabel = importText(QString(), this);
    tint(_errorLabel, look.colors.error);
    body->addWidget(_errorLabel);
    _previewButton = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Preview import"), this);
    connect(_previewButton, &QAbstractButton::clicked, this, [this] { async::spawn(preview()); });
    body->addWidget(_previewButton, 0, Qt::AlignLeft);

    // The review.
    auto *reviewContent = new QWidget(this);
    auto *reviewColumn = new QVBoxLayout(reviewContent);
    reviewColumn->setContentsMargins(0, 0, 0, 0);
    _summary = importText(QString(), reviewContent);
    QFont semibold = _summary->font();
    semibold.setWeight(QFont::DemiBold);
    _summary->setFont(semibold);
    reviewColumn->addWidget(_summary);
    _empty = new EmptyState(QStringLiteral("No events to import"),
                            QStringLiteral("Check the date range and any issues below, then try another preview."),
                            icons::kCalendar, false, nullptr, reviewContent);
    reviewColumn->addWidget(_empty);
    _warnings = importText(QString(), reviewContent);
    tint(_warnings, look.colors.error);
    reviewColumn->addWidget(_warnings);
    _selectAll = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Select / clear all"), reviewContent);
    connect(_selectAll, &QAbstractButton::clicked, this, [this] {
        // Checked here as well as through the button's enabled state, as the selection must not
        // change while a request is under way or its outcome is unknown.
        if (!locked()) _model->toggleAll();
    });
    reviewColumn->addWidget(_selectAll, 0, Qt::AlignLeft);
    _list = new QListView(reviewContent);
    _list->setModel(_model);
    // Lets the view measure one row for all, which keeps a long list quick but requires the
    // model's rows to share one height.
    _list->setUniformItemSizes(true);
    _list->setAccessibleName(QStringLiteral("Events to import"));
    _list->setSelectionMode(QAbstractItemView::SingleSelection);
    _list->setMinimumHeight(160);
    reviewColumn->addWidget(_list, 1);
    _review = new ContentCard(reviewContent, {.title = QStringLiteral("Review events")}, this);
    body->addWidget(_review, 1);
    // Takes up the spare height while the review card is hidden; when the card shows, its stretch
    // of 1 wins.
    body->addStretch(0);

    _importButton = new OrvelButton(OrvelButton::Kind::Filled, QString(), this);
    connect(_importButton, &QAbstractButton::clicked, this, [this] { async::spawn(import()); });
    // Placed in the outer column, beneath the body, so that the button keeps its spot at the
    // bottom edge.
    auto *pinned = new QHBoxLayout;
    pinned->setContentsMargins(20, 0, 20, 16);
    pinned->addWidget(_importButton, 1);
    column->addLayout(pinned);

    connect(_model, &CalendarImportModel::selectionChanged, this, [this] { showState(); });
    setFocusProxy(_file);
    showState();
    async::spawn(load());
}

CalendarImportScreen::~CalendarImportScreen() = default;

// An uncertain import locks the inputs just as a running request does: the retry must send the
// same body, which import() rebuilds from these fields.
bool CalendarImportScreen::locked() const { return _loading || _busy || _controller->uncertain(); }

// Falls back to a plain "Calendar" when nothing is chosen or the chosen id is not in the list.
QString CalendarImportScreen::calendarName() const {
    for (const Json &calendar : api::rows(_calendars)) {
        if (_calendarId && JsonValues(calendar).number("id") == *_calendarId) return JsonValues(calendar).text("name");
    }
    return QStringLiteral("Calendar");
}

// Used by preview() and import() alike, so both requests describe the same file and range. Dates
// go out as, say, 2025-03-07, the timezone without surrounding spaces, and calendar_id as null
// when none is chosen.
Json CalendarImportScreen::input() const {
    return {{"calendar_id", _calendarId ? Json(*_calendarId) : Json()},
            {"content", _content.toStdString()},
            {"from", _from.toString(QStringLiteral("yyyy-MM-dd")).toStdString()},
            {"through", _through.toString(QStringLiteral("yyyy-MM-dd")).toStdString()},
            {"timezone", _timezone->text().trimmed().toStdString()}};
}

void CalendarImportScreen::showState() {
    // Edits made while the screen builds itself come before its last control.
    if (!_importButton) return;
    const bool lockedNow = locked();
    const bool review = reviewing();
    const bool uncertain = _controller->uncertain();
    _progress->setVisible(_loading || _busy);
    // The screen may also be shown outside a sheet, in which case there is nothing to hold open.
    if (ModalSheet *sheet = ModalSheet::of(this)) sheet->setBusy(_busy);

    _form->setVisible(!review);
    _file->setText(_fileName.isEmpty() ? QStringLiteral("Choose .ics file") : _fileName);
    _file->setAccessibleName(_file->text());
    // An empty list means something only after the load; until then the message would be
    // premature.
    const bool noCalendars = !_loading && api::rows(_calendars).empty();
    _noCalendars->setVisible(noCalendars);
    _calendar->setVisible(!api::rows(_calendars).empty());
    _fromButton->setText(QStringLiteral("From ") + calendar_import::dayLabel(_from));
    _throughButton->setText(QStringLiteral("Through ") + calendar_import::dayLabel(_through));
    for (QWidget *control : {static_cast<QWidget *>(_file), static_cast<QWidget *>(_calendar),
                             static_cast<QWidget *>(_fromButton), static_cast<QWidget *>(_throughButton)}) {
        control->setEnabled(!lockedNow);
    }
    _timezone->setEnabled(!lockedNow);

    _reviewFile->setVisible(review);
    _selectedFile->setText(_fileName + QLatin1Char('\n') + calendarName() + QStringLiteral(" · ") +
                           calendar_import::dayLabel(_from) + QStringLiteral(" – ") + calendar_import::dayLabel(_through));
    _change->setEnabled(!lockedNow);

    _errorLabel->setText(_error);
    _errorLabel->setVisible(!_error.isEmpty());
    // Hidden during an uncertain import, as a new preview would replace the token and keys the
    // retry has to repeat.
    _previewButton->setVisible(!review && !uncertain);
    _previewButton->setEnabled(!lockedNow && !_content.isEmpty() && _calendarId.has_value());

    _review->setVisible(review);
    const int events = _model->rowCount();
    const int selected = _model->selectedCount();
    _summary->setText(QString::number(events) + QStringLiteral(" events in this range · ") + QString::number(selected) +
                      QStringLiteral(" selected"));
    _empty->setVisible(review && events == 0);
    QStringList warnings;
    const Json &listed = JsonValues(_preview).value("warnings");
    if (listed.is_array()) {
        for (const Json &warning : listed) {
            // A warning that is not a string is shown as its JSON text, e.g. {"line":4}, rather
            // than being dropped.
            warnings << (warning.is_string() ? json::toQString(warning.get<std::string>()) : json::toQString(warning.dump()));
        }
    }
    _warnings->setText(warnings.join(QLatin1Char('\n')));
    _warnings->setVisible(!warnings.isEmpty());
    _selectAll->setVisible(events > 0);
    _selectAll->setEnabled(!lockedNow);
    _list->setVisible(events > 0);
    _model->setLocked(lockedNow);

    _importButton->setVisible(review);
    _importButton->setText(uncertain ? QStringLiteral("Retry import")
                                     : QStringLiteral("Import ") + QString::number(selected) +
                                           (selected == 1 ? QStringLiteral(" event") : QStringLiteral(" events")));
    // Tests _busy and not lockedNow: an uncertain import locks the other controls, yet its retry
    // has to stay clickable.
    _importButton->setEnabled(!_busy && selected > 0);
}

QCoro::Task<> CalendarImportScreen::load() {
    QPointer self(this);
    try {
        const Json reply = co_await _controller->importTargets();
        if (!self) co_return;
        _calendars = JsonValues(reply).list("calendars");
        const Json first = _calendars.empty() ? Json::object() : _calendars[0];
        // The first calendar is preselected; an empty list leaves no choice, which keeps the
        // preview button disabled.
        _calendarId = _calendars.empty() ? std::nullopt : std::optional<int64_t>(JsonValues(first).number("id"));
        _timezone->setText(JsonValues(reply).text("timezone", QStringLiteral("UTC")));
        QList<SelectItem> items;
        for (const Json &calendar : api::rows(_calendars)) {
            items.append({.value = QVariant::fromValue<qlonglong>(JsonValues(calendar).number("id")),
                          .text = JsonValues(calendar).text("name")});
        }
        _calendar->setItems(items);
        if (_calendarId) _calendar->setValue(QVariant::fromValue<qlonglong>(*_calendarId));
    } catch (...) {
        if (!self) co_return;
        _error = api::errorText(std::current_exception());
    }
    // Reached after success and failure alike, so a failed load does not leave the form locked.
    _loading = false;
    showState();
}

// Cancelling the dialog leaves the file chosen earlier in place.
QCoro::Task<> CalendarImportScreen::pick() {
    QPointer self(this);
    if (locked()) co_return;
    const std::optional<QString> path = co_await _options.pickFile(this);
    if (!self || !path) co_return;
    useFile(*path);
}

// The ending is compared without regard to case, so "Team.ICS" passes. _content and _fileName are
// assigned only once readFile() has returned, so when the check or the read throws, the earlier
// file stays selected and the error is shown.
void CalendarImportScreen::useFile(const QString &path) {
    try {
        if (!path.endsWith(QStringLiteral(".ics"), Qt::CaseInsensitive)) throw FormatException(QStringLiteral("Choose an .ics file."));
        _content = calendar_import::readFile(path);
        _fileName = QFileInfo(path).fileName();
        _error.clear();
        resetReview();
    } catch (...) {
        _error = api::errorText(std::current_exception());
        showState();
    }
}

QCoro::Task<> CalendarImportScreen::date(bool from) {
    QPointer self(this);
    if (locked() || reviewing()) co_return;
    const std::optional<QDate> picked = co_await _options.pickDate(this, from ? _from : _through, kFirstDay, kLastDay);
    if (!self || !picked || !picked->isValid()) co_return;
    if (from) {
        _from = *picked;
        // A start beyond the end pulls the end along: with 10 to 20 March, choosing 25 March as
        // the start gives 25 to 25 March.
        if (_through < _from) _through = _from;
    } else {
        _through = *picked;
    }
    resetReview();
}

void CalendarImportScreen::setCalendar(int64_t calendarId) {
    if (locked()) return;
    _calendarId = calendarId;
    resetReview();
}

// Drops the review but none of the inputs. _preview is emptied before the model, so a showState()
// set off by the model's signal no longer finds the old review.
void CalendarImportScreen::resetReview() {
    _preview = Json::object();
    _model->clear();
    showState();
}

QCoro::Task<> CalendarImportScreen::preview() {
    QPointer self(this);
    if (_busy || !_calendarId || _content.isEmpty()) co_return;
    // Set before resetReview(), whose showState() then already disables the controls for the
    // request.
    _busy = true;
    _error.clear();
    resetReview();
    try {
        Json reply = co_await _controller->preview(input());
        if (!self) co_return;
        // Checked before _preview is assigned, so a reply without a token never becomes a review.
        if (JsonValues(reply).text("review_token").isEmpty()) throw FormatException(QString::fromUtf8(kNoReviewToken));
        _preview = api::object(reply);
        _model->setEvents(JsonValues(_preview).value("events"));
    } catch (...) {
        if (!self) co_return;
        _error = api::errorText(std::current_exception());
        // setEvents() may fail after _preview was set, so both are cleared and no half-filled
        // review remains beside the error.
        _preview = Json::object();
        _model->clear();
    }
    _busy = false;
    showState();
    if (reviewing() && _list->isVisible()) _list->setFocus();
}

QCoro::Task<> CalendarImportScreen::import() {
    QPointer self(this);
    // locked() is not tested, because a retry runs while the controller is uncertain. The inputs
    // and the selection have been locked since the first attempt, so the body comes out the same.
    if (_busy || _model->selectedCount() == 0 || !reviewing()) co_return;
    _busy = true;
    _error.clear();
    showState();
    Json body = input();
    Json keys = Json::array();
    for (const QString &key : _model->selectedKeys()) keys.push_back(key.toStdString());
    body["selected"] = std::move(keys);
    // The token and expiry go back just as the preview delivered them, tying the import to the
    // events the user reviewed.
    body["review_token"] = JsonValues(_preview).value("review_token");
    body["expires"] = JsonValues(_preview).value("expires");
    try {
        const Json reply = co_await _controller->import(std::move(body));
        if (!self) co_return;
        if (!reply.is_object() || !reply.contains("imported")) throw FormatException(QString::fromUtf8(kNotConfirmed));
        // Lifts the sheet's busy state before the pop, since a sheet marked busy may refuse to
        // close.
        _busy = false;
        showState();
        // The screen may be gone after the pop, so the coroutine ends without touching a member.
        if (Navigator *navigator = Navigator::of(this)) navigator->pop(reply);
        co_return;
    } catch (...) {
        if (!self) co_return;
        _error = api::errorText(std::current_exception());
    }
    _busy = false;
    showState();
}
