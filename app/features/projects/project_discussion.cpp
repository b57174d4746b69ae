/*
 * Shows a task's comments and, below them, the composer that writes new ones. setTask() brings in
 * the conversation, the right to comment and the members; the user's choices then collect in the
 * reply or quote target and the picked files until sendComment() posts them through the screen's
 * controller. refresh() derives the state of the widgets from these fields, the screen's busy flag
 * and the controller's uncertain flag, so a change to any of them has to be followed by it. The
 * actions are coroutines that may outlive the widget or its screen, so they check guarded pointers
 * after waiting before they touch either again.
 */
#include "features/projects/project_discussion.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/projects/project_comment_model.h"
#include "core/projects/project_task_controller.h"
#include "core/projects/project_task_rules.h"
#include "features/projects/project_comment_list.h"
#include "features/projects/project_form.h"
#include "features/projects/project_task_screen.h"
#include "features/projects/project_views.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/mention_field.h"
#include "ui/orvel_input.h"
#include "ui/theme.h"
#include "ui/upload_progress.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrent>
#include <qcoro/qcorofuture.h>

namespace {

const QStringList &reactionChoices() {
    static const QStringList all{QStringLiteral("👍"), QStringLiteral("❤️"), QStringLiteral("🎉"), QStringLiteral("👀"),
                                 QStringLiteral("✅")};
    return all;
}

QLabel *textLabel(const QString &content = {}, bool muted = false) {
    auto *label = new QLabel(content);
    // The labels carry author and file names, which come from users. Plain text keeps a name such
    // as "<b>x" from being rendered as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    theme::styleLabel(label, [muted](const theme::Theme &t) { return t.text.bodyMedium.withColor(muted ? t.muted() : t.color(t.colors.onSurface)); });
    return label;
}

// Gives no id for anything but an object with a positive whole "id". sendComment() relies on this:
// a reply or quote target that isn't set is null, so it becomes "no parent" or "nothing quoted"
// without a separate test.
std::optional<int64_t> commentId(const Json &comment) {
    if (!comment.is_object()) return std::nullopt;
    const std::optional<int64_t> id = api::tryParseInteger(json::textForm(JsonValues(comment).value("id")));
    if (!id || *id <= 0) return std::nullopt;
    return id;
}

QString authorName(const Json &comment) {
    const Json author = JsonValues(comment).obj("author");
    return JsonValues(author).text("name");
}

} // namespace

ProjectDiscussion::ProjectDiscussion(ProjectTaskScreen &screen, QWidget *parent) : QWidget(parent), _screen(screen) {
    setObjectName(QStringLiteral("taskDiscussion"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    _model = new ProjectCommentModel(this);
    _list = new ProjectCommentList(_model);
    _list->commentDelegate()->setWorkspace(screen.controller().workspace());
    connect(_list, &ProjectCommentList::targetActivated, this,
            [this](int row, const ProjectCommentDelegate::Target &target, const QPoint &anchor) { onTarget(row, int(target.kind), target.value, anchor); });
    column->addWidget(_list);

    _composer = new QWidget;
    _composerColumn = new QVBoxLayout(_composer);
    _composerColumn->setContentsMargins(0, 0, 0, 0);
    _composerColumn->setSpacing(8);

    _targetRow = new QWidget;
    auto *targetLine = new QHBoxLayout(_targetRow);
    targetLine->setContentsMargins(0, 0, 0, 0);
    _targetLabel = textLabel({}, true);
    _cancel = new IconButton(icons::kClose, QStringLiteral("Cancel reply"));
    _cancel->setAccessibleName(QStringLiteral("Cancel reply"));
    connect(_cancel, &QAbstractButton::clicked, this, [this] { cancelTargets(); });
    targetLine->addWidget(_targetLabel, 1);
    targetLine->addWidget(_cancel);
    _composerColumn->addWidget(_targetRow);

    _uploadCard = new OrvelUploadProgress;
    _composerColumn->addWidget(_uploadCard);
    _note = textLabel(QStringLiteral("The comment result has not been confirmed. Retry this same comment."));
    _note->setObjectName(QStringLiteral("commentUncertain"));
    _composerColumn->addWidget(_note);
    _files = new QWidget;
    _filesColumn = new QVBoxLayout(_files);
    _filesColumn->setContentsMargins(0, 0, 0, 0);
    _filesColumn->setSpacing(2);
    _composerColumn->addWidget(_files);

    // Must run at this point: it appends the field to the composer's column, which puts it between
    // the picked files and the buttons. Later calls swap the field in place.
    rebuildField(QStringLiteral("Write a comment…"));

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    _attach = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Attach to comment"));
    _attach->setGlyph(icons::kAttach, 16);
    _attach->setAccessibleName(QStringLiteral("Attach to comment"));
    connect(_attach, &QAbstractButton::clicked, this, [this] { async::spawn(pickCommentFiles()); });
    _post = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Post comment"));
    _post->setGlyph(icons::kSend, 16);
    _post->setObjectName(QStringLiteral("postComment"));
    connect(_post, &QAbstractButton::clicked, this, [this] { async::spawn(sendComment()); });
    buttons->addWidget(_attach);
    buttons->addStretch(1);
    buttons->addWidget(_post);
    _composerColumn->addLayout(buttons);
    column->addWidget(_composer);
    // Comes last because refresh() touches nearly all the widgets made above, the two buttons
    // included.
    refresh();
}

ProjectDiscussion::~ProjectDiscussion() = default;

// The hint is given to the field at its creation, so a new hint means a new field; the typed text
// and the keyboard focus are carried over. Going from no members to three changes the hint and
// replaces the field, while going from three to five keeps it. A new field starts enabled, so
// callers run refresh() afterwards to lock it again where needed.
void ProjectDiscussion::rebuildField(const QString &hint) {
    if (_field && hint == _hint) return;
    _hint = hint;
    const QString text = _field ? _field->text() : QString();
    // Has to be read before the old field is deleted. The focus sits on the editor inside the
    // field, hence the ancestor test.
    const bool focused = _field && _field->isAncestorOf(QApplication::focusWidget());
    QPointer self(this);
    auto *field = new MentionField({.people = _members,
                                    .label = QStringLiteral("Comment"),
                                    .hint = hint,
                                    .minLines = 2,
                                    .maxLines = 5});
    field->setObjectName(QStringLiteral("commentField"));
    field->setAccessibleName(QStringLiteral("Comment"));
    if (_field) {
        // replaceWidget() hands back the old layout item and leaves the old widget alive, so both
        // have to be deleted here.
        delete _composerColumn->replaceWidget(_field, field);
        delete _field;
    } else {
        _composerColumn->addWidget(field);
    }
    _field = field;
    _field->setText(text);
    if (focused) _field->editor()->setFocus();
}

// Can run again on each reload without losing an unfinished comment: the text, the picked files
// and the reply or quote target are left as they are.
void ProjectDiscussion::setTask(const Json &task) {
    const JsonValues values(task);
    _model->setConversation(values.value("conversation"));
    _canComment = values.flag("can_comment");
    // Set before rebuildField(), which gives _members to a new field. setPeople() below covers the
    // case where the hint is unchanged and the old field stays.
    _members = api::rows(values.value("members"));
    rebuildField(_members.empty() ? QStringLiteral("Write a comment…") : QStringLiteral("Write a comment… @ mentions a member"));
    _field->setPeople(_members);
    refresh();
}

const ProjectCommentWrite &ProjectDiscussion::commentWrite() const { return _screen.controller().commentWrite(); }

// True while the screen is busy and also while the outcome of the last post is unknown. In the
// second case the composer's content is frozen, because the retry has to send the same comment
// again.
bool ProjectDiscussion::locked() const { return _screen._busy || commentWrite().uncertain(); }

void ProjectDiscussion::refresh() {
    const bool busy = _screen._busy;
    const bool uncertain = commentWrite().uncertain();
    // The delegate only paints and isn't a widget, so new permissions show up once the list's
    // viewport is repainted.
    _list->commentDelegate()->setPermissions(_canComment, !busy);
    _list->viewport()->update();
    _composer->setVisible(_canComment);
    const bool targeted = _replyTo.is_object() || _quoted.is_object();
    _targetRow->setVisible(targeted);
    if (_replyTo.is_object()) _targetLabel->setText(QStringLiteral("Replying to ") + authorName(_replyTo));
    else if (_quoted.is_object()) _targetLabel->setText(QStringLiteral("Quoting ") + authorName(_quoted));
    _cancel->setEnabled(!locked());
    _uploadCard->setVisible(_progress.has_value());
    if (_progress) _uploadCard->setProgress(*_progress);
    _note->setVisible(uncertain);
    for (IconButton *remove : std::as_const(_removeButtons)) remove->setEnabled(!locked());
    _field->setEnabled(!locked());
    _attach->setEnabled(!locked());
    _post->setText(uncertain ? QStringLiteral("Retry comment") : QStringLiteral("Post comment"));
    _post->setAccessibleName(_post->text());
    // Depends on busy alone and not on locked(): while the outcome is uncertain this button is the
    // way to retry, so it must stay usable when the field and the other buttons are not.
    _post->setEnabled(!busy);
}

void ProjectDiscussion::rebuildFiles() {
    // Emptied before the buttons are deleted, since refresh() walks this list and would otherwise
    // reach deleted widgets.
    _removeButtons.clear();
    while (QLayoutItem *item = _filesColumn->takeAt(0)) {
        // takeAt() gives up the layout item but doesn't delete the line's widget, so each is
        // deleted on its own.
        delete item->widget();
        delete item;
    }
    for (int i = 0; i < _picked.size(); ++i) {
        auto *line = new QWidget;
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        auto *icon = new QLabel;
        icon->setPixmap(icons::pixmap(icons::kAttach, 16, theme::of(this).muted(), devicePixelRatioF()));
        row->addWidget(icon);
        row->addWidget(textLabel(_picked[i].name), 1);
        auto *remove = new IconButton(icons::kClose, QStringLiteral("Remove attachment"));
        remove->setAccessibleName(QStringLiteral("Remove attachment ") + _picked[i].name);
        // The button remembers its position, so a change to _picked has to be followed by
        // rebuildFiles(). Of three files, removing the one at 1 moves the last from 2 to 1, and
        // its old button would still point at 2.
        connect(remove, &QAbstractButton::clicked, this, [this, i] { removeCommentFile(i); });
        row->addWidget(remove);
        _removeButtons.append(remove);
        _filesColumn->addWidget(line);
    }
    refresh();
}

QStringList ProjectDiscussion::pickedNames() const {
    QStringList names;
    for (const auto &file : _picked) names << file.name;
    return names;
}

void ProjectDiscussion::removeCommentFile(int index) {
    if (locked() || index < 0 || index >= _picked.size()) return;
    _picked.removeAt(index);
    rebuildFiles();
}

void ProjectDiscussion::cancelTargets() {
    if (locked()) return;
    _replyTo = nullptr;
    _quoted = nullptr;
    refresh();
}

picked_files::Limits ProjectDiscussion::limits() const {
    const std::optional<int64_t> limit = project_task_rules::uploadLimit(_screen._session.me());
    // The same upload limit caps a single file and the sum of them: with 10 MB, one file may take
    // it all, but two files of 6 MB are too much together.
    return {.perFile = limit, .total = limit, .count = kMaxFiles};
}

// ---------------------------------------------------------------- the comments

void ProjectDiscussion::onTarget(int row, int kind, const QString &value, const QPoint &anchor) {
    // The row comes from a signal and is checked against the model as it is now. The comment is
    // then copied out, because the menus and coroutines started below can still need it after a
    // reload has replaced the rows.
    if (row < 0 || row >= _model->rowCount()) return;
    const Json comment = _model->comment(row);
    switch (ProjectCommentDelegate::Target::Kind(kind)) {
    case ProjectCommentDelegate::Target::Kind::link:
        async::spawn(_screen.openFile(value));
        break;
    case ProjectCommentDelegate::Target::Kind::file: {
        const Json files = api::rows(JsonValues(comment).value("files"));
        // For a file, the value is its position in the comment's "files". A negative number turns
        // into a huge size_t and fails the comparison below, so one test covers both ends.
        const size_t at = size_t(value.toInt());
        if (at < files.size()) async::spawn(_screen.openFile(JsonValues(files[at]).text("url")));
        break;
    }
    case ProjectCommentDelegate::Target::Kind::reaction:
        async::spawn(react(comment, value));
        break;
    case ProjectCommentDelegate::Target::Kind::react:
        openReactMenu(comment, anchor);
        break;
    case ProjectCommentDelegate::Target::Kind::menu:
        openMenu(comment, anchor);
        break;
    }
}

void ProjectDiscussion::openMenu(const Json &comment, const QPoint &anchor) {
    // popup() returns at once, so the menu lives on the heap and deletes itself on closing. Its
    // actions hold their own copy of the comment, which keeps them on the comment that was clicked
    // even if the rows change while the menu is open.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAccessibleName(QStringLiteral("Comment actions"));
    const JsonValues values(comment);
    QList<std::pair<QString, QString>> choices;
    // Replying and quoting depend on the task's permission, while editing and deleting depend on
    // flags of the comment itself. Someone who may not comment on the task can thus still get
    // "Delete".
    if (_canComment) choices << std::pair{QStringLiteral("Reply"), QStringLiteral("reply")} << std::pair{QStringLiteral("Quote"), QStringLiteral("quote")};
    if (values.flag("can_edit")) choices << std::pair{QStringLiteral("Edit"), QStringLiteral("edit")};
    if (values.flag("can_delete")) choices << std::pair{QStringLiteral("Delete"), QStringLiteral("delete")};
    if (choices.isEmpty()) menu->addAction(QStringLiteral("No actions"))->setEnabled(false);
    for (const auto &[label, action] : choices) {
        connect(menu->addAction(label), &QAction::triggered, this, [this, action, comment] { async::spawn(commentAction(action, comment)); });
    }
    menu->popup(anchor);
}

void ProjectDiscussion::openReactMenu(const Json &comment, const QPoint &anchor) {
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAccessibleName(QStringLiteral("React"));
    for (const QString &emoji : reactionChoices()) {
        connect(menu->addAction(emoji), &QAction::triggered, this, [this, emoji, comment] { async::spawn(react(comment, emoji)); });
    }
    menu->popup(anchor);
}

// The parameters are taken by value because the coroutine goes on after its caller has returned; a
// reference to the menu's copy could be gone by then.
QCoro::Task<> ProjectDiscussion::react(Json comment, QString emoji) {
    const std::optional<int64_t> id = commentId(comment);
    if (!id || !_canComment) co_return;
    const int64_t commentKey = *id;
    std::function<QCoro::Task<Json>(ProjectTaskController &)> write = [commentKey, emoji](ProjectTaskController &task) {
        return task.reactToComment(commentKey, emoji);
    };
    co_await _screen.quickAction(std::move(write));
}

QCoro::Task<> ProjectDiscussion::commentAction(QString action, Json comment) {
    // Tested when the action is chosen, since the screen may have become busy after the menu
    // opened.
    if (locked()) co_return;
    QPointer self(this);
    if (action == QLatin1String("reply") || action == QLatin1String("quote")) {
        if (!_canComment) co_return;
        const bool reply = action == QLatin1String("reply");
        // Setting one target clears the other, so a comment is either a reply or a quote, never
        // both; refresh() counts on that for its label.
        _replyTo = reply ? comment : Json(nullptr);
        _quoted = reply ? Json(nullptr) : comment;
        refresh();
        _field->editor()->setFocus();
        co_return;
    }
    const std::optional<int64_t> id = commentId(comment);
    if (!id) co_return;
    const int64_t commentId = *id;
    // Kept in a local because _screen is a member and can't be read once this widget is gone. The
    // raw pointer is used only after screenAlive has been tested.
    ProjectTaskScreen *screen = &_screen;
    QPointer<ProjectTaskScreen> screenAlive(screen);
    if (action == QLatin1String("delete")) {
        const bool confirmed = co_await project_widgets::projectConfirm(this, QStringLiteral("Delete comment?"),
                                                                        QStringLiteral("This removes the comment from this task."));
        if (!self || !screenAlive || !confirmed) co_return;
        std::function<QCoro::Task<Json>(ProjectTaskController &)> write = [commentId](ProjectTaskController &task) {
            return task.removeComment(commentId);
        };
        co_await screen->quickAction(std::move(write));
        co_return;
    }
    if (action != QLatin1String("edit")) co_return;
    // A null body is turned into an empty string, so the form starts with text in either case.
    std::vector<ProjectField> fields{{.key = QStringLiteral("body"), .label = QStringLiteral("Comment"), .required = true, .multiline = true,
                                      .initialValue = JsonValues(comment).value("body").is_null() ? Json("") : JsonValues(comment).value("body"),
                                      .mentionMembers = _members}};
    project_widgets::ProjectSubmit submit = screen->controller().commentEditSubmit(commentId);
    co_await project_widgets::projectForm(this, std::move(fields), std::move(submit), QStringLiteral("Edit comment"));
    // Saved or not, the task shows as the workspace has it now.
    if (screenAlive) co_await screen->reload();
}

// ---------------------------------------------------------------- the composer

QCoro::Task<> ProjectDiscussion::pickCommentFiles() {
    if (locked()) co_return;
    QPointer self(this);
    const QStringList paths = ProjectTaskScreen::pickFiles(this, QStringLiteral("Attach to comment"));
    // The widget may have gone while the files were being chosen. The lock is tested again in
    // addCommentFiles().
    if (!self || paths.isEmpty()) co_return;
    co_await addCommentFiles(paths);
}

QCoro::Task<> ProjectDiscussion::addCommentFiles(QStringList paths) {
    if (locked() || paths.isEmpty()) co_return;
    QPointer self(this);
    // File sizes are looked up on a worker thread, so a slow disk doesn't freeze the window. A
    // post may have started meanwhile, hence the second test of the lock: sendComment() counts on
    // _picked staying unchanged while it runs.
    const QList<picked_files::PickedFile> files = co_await QtConcurrent::run(picked_files::stat, paths);
    if (!self || locked()) co_return;
    // The new files are checked together with those already picked, and it is all or nothing: if
    // the sum breaks a limit, none of the new ones is added and the old list stays.
    QList<picked_files::PickedFile> all = _picked;
    all.append(files);
    if (const auto fault = picked_files::check(all, limits())) {
        theme::showError(this, *fault);
        co_return;
    }
    _picked = all;
    rebuildFiles();
}

QCoro::Task<> ProjectDiscussion::sendComment() {
    const QString text = _field->text().trimmed();
    // Blocks on busy but not on an uncertain outcome, because the retry comes through here as
    // well. A comment with files and no text is allowed.
    if ((text.isEmpty() && _picked.isEmpty()) || _screen._busy) co_return;
    QPointer self(this);
    ProjectTaskScreen *screen = &_screen;
    QPointer<ProjectTaskScreen> screenAlive(screen);
    // Read before busy disables the composer, which sends the keyboard focus away.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    screen->setBusy(true);
    const std::optional<int64_t> parent = commentId(_replyTo);
    const std::optional<int64_t> quoted = commentId(_quoted);
    bool posted = false;
    try {
        QList<UploadFile> files;
        if (commentWrite().uncertain()) {
            // The retry of a comment whose outcome is unknown sends what was sent: the held copies,
            // whatever happened to the files on disk since.
            files = commentWrite().pendingFiles();
        } else if (!_picked.isEmpty()) {
            QStringList paths;
            for (const auto &file : std::as_const(_picked)) paths << file.path;
            // Sizes again, as they are now, before a byte is read.
            const QList<picked_files::PickedFile> now = co_await QtConcurrent::run(picked_files::stat, paths);
            if (!self) co_return;
            // Thrown instead of shown here, so that this failure takes the same way out as a
            // failed post: the error is displayed, the draft is kept and busy is cleared at the
            // end.
            if (const auto fault = picked_files::check(now, limits())) throw FormatException(*fault);
            for (int i = 0; i < now.size(); ++i) {
                const std::optional<QByteArray> bytes = co_await QtConcurrent::run(picked_files::read, now[i].path, now[i].size);
                if (!self) co_return;
                if (!bytes) throw FormatException(picked_files::unreadable(now[i].name));
                // _picked[i] and now[i] are the same file: the paths were listed in the order of
                // _picked, and while the screen is busy the picked files can be neither added to
                // nor removed.
                files.append({_picked[i].name, *bytes});
            }
        }
        if (!files.isEmpty()) {
            QStringList names;
            int64_t total = 0;
            for (const UploadFile &file : std::as_const(files)) {
                names << file.name;
                total += file.bytes.size();
            }
            // The total is the sum of the bytes held in memory, so files of 300 and 700 bytes give
            // 1000. A comment without files sets no progress, and the upload card stays hidden.
            _progress = FileUploadProgress(names.join(QStringLiteral(", ")), total, QStringLiteral("Posting comment…"));
            refresh();
        }
        ProgressCallback progress = [self](qint64 sent, qint64) {
            // A report can arrive after the widget has gone or after _progress was reset at the
            // end, so both are tested.
            if (!self || !self->_progress) return;
            self->_progress->update(sent);
            self->refresh();
        };
        // On a retry the text, parent and quote are the ones of the first attempt, because a
        // failed post clears nothing and locked() has kept them from being changed.
        CommentDraft draft{.text = text, .files = std::move(files), .parent = parent, .quoted = quoted};
        if (!screenAlive) co_return;
        co_await screen->controller().postComment(std::move(draft), std::move(progress));
        posted = true;
    } catch (...) {
        if (self) theme::showError(self, std::current_exception());
    }
    // Nothing of a closed screen is touched: its composer went with it.
    if (!self || !screenAlive) co_return;
    // The draft is dropped only after success. After an error the text, the files and the target
    // stay for another attempt.
    if (posted) {
        _field->setText({});
        _replyTo = nullptr;
        _quoted = nullptr;
        _picked.clear();
        rebuildFiles();
    }
    _progress.reset();
    // Reloads while the screen is still busy, so the composer opens again only after the reload
    // has finished. The reload is another wait, hence the repeated test below.
    if (posted) co_await screen->reload();
    if (!self || !screenAlive) co_return;
    screen->setBusy(false);
    // Back where the user goes on: the input for the next comment, or "Retry comment" while the
    // input waits for the retry.
    if (!hadFocus) co_return;
    if (_field->editor()->isEnabled()) {
        _field->editor()->setFocus(Qt::OtherFocusReason);
    } else if (_post->isEnabled()) {
        _post->setFocus(Qt::OtherFocusReason);
    }
}
