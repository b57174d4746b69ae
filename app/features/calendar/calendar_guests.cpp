/*
 * Shows a meeting's guests with their join links and sends the invitations and revocations. The
 * constructor builds the controls and starts load(), which fetches the list into _guests and has
 * showGuests() rebuild the rows. The buttons run act() for a write or copyLink() for the
 * clipboard, and after a successful write act() calls load() again. _busy admits one write at a
 * time, and showState() carries it and _error to the controls. The coroutines watch the widget
 * through a QPointer, because it can be destroyed while they wait.
 */
#include "features/calendar/calendar_guests.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/calendar/calendar_manage_controller.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/navigation.h"
#include "ui/orvel_input.h"
#include "ui/theme.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace {

// Plain text makes a name such as "<b>Ann</b>" appear as typed, where QLabel's default would
// detect and render the markup.
QLabel *guestLine(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

CalendarGuests::CalendarGuests(Session &session, const Json &event, QWidget *parent)
    : QWidget(parent), _controller(std::make_unique<CalendarManageController>(session)),
      _eventId(JsonValues(event).number("id")) {
    setAccessibleName(QStringLiteral("External guests"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(navigation::orvelPageBar(this, QStringLiteral("External guests")));
    auto *body = new QWidget(this);
    auto *content = new QVBoxLayout(body);
    content->setContentsMargins(16, 12, 16, 16);
    content->setSpacing(8);
    _errorLabel = guestLine(QString(), body);
    _errorLabel->setObjectName(QStringLiteral("guestsError"));
    _errorLabel->setStyleSheet(QStringLiteral("color: %1;").arg(theme::of(this).color(theme::of(this).colors.error).name()));
    content->addWidget(_errorLabel);
    _name = new OrvelInput({.label = QStringLiteral("Guest name"), .capitalization = OrvelInput::Capitalization::Sentences}, body);
    _email = new OrvelInput({.label = QStringLiteral("Email (optional)")}, body);
    content->addWidget(_name);
    content->addWidget(_email);
    _invite = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Invite guest"), body);
    connect(_invite, &QAbstractButton::clicked, this, [this] { async::spawn(act()); });
    content->addWidget(_invite, 0, Qt::AlignLeft);
    auto *line = new QFrame(body);
    line->setFrameShape(QFrame::HLine);
    content->addWidget(line);
    _list = new QListWidget(body);
    _list->setObjectName(QStringLiteral("guestList"));
    _list->setAccessibleName(QStringLiteral("Guests"));
    _list->setFrameShape(QFrame::NoFrame);
    _list->setSelectionMode(QAbstractItemView::SingleSelection);
    content->addWidget(_list, 1);
    column->addWidget(body, 1);
    showState();
    async::spawn(load());
}

CalendarGuests::~CalendarGuests() = default;

// Focus goes to the name field on the first show only, so hiding and showing the screen again
// leaves the user's place alone.
void CalendarGuests::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (_focused) return;
    _focused = true;
    if (QWidget *field = _name->field()) field->setFocus(Qt::OtherFocusReason);
}

void CalendarGuests::showState() {
    _errorLabel->setText(_error);
    _errorLabel->setVisible(!_error.isEmpty());
    _name->setEnabled(!_busy);
    _email->setEnabled(!_busy);
    _invite->setEnabled(!_busy);
    // The row buttons are looked up anew because showGuests() replaces them with every reload.
    for (OrvelButton *button : _list->findChildren<OrvelButton *>()) button->setEnabled(!_busy);
}

void CalendarGuests::showGuests() {
    _list->clear();
    int row = 0;
    for (const Json &guest : api::rows(_guests)) {
        const JsonValues values(guest);
        const int64_t id = values.number("id");
        const QString name = values.text("name");
        const QString email = values.text("email");
        const QString link = values.text("join_url");
        auto *item = new QListWidgetItem(_list);
        // The visible text sits in the cell widget and the item itself has none, so a screen
        // reader needs this.
        item->setData(Qt::AccessibleTextRole, email.isEmpty() ? name : name + QStringLiteral(", ") + email);
        auto *cell = new QWidget;
        auto *lines = new QVBoxLayout(cell);
        lines->setContentsMargins(4, 6, 4, 6);
        lines->setSpacing(2);
        auto *head = new QHBoxLayout;
        auto *nameLabel = guestLine(name, cell);
        QFont bold = nameLabel->font();
        bold.setWeight(QFont::DemiBold);
        nameLabel->setFont(bold);
        head->addWidget(nameLabel, 1);
        auto *copy = new IconButton(icons::kCopy, QStringLiteral("Copy join link"), cell);
        copy->setObjectName(QStringLiteral("copyLink"));
        // The row stays valid for as long as this button exists, because a reload replaces _guests
        // and the buttons together.
        connect(copy, &QAbstractButton::clicked, this, [this, row] { copyLink(row); });
        head->addWidget(copy);
        auto *revoke = new IconButton(icons::kDelete, QStringLiteral("Revoke guest invitation"), cell);
        revoke->setObjectName(QStringLiteral("revokeGuest"));
        connect(revoke, &QAbstractButton::clicked, this, [this, id] { async::spawn(act(id)); });
        head->addWidget(revoke);
        lines->addLayout(head);
        if (!email.isEmpty()) lines->addWidget(guestLine(email, cell));
        // Selectable so that it can be copied; plain text, so nothing in it is ever followed.
        auto *linkLabel = guestLine(link, cell);
        linkLabel->setObjectName(QStringLiteral("joinLink"));
        linkLabel->setOpenExternalLinks(false);
        linkLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        QFont small = linkLabel->font();
        small.setPixelSize(12);
        linkLabel->setFont(small);
        linkLabel->setStyleSheet(QStringLiteral("color: %1;").arg(theme::of(this).color(theme::of(this).colors.primary).name()));
        lines->addWidget(linkLabel);
        // A list does not size a row from its widget, so the height is handed over.
        // setItemWidget() then makes the list the owner of the cell, and clear() deletes it.
        item->setSizeHint(cell->sizeHint());
        _list->setItemWidget(item, cell);
        ++row;
    }
    // A reload from act() happens while _busy is still set, so the new rows' buttons are disabled
    // here until act() ends.
    showState();
}

void CalendarGuests::copyLink(int row) {
    const Json rows = api::rows(_guests);
    if (row < 0 || row >= int(rows.size())) return;
    QApplication::clipboard()->setText(JsonValues(rows[size_t(row)]).text("join_url"));
}

QCoro::Task<> CalendarGuests::load() {
    QPointer self(this);
    try {
        const Json guests = co_await _controller->guests(_eventId);
        if (!self) co_return;
        _guests = guests;
        showGuests();
    } catch (...) {
        if (!self) co_return;
        _error = api::errorText(std::current_exception());
        showState();
    }
    // The signal follows a failed load as well as a successful one, but not a widget destroyed
    // during the wait.
    Q_EMIT loaded();
}

QCoro::Task<> CalendarGuests::act(std::optional<int64_t> remove) {
    QPointer self(this);
    if (_busy) co_return;
    const QString name = _name->text().trimmed();
    // A revocation needs no name; an invitation with a blank one, such as only spaces, ends here
    // without a message.
    if (!remove && name.isEmpty()) co_return;
    _busy = true;
    _error.clear();
    showState();
    try {
        if (remove) {
            co_await _controller->revoke(_eventId, *remove);
        } else {
            const QString typed = _email->text().trimmed();
            // A named local: see async.h on temporaries in a co_await expression.
            std::optional<QString> email;
            if (!typed.isEmpty()) email = typed;
            co_await _controller->invite(_eventId, name, std::move(email));
        }
        if (!self) co_return;
        // Typed text is cleared once the invitation is through. A failed one leaves it for another
        // attempt, and a revocation leaves a half-written invitation alone.
        if (!remove) {
            _name->setText(QString());
            _email->setText(QString());
        }
        // load() catches and shows its own failures, so the catch below deals with those of the
        // write.
        co_await load();
    } catch (...) {
        if (!self) co_return;
        _error = api::errorText(std::current_exception());
    }
    // load() also returns normally when the widget has gone, hence one more check before the
    // members are touched.
    if (!self) co_return;
    _busy = false;
    showState();
}
