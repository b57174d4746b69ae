#pragma once
// The "Discussion" of the task screen: the task's threaded comments (ProjectCommentList) and, for
// users who may comment, the composer: the reply or quote target, the upload card, the note of an
// unconfirmed comment, the picked files, the comment input with "@" mentions of the task's
// members, "Attach to comment" and "Post comment".
//
// It lives as long as its task screen, across the screen's reloads, so a half-written comment and
// its files survive every write of the screen. Comments go out through the screen's one
// ProjectCommentWrite: after a post whose outcome stayed unknown the composer is locked and its
// button reads "Retry comment", which sends the very comment again (its held file copies, never
// the files on disk). Reactions and deletions run through the screen's quick-action write, edits
// through a form of their own. Picked files are checked against the account's upload limit (each
// file, and all together since they travel in one request) and a count of files before any is
// read, and read off the user-interface thread.

#include "core/base/file_upload_progress.h"
#include "core/base/json.h"
#include "core/projects/project_comment_write.h"
#include "ui/picked_files.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class IconButton;
class MentionField;
class OrvelButton;
class OrvelUploadProgress;
class ProjectCommentList;
class ProjectCommentModel;
class ProjectTaskScreen;
class QLabel;
class QVBoxLayout;

class ProjectDiscussion : public QWidget {
    Q_OBJECT
public:
    // Files one comment may carry.
    static constexpr int kMaxFiles = 10;

    explicit ProjectDiscussion(ProjectTaskScreen &screen, QWidget *parent = nullptr);
    ~ProjectDiscussion() override;

    // Shows the loaded task's conversation and permissions.
    void setTask(const Json &task);
    // Follows the screen's busy flag and the sender's state.
    void refresh();

    // A choice of a comment's menu: "reply", "quote", "edit" or "delete".
    QCoro::Task<> commentAction(QString action, Json comment);
    QCoro::Task<> react(Json comment, QString emoji);
    // "Attach to comment": the picker, then addCommentFiles.
    QCoro::Task<> pickCommentFiles();
    QCoro::Task<> addCommentFiles(QStringList paths);
    QCoro::Task<> sendComment();
    void removeCommentFile(int index);
    void cancelTargets();

    ProjectCommentModel *model() const { return _model; }
    ProjectCommentList *list() const { return _list; }
    MentionField *field() const { return _field; }
    OrvelButton *postButton() const { return _post; }
    OrvelButton *attachButton() const { return _attach; }
    IconButton *cancelButton() const { return _cancel; }
    QLabel *targetLabel() const { return _targetLabel; }
    QLabel *note() const { return _note; }
    OrvelUploadProgress *uploadCard() const { return _uploadCard; }
    QWidget *composer() const { return _composer; }
    QStringList pickedNames() const;
    QList<IconButton *> removeButtons() const { return _removeButtons; }
    const Json &replyTarget() const { return _replyTo; }
    const Json &quoteTarget() const { return _quoted; }
    const ProjectCommentWrite &commentWrite() const;
    const std::optional<FileUploadProgress> &progress() const { return _progress; }

private:
    void onTarget(int row, int kind, const QString &value, const QPoint &anchor);
    void openMenu(const Json &comment, const QPoint &anchor);
    void openReactMenu(const Json &comment, const QPoint &anchor);
    void rebuildField(const QString &hint);
    void rebuildFiles();
    picked_files::Limits limits() const;
    bool locked() const;

    ProjectTaskScreen &_screen;
    ProjectCommentModel *_model;
    ProjectCommentList *_list;
    QList<picked_files::PickedFile> _picked;
    Json _replyTo = nullptr;
    Json _quoted = nullptr;
    std::optional<FileUploadProgress> _progress;
    bool _canComment = false;
    Json _members = Json::array();
    QString _hint;

    QWidget *_composer;
    QVBoxLayout *_composerColumn;
    QWidget *_targetRow;
    QLabel *_targetLabel;
    IconButton *_cancel;
    OrvelUploadProgress *_uploadCard;
    QLabel *_note;
    QWidget *_files;
    QVBoxLayout *_filesColumn;
    QList<IconButton *> _removeButtons;
    MentionField *_field = nullptr;
    OrvelButton *_attach;
    OrvelButton *_post;
};
