/*
 * Runs the screen on which a request is created, read, edited and sent. The draft, the upload and
 * the session's comments hold the state, and their change signals lead to redraw, which works out
 * buttons, notices and sections anew from it. The button actions are coroutines, and those that go
 * on using the screen after an await first check through a QPointer that it still exists. Leaving
 * goes through close and the navigator's pop guard, which share busy() and _closing, so that
 * unsaved edits are persisted before the page is popped.
 */
#include "features/requester/requester_form_screen.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/employee_date.h"
#include "core/requester/request_comments.h"
#include "core/requester/request_file_upload.h"
#include "core/requester/request_form_rules.h"
#include "core/requester/requester_draft.h"
#include "features/requester/request_form_fields.h"
#include "features/requester/request_notice.h"
#include "features/requester/request_section.h"
#include "features/requester/requester_form_layout.h"
#include "ui/busy_line.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/navigation.h"
#include "ui/navigator.h"
#include "ui/orvel_input.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

namespace {

// Compared with the start of the draft's message to tell that a restore met another revision. The
// draft's wording must keep this beginning, or the saved values are no longer shown.
const QString kChangedSincePrefix = QStringLiteral("Orvel has changed");

// The format is set to plain text because names and comment bodies go through here, and Qt's
// automatic detection would render tags found in them.
QLabel *plainLabel(const QString &text, const QString &name, std::function<theme::TextStyle(const theme::Theme &)> style,
                   bool selectable = false) {
    auto *label = new QLabel(text);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (selectable) label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    theme::styleLabel(label, std::move(style));
    return label;
}

theme::TextStyle bodyText(const theme::Theme &t) { return t.text.bodyMedium.withColor(t.color(t.colors.onSurface)); }

OrvelButton *bodyButton(const QString &label, const QString &name, OrvelButton::Kind kind = OrvelButton::Kind::Outlined) {
    auto *button = new OrvelButton(kind, label);
    button->setObjectName(name);
    button->setAccessibleName(label);
    return button;
}

// The line of a button in the body: the button at the start, the rest of the line empty.
QWidget *startAligned(QWidget *button) {
    auto *line = new QWidget;
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(button);
    row->addStretch(1);
    return line;
}

// A ready "no" for the confirm hook, which has to return a task even when the screen is gone.
QCoro::Task<bool> answerNo() { co_return false; }

// Tells inputs that accept typing from other focusable widgets, so buttons and read-only fields
// are passed over when the focus is placed.
bool typedInto(const QWidget *widget) {
    if (const auto *line = qobject_cast<const QLineEdit *>(widget)) return !line->isReadOnly();
    if (const auto *text = qobject_cast<const QPlainTextEdit *>(widget)) return !text->isReadOnly();
    return false;
}

} // namespace

// One place of the body for a notice: empty and hidden, or holding the one notice of its text.
class RequesterFormScreen::NoticeSlot : public QWidget {
public:
    // Starts hidden, so an unused slot takes neither room nor spacing in the body.
    explicit NoticeSlot(bool error, const QString &name) : _error(error), _column(new QVBoxLayout(this)) {
        setObjectName(name);
        _column->setContentsMargins(0, 0, 0, 0);
        hide();
    }
    // Safe to call on every redraw: an unchanged text keeps the same notice widget. A different
    // text deletes the old notice first, and an empty one then leaves the slot hidden with no
    // notice. The delete is immediate, so notice() cannot return the outdated one.
    void showText(const QString &text) {
        if (_notice && _notice->text() != text) {
            delete _notice;
            _notice = nullptr;
        }
        if (!_notice && !text.isEmpty()) {
            _notice = new RequestNotice(text, _error);
            _column->addWidget(_notice);
        }
        setVisible(_notice != nullptr);
    }
    RequestNotice *notice() const { return _notice; }

private:
    bool _error;
    QVBoxLayout *_column;
    RequestNotice *_notice = nullptr;
};

// Without a record id the screen opens for editing, with one it opens for reading. The widgets are
// all built here and later shown or hidden by redraw, not made on demand. The draft is created
// before the upload, which works on it.
RequesterFormScreen::RequesterFormScreen(Session &session, RequesterArea area, std::optional<int64_t> recordId,
                                         QWidget *parent)
    : QWidget(parent), _session(&session), _area(area), _draft(new RequesterDraft(session, area, recordId, this)),
      _upload(new RequestFileUpload(session, *_draft, this)), _editing(!recordId) {
    setObjectName(QStringLiteral("requesterFormScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // A modal's bar shows its own "Close", which comes to the same rules through the pop guard.
    const bool desktop = theme::desktopLayout(this);
    auto *leading = new IconButton(desktop ? icons::kClose : icons::kBack,
                                   desktop ? QStringLiteral("Close request") : QStringLiteral("Back"));
    leading->setObjectName(QStringLiteral("closeRequest"));
    connect(leading, &QAbstractButton::clicked, this, [this] { async::spawn(close()); });
    _bar = navigation::orvelPageBar(this, title(), {.leading = leading});
    // Null when the bar's title is not a QLabel, which redraw allows for.
    _title = qobject_cast<QLabel *>(_bar->title());
    outer->addWidget(_bar);
    _progress = busyLine(this, QStringLiteral("Working on this request"));
    outer->addWidget(_progress);

    QList<QWidget *> body;
    _error = new NoticeSlot(true, QStringLiteral("draftError"));
    _fieldErrors = new NoticeSlot(true, QStringLiteral("fieldErrors"));
    _uploadError = new NoticeSlot(true, QStringLiteral("uploadError"));
    _message = new NoticeSlot(false, QStringLiteral("draftMessage"));
    _retryUpload = bodyButton(QStringLiteral("Retry upload"), QStringLiteral("retryUpload"));
    connect(_retryUpload, &QAbstractButton::clicked, this, [this] { async::spawn(_upload->send()); });
    _retryLast = bodyButton(QStringLiteral("Retry last action"), QStringLiteral("retryLast"), OrvelButton::Kind::Filled);
    connect(_retryLast, &QAbstractButton::clicked, this, [this] { async::spawn(retryLast()); });
    // This button, "Reload latest request" and "Retry loading request" all run the same load. They
    // differ in when redraw shows them: options missing, the draft stale, or nothing loaded at
    // all.
    _reloadOptions = bodyButton(QStringLiteral("Reload form options"), QStringLiteral("reloadOptions"));
    connect(_reloadOptions, &QAbstractButton::clicked, this, [this] { async::spawn(_draft->load()); });
    _reloadLatest = bodyButton(QStringLiteral("Reload latest request"), QStringLiteral("reloadLatest"));
    connect(_reloadLatest, &QAbstractButton::clicked, this, [this] { async::spawn(_draft->load()); });

    _restore = bodyButton(QStringLiteral("Restore draft"), QStringLiteral("restoreDraft"), OrvelButton::Kind::Filled);
    connect(_restore, &QAbstractButton::clicked, this, [this] { async::spawn(restore()); });
    _discard = bodyButton(QStringLiteral("Discard saved draft"), QStringLiteral("discardDraft"));
    connect(_discard, &QAbstractButton::clicked, this, [this] { _draft->discardRecovery(); });
    auto *recoveryButtons = new QWidget;
    auto *recoveryRow = new QHBoxLayout(recoveryButtons);
    recoveryRow->setContentsMargins(0, 0, 0, 0);
    recoveryRow->setSpacing(8);
    recoveryRow->addWidget(_restore);
    recoveryRow->addWidget(_discard);
    recoveryRow->addStretch(1);
    // Selectable, since these values are there to be copied by hand.
    _recoveryJson = plainLabel(QString(), QStringLiteral("recoveryJson"), [](const theme::Theme &t) {
        return t.text.bodySmall.withColor(t.color(t.colors.onSurface));
    }, true);
    _recoveryJson->setAccessibleName(QStringLiteral("Saved values"));
    QFont mono = _recoveryJson->font();
    mono.setStyleHint(QFont::Monospace);
    mono.setFamily(QStringLiteral("monospace"));
    _recoveryJson->setFont(mono);
    _recovery = new RequestSection(QString::fromLatin1(kSavedOnDevice), icons::kSave,
                                   {plainLabel(QStringLiteral("You have unsaved changes from an earlier visit."),
                                               QStringLiteral("recoveryNote"), bodyText),
                                    recoveryButtons, _recoveryJson});
    _recovery->setObjectName(QStringLiteral("savedOnDevice"));

    // The hook can be called after the screen is deleted, so it holds a QPointer and answers no in
    // that case.
    RequestFormHooks hooks{.confirm = [self = QPointer(this)](QString title, QString message, QString action) {
        return self ? self->confirm(std::move(title), std::move(message), std::move(action)) : answerNo();
    }};
    _fields = new RequestFormFields(session, *_draft, *_upload, std::move(hooks));
    _fields->setEditing(_editing);

    // The conversation exists in this area alone. Elsewhere _conversation and _commentBox stay
    // null, and the methods that use them test for that first.
    if (area == RequesterArea::Increments) {
        auto *list = new QWidget;
        list->setObjectName(QStringLiteral("comments"));
        _commentList = new QVBoxLayout(list);
        _commentList->setContentsMargins(0, 0, 0, 0);
        _commentList->setSpacing(12);
        _commentBox = new OrvelInput({.label = QStringLiteral("Comment visible to everyone on this request"),
                                      .capitalization = OrvelInput::Capitalization::Sentences,
                                      .maxLines = 3});
        _commentBox->setObjectName(QStringLiteral("commentBox"));
        _postComment = bodyButton(QStringLiteral("Post comment"), QStringLiteral("postComment"), OrvelButton::Kind::Filled);
        connect(_postComment, &QAbstractButton::clicked, this, [this] { async::spawn(postComment()); });
        auto *postLine = new QWidget;
        auto *postRow = new QHBoxLayout(postLine);
        postRow->setContentsMargins(0, 0, 0, 0);
        postRow->addStretch(1);
        postRow->addWidget(_postComment);
        _conversation = new RequestSection(QStringLiteral("Conversation"), icons::kChat, {list, _commentBox, postLine});
        _conversation->setObjectName(QStringLiteral("conversation"));
    }
    _retryLoading = bodyButton(QStringLiteral("Retry loading request"), QStringLiteral("retryLoading"));
    connect(_retryLoading, &QAbstractButton::clicked, this, [this] { async::spawn(_draft->load()); });

    // Notices come first and each retry button follows close to the notice it belongs to. The
    // buttons are wrapped in lines of their own, which redraw relies on when it hides a button
    // through its parent.
    body << _error << _fieldErrors << _uploadError << startAligned(_retryUpload) << _message << startAligned(_retryLast)
         << startAligned(_reloadOptions) << startAligned(_reloadLatest) << _recovery << _fields;
    if (_conversation) body << _conversation;
    body << startAligned(_retryLoading);
    outer->addWidget(requester::requesterBody(body), 1);

    _cancel = bodyButton(QStringLiteral("Cancel"), QStringLiteral("cancelRequest"));
    connect(_cancel, &QAbstractButton::clicked, this, [this] { async::spawn(act(QStringLiteral("cancel"))); });
    _edit = bodyButton(QStringLiteral("Edit draft"), QStringLiteral("editDraft"));
    connect(_edit, &QAbstractButton::clicked, this, [this] { setEditing(true); });
    // A profile change is submitted by saving, so there the save button takes the filled look of
    // the main action.
    const QString saveLabel = area == RequesterArea::Profile ? QStringLiteral("Submit changes") : QStringLiteral("Save draft");
    _save = bodyButton(saveLabel, QStringLiteral("saveRequest"),
                       area == RequesterArea::Profile ? OrvelButton::Kind::Filled : OrvelButton::Kind::Outlined);
    connect(_save, &QAbstractButton::clicked, this, [this] { async::spawn(save()); });
    _submit = bodyButton(QStringLiteral("Submit"), QStringLiteral("submitRequest"), OrvelButton::Kind::Filled);
    connect(_submit, &QAbstractButton::clicked, this, [this] { async::spawn(act(QStringLiteral("submit"))); });
    _actions = requester::requesterActions({_cancel, _edit, _save, _submit});
    outer->addWidget(_actions);

    connect(_draft, &RequesterDraft::changed, this, &RequesterFormScreen::draftChanged);
    // The fields may be built after the focus was asked for; the pending request is then tried
    // again on the new widgets.
    connect(_fields, &RequestFormFields::built, this, [this] {
        if (_focusPending) focusSoon();
    });
    connect(_upload, &RequestFileUpload::changed, this, &RequesterFormScreen::redraw);
    if (_conversation) {
        // The comments object is reached through the session and signals for whichever request
        // changed, so other requests' ids are ignored.
        connect(&RequestComments::of(session), &RequestComments::changed, this, [this](int64_t requestId) {
            if (_draft->id() == requestId) redraw();
        });
    }
    // Sets the first visible state before the load starts. The load comes last, when the signals
    // are connected, so that none of its changes is missed.
    redraw();
    async::spawn(_draft->load());
}

RequesterFormScreen::~RequesterFormScreen() {
    // The fields follow the draft and the upload: they go first.
    delete _fields;
    // Nulled so that nothing later in the teardown reaches the deleted widget. The upload is
    // disposed of before the draft, because it was built on the draft.
    _fields = nullptr;
    _upload->dispose();
    _draft->dispose();
}

QString RequesterFormScreen::title() const {
    return request_form::title(_area, _draft->item(), _draft->id().has_value());
}

// Tests visibility relative to this screen, so the answer is right even while the screen itself is
// not shown. The three getters below work alike.
RequestNotice *RequesterFormScreen::errorNotice() const { return _error->isVisibleTo(this) ? _error->notice() : nullptr; }
RequestNotice *RequesterFormScreen::fieldErrorsNotice() const {
    return _fieldErrors->isVisibleTo(this) ? _fieldErrors->notice() : nullptr;
}
RequestNotice *RequesterFormScreen::uploadErrorNotice() const {
    return _uploadError->isVisibleTo(this) ? _uploadError->notice() : nullptr;
}
RequestNotice *RequesterFormScreen::messageNotice() const {
    return _message->isVisibleTo(this) ? _message->notice() : nullptr;
}

// Gives the first button whose current text matches, hidden ones included, or null. Texts can
// change: the comment button is "Retry comment" while an outcome is unknown.
OrvelButton *RequesterFormScreen::button(const QString &label) const {
    for (OrvelButton *button : findChildren<OrvelButton *>()) {
        if (button->text() == label) return button;
    }
    return nullptr;
}

// ---------------------------------------------------------------- drawing

void RequesterFormScreen::draftChanged() {
    const bool loading = _draft->loading();
    if (_wasLoading && !loading) {
        // A load brings the request's comments: one whose outcome was unknown is settled by them.
        if (_conversation && _session && _draft->id() && !_draft->item().empty()) {
            RequestComments::of(*_session).settleFrom(*_draft->id(), JsonValues(_draft->item()).value("comments"));
        }
        // Once: a later load (after a save, a comment) leaves the focus where the user put it.
        if (!std::exchange(_focused, true)) focusSoon();
    }
    _wasLoading = loading;
    redraw();
}

// Brings the whole screen in line with the draft and the upload. It keeps no state of its own and
// can be called at any time and repeatedly, which is why each change simply ends here.
void RequesterFormScreen::redraw() {
    // The action bar is made last of the widgets used below, so until it exists there is nothing
    // complete to draw.
    if (!_actions) return;
    const Json &item = _draft->item();
    const JsonValues read(item);
    const bool hasItem = !item.empty();
    const bool hasOptions = !_draft->options().empty();
    // A write waiting for its outcome or a held upload counts as pending. It offers "Retry last
    // action" and keeps the request from being cancelled meanwhile.
    const bool pending = _draft->pending().has_value() || _draft->uploadHeld();
    const bool loading = _draft->loading();
    const bool sending = _draft->sending();
    const bool uploading = _upload->uploading();
    const bool changed = _draft->isChanged();
    // Hides the line around the button and not just the button, as an empty line would still take
    // spacing in the column.
    const auto showLine = [](OrvelButton *button, bool shown) { button->parentWidget()->setVisible(shown); };

    if (_title) _title->setText(title());
    _progress->setVisible(loading || sending || uploading);

    _error->showText(_draft->error());
    _fieldErrors->showText(request_form::fieldErrorsText(_draft->fieldErrors()));
    _uploadError->showText(_upload->error());
    // A held upload can be retried on its own, separately from the draft's last action.
    showLine(_retryUpload, _upload->held());
    _retryUpload->setEnabled(!uploading);
    _message->showText(_draft->message());
    showLine(_retryLast, pending);
    _retryLast->setEnabled(!sending);
    // The request is there and may be edited, but its options are missing. With the request
    // missing too, "Retry loading request" further down is offered instead.
    showLine(_reloadOptions, !loading && !hasOptions && read.flag("can_edit") && !pending);
    showLine(_reloadLatest, _draft->stale());
    _reloadLatest->setEnabled(!loading);
    redrawRecovery();
    // Editing needs the options to choose from, reading just needs the request itself.
    _fields->setVisible(_editing ? hasOptions : hasItem);
    redrawConversation();
    showLine(_retryLoading, !loading && !hasOptions && !hasItem && !pending);

    QString status;
    // Unsaved edits win over the draft note: a saved draft that has been changed since shows the
    // unsaved text. Other requests leave the status empty, and the bar then gives it no room.
    if (changed) {
        status = QString::fromUtf8(kUnsavedStatus);
    } else if (read.text("status") == QLatin1String("draft")) {
        status = QString::fromUtf8(kDraftStatus);
    }
    _actions->setStatus(status);
    // Cancel and edit belong to reading, save to editing.
    _cancel->setVisible(!_editing && read.flag("can_cancel"));
    _cancel->setEnabled(!sending && !pending);
    _edit->setVisible(!_editing && read.flag("can_edit"));
    _edit->setEnabled(_draft->editable());
    _save->setVisible(_editing);
    _save->setEnabled(_fields->enabled());
    // Hidden while there are unsaved edits, so what is submitted is what was last saved. An upload
    // that is running or held blocks it as well.
    _submit->setVisible(read.flag("can_submit") && !changed);
    _submit->setEnabled(_draft->editable() && !uploading && !_upload->held());

    // The sheet's own close (the window's) is refused while something is on its way.
    if (ModalSheet *sheet = ModalSheet::of(this)) sheet->setBusy(busy());
}

void RequesterFormScreen::redrawRecovery() {
    const std::optional<Json> &recovery = _draft->recovery();
    // The section follows the presence of a recovery, so discarding it or restoring it hides the
    // section once the draft drops it.
    _recovery->setVisible(recovery.has_value());
    if (!recovery) return;
    _restore->setEnabled(_draft->editable());
    // The restore found another revision: the saved text stays readable, to be copied by hand.
    const bool changedSince = _draft->message().startsWith(kChangedSincePrefix);
    // The raw values appear just after a restore that met another revision; before that the two
    // buttons are enough.
    _recoveryJson->setVisible(changedSince);
    if (!changedSince) return;
    Json saved = Json::object();
    saved["values"] = JsonValues(*recovery).value("values");
    saved["answers"] = JsonValues(*recovery).value("answers");
    // Written with an indent of 2 and with non-ASCII letters kept as they are. The replace handler
    // puts a substitute for invalid UTF-8, where the default would throw in the middle of a
    // redraw.
    _recoveryJson->setText(json::toQString(saved.dump(2, ' ', false, Json::error_handler_t::replace)));
}

void RequesterFormScreen::redrawConversation() {
    if (!_conversation) return;
    const Json &item = _draft->item();
    // The conversation belongs to a stored request being read. Past this test the id is known to
    // exist, which the dereferences below count on.
    const bool shown = !_editing && !item.empty() && _draft->id().has_value();
    _conversation->setVisible(shown);
    if (!shown) return;
    const JsonValues read(item);
    const Json comments = read.list("comments");
    // Rows are rebuilt only when the list differs, so a redraw for another reason keeps a text
    // selection in a comment.
    if (comments != _commentsShown) {
        _commentsShown = comments;
        // Taking a row out of the layout hands over the item but does not delete its widget, so
        // both are deleted.
        while (QLayoutItem *row = _commentList->takeAt(0)) {
            delete row->widget();
            delete row;
        }
        for (const Json &comment : comments) {
            const JsonValues said(comment);
            auto *row = new QWidget;
            row->setObjectName(QStringLiteral("comment"));
            auto *column = new QVBoxLayout(row);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(2);
            column->addWidget(plainLabel(JsonValues(said.obj("author")).text("name"), QStringLiteral("commentAuthor"),
                                         [](const theme::Theme &t) { return bodyText(t).withWeight(700); }));
            column->addWidget(plainLabel(said.text("body"), QStringLiteral("commentBody"), bodyText, true));
            column->addWidget(plainLabel(employee::employeeDate(said.value("created_at")), QStringLiteral("commentDate"),
                                         [](const theme::Theme &t) { return t.text.bodySmall.withColor(t.muted()); }));
            _commentList->addWidget(row);
        }
    }
    const bool canComment = read.flag("can_comment");
    _commentBox->setVisible(canComment);
    _postComment->parentWidget()->setVisible(canComment);
    const bool posting = commentPosting();
    const bool uncertain = commentUncertain();
    // Locked while its outcome is unknown, on the text that a retry sends.
    if (uncertain && _session) {
        const QString held = RequestComments::of(*_session).heldText(*_draft->id());
        // Setting an equal text again on each redraw is avoided, as it would reset the box for
        // nothing.
        if (_commentBox->text() != held) _commentBox->setText(held);
    }
    // With an unknown outcome the box is locked but the button stays enabled, since pressing it is
    // how the held comment is sent again.
    _commentBox->setEnabled(!posting && !uncertain);
    _postComment->setText(uncertain ? QStringLiteral("Retry comment") : QStringLiteral("Post comment"));
    _postComment->setAccessibleName(_postComment->text());
    _postComment->setEnabled(!posting);
}

// The fields are told of the mode before redraw, which decides from _editing and the fields' state
// what to show. Turning editing on also moves the focus to an input.
void RequesterFormScreen::setEditing(bool editing) {
    if (_editing == editing) return;
    _editing = editing;
    _fields->setEditing(editing);
    redraw();
    if (editing) focusSoon();
}

// The tests run from left to right: the id is dereferenced only once the conversation, the session
// and the id are known to be there.
bool RequesterFormScreen::commentPosting() const {
    return _conversation && _session && _draft->id() && RequestComments::of(*_session).posting(*_draft->id());
}

bool RequesterFormScreen::commentUncertain() const {
    return _conversation && _session && _draft->id() && RequestComments::of(*_session).uncertain(*_draft->id());
}

// True while a save, an upload or a comment is on its way. Closing is refused then, both by close
// and by the pop guard. An outcome that is merely unknown does not count.
bool RequesterFormScreen::busy() const { return _draft->sending() || _upload->uploading() || commentPosting(); }

// ---------------------------------------------------------------- focus

void RequesterFormScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    guardClosing();
    redraw();
}

// Waits for the next turn of the event loop, so that widgets shown or built in the current step
// are in place when an input is looked for.
void RequesterFormScreen::focusSoon() {
    _focusPending = true;
    QTimer::singleShot(0, this, &RequesterFormScreen::focusWhereTyping);
}

void RequesterFormScreen::focusWhereTyping() {
    // The request stays pending while the screen is not visible, and a later build of the fields
    // can still take it up.
    if (!isVisible()) return;
    if (_editing && _fields->isVisible()) {
        // The first input the user can type in, in the fields' own order (widgets built anew join
        // the window's focus chain at its end, so the whole chain is walked). None yet: the
        // fields are still to be built, and their build asks again.
        for (QWidget *widget = _fields->nextInFocusChain(); widget && widget != _fields; widget = widget->nextInFocusChain()) {
            if (!_fields->isAncestorOf(widget)) continue;
            if (!typedInto(widget) || !widget->isVisible() || !widget->isEnabled()) continue;
            widget->setFocus(Qt::OtherFocusReason);
            _focusPending = false;
            return;
        }
        return;
    }
    // When reading there is no build to wait for, so the request is dropped even if no comment box
    // can take the focus.
    _focusPending = false;
    if (_commentBox && _commentBox->isVisible() && _commentBox->field()->isEnabled()) {
        _commentBox->field()->setFocus(Qt::OtherFocusReason);
    }
}

// ---------------------------------------------------------------- closing

void RequesterFormScreen::guardClosing() {
    // One guard for each screen: the flag is set only once a navigator is found, so an earlier try
    // without one does not count.
    if (_guarded) return;
    Navigator *navigator = Navigator::of(this);
    if (!navigator) return;
    _guarded = true;
    QPointer self(this);
    // Escape, the modal's "Close" and a back request come here. Refused while something is on its
    // way; with unsaved edits or a pending write they become the close that writes them first.
    navigator->setPopGuard([self] {
        // Lets the pop through when the screen is gone, and also when finishClose has already
        // started it, which would otherwise be refused again for a draft still marked as changed.
        if (!self || self->_closing) return true;
        Navigator *own = Navigator::of(self);
        if (own && own->top() != own->pageOf(self)) return true; // a page above this one is popped
        if (self->busy()) return false;
        // The guard has to answer at once while persisting takes time. It refuses this pop and
        // starts close, which pops the page itself after the write.
        if (self->_draft->isChanged() || self->_draft->pending()) {
            async::spawn(self->close());
            return false;
        }
        return true;
    });
}

// Persists what is unsaved, then pops. If persisting fails, the error is shown and the screen
// stays open with its edits. Without unsaved edits or a pending write it goes straight to the pop.
QCoro::Task<> RequesterFormScreen::close() {
    if (_closing || busy()) co_return;
    QPointer self(this);
    if (_draft->isChanged() || _draft->pending()) {
        try {
            co_await _draft->persist();
        } catch (...) {
            if (self) theme::showError(self, std::current_exception());
            co_return;
        }
        // Something else may have started during the write, so busy is asked again before leaving.
        if (!self || busy()) co_return;
    }
    finishClose();
}

void RequesterFormScreen::finishClose() {
    if (_closing) return;
    Navigator *navigator = Navigator::of(this);
    // Pops only when this page is the top one; otherwise the pop would take away the page above
    // it.
    if (!navigator || !navigator->canPop() || navigator->top() != navigator->pageOf(this)) return;
    // Set before the pop, because the guard reads it, and taken back when the pop is refused so
    // that the screen can be closed later.
    _closing = true;
    if (!navigator->pop()) _closing = false;
}

// ---------------------------------------------------------------- actions

QCoro::Task<bool> RequesterFormScreen::confirm(QString title, QString message, QString action) {
    ConfirmDialog::Options question{.title = std::move(title),
                                    .message = std::move(message),
                                    .confirmLabel = std::move(action),
                                    .cancelLabel = QStringLiteral("Go back"),
                                    .name = QStringLiteral("requestConfirm")};
    co_return co_await confirmAction(this, std::move(question));
}

// A profile change asks first, the other areas save at once. Closing follows only a save that
// succeeded; after a failed one the screen stays open on the draft.
QCoro::Task<> RequesterFormScreen::save() {
    QPointer self(this);
    if (_area == RequesterArea::Profile) {
        const bool yes = co_await confirm(QStringLiteral("Submit profile changes?"),
                                          QStringLiteral("HR will review the changed fields. Your profile is updated "
                                                         "only after approval."),
                                          QStringLiteral("Submit changes"));
        if (!self || !yes) co_return;
    }
    const bool saved = co_await _draft->save();
    if (!self) co_return;
    // A profile change is filed once submitted; the other areas stay in the form.
    if (saved && _area == RequesterArea::Profile) co_await close();
}

// Handles both "submit" and "cancel": the action picks the question, and the same word is then
// handed to the draft as the transition. Any action other than "submit" gets the cancel wording.
QCoro::Task<> RequesterFormScreen::act(QString action) {
    QPointer self(this);
    const bool submit = action == QLatin1String("submit");
    // Read before the first await, so the question names the request as it was when the button was
    // pressed.
    const QString number = JsonValues(_draft->item()).text("number");
    QString title;
    QString message;
    QString label;
    if (submit) {
        title = QStringLiteral("Send for approval?");
        message = number + QStringLiteral(" will be sent through its approval chain. You cannot edit it after submitting.");
        label = QStringLiteral("Send request");
    } else {
        title = QStringLiteral("Cancel this request?");
        message = QStringLiteral("This request will stop before the first approval. Its history will remain available.");
        label = QStringLiteral("Cancel request");
    }
    const bool yes = co_await confirm(std::move(title), std::move(message), std::move(label));
    if (!self || !yes) co_return;
    const bool done = co_await _draft->transition(std::move(action));
    if (!self) co_return;
    // After a successful transition the request is shown for reading. A refused one leaves the
    // mode as it was.
    if (done) setEditing(false);
}

// Repeats the draft's last action. For a profile change success closes the screen, just as a first
// save would have done.
QCoro::Task<> RequesterFormScreen::retryLast() {
    QPointer self(this);
    const bool done = co_await _draft->retry();
    if (!self) co_return;
    if (done && _area == RequesterArea::Profile) co_await close();
}

QCoro::Task<> RequesterFormScreen::restore() {
    QPointer self(this);
    co_await _draft->restore();
    if (!self) co_return;
    // The draft reports no result here, so the form opens for editing whether or not the values
    // were taken over; redraw shows any message about it.
    setEditing(true);
}

QCoro::Task<> RequesterFormScreen::postComment() {
    if (!_session || !_draft->id() || !_commentBox) co_return;
    RequestComments &comments = RequestComments::of(*_session);
    // The id is copied, so the calls below keep to the request the comment was written for.
    const int64_t requestId = *_draft->id();
    // A second press while the first comment is on its way is dropped, which keeps it from being
    // posted twice.
    if (comments.posting(requestId)) co_return;
    const QString text = _commentBox->text().trimmed();
    // A retry sends the held text; a new comment needs some.
    if (!comments.uncertain(requestId) && text.isEmpty()) co_return;
    // Nothing of the screen is touched after the awaits below until this pointer has been checked.
    QPointer self(this);
    try {
        co_await comments.post(requestId, text);
    } catch (...) {
        // The text stays in the box; while the outcome is unknown the box stays locked on it.
        if (self) theme::showError(self, std::current_exception());
        co_return;
    }
    if (!self) co_return;
    // Cleared only after a post that succeeded, and before the load, so that the redraws it brings
    // show an empty box.
    _commentBox->setText(QString());
    // The new comment comes with the request.
    co_await _draft->load();
}
