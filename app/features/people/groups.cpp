/*
 * Runs the group dialogs: the member list and the list of open groups, both shown inside a
 * ChatPanelDialog, and the settings form, a dialog of its own. The two lists redraw from the
 * documents passed to showDocument(), and member changes go through the panel's mutate(), which
 * reloads the document. The settings form writes to the server itself, with one busy flag keeping
 * save() and picture() apart. The widgets' actions are coroutines that wait for menus, questions
 * or the network, so they hold a QPointer to their widget and test it before touching it again.
 * The entry points at the end open the dialogs.
 */
#include "features/people/groups.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/chat/chat_groups.h"
#include "core/people/json_rows_model.h"
#include "features/people/people_widgets.h"
#include "features/people/person_card.h"
#include "features/people/person_picker.h"
#include "features/people/person_profile.h"
#include "features/people/row_list.h"
#include "ui/avatar.h"
#include "ui/buttons.h"
#include "ui/empty_state.h"
#include "ui/icons.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/orvel_select.h"
#include "ui/upload_progress.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A menu at the point; completes with the chosen entry's value, or none when it closed otherwise.
QCoro::Task<std::optional<QString>> popupChoice(QWidget *owner, QPoint global, QList<std::pair<QString, QString>> entries) {
    auto *menu = new QMenu(owner);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The copies in the callbacks below share this one answer. A single menu can reach it by
    // several paths (the choice, the hiding, the destruction), so the order in which they fire
    // matters.
    async::Completer<std::optional<QString>> answer;
    for (const auto &[label, value] : entries) {
        QAction *action = menu->addAction(label);
        const QString chosen = value;
        QObject::connect(action, &QAction::triggered, menu, [answer, chosen]() mutable { answer.complete(chosen); });
    }
    // The action's trigger comes after the menu hides: answer "none" a turn later.
    QObject::connect(menu, &QMenu::aboutToHide, menu, [answer]() mutable {
        QTimer::singleShot(0, [answer]() mutable { answer.complete(std::nullopt); });
    });
    // Covers a menu deleted without hiding first, for example together with its owner; otherwise
    // the coroutine would stay suspended.
    QObject::connect(menu, &QObject::destroyed, [answer]() mutable { answer.complete(std::nullopt); });
    // popup() returns at once, so the wait is on the completer and no nested event loop runs here.
    menu->popup(global);
    co_return co_await answer.future();
}

// "History for <name>": the four history scopes as choices.
QCoro::Task<std::optional<QString>> historyScopeChoice(QWidget *context, QString name) {
    auto *dialog = new OrvelDialog(context, QStringLiteral("History for ") + name);
    dialog->setObjectName(QStringLiteral("historyScope"));
    // Shared by the click handlers and this coroutine, so the choice can be read after the dialog
    // has closed. It stays empty when the dialog closes without a click on a scope.
    auto chosen = std::make_shared<std::optional<QString>>();
    for (const auto &scope : chat_groups::historyScopes()) {
        auto *option = new OrvelButton(OrvelButton::Kind::Text, QString::fromLatin1(scope.label), dialog);
        option->setObjectName(QStringLiteral("scope-") + QString::fromLatin1(scope.value));
        const QString value = QString::fromLatin1(scope.value);
        QObject::connect(option, &QAbstractButton::clicked, dialog, [dialog, chosen, value] {
            *chosen = value;
            // The value is stored first, since accepting ends the wait below and the value is read
            // right after it.
            dialog->accept();
        });
        dialog->content()->addWidget(option, 0, Qt::AlignLeft);
    }
    co_await people_widgets::exec(dialog);
    co_return *chosen;
}

} // namespace

// ---------------------------------------------------------------- members

GroupMembersContent::GroupMembersContent(Session &session, int64_t conversationId, QWidget *parent)
    : ChatPanelContent(parent), _session(&session), _conversationId(conversationId) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _add = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Add member"), this);
    _add->setObjectName(QStringLiteral("addMember"));
    _add->setGlyph(icons::kAdd);
    // Hidden until a document grants the right to manage members, so the button does not show
    // while the rights are unknown.
    _add->hide();
    connect(_add, &QAbstractButton::clicked, this, [this] { async::spawn(addMember()); });
    column->addWidget(_add, 0, Qt::AlignLeft);
    // The first function builds a row's look and reads the two rights when it is called, so a row
    // can look different although its record is the same. The second gives the row's key, the user
    // id as text, by which openMenu() finds a member again after the rows have changed.
    _members = new JsonRowsModel(
        [this](const Json &member) {
            const JsonValues values(member);
            JsonRowsModel::Look look;
            look.title = values.text("name");
            look.subtitle = values.text("role");
            look.avatarName = look.title;
            look.avatarUrl = values.text("avatar_url");
            // Either right brings the button. Which entries the menu has is worked out in
            // openMenu(), and for some members there may be none.
            if (_canManage || _canManageMembers) {
                look.trailingGlyph = icons::kMenu;
                look.trailingButton = true;
            }
            return look;
        },
        [](const Json &member) { return QString::fromStdString(json::textForm(JsonValues(member).value("user_id"))); }, this);
    _list = new RowListView(30, this);
    _list->setObjectName(QStringLiteral("memberList"));
    _list->setAccessibleName(QStringLiteral("Members"));
    _list->setTrailingTip(QStringLiteral("Member actions"));
    _list->setModel(_members);
    column->addWidget(_list, 1);
    QPointer<GroupMembersContent> self(this);
    connect(_list, &RowListView::trailingActivated, this, [this](const QModelIndex &index) { async::spawn(openMenu(index.row())); });
    person_card::linkPeopleRows(_list, session, [this](const QModelIndex &index) {
        return JsonValues(_members->record(index.row())).number("user_id");
    });
    // openMenu() and addMember() ask the user through these two callables. They are plain
    // functions that hand on a task, not coroutines, so no suspended frame depends on their
    // captures. When the list is gone, a coroutine without captures supplies the answer "none".
    chooseEntry = [self](int row, QList<std::pair<QString, QString>> entries) -> QCoro::Task<std::optional<QString>> {
        if (!self) return []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }();
        const QModelIndex index = self->_members->index(row);
        // The button's centre is in viewport coordinates, while the menu needs a point on the
        // screen.
        const QPoint at = self->_list->viewport()->mapToGlobal(self->_list->trailingCenter(index));
        return popupChoice(self, at, std::move(entries));
    };
    chooseScope = [self](QString name) -> QCoro::Task<std::optional<QString>> {
        if (!self) return []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }();
        return historyScopeChoice(self, std::move(name));
    };
}

void GroupMembersContent::showDocument(const Json &document) {
    const Json conversation = JsonValues(document).obj("conversation");
    const JsonValues values(conversation);
    // Both rights are set before the rows, because the rows' looks are built from them.
    _canManage = values.flag("can_manage");
    _canManageMembers = values.flag("can_manage_members");
    _add->setVisible(_canManageMembers);
    _members->setRows(values.list("members"));
    // A new document may change the rights and leave the members as they were, so the looks are
    // taken again in any case; otherwise the menu buttons could stay as they were under the old
    // rights.
    _members->relook();
}

QCoro::Task<> GroupMembersContent::openMenu(int row) {
    // The row comes from a click and may not match the model, so it is checked before any record
    // is read.
    if (!_session || row < 0 || row >= _members->rowCount()) co_return;
    QPointer self(this);
    const auto entries = chat_groups::memberMenu(_members->record(row), _canManage, _canManageMembers, _session->userId());
    if (entries.isEmpty()) co_return;
    // The panel's document can be reloaded while the menu is open, so the member is remembered by
    // key and not by row. If the menu opened on row 3 and someone above has left since, rowOf()
    // gives 2, and the action still reaches the same person.
    const QString key = _members->keyAt(row);
    const std::optional<QString> chosen = co_await chooseEntry(row, entries);
    if (!self || !chosen) co_return;
    const int now = _members->rowOf(key);
    // The member has left the list while the menu was open, so there is nothing to act on.
    if (now < 0) co_return;
    co_await memberAction(now, *chosen);
}

QCoro::Task<> GroupMembersContent::memberAction(int row, QString value) {
    if (row < 0 || row >= _members->rowCount()) co_return;
    QPointer self(this);
    // Everything needed later is copied before the question is asked. The row is not used after
    // that, so a reload during the question cannot turn the action on another member.
    const Json member = _members->record(row);
    const QString name = JsonValues(member).text("name");
    const int64_t userId = JsonValues(member).number("user_id");
    bool confirmed = false;
    // "remove" is the one special value; any other is taken as the name of a role, both in the
    // question and in the request.
    if (value == QLatin1String("remove")) {
        confirmed = co_await chat_groups::confirmChatAction(this, QStringLiteral("Remove ") + name + QStringLiteral("?"),
                                                            QStringLiteral("They will lose access to this group."),
                                                            QStringLiteral("Remove"));
    } else {
        confirmed = co_await chat_groups::confirmChatAction(
            this, QStringLiteral("Change member role?"),
            QStringLiteral("Set ") + name + QStringLiteral(" as ") + value + QLatin1Char('.'), QStringLiteral("Change role"));
    }
    if (!self || !confirmed) co_return;
    // Looked up after the question. Without a panel around the list there is no mutate() to send
    // through, and the action is dropped.
    ChatPanelDialog *dialog = panel();
    if (!dialog) co_return;
    if (value == QLatin1String("remove")) {
        // Removal needs no body. Errors are not handled here: mutate() catches them and shows them
        // in the panel's notice.
        co_await dialog->mutate(chat_groups::memberPath(_conversationId, userId), QStringLiteral("DELETE"));
    } else {
        // Only the role is sent; the member is named by the path.
        Json body{{"role", json::fromQString(value)}};
        co_await dialog->mutate(chat_groups::memberPath(_conversationId, userId), QStringLiteral("PATCH"), std::move(body));
    }
}

QCoro::Task<> GroupMembersContent::addMember() {
    if (!_session) co_return;
    QPointer self(this);
    // Two questions come before the write: who joins, and how much of the history they may see.
    // Cancelling either one sends nothing, so no member is added with a scope that was not chosen.
    const std::optional<Json> person = co_await chat_people::choosePerson(this, *_session, _conversationId);
    if (!self || !person) co_return;
    const std::optional<QString> scope = co_await chooseScope(JsonValues(*person).text("name"));
    if (!self || !scope) co_return;
    ChatPanelDialog *dialog = panel();
    if (!dialog) co_return;
    // Picking the person with id 42 posts user_id 42 together with the chosen scope to the
    // conversation's members path.
    Json body{{"user_id", JsonValues(*person).number("id")}, {"history_scope", json::fromQString(*scope)}};
    co_await dialog->mutate(chat_groups::membersPath(_conversationId), QStringLiteral("POST"), std::move(body));
}

// ---------------------------------------------------------------- open groups

OpenGroupsContent::OpenGroupsContent(QWidget *parent) : ChatPanelContent(parent) {
    // The list and the empty state share one place, and the stack shows one of them at a time.
    auto *stack = new QStackedLayout(this);
    _groups = new JsonRowsModel([](const Json &group) {
        const JsonValues values(group);
        JsonRowsModel::Look look;
        look.title = values.text("name");
        look.subtitle = chat_groups::openGroupSubtitle(group);
        look.avatarName = look.title;
        look.avatarUrl = values.text("avatar_url");
        look.group = true;
        // Groups the user already belongs to stay in the list and are told apart by this text.
        look.trailingText = values.flag("is_member") ? QStringLiteral("Joined") : QStringLiteral("Open");
        return look;
    }, {}, this);
    _list = new RowListView(40, this);
    _list->setObjectName(QStringLiteral("openGroups"));
    _list->setAccessibleName(QStringLiteral("Open groups"));
    _list->setModel(_groups);
    connect(_list, &RowListView::rowActivated, this, [this](const QModelIndex &index) {
        // Activating a row closes the panel with that group's value, which travels through
        // chatPanel() to the caller of browseGroups(). Outside a panel the activation does
        // nothing.
        if (ChatPanelDialog *dialog = panel()) dialog->finish(chat_groups::chosenGroup(_groups->record(index.row())));
    });
    _empty = new EmptyState(QStringLiteral("No open groups"), QStringLiteral("Groups available for you to join will appear here."),
                            icons::kGroup);
    stack->addWidget(_list);
    stack->addWidget(_empty);
    // The empty state is up until the first document arrives, since showDocument() makes the next
    // choice of page.
    stack->setCurrentWidget(_empty);
}

void OpenGroupsContent::showDocument(const Json &document) {
    // The groups arrive under the key "channels".
    _groups->setRows(JsonValues(document).list("channels"));
    // The cast is unchecked: it holds because the constructor installs a QStackedLayout as this
    // widget's layout, and it must change along with that.
    auto *stack = static_cast<QStackedLayout *>(layout());
    // The cast gives both branches a common type, as the two pages are of different widget
    // classes.
    stack->setCurrentWidget(_groups->rowCount() == 0 ? _empty : static_cast<QWidget *>(_list));
}

// ---------------------------------------------------------------- group settings

GroupEditorDialog::GroupEditorDialog(QWidget *context, Session &session, Json conversation)
    : OrvelDialog(context, QStringLiteral("Group settings")), _session(&session), _conversation(std::move(conversation)) {
    setObjectName(QStringLiteral("groupEditor"));
    setPanelWidth(440, 440);
    const JsonValues values(_conversation);
    _conversationId = values.number("id");
    // A conversation without a visibility counts as private, and save() sends that unless the user
    // picks otherwise.
    _visibility = values.text("visibility", QString::fromLatin1(chat_groups::kPrivate));
    _avatar = values.text("avatar_url");

    // This row and the Remove button come before the name field, because the field's onChanged
    // calls showAvatar(), which inserts into the row and shows or hides the button.
    _pictureRow = new QHBoxLayout;
    _pictureRow->setSpacing(10);
    _change = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Change picture"), this);
    _change->setObjectName(QStringLiteral("changePicture"));
    connect(_change, &QAbstractButton::clicked, this, [this] { async::spawn(picture()); });
    _remove = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Remove"), this);
    _remove->setObjectName(QStringLiteral("removePicture"));
    _remove->setAccessibleName(QStringLiteral("Remove picture"));
    connect(_remove, &QAbstractButton::clicked, this, [this] { async::spawn(picture(true)); });
    _pictureRow->addWidget(_change);
    _pictureRow->addWidget(_remove);
    // Keeps the avatar and both buttons together at the left; showAvatar() puts the avatar in
    // front of them.
    _pictureRow->addStretch(1);
    content()->addLayout(_pictureRow);
    _upload = new OrvelUploadProgress({}, this);
    _upload->hide();
    content()->addWidget(_upload);
    // The avatar gets the name as it is typed, so each change of the text rebuilds it.
    _name = new OrvelInput({.label = QStringLiteral("Name"),
                            .required = true,
                            .autofocus = true,
                            .capitalization = OrvelInput::Capitalization::Sentences,
                            .maxLength = 120,
                            .onChanged = [this](const QString &) { showAvatar(); }},
                           this);
    _name->setObjectName(QStringLiteral("groupName"));
    _name->setText(values.text("title"));
    content()->addWidget(_name);
    _topic = new OrvelInput({.label = QStringLiteral("Topic"), .maxLines = 3, .maxLength = 255}, this);
    _topic->setObjectName(QStringLiteral("groupTopic"));
    _topic->setText(values.text("topic"));
    content()->addWidget(_topic);
    content()->addWidget(people_widgets::label(QStringLiteral("Visibility"), 12, 500, true, this));
    _visibilitySelect = new OrvelSelect({.value = _visibility,
                                         .items = {{QString::fromLatin1(chat_groups::kPrivate), QStringLiteral("Private · invited members")},
                                                   {QString::fromLatin1(chat_groups::kOpen),
                                                    QStringLiteral("Open · anyone in the workspace can join")}},
                                         .onChanged = [this](const QVariant &value) { setVisibility(value.toString()); }},
                                        this);
    _visibilitySelect->setObjectName(QStringLiteral("groupVisibility"));
    _visibilitySelect->input()->field()->setAccessibleName(QStringLiteral("Visibility"));
    content()->addWidget(_visibilitySelect);
    // No retry action here: after an error the user presses Save or chooses the picture again.
    _notice = new Notice(QString(), {}, std::nullopt, this);
    content()->addWidget(_notice);
    _cancel = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Cancel"), this);
    _cancel->setObjectName(QStringLiteral("groupCancel"));
    connect(_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    buttons()->addWidget(_cancel);
    _save = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Save"), this);
    _save->setObjectName(QStringLiteral("groupSave"));
    connect(_save, &QAbstractButton::clicked, this, [this] { async::spawn(save()); });
    buttons()->addWidget(_save);
    // Gives the path of the chosen file, or an empty string when the user cancels or the dialog is
    // gone; picture() takes an empty path as "leave everything as it is".
    pickImage = [self = QPointer<GroupEditorDialog>(this)]() -> QString {
        if (!self) return {};
        return QFileDialog::getOpenFileName(self, QStringLiteral("Choose a group picture"), QString(),
                                            QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.webp *.bmp)"));
    };
    // Called explicitly, so an avatar is there whether or not setting the name above reported a
    // change. setBusy() then gives all the controls their starting state.
    showAvatar();
    setBusy(false);
}

void GroupEditorDialog::setVisibility(const QString &value) {
    // The field is what save() sends and the select is what the user sees, so both are set
    // together.
    _visibility = value;
    _visibilitySelect->setValue(value);
}

void GroupEditorDialog::showAvatar() {
    // The avatar is replaced rather than changed. The old view is deleted on a later turn of the
    // event loop, while the new one takes the first place in the row right away.
    if (_avatarView) _avatarView->deleteLater();
    _avatarView = new OrvelAvatar(_name ? _name->text() : JsonValues(_conversation).text("title"), _avatar,
                                  {.group = true, .members = JsonValues(_conversation).value("member_avatars"), .size = 40}, this);
    _pictureRow->insertWidget(0, _avatarView);
    // Remove is offered only while there is a picture of the group's own.
    _remove->setVisible(!_avatar.isEmpty());
}

void GroupEditorDialog::setBusy(bool busy) {
    _busy = busy;
    // Cancel is among these, so that button cannot close the dialog while a request is under way.
    for (QWidget *control : {static_cast<QWidget *>(_change), static_cast<QWidget *>(_remove), static_cast<QWidget *>(_save),
                             static_cast<QWidget *>(_cancel), static_cast<QWidget *>(_visibilitySelect)}) {
        control->setEnabled(!busy);
    }
    _name->setEnabled(!busy);
    _topic->setEnabled(!busy);
}

QCoro::Task<> GroupEditorDialog::save() {
    // The flag is shared with picture(), so a save cannot start during an upload, nor an upload
    // during a save.
    if (_busy) co_return;
    // Trimmed before the test, so a name of spaces alone is refused without asking the server.
    const QString name = _name->text().trimmed();
    if (name.isEmpty()) {
        _notice->setMessage(QStringLiteral("Enter a group name."));
        co_return;
    }
    QPointer self(this);
    // A separate guarded pointer, since the session must be reachable after the wait even when
    // this dialog, and its member, are gone.
    const QPointer<Session> session = _session;
    if (!session) co_return;
    setBusy(true);
    _notice->setMessage(QString());
    // All three fields are sent each time, changed or not, and are read before the wait.
    Json body{{"name", json::fromQString(name)},
              {"topic", json::fromQString(_topic->text().trimmed())},
              {"visibility", json::fromQString(_visibility)}};
    try {
        Json updated = co_await chat_groups::updateGroup(*session, _conversationId, std::move(body));
        // The group has changed on the server even if the dialog has been closed meanwhile, so the
        // refresh comes before the test of self.
        if (session) session->refresh();
        if (!self) co_return;
        // Set before accept(), because the accepted handler in editGroup() copies it from the
        // dialog.
        _saved = std::move(updated);
        setBusy(false);
        accept();
        co_return;
    } catch (...) {
        const QString text = api::errorText(std::current_exception());
        // The dialog stays open with the user's text in place, so the save can be tried again.
        if (self) _notice->setMessage(text);
    }
    if (self) setBusy(false);
}

QCoro::Task<> GroupEditorDialog::picture(bool remove, std::optional<QString> path) {
    // A picture is written to the server at once, apart from Save: Cancel does not undo it, and
    // editGroup() then completes with none although the picture has changed.
    if (_busy) co_return;
    QPointer self(this);
    const QPointer<Session> session = _session;
    if (!session) co_return;
    // Set before the file is chosen, so a second click cannot open another picker.
    setBusy(true);
    _notice->setMessage(QString());
    try {
        Json reply;
        if (remove) {
            reply = co_await chat_groups::removeGroupImage(*session, _conversationId);
        } else {
            // A path given by the caller skips the picker.
            const QString file = path ? *path : (pickImage ? pickImage() : QString());
            // The standard file dialog runs its own event loop, in which this dialog may be
            // deleted.
            if (!self) co_return;
            if (file.isEmpty()) {
                // Choosing no file is not an error: the controls are freed, and nothing is sent or
                // reported.
                setBusy(false);
                co_return;
            }
            const QFileInfo info(file);
            // The size is tested before reading, so an oversized file is not loaded into memory.
            // The exceptions thrown here are caught below, and their text appears in the same
            // notice as a failed upload.
            if (info.size() > chat_groups::kMaxImageBytes) throw FormatException(QStringLiteral("Choose an image smaller than 4 MB."));
            QFile reading(file);
            if (!reading.open(QIODevice::ReadOnly)) throw FormatException(QStringLiteral("The picture could not be read."));
            QByteArray bytes = reading.readAll();
            // Tested again on what was really read, as the file can have grown since the first
            // test. A file exactly at the limit passes both.
            if (bytes.size() > chat_groups::kMaxImageBytes) throw FormatException(QStringLiteral("Choose an image smaller than 4 MB."));
            // Takes the size now, because the bytes are moved into the request further down.
            FileUploadProgress progress(info.fileName(), bytes.size(), QStringLiteral("Saving group picture…"));
            _upload->setProgress(progress);
            _upload->show();
            QPointer<OrvelUploadProgress> card(_upload);
            // The callback owns its copy of the progress and updates it with each report. It may
            // still be called when the dialog has gone, hence the guarded pointer to the card.
            ProgressCallback onProgress = [card, progress](qint64 sent, qint64) mutable {
                progress.update(sent);
                if (card) card->setProgress(progress);
            };
            reply = co_await chat_groups::setGroupImage(*session, _conversationId, info.fileName(), std::move(bytes),
                                                        std::move(onProgress));
        }
        if (self) {
            // The address comes from the server's reply in both cases. After a removal without a
            // new address it is empty, and showAvatar() then hides the Remove button.
            _avatar = JsonValues(JsonValues(reply).obj("conversation")).text("avatar_url");
            showAvatar();
        }
        // Outside the test of self, so the rest of the application learns of the new picture even
        // when the dialog was closed during the upload.
        if (session) session->refresh();
    } catch (...) {
        const QString text = api::errorText(std::current_exception());
        if (self) _notice->setMessage(text);
    }
    if (!self) co_return;
    // Success and failure both end here, so the progress card does not stay up after an error.
    _upload->hide();
    setBusy(false);
}

// ---------------------------------------------------------------- entry points

namespace chat_groups {

QCoro::Task<> manageMembers(QWidget *context, Session &session, int64_t conversationId) {
    // The new content is handed over at once: the panel takes it, or chatPanel() deletes it when
    // there is no context. Nothing is returned, as the member list writes its changes while it is
    // open.
    co_await chat_tools::chatPanel(context, session, QStringLiteral("Members"), conversationPath(conversationId),
                                   new GroupMembersContent(session, conversationId));
}

QCoro::Task<std::optional<Json>> editGroup(QWidget *context, Session &session, Json conversation) {
    // Without a context no dialog is made, and the result is the same as for a cancelled one.
    if (!context) co_return std::nullopt;
    auto *dialog = new GroupEditorDialog(context, session, std::move(conversation));
    std::optional<Json> saved;
    // Fires on accept alone, so closing or cancelling leaves the result empty.
    QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, &saved] { saved = dialog->saved(); });
    co_await people_widgets::exec(dialog);
    co_return saved;
}

QCoro::Task<std::optional<Json>> browseGroups(QWidget *context, Session &session) {
    // Completes with the group the user activated, or none when the panel was closed otherwise.
    co_return co_await chat_tools::chatPanel(context, session, QStringLiteral("Browse groups"), QString::fromLatin1(kOpenGroupsPath),
                                             new OpenGroupsContent);
}

QCoro::Task<bool> confirmChatAction(QWidget *context, QString title, QString message, QString confirmLabel) {
    // The texts are parameters by value, so the coroutine's frame owns them and they can be moved
    // on into the options. The fixed name is the same for each question asked this way.
    ConfirmDialog::Options options{.title = std::move(title), .message = std::move(message), .confirmLabel = std::move(confirmLabel),
                                   .name = QStringLiteral("confirmChatAction")};
    co_return co_await confirmAction(context, std::move(options));
}

} // namespace chat_groups
