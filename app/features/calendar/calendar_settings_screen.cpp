/*
 * Builds the page on which a user manages calendars and the subscription link. The constructor
 * lays out the widgets, shows the initial state and spawns load(), which stores the reply in _data
 * and has showCalendars() rebuild the cards from it. Writes to a calendar go through change(),
 * which holds _busy, sends one request and loads again; subscription() holds the same flag for the
 * link. The edit and delete dialogs only gather an answer before a request is handed to change().
 * A coroutine that touches the page after a wait first checks a QPointer to it, since the page may
 * be destroyed in the meantime.
 */
#include "features/calendar/calendar_settings_screen.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/calendar/calendar_manage_controller.h"
#include "features/calendar/calendar_import_screen.h"
#include "features/calendar/calendar_members_screen.h"
#include "ui/busy_line.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/content_card.h"
#include "ui/empty_state.h"
#include "ui/icons.h"
#include "ui/navigation.h"
#include "ui/orvel_input.h"
#include "ui/orvel_select.h"
#include "ui/overlay.h"
#include "ui/theme.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

namespace calendar_settings {

// Text without a leading "#" leaves no digits and so ends at the default, as does any length other
// than six. "#3366CC" parses to 0x3366CC and becomes 0xFF3366CC once the opaque alpha byte is
// added.
QRgb colorOf(const QString &text) {
    bool ok = false;
    const QString digits = text.startsWith(QLatin1Char('#')) ? text.mid(1) : QString();
    // The length is tested before parsing because toUInt() would also take shorter text such as
    // "FFF". When parsing is skipped, ok stays false and selects the default.
    const uint value = digits.size() == 6 ? digits.toUInt(&ok, 16) : 0;
    return ok ? (0xFF000000u | value) : 0xFFD54C48u;
}

// With "#111111" and "#222222" from the workspace and an own colour "#333333", the list becomes
// the own colour followed by the two others, and the own colour is chosen. Without an own colour,
// "#111111" is chosen. Colours that are not an array count as none offered.
EditorColors editorColors(const Json &colors, const std::optional<QString> &own) {
    EditorColors result;
    if (colors.is_array()) {
        for (const Json &color : colors) {
            // An entry that is not a string is offered as its JSON text, so the number 5 would
            // appear as "5".
            result.offered << (color.is_string() ? json::toQString(color.get<std::string>()) : json::toQString(color.dump()));
        }
    }
    // A colour the workspace no longer offers stays the calendar's until the user picks another.
    if (own && !own->isEmpty() && !result.offered.contains(*own)) result.offered.prepend(*own);
    // By now the own colour is in the list, either from the workspace or through the prepend
    // above, so the chosen value has a matching item in the select.
    if (own && !own->isEmpty()) {
        result.chosen = own;
    } else if (!result.offered.isEmpty()) {
        result.chosen = result.offered.constFirst();
    }
    return result;
}

} // namespace calendar_settings

namespace {

QLabel *settingsText(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    // Calendar names and server messages pass through here; as plain text, any markup in them is
    // shown literally instead of being rendered.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QIcon colorSwatch(QRgb color) {
    QPixmap image(12, 12);
    // A new pixmap has undefined content, and the rounded rectangle does not cover its corners, so
    // the whole image is cleared first.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(color));
    painter.drawRoundedRect(QRectF(0, 0, 12, 12), 3, 3);
    return QIcon(image);
}

// Takes items from the front until the layout is empty. takeAt() hands over the item, which is
// deleted here, while its widget is hidden at once and deleted from the event loop, so a card
// whose button is still handling a click survives that click. showCalendars() puts only widgets
// into this layout; widgets inside a nested layout would be left behind.
void clearCards(QLayout *layout) {
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

// The calendar editor: name, colour and (for a calendar that is not personal) sharing.
class CalendarEditor : public OrvelDialog {
public:
    // Fills the form from the calendar's record, or from an empty object when a calendar is being
    // created, so that both cases run through the same code. Nothing is sent from here: the caller
    // reads result() after the dialog is accepted.
    CalendarEditor(QWidget *context, const std::optional<Json> &calendar, const Json &colors)
        : OrvelDialog(context, calendar ? QStringLiteral("Calendar settings") : QStringLiteral("Create calendar")) {
        setObjectName(QStringLiteral("calendarEditor"));
        setPanelWidth(350, 350);
        const Json record = calendar.value_or(Json::object());
        const JsonValues values(record);
        const QString own = values.text("color");
        const calendar_settings::EditorColors offered =
            calendar_settings::editorColors(colors, calendar && !own.isEmpty() ? std::optional<QString>(own) : std::nullopt);
        _color = offered.chosen;
        // A new calendar counts as shareable; only an existing personal one loses the checkbox.
        _sharing = !calendar || !values.flag("is_personal");
        _name = new OrvelInput({.label = QStringLiteral("Name"),
                                .autofocus = true,
                                .capitalization = OrvelInput::Capitalization::Sentences,
                                .showCounter = false,
                                .maxLength = 120},
                               this);
        _name->setText(values.text("name"));
        content()->addWidget(_name);
        QList<SelectItem> items;
        for (const QString &color : offered.offered) items.append({.value = color, .text = color});
        auto *colorRow = new QHBoxLayout;
        // Made before the select because the select's onChanged draws into this label through
        // showSwatch().
        _swatch = new QLabel(this);
        colorRow->addWidget(_swatch);
        _select = new OrvelSelect({.value = _color ? QVariant(*_color) : QVariant(),
                                   .items = items,
                                   .onChanged = [this](const QVariant &value) {
                                       _color = value.toString();
                                       showSwatch();
                                   },
                                   .label = QString(),
                                   .hint = QStringLiteral("Search options")},
                                  this);
        _select->setAccessibleName(QStringLiteral("Colour"));
        colorRow->addWidget(_select, 1);
        content()->addLayout(colorRow);
        showSwatch();
        if (_sharing) {
            _shared = new QCheckBox(QStringLiteral("Shared calendar"), this);
            // A new calendar starts out shared, while an existing one shows its stored flag.
            _shared->setChecked(calendar ? values.flag("is_shared") : true);
            content()->addWidget(_shared);
        }
        auto *cancel = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Cancel"), this);
        auto *save = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Save"), this);
        connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
        connect(save, &QAbstractButton::clicked, this, [this] {
            // A name made only of spaces keeps the dialog open, since result() trims the name and
            // would otherwise send an empty one.
            if (_name->text().trimmed().isEmpty()) return;
            accept();
        });
        buttons()->addWidget(cancel);
        buttons()->addWidget(save);
        _saveButton = save;
    }

    // Builds the request body used for both creating and updating. The name " Team " with
    // "#3366CC" and a ticked box gives name "Team", color "#3366CC" and is_shared true. Without a
    // chosen colour, color is null; without a checkbox, is_shared is left out, so saving a
    // personal calendar does not write that flag.
    Json result() const {
        Json body = {{"name", _name->text().trimmed().toStdString()}, {"color", _color ? Json(_color->toStdString()) : Json()}};
        if (_shared) body["is_shared"] = _shared->isChecked();
        return body;
    }
    OrvelInput *name() const { return _name; }
    OrvelButton *saveButton() const { return _saveButton; }

private:
    void showSwatch() {
        // With no colour chosen the empty text makes colorOf() return its default, so the swatch
        // is never blank.
        _swatch->setPixmap(colorSwatch(calendar_settings::colorOf(_color.value_or(QString()))).pixmap(12, 12));
    }

    OrvelInput *_name;
    OrvelSelect *_select;
    QLabel *_swatch;
    // Stays null for a personal calendar; result() relies on that to leave out is_shared.
    QCheckBox *_shared = nullptr;
    OrvelButton *_saveButton = nullptr;
    // Has no value only while the calendar has no colour of its own, none was offered and none has
    // been picked.
    std::optional<QString> _color;
    bool _sharing;
};

} // namespace

// Widgets are created first, because showState() touches nearly all of them, and load() is spawned
// last, because it ends in showState().
CalendarSettingsScreen::CalendarSettingsScreen(Session &session, QWidget *parent)
    : QWidget(parent), _session(&session), _controller(std::make_unique<CalendarManageController>(session)) {
    setAccessibleName(QStringLiteral("Calendars & subscriptions"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(navigation::orvelPageBar(this, QStringLiteral("Calendars & subscriptions")));
    _progress = busyLine(this, QStringLiteral("Working"));
    column->addWidget(_progress);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    auto *body = new QVBoxLayout(content);
    body->setContentsMargins(20, 12, 20, 16);
    _errorLabel = settingsText(QString(), content);
    QPalette palette = _errorLabel->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(theme::of(this).colors.error));
    _errorLabel->setPalette(palette);
    body->addWidget(_errorLabel);

    auto *header = new QHBoxLayout;
    auto *heading = settingsText(QStringLiteral("Calendars"), content);
    QFont bold = heading->font();
    bold.setWeight(QFont::DemiBold);
    heading->setFont(bold);
    header->addWidget(heading, 1);
    _import = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Import ICS file"), content);
    _import->setGlyph(icons::kUpload);
    connect(_import, &QAbstractButton::clicked, this, [this] { async::spawn(importFile()); });
    header->addWidget(_import);
    _newCalendar = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("New calendar"), content);
    _newCalendar->setGlyph(icons::kAdd);
    // No calendar makes editor() create one instead of updating.
    connect(_newCalendar, &QAbstractButton::clicked, this, [this] { async::spawn(editor(std::nullopt)); });
    header->addWidget(_newCalendar);
    body->addLayout(header);

    _cards = new QVBoxLayout;
    body->addLayout(_cards);
    _empty = new EmptyState(QStringLiteral("No calendars yet"),
                            QStringLiteral("Create a calendar to organize events and share schedules."), icons::kCalendar,
                            false, nullptr, content);
    body->addWidget(_empty);

    auto *feed = new QWidget(content);
    auto *feedColumn = new QVBoxLayout(feed);
    feedColumn->setContentsMargins(0, 0, 0, 0);
    _subscriptionText = settingsText(QString::fromUtf8(calendar_settings::kSubscriptionText), feed);
    feedColumn->addWidget(_subscriptionText);
    _feedLabel = settingsText(QString(), feed);
    _feedLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _feedLabel->setAccessibleName(QStringLiteral("Subscription link"));
    feedColumn->addWidget(_feedLabel);
    auto *feedRow = new QHBoxLayout;
    _showFeed = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Show subscription link"), feed);
    _copyFeed = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Copy"), feed);
    _replaceFeed = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Replace link"), feed);
    _revokeFeed = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Revoke"), feed);
    connect(_showFeed, &QAbstractButton::clicked, this, [this] { async::spawn(subscription(QStringLiteral("GET"))); });
    // Copies the stored link and not the label's text. The button is hidden while _feed is empty,
    // so the clipboard is not overwritten with nothing.
    connect(_copyFeed, &QAbstractButton::clicked, this, [this] { QGuiApplication::clipboard()->setText(_feed); });
    connect(_replaceFeed, &QAbstractButton::clicked, this, [this] { async::spawn(subscription(QStringLiteral("POST"))); });
    connect(_revokeFeed, &QAbstractButton::clicked, this, [this] { async::spawn(subscription(QStringLiteral("DELETE"))); });
    for (OrvelButton *button : {_showFeed, _copyFeed, _replaceFeed, _revokeFeed}) feedRow->addWidget(button);
    feedRow->addStretch(1);
    feedColumn->addLayout(feedRow);
    body->addWidget(new ContentCard(feed, {.title = QStringLiteral("Calendar subscription"), .icon = icons::kShare}, content));
    body->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    setFocusProxy(_newCalendar);
    // _loading starts as true, so this first call shows the progress line and keeps the empty
    // state hidden until load() has finished.
    showState();
    async::spawn(load());
}

// Defined here, where CalendarManageController is a complete type: the header only declares it,
// and the unique_ptr needs its destructor.
CalendarSettingsScreen::~CalendarSettingsScreen() = default;

// The label must be the one shown now: for a hidden calendar "Show" finds a button and "Hide"
// returns null. Buttons already deleted read as null pointers and are skipped.
OrvelButton *CalendarSettingsScreen::calendarButton(int64_t calendarId, const QString &label) const {
    for (const QPointer<OrvelButton> &button : _calendarButtons) {
        if (button && button->property("calendarId").toLongLong() == calendarId && button->text() == label) return button;
    }
    return nullptr;
}

// Finds a button whether or not it is visible, and returns null for a label none of the four
// carries.
OrvelButton *CalendarSettingsScreen::feedButton(const QString &label) const {
    for (OrvelButton *button : {_showFeed, _copyFeed, _replaceFeed, _revokeFeed}) {
        if (button->text() == label) return button;
    }
    return nullptr;
}

// Carries the page's fields over to its widgets. It has to be called after a change to _data,
// _error, _feed, _loading or _busy, because nothing watches those fields. The cards themselves are
// not redrawn here, only their buttons are enabled or disabled.
void CalendarSettingsScreen::showState() {
    _progress->setVisible(_loading || _busy);
    _errorLabel->setText(_error);
    _errorLabel->setVisible(!_error.isEmpty());
    _newCalendar->setVisible(JsonValues(_data).flag("can_create"));
    _newCalendar->setEnabled(!_busy);
    _import->setEnabled(!_busy);
    // Needs a finished load and no error, so that a failed request is not presented as an account
    // without calendars.
    _empty->setVisible(!_loading && _error.isEmpty() && JsonValues(_data).list("calendars").empty());
    _feedLabel->setText(_feed);
    _feedLabel->setVisible(!_feed.isEmpty());
    _showFeed->setEnabled(!_busy);
    _copyFeed->setVisible(!_feed.isEmpty());
    _replaceFeed->setVisible(!_feed.isEmpty());
    _replaceFeed->setEnabled(!_busy);
    _revokeFeed->setVisible(!_feed.isEmpty());
    _revokeFeed->setEnabled(!_busy);
    for (const QPointer<OrvelButton> &button : _calendarButtons) {
        // "Members" is added with whileIdle false and so stays usable during a write; the other
        // card buttons wait for it to end.
        if (button && button->property("whileIdle").toBool()) button->setEnabled(!_busy);
    }
    if (ModalSheet *sheet = ModalSheet::of(this)) sheet->setBusy(_busy);
}

// Throws away the cards and builds new ones from _data. New buttons start out enabled, so a call
// must be followed by showState(), as in load(), to disable them while a write is still running.
void CalendarSettingsScreen::showCalendars() {
    clearCards(_cards);
    // The old buttons live on until the event loop deletes them, so without this calendarButton()
    // could still return one from a discarded card.
    _calendarButtons.clear();
    // The scroll area's content is not kept in a field; it is the parent of _empty and must be the
    // parent of the cards too.
    QWidget *content = _empty->parentWidget();
    for (const Json &calendar : JsonValues(_data).list("calendars")) {
        const JsonValues values(calendar);
        const int64_t id = values.number("id");
        auto *card = new QFrame(content);
        card->setFrameShape(QFrame::StyledPanel);
        card->setAccessibleName(values.text("name"));
        auto *cardColumn = new QVBoxLayout(card);
        auto *title = new QHBoxLayout;
        auto *icon = new QLabel(card);
        icon->setPixmap(icons::pixmap(icons::kCalendar, 18, QColor::fromRgba(calendar_settings::colorOf(values.text("color")))));
        title->addWidget(icon);
        auto *name = settingsText(values.text("name"), card);
        QFont semibold = name->font();
        semibold.setWeight(QFont::DemiBold);
        name->setFont(semibold);
        title->addWidget(name, 1);
        // An archived calendar shows that word in place of the user's role.
        title->addWidget(settingsText(values.flag("is_active") ? values.text("role") : QStringLiteral("Archived"), card));
        cardColumn->addLayout(title);
        auto *actions = new QHBoxLayout;
        // Captures by reference because it is called only within this pass of the loop. The run
        // callbacks outlive the pass, so they copy the id, flag or record they need.
        const auto add = [&](const QString &label, bool whileIdle, std::function<void()> run) {
            auto *button = new OrvelButton(OrvelButton::Kind::Text, label, card);
            button->setProperty("calendarId", QVariant::fromValue<qlonglong>(id));
            button->setProperty("whileIdle", whileIdle);
            button->setAccessibleName(label + QStringLiteral(" ") + values.text("name"));
            connect(button, &QAbstractButton::clicked, this, std::move(run));
            actions->addWidget(button);
            _calendarButtons.append(button);
        };
        const bool hidden = values.flag("is_hidden");
        // The click sends the opposite of the flag the card was drawn with: a hidden calendar
        // offers "Show" and sends setHidden(id, false). The reload after the write then draws the
        // other label.
        add(hidden ? QStringLiteral("Show") : QStringLiteral("Hide"), true, [this, id, hidden] {
            async::spawn(
                change([id, hidden](CalendarManageController &manage) { return manage.setHidden(id, !hidden); }));
        });
        if (values.flag("can_edit_settings")) add(QStringLiteral("Edit"), true, [this, calendar] { async::spawn(editor(calendar)); });
        if (values.flag("can_share")) add(QStringLiteral("Members"), false, [this, calendar] { async::spawn(members(calendar)); });
        // A personal calendar can be edited but gets no "Archive" or "Restore".
        if (values.flag("can_edit_settings") && !values.flag("is_personal")) {
            const bool active = values.flag("is_active");
            add(active ? QStringLiteral("Archive") : QStringLiteral("Restore"), true, [this, id, active] {
                async::spawn(change([id, active](CalendarManageController &manage) {
                    return manage.update(id, Json{{"is_active", !active}});
                }));
            });
        }
        if (values.flag("can_delete")) add(QStringLiteral("Delete"), true, [this, calendar] { async::spawn(remove(calendar)); });
        actions->addStretch(1);
        cardColumn->addLayout(actions);
        _cards->addWidget(card);
    }
}

// Failures end here as text in _error and are not thrown on, so change() can wait for this and
// still release _busy. After a failure the previous _data and cards stay in place.
QCoro::Task<> CalendarSettingsScreen::load() {
    QPointer self(this);
    try {
        const Json reply = co_await _controller->calendars();
        if (!self) co_return;
        _data = api::object(reply);
        showCalendars();
    } catch (...) {
        if (!self) co_return;
        _error = api::errorText(std::current_exception());
    }
    // Nothing sets this to true again, so a later reload shows the progress line only while _busy
    // is held.
    _loading = false;
    showState();
}

// Runs one write at a time: a call made while _busy is set, by another change or by
// subscription(), returns without sending. Success is followed by a reload, since the cards are
// drawn from _data; a failed write skips it and leaves its message on the page. Taking send by
// value keeps the callable and its captures alive in this coroutine's frame during the wait.
QCoro::Task<> CalendarSettingsScreen::change(std::function<QCoro::Task<Json>(CalendarManageController &)> send) {
    QPointer self(this);
    if (_busy) co_return;
    _busy = true;
    _error.clear();
    showState();
    try {
        co_await send(*_controller);
        if (!self) co_return;
        co_await load();
    } catch (...) {
        if (!self) co_return;
        _error = api::errorText(std::current_exception());
    }
    // load() also returns normally when the page was destroyed during its own wait, so the pointer
    // has to be checked again before the members are written.
    if (!self) co_return;
    _busy = false;
    showState();
}

// The record is taken by value because _data may be replaced while the question is open. A
// refusal, or a page that has gone, ends it without a request.
QCoro::Task<> CalendarSettingsScreen::remove(Json calendar) {
    QPointer self(this);
    ConfirmDialog::Options question{.title = QStringLiteral("Delete calendar?"),
                                    .message = JsonValues(calendar).text("name") +
                                               QStringLiteral("\nA calendar containing events cannot be deleted."),
                                    .confirmLabel = QStringLiteral("Delete")};
    const bool yes = co_await confirmAction(this, std::move(question));
    if (!self || !yes) co_return;
    const int64_t id = JsonValues(calendar).number("id");
    // A named local: see async.h on lambdas in co_await expressions.
    std::function<QCoro::Task<Json>(CalendarManageController &)> send =
        [id](CalendarManageController &manage) { return manage.remove(id); };
    co_await change(std::move(send));
}

// Waits for the dialog, turns its fields into a request body and passes an update or a create to
// change(), depending on whether a calendar was given.
QCoro::Task<> CalendarSettingsScreen::editor(std::optional<Json> calendar) {
    QPointer self(this);
    auto *dialog = new CalendarEditor(this, calendar, JsonValues(_data).value("colors"));
    // The dialog can be destroyed apart from the page during the wait, so each has its own pointer
    // to check.
    QPointer<CalendarEditor> shown(dialog);
    dialog->open();
    const int answer = co_await qCoro(dialog, &QDialog::finished);
    if (!self || !shown) co_return;
    // The body is copied out before the dialog is given up for deletion. The answer is tested only
    // afterwards, so that a cancelled dialog is deleted as well.
    const Json body = shown->result();
    shown->deleteLater();
    if (answer != QDialog::Accepted) co_return;
    std::function<QCoro::Task<Json>(CalendarManageController &)> send;
    if (calendar) {
        const int64_t id = JsonValues(*calendar).number("id");
        send = [id, body](CalendarManageController &manage) { return manage.update(id, body); };
    } else {
        send = [body](CalendarManageController &manage) { return manage.create(body); };
    }
    co_await change(std::move(send));
}

// Shares _busy with change(), so link requests and calendar writes exclude each other. The
// calendars are not reloaded, because the link is kept in _feed and not in _data. A failed request
// leaves _feed as it was.
QCoro::Task<> CalendarSettingsScreen::subscription(QString method) {
    QPointer self(this);
    if (_busy) co_return;
    _busy = true;
    _error.clear();
    showState();
    try {
        Json reply;
        if (method == QLatin1String("GET")) {
            reply = co_await _controller->feed();
        } else if (method == QLatin1String("POST")) {
            reply = co_await _controller->replaceFeed();
        } else {
            // Any method text other than "GET" or "POST" ends up here and revokes the link.
            reply = co_await _controller->revokeFeed();
        }
        if (!self) co_return;
        const JsonValues values(reply);
        const Json &webcal = values.value("webcal_url");
        // A reply with webcal_url null and a url shows the url; when both are present webcal_url
        // is shown. After "DELETE" the reply is not read, and the empty link hides the label and
        // the buttons that need one.
        _feed = method == QLatin1String("DELETE") ? QString()
                : !webcal.is_null()                ? values.text("webcal_url")
                                                   : values.text("url");
    } catch (...) {
        if (!self) co_return;
        _error = api::errorText(std::current_exception());
    }
    _busy = false;
    showState();
}

// Opens the import page as a modal and waits for its result. Closing it without one leaves the
// list as it is.
QCoro::Task<> CalendarSettingsScreen::importFile() {
    QPointer self(this);
    Session *session = _session;
    if (!session) co_return;
    const std::function<QWidget *()> build = [session] { return new CalendarImportScreen(*session); };
    const std::optional<Json> result = co_await navigation::showOrvelModal<Json>(this, build);
    if (!self || !result) co_return;
    const JsonValues values(*result);
    if (OverlayLayer *layer = OverlayLayer::of(this)) {
        // 12 imported and 3 skipped read "12 events imported · 3 already present".
        layer->showSnackBar(QString::number(values.number("imported")) + QStringLiteral(" events imported · ") +
                            QString::number(values.number("skipped")) + QStringLiteral(" already present"));
    }
    co_await load();
}

// Holds no pointer to the page because nothing after the wait uses it. The factory copies the
// record, so the members page does not depend on _data.
QCoro::Task<> CalendarSettingsScreen::members(Json calendar) {
    Session *session = _session;
    if (!session) co_return;
    const std::function<QWidget *()> build = [session, calendar] { return new CalendarMembersScreen(*session, calendar); };
    const navigation::ModalOptions size{.width = 540, .height = 650};
    co_await navigation::showOrvelModalAny(this, build, size);
}
