#pragma once
// Group conversations: the "Members" panel (roles, adding with a history scope, removal), the
// "Group settings" dialog (name, topic, visibility, picture), the "Browse groups" panel of open
// groups, and the yes-or-no confirmation that chat actions share.
//
//     co_await chat_groups::manageMembers(this, session, conversationId);
//     if (auto updated = co_await chat_groups::editGroup(this, session, conversation)) show(*updated);
//     if (auto group = co_await chat_groups::browseGroups(this, session)) open(*group);

#include "core/base/file_upload_progress.h"
#include "core/base/json.h"
#include "features/people/chat_panel.h"
#include "ui/confirm_dialog.h"

#include <QPointer>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class JsonRowsModel;
class Notice;
class OrvelButton;
class OrvelInput;
class OrvelSelect;
class OrvelUploadProgress;
class QHBoxLayout;
class RowListView;
class Session;

// The members of a group: one row per member (its profile on a click, the person card on its
// avatar), and what the permission flags allow.
class GroupMembersContent : public ChatPanelContent {
    Q_OBJECT
public:
    GroupMembersContent(Session &session, int64_t conversationId, QWidget *parent = nullptr);
    void showDocument(const Json &document) override;

    // The menu of a member (its entries as memberMenu gives them); runs the chosen action.
    QCoro::Task<> memberAction(int row, QString value);
    QCoro::Task<> addMember();

    OrvelButton *addButton() const { return _add; }
    RowListView *list() const { return _list; }
    JsonRowsModel *members() const { return _members; }
    bool canManage() const { return _canManage; }
    bool canManageMembers() const { return _canManageMembers; }
    // Picks the menu entry for a member; tests replace it (the default shows a menu at the row).
    std::function<QCoro::Task<std::optional<QString>>(int row, QList<std::pair<QString, QString>> entries)> chooseEntry;
    // Asks for the history scope of a new member; tests replace it.
    std::function<QCoro::Task<std::optional<QString>>(QString name)> chooseScope;

private:
    QCoro::Task<> openMenu(int row);

    QPointer<Session> _session;
    int64_t _conversationId;
    bool _canManage = false;
    bool _canManageMembers = false;
    OrvelButton *_add;
    RowListView *_list;
    JsonRowsModel *_members;
};

// The open groups: one card per group, "Joined" or "Open"; a click closes the panel with the group
// as a conversation entry.
class OpenGroupsContent : public ChatPanelContent {
    Q_OBJECT
public:
    explicit OpenGroupsContent(QWidget *parent = nullptr);
    void showDocument(const Json &document) override;

    RowListView *list() const { return _list; }
    JsonRowsModel *groups() const { return _groups; }
    QWidget *emptyState() const { return _empty; }

private:
    RowListView *_list;
    JsonRowsModel *_groups;
    QWidget *_empty;
};

class GroupEditorDialog : public OrvelDialog {
    Q_OBJECT
public:
    GroupEditorDialog(QWidget *context, Session &session, Json conversation);

    QCoro::Task<> save();
    // Changes the picture: picks an image (or takes the path given), or removes it.
    QCoro::Task<> picture(bool remove = false, std::optional<QString> path = std::nullopt);

    const QString &visibility() const { return _visibility; }
    void setVisibility(const QString &value);
    const QString &avatar() const { return _avatar; }
    bool busy() const { return _busy; }
    const std::optional<Json> &saved() const { return _saved; }

    OrvelInput *nameField() const { return _name; }
    OrvelInput *topicField() const { return _topic; }
    OrvelSelect *visibilitySelect() const { return _visibilitySelect; }
    OrvelButton *changePictureButton() const { return _change; }
    OrvelButton *removePictureButton() const { return _remove; }
    OrvelButton *saveButton() const { return _save; }
    Notice *notice() const { return _notice; }
    OrvelUploadProgress *uploadCard() const { return _upload; }
    // Picks an image file; tests replace it. Empty: nothing picked.
    std::function<QString()> pickImage;

private:
    void setBusy(bool busy);
    void showAvatar();

    QPointer<Session> _session;
    Json _conversation;
    int64_t _conversationId;
    QString _visibility;
    QString _avatar;
    bool _busy = false;
    std::optional<Json> _saved;
    QHBoxLayout *_pictureRow = nullptr;
    QWidget *_avatarView = nullptr;
    OrvelButton *_change = nullptr;
    OrvelButton *_remove = nullptr;
    OrvelUploadProgress *_upload = nullptr;
    OrvelInput *_name = nullptr;
    OrvelInput *_topic = nullptr;
    OrvelSelect *_visibilitySelect = nullptr;
    Notice *_notice = nullptr;
    OrvelButton *_save = nullptr;
    OrvelButton *_cancel = nullptr;
};

namespace chat_groups {

QCoro::Task<> manageMembers(QWidget *context, Session &session, int64_t conversationId);
QCoro::Task<std::optional<Json>> editGroup(QWidget *context, Session &session, Json conversation);
QCoro::Task<std::optional<Json>> browseGroups(QWidget *context, Session &session);
// A dialog with the title and message, "Cancel" (false) and the confirm button (true).
QCoro::Task<bool> confirmChatAction(QWidget *context, QString title, QString message, QString confirmLabel);

} // namespace chat_groups
