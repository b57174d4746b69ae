/*
 * Shows who has direct access to one library item and, when the answer to load carries can_manage,
 * lets the user change it. Replies from load, runSearch and write land in _access, _results and
 * _error, and rebuild then redraws the rows and controls from that state. The coroutines hold a
 * QPointer to the dialog, because it can be destroyed while they wait. A search goes from
 * searchPeople through the debouncer to runSearch, and a generation number discards replies that a
 * later keystroke has overtaken.
 */
#include "features/files/file_share_dialog.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/files/files_client.h"
#include "features/files/file_dialogs.h"
#include "ui/avatar.h"
#include "ui/buttons.h"
#include "ui/content_card.h"
#include "ui/empty_state.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/orvel_input.h"
#include "ui/orvel_select.h"
#include "ui/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QSet>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

// Keeps the order in which the roles arrive. The value is the identifier that hasRole compares and
// grantAccess receives; the label is only for display.
QList<SelectItem> roleItems(const Json &roles) {
    QList<SelectItem> items;
    for (const Json &role : api::rows(roles))
        items.append({JsonValues(role).text("value"), JsonValues(role).text("label")});
    return items;
}

// Compares exactly, including case. An empty role list gives false, which makes load clear _role
// and memberTile fall back to plain text.
bool hasRole(const Json &roles, const QString &value) {
    for (const Json &role : api::rows(roles)) {
        if (JsonValues(role).text("value") == value) return true;
    }
    return false;
}

} // namespace

// _rows is assigned near the end, and both rebuild and searchPeople return while it is null, so a
// callback fired by a half-built control does nothing. The frame is built in the initialiser list
// because the page and content layout used below come from it.
FileShareDialog::FileShareDialog(Session &session, LibraryItem item, QWidget *parent)
    : QWidget(parent)
    , _session(&session)
    , _item(std::move(item))
    , _frame(this, QStringLiteral("Manage access"), QStringLiteral("shareClose")) {
    setObjectName(QStringLiteral("fileShareDialog"));
    // The callback takes no argument, so it reads _pendingSearch when the delay ends and thus
    // searches for the latest text, not the text that started the wait.
    _debounce = new async::Debouncer(
        300ms, [this] { async::spawn(runSearch(_pendingSearch)); }, this);
    QWidget *body = _frame.page();
    QVBoxLayout *content = _frame.content();

    auto *name = new QLabel(_item.name(), body);
    // QLabel otherwise detects rich text by itself, and a file name that looks like markup would
    // be rendered instead of shown as written.
    name->setTextFormat(Qt::PlainText);
    name->setWordWrap(true);
    content->addWidget(new ContentCard(name, {.title = QStringLiteral("Shared file"), .icon = icons::kDocument}, body));

    // Added at this point so that the progress bar and error line sit between the file's card and
    // the controls. The retry runs the whole load again.
    _frame.addStatus([this] { async::spawn(load()); });

    auto *manage = new QWidget(body);
    auto *manageColumn = new QVBoxLayout(manage);
    manageColumn->setContentsMargins(0, 0, 0, 0);
    _search = new OrvelInput({.label = QStringLiteral("Add people"),
                              .hint = QStringLiteral("Search by name"),
                              .autofocus = true,
                              .onChanged = [this](const QString &text) { searchPeople(text); }},
                             manage);
    _search->setObjectName(QStringLiteral("shareSearch"));
    manageColumn->addWidget(_search);
    // The role chosen here applies to the next "Add", not to people already listed. The rebuild is
    // needed because the "Add" buttons are enabled only while _role is not empty.
    _roles = new OrvelSelect({.onChanged =
                                  [this](const QVariant &value) {
                                      _role = value.toString();
                                      rebuild();
                                  },
                              .label = QStringLiteral("Role")},
                             manage);
    _roles->setObjectName(QStringLiteral("shareRole"));
    manageColumn->addWidget(_roles);
    _manage = new ContentCard(manage, {}, body);
    content->addWidget(_manage);
    // rebuild hides this line during loading, so a manager does not see it before the answer has
    // told who may change access.
    _viewOnly = new QLabel(QStringLiteral("You can view access. Only a manager can change it."), body);
    _viewOnly->setObjectName(QStringLiteral("shareViewOnly"));
    content->addWidget(_viewOnly);

    auto *people = new QWidget(body);
    // From this assignment on, rebuild and searchPeople do their work, so the widgets rebuild
    // touches must all exist by the time either is called.
    _rows = new QVBoxLayout(people);
    _rows->setContentsMargins(0, 0, 0, 0);
    content->addWidget(
        new ContentCard(people, {.title = QStringLiteral("People with access"), .icon = icons::kGroup}, body));
    content->addStretch();

    // _loading starts as true, so this first drawing already shows progress and no "No direct
    // shares" message.
    rebuild();
    async::spawn(load());
}

FileShareDialog::~FileShareDialog() {
    _searches.invalidate();
}

// Reads the last loaded answer. write replaces only the members in _access, so this permission
// changes only through load.
bool FileShareDialog::canManage() const {
    return JsonValues(_access).flag("can_manage");
}

// Fetches members, roles and the permission in one answer. A failure is carried out of the try
// block so that one check of self covers both outcomes; _access is left as it was, and a failed
// retry therefore keeps the earlier list on screen.
QCoro::Task<> FileShareDialog::load() {
    QPointer self(this);
    if (!_session) co_return;
    // A retry loads again as the first load did: nothing may be changed until the answer is read.
    _loading = true;
    _error.clear();
    rebuild();
    std::exception_ptr failure;
    Json reply;
    try {
        reply = co_await files::shareMembers(*_session, _item);
    } catch (...) {
        failure = std::current_exception();
    }
    // Must come before any member is touched: the dialog may have been destroyed during the
    // request.
    if (!self) co_return;
    if (failure) {
        _error = api::errorText(failure);
    } else {
        _access = api::object(reply);
        const Json roles = JsonValues(_access).list("roles");
        // Keeps the user's choice across a retry when it is still offered, otherwise takes the
        // first role. With "viewer" and "editor" offered and nothing chosen, _role becomes
        // "viewer"; an earlier choice of "editor" stays. Without roles it becomes empty, which
        // disables "Add".
        if (!hasRole(roles, _role)) _role = roles.empty() ? QString() : JsonValues(roles[0]).text("value");
    }
    _loading = false;
    rebuild();
}

// Clears the old results at once, so that nobody is added from a list that no longer matches the
// text. Blank text stops after the clearing and sends no request.
void FileShareDialog::searchPeople(const QString &text) {
    if (!_rows) return; // still being built
    _debounce->cancel();
    // Makes a request already under way stale, which cancelling the debouncer cannot do. If the
    // reply for "an" arrives after the user typed "ann", runSearch sees a newer generation and
    // drops it.
    _searches.next();
    _results = Json::array();
    rebuild();
    if (text.trimmed().isEmpty()) return;
    _pendingSearch = text.trimmed();
    _debounce->trigger();
}

// Takes the current generation without advancing it, since searchPeople has already done so for
// this text. It is read before the wait, to be compared afterwards.
QCoro::Task<> FileShareDialog::runSearch(QString text) {
    QPointer self(this);
    if (!_session) co_return;
    const uint64_t generation = _searches.current();
    std::exception_ptr failure;
    Json reply;
    try {
        reply = co_await files::shareUsers(*_session, std::move(text));
    } catch (...) {
        failure = std::current_exception();
    }
    // self is tested first because _searches is a member and is gone with the dialog. A stale
    // reply is dropped even when it is a failure, so an overtaken search shows no error.
    if (!self || !_searches.isCurrent(generation)) co_return;
    if (failure) {
        _error = api::errorText(failure);
    } else {
        _results = JsonValues(reply).list("users");
    }
    rebuild();
}

// With remove set, that grant is revoked and user and role are ignored; otherwise user is granted
// role, which serves both "Add" and a role change. Only one write runs at a time, and a call made
// while busy or without the permission is dropped silently.
QCoro::Task<> FileShareDialog::write(int64_t user, QString role, std::optional<int64_t> remove) {
    if (_busy || !canManage() || !_session) co_return;
    QPointer self(this);
    _busy = true;
    _error.clear();
    // Paired with the release after the request, which is reached on success and on failure alike.
    // Only the destroyed dialog skips it.
    _frame.holdOpen(true);
    rebuild();
    std::exception_ptr failure;
    Json reply;
    try {
        if (remove) {
            reply = co_await files::revokeAccess(*_session, _item, *remove);
        } else {
            reply = co_await files::grantAccess(*_session, _item, user, std::move(role));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        _error = api::errorText(failure);
    } else {
        // Only the members are taken from the reply; the roles and can_manage stay as load stored
        // them.
        _access["members"] = JsonValues(reply).list("members");
    }
    _busy = false;
    _frame.holdOpen(false);
    // The rows are drawn anew from _access, so after a failed role change the member's select
    // returns to the role still stored.
    rebuild();
}

// Takes the member by value, because a reply may replace _access while the question is open. write
// checks the permission and _busy again after the answer.
QCoro::Task<> FileShareDialog::confirmRemove(Json member) {
    QPointer self(this);
    const QString name = JsonValues(member).text("name");
    const bool yes = co_await file_details::confirmFileAction(
        this, QStringLiteral("Remove access?"),
        name + QStringLiteral(" will lose this direct grant. Inherited access may still apply."),
        QStringLiteral("Remove"));
    if (!self || !yes) co_return;
    // Revoking uses the entry's "id", whereas a role change uses its "user_id"; the two must not
    // be swapped. The user and role passed here are unused.
    co_await write(0, QString(), JsonValues(member).number("id"));
}

// Returns the tile without a parent; rebuild hands it to a ContentCard. The tile is a snapshot of
// the member and is replaced, not updated, at the next rebuild.
QWidget *FileShareDialog::memberTile(const Json &member) {
    const JsonValues values(member);
    auto *tile = new QWidget();
    tile->setObjectName(QStringLiteral("shareMember"));
    auto *column = new QVBoxLayout(tile);
    column->setContentsMargins(0, 6, 0, 6);
    auto *line = new QHBoxLayout();
    line->addWidget(new OrvelAvatar(values.text("name"), values.text("avatar_url"), {.size = 30}, tile));
    auto *texts = new QVBoxLayout();
    auto *name = new QLabel(values.text("name"), tile);
    name->setTextFormat(Qt::PlainText);
    texts->addWidget(name);
    auto *email = new QLabel(values.text("email"), tile);
    email->setTextFormat(Qt::PlainText);
    theme::styleLabel(email, theme::of(this).text.bodySmall.withSize(12).withColor(theme::of(this).muted()));
    texts->addWidget(email);
    line->addLayout(texts, 1);
    if (canManage()) {
        auto *remove = new IconButton(icons::kClose, QStringLiteral("Remove ") + values.text("name"), tile);
        remove->setObjectName(QStringLiteral("shareRemove"));
        remove->setEnabled(!_busy);
        connect(remove, &QAbstractButton::clicked, this, [this, member] { async::spawn(confirmRemove(member)); });
        line->addWidget(remove);
    }
    column->addLayout(line);
    const Json roles = JsonValues(_access).list("roles");
    const QString role = values.text("role");
    // A role that is not among those offered has no entry in the select, so it is shown as text
    // even to a manager.
    if (canManage() && hasRole(roles, role)) {
        const int64_t user = api::numberOf(values.value("user_id"));
        auto *select = new OrvelSelect(
            {.value = role,
             .items = roleItems(roles),
             .onChanged = [this,
                           user](const QVariant &value) { async::spawn(write(user, value.toString(), std::nullopt)); }},
            tile);
        select->setObjectName(QStringLiteral("shareMemberRole"));
        select->setEnabled(!_busy);
        column->addWidget(select);
    } else {
        auto *plain = new QLabel(role, tile);
        plain->setObjectName(QStringLiteral("shareMemberRoleText"));
        plain->setTextFormat(Qt::PlainText);
        column->addWidget(plain);
    }
    return tile;
}

// Safe to call after any change of state, since it derives everything from the members. Search
// results come first, then a divider, then the people with access.
void FileShareDialog::rebuild() {
    if (!_rows) return; // still being built
    _frame.showState(_loading, _busy, _error);
    const bool manager = canManage();
    _manage->setVisible(manager);
    _viewOnly->setVisible(!manager && !_loading);
    _search->setEnabled(!_busy);
    const Json roles = JsonValues(_access).list("roles");
    _roles->setVisible(!roles.empty());
    // The items are set before the value, so that the role is looked up in the new list.
    _roles->setItems(roleItems(roles));
    _roles->setValue(_role);
    _roles->setEnabled(!_busy);

    FileSheetFrame::clearRows(_rows);
    const Json members = JsonValues(_access).list("members");
    // A person with a direct grant is not offered "Add" again: another click would send a second share.
    QSet<int64_t> withAccess;
    for (const Json &member : api::rows(members))
        withAccess.insert(api::numberOf(JsonValues(member).value("user_id")));
    for (const Json &person : api::rows(_results)) {
        const JsonValues values(person);
        auto *row = new QWidget();
        row->setObjectName(QStringLiteral("shareResult"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        line->addWidget(new OrvelAvatar(values.text("label"), values.text("avatar_url"), {.size = 30}, row));
        auto *label = new QLabel(values.text("label"), row);
        label->setTextFormat(Qt::PlainText);
        line->addWidget(label, 1);
        // A search result carries the user's id under "value", a member under "user_id". If a
        // member has user_id 7, the result with value 7 shows "Has access" and no button.
        const int64_t user = api::numberOf(values.value("value"));
        if (withAccess.contains(user)) {
            auto *has = new QLabel(QStringLiteral("Has access"), row);
            has->setObjectName(QStringLiteral("shareHasAccess"));
            theme::styleLabel(has, theme::of(this).text.bodySmall.withSize(12).withColor(theme::of(this).muted()));
            line->addWidget(has);
        } else {
            auto *add = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Add"), row);
            add->setObjectName(QStringLiteral("shareAdd"));
            add->setAccessibleName(QStringLiteral("Add ") + values.text("label"));
            add->setEnabled(!_busy && !_role.isEmpty());
            // The user is fixed when the row is built, but _role is read at the click.
            connect(add, &QAbstractButton::clicked, this,
                    [this, user] { async::spawn(write(user, _role, std::nullopt)); });
            line->addWidget(add);
        }
        _rows->addWidget(row);
    }
    if (!_results.empty()) {
        auto *divider = new QFrame();
        divider->setFrameShape(QFrame::HLine);
        _rows->addWidget(divider);
    }
    // An empty list means "no shares" only after a load without an error; otherwise the message
    // would claim something not yet known.
    if (!_loading && _error.isEmpty() && members.empty() && _results.empty()) {
        auto *empty = new EmptyState(QStringLiteral("No direct shares"),
                                     QStringLiteral("People with direct access will appear here. Folder or workspace "
                                                    "access may still apply."),
                                     icons::kGroup);
        empty->setObjectName(QStringLiteral("shareEmpty"));
        _rows->addWidget(empty);
    }
    for (const Json &member : members)
        _rows->addWidget(new ContentCard(memberTile(member), {}));
}
