/*
 * Shows who can reach one calendar and lets a manager search for people, add them, change roles
 * and remove members. load, find and share are coroutines started by the constructor or by clicks;
 * they put what comes back in _data, _results or _error and then call showState, which rebuilds
 * the rows from those fields. share also holds _busy across its write and the load that follows,
 * so the fresh rows are in place before the search and add buttons come back. The coroutines keep
 * a QPointer to the screen and test it after a wait, since the screen may be closed meanwhile.
 */
#include "features/calendar/calendar_members_screen.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/calendar/calendar_manage_controller.h"
#include "ui/buttons.h"
#include "ui/content_card.h"
#include "ui/icons.h"
#include "ui/navigation.h"
#include "ui/orvel_input.h"
#include "ui/orvel_select.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Names, emails and error texts come from outside. QLabel would by default guess the format and
// could render a name such as "<b>Ann</b>" as markup, so plain text is forced here.
QLabel *memberText(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// Empties a row layout before showState refills it. Deleting a layout item does not delete its
// widget, so the two are released separately. The widget goes through deleteLater because share
// redraws the rows while the click signal of a button in one of them is still running; hide takes
// it off the screen until the event loop deletes it.
void clearRows(QLayout *layout) {
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

// A role without a label here is shown as it came, so "viewer" reads "Viewer" while an unknown
// role keeps its raw name.
QString roleLabel(const QString &role) {
    if (role == QLatin1String("viewer")) return QStringLiteral("Viewer");
    if (role == QLatin1String("editor")) return QStringLiteral("Editor");
    return role;
}

} // namespace

CalendarMembersScreen::CalendarMembersScreen(Session &session, Json calendar, QWidget *parent)
    : QWidget(parent), _session(&session), _calendar(std::move(calendar)),
      _controller(std::make_unique<CalendarManageController>(session)) {
    // Reads the member _calendar, because the parameter was already moved from in the initializer
    // list.
    const QString title = JsonValues(_calendar).text("name") + QStringLiteral(" · Members");
    setAccessibleName(title);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(navigation::orvelPageBar(this, title));
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    auto *body = new QVBoxLayout(content);
    body->setContentsMargins(20, 12, 20, 16);
    _errorLabel = memberText(QString(), content);
    QPalette palette = _errorLabel->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(theme::of(this).colors.error));
    _errorLabel->setPalette(palette);
    body->addWidget(_errorLabel);

    auto *access = new QWidget(content);
    auto *accessColumn = new QVBoxLayout(access);
    accessColumn->setContentsMargins(0, 0, 0, 0);
    _owner = memberText(QString(), access);
    accessColumn->addWidget(_owner);
    _manage = new QWidget(access);
    auto *manageColumn = new QVBoxLayout(_manage);
    manageColumn->setContentsMargins(0, 0, 0, 0);
    auto *searchButton = new IconButton(icons::kSearch, QStringLiteral("Search people"), _manage);
    connect(searchButton, &QAbstractButton::clicked, this, [this] { async::spawn(find()); });
    _search = new OrvelInput({.label = QStringLiteral("Add a member"),
                              .hint = QStringLiteral("Search people"),
                              .autofocus = true,
                              .suffix = searchButton},
                             _manage);
    manageColumn->addWidget(_search);
    // The select only records the choice in _roleChoice; nothing is written until a person is
    // added. Its first value comes from the same field, so the control and the role that share
    // falls back on start out equal.
    _role = new OrvelSelect({.value = _roleChoice,
                             .items = {{.value = QStringLiteral("viewer"), .text = QStringLiteral("Viewer")},
                                       {.value = QStringLiteral("editor"), .text = QStringLiteral("Editor")}},
                             .onChanged = [this](const QVariant &value) { _roleChoice = value.toString(); },
                             .label = QString(),
                             .hint = QStringLiteral("Search options")},
                            _manage);
    _role->setAccessibleName(QStringLiteral("Role for new members"));
    manageColumn->addWidget(_role);
    _resultsBox = new QWidget(_manage);
    new QVBoxLayout(_resultsBox);
    _resultsBox->layout()->setContentsMargins(0, 0, 0, 0);
    manageColumn->addWidget(_resultsBox);
    accessColumn->addWidget(_manage);
    body->addWidget(new ContentCard(access, {.title = QStringLiteral("Calendar access")}, content));

    _membersBox = new QWidget(content);
    new QVBoxLayout(_membersBox);
    _membersBox->layout()->setContentsMargins(0, 0, 0, 0);
    body->addWidget(new ContentCard(_membersBox, {.title = QStringLiteral("Members")}, content));
    body->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    // Focus given to the screen lands in the search input.
    setFocusProxy(_search);
    // Draws the page from the empty fields first, so it is complete while load waits for the
    // members.
    showState();
    async::spawn(load());
}

CalendarMembersScreen::~CalendarMembersScreen() = default;

// Redraws the whole screen from _data, _results, _error and _busy. Rows are thrown away and built
// anew, so nothing kept in a row widget survives; lasting state belongs in the fields.
void CalendarMembersScreen::showState() {
    const JsonValues values(_data);
    const bool manage = values.flag("can_manage");
    _errorLabel->setText(_error);
    _errorLabel->setVisible(!_error.isEmpty());
    _owner->setText(QStringLiteral("Owner: ") + JsonValues(values.obj("owner")).text("name"));
    _manage->setVisible(manage);
    // Reaches the search button, which no field holds. The add buttons made below are new, so they
    // take their state from _busy one by one.
    for (auto *button : _manage->findChildren<IconButton *>()) button->setEnabled(!_busy);

    clearRows(_resultsBox->layout());
    for (const Json &person : api::rows(_results)) {
        const JsonValues found(person);
        auto *row = new QWidget(_resultsBox);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(memberText(found.text("label"), row), 1);
        auto *add = new IconButton(icons::kAdd, QStringLiteral("Add member"), row);
        add->setAccessibleName(QStringLiteral("Add member ") + found.text("label"));
        add->setEnabled(!_busy);
        // Copied out as a number because the click comes long after this loop, when person and
        // found are gone.
        const int64_t userId = found.number("value");
        connect(add, &QAbstractButton::clicked, this, [this, userId] { async::spawn(share(userId)); });
        line->addWidget(add);
        _resultsBox->layout()->addWidget(row);
    }

    clearRows(_membersBox->layout());
    for (const Json &member : values.list("members")) {
        const JsonValues person(member);
        auto *row = new QWidget(_membersBox);
        row->setAccessibleName(person.text("name"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        auto *who = new QVBoxLayout;
        who->addWidget(memberText(person.text("name"), row));
        who->addWidget(memberText(person.text("email"), row));
        line->addLayout(who, 1);
        const QString role = person.text("role");
        if (manage) {
            auto *button = new OrvelButton(OrvelButton::Kind::Text, roleLabel(role), row);
            button->setToolTip(QStringLiteral("Member role"));
            button->setAccessibleName(QStringLiteral("Member role of ") + person.text("name"));
            // The menu is a child of its button, so it is deleted together with the row at the
            // next redraw.
            auto *menu = new QMenu(button);
            const int64_t userId = person.number("user_id");
            // Two different ids: a role change names the user, a removal names the membership. For
            // user 7 with membership 12, "Editor" shares with 7 and "Remove member" removes 12.
            const int64_t membership = person.number("id");
            menu->addAction(QStringLiteral("Viewer"), this, [this, userId] { async::spawn(share(userId, QStringLiteral("viewer"))); });
            menu->addAction(QStringLiteral("Editor"), this, [this, userId] { async::spawn(share(userId, QStringLiteral("editor"))); });
            menu->addAction(QStringLiteral("Remove member"), this,
                            [this, userId, membership] { async::spawn(share(userId, std::nullopt, membership)); });
            // popup returns at once, unlike exec, so no nested event loop runs here. The point (0,
            // height) puts the menu's corner under the button's lower left corner.
            connect(button, &QAbstractButton::clicked, button, [button, menu] { menu->popup(button->mapToGlobal(QPoint(0, button->height()))); });
            line->addWidget(button);
        } else {
            line->addWidget(memberText(roleLabel(role), row));
        }
        _membersBox->layout()->addWidget(row);
    }
}

// _data is replaced only after a reply has arrived, so a failed read leaves the earlier members on
// screen beside the error. Failures end up in _error and are not thrown on, which share relies on
// when it awaits this.
QCoro::Task<> CalendarMembersScreen::load() {
    QPointer self(this);
    try {
        const Json reply = co_await _controller->members(JsonValues(_calendar).number("id"));
        if (!self) co_return;
        _data = api::object(reply);
    } catch (...) {
        if (!self) co_return;
        _error = api::errorText(std::current_exception());
    }
    showState();
}

// Text is trimmed before it is measured, so " a " counts as one character and sends nothing; the
// earlier results then stay as they are.
QCoro::Task<> CalendarMembersScreen::find() {
    QPointer self(this);
    const QString text = _search->text().trimmed();
    if (text.size() < 2) co_return;
    try {
        const Json users = co_await _controller->users(text);
        if (!self) co_return;
        _results = api::rows(users);
    } catch (...) {
        if (!self) co_return;
        _error = api::errorText(std::current_exception());
    }
    showState();
}

// remove decides the branch: with a membership id the role and userId play no part, otherwise the
// user is shared with the given role. A search result passes no role and so gets _roleChoice,
// while the menu actions name theirs. With _roleChoice "editor", adding user 7 shares the calendar
// with 7 as an editor.
QCoro::Task<> CalendarMembersScreen::share(int64_t userId, std::optional<QString> role, std::optional<int64_t> remove) {
    QPointer self(this);
    _busy = true;
    _error.clear();
    showState();
    const int64_t calendarId = JsonValues(_calendar).number("id");
    try {
        if (remove) {
            co_await _controller->removeMember(calendarId, *remove);
        } else {
            co_await _controller->share(calendarId, userId, role.value_or(_roleChoice));
        }
        if (!self) co_return;
        // Reached only when the write succeeded; after a failure the results and the search text
        // stay, ready for another try.
        _results = Json::array();
        _search->setText(QString());
        showState();
        co_await load();
    } catch (...) {
        if (!self) co_return;
        _error = api::errorText(std::current_exception());
    }
    // load returns quietly when the screen was closed during its wait, so the pointer is tested
    // again before _busy is touched.
    if (!self) co_return;
    _busy = false;
    showState();
}
