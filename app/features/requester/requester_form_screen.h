#pragma once
// One employee request of one area (profile change, salary increment, bonus, manpower): a new one,
// or an existing one by its record id. A view over the request's draft (core/requester/
// requester_draft.h), which loads it, keeps the form on the device and performs every write.
//
// The page, top to bottom: the page bar ("New bonus request", else the request's number, with a
// close or back control), a progress line while the draft loads or sends or a file uploads, the
// scrolling body (the draft's error, the field errors as one notice, the upload error and "Retry
// upload", the draft's message, "Retry last action", "Reload form options", "Reload latest
// request", "Saved on this device" with the copy found on the device, the fields or the read-only
// view with the salary increment's "Conversation", "Retry loading request"), then the action bar
// ("Cancel", "Edit draft", "Save draft" or "Submit changes", "Submit").
//
// Closing (the bar's control, the modal's "Close", Escape, a back request) does nothing while a
// write, a file upload or a comment is on its way. Otherwise unsaved edits or a pending write are
// written to the device first; when that fails the page stays open with the error. Nothing asks
// about unsaved edits: they come back as "Saved on this device" on the next visit.
//
// A comment on a salary increment goes out through the account's comments
// (core/requester/request_comments.h): while its outcome is unknown the box stays locked on its
// text and offers only "Retry comment", also once the page was closed and opened again.

#include "core/base/json.h"
#include "core/requester/requester_area.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>

class OrvelButton;
class OrvelInput;
class PageBar;
class QLabel;
class QProgressBar;
class QVBoxLayout;
class RequestFileUpload;
class RequestFormFields;
class RequestNotice;
class RequestSection;
class RequesterDraft;
class Session;

namespace requester {
class RequesterActions;
}

class RequesterFormScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr auto kSavedOnDevice = "Saved on this device";
    static constexpr auto kUnsavedStatus = "Unsaved changes · kept on this device";
    static constexpr auto kDraftStatus = "Draft · visible to you";

    RequesterFormScreen(Session &session, RequesterArea area, std::optional<int64_t> recordId = std::nullopt,
                        QWidget *parent = nullptr);
    ~RequesterFormScreen() override;

    RequesterArea area() const { return _area; }
    RequesterDraft *draft() const { return _draft; }
    RequestFileUpload *upload() const { return _upload; }
    RequestFormFields *fields() const { return _fields; }
    bool editing() const { return _editing; }
    QString title() const;
    PageBar *pageBar() const { return _bar; }
    requester::RequesterActions *actions() const { return _actions; }
    // The body's notices as shown (null when hidden).
    RequestNotice *errorNotice() const;
    RequestNotice *fieldErrorsNotice() const;
    RequestNotice *uploadErrorNotice() const;
    RequestNotice *messageNotice() const;
    RequestSection *recoverySection() const { return _recovery; }
    QLabel *recoveryText() const { return _recoveryJson; }
    RequestSection *conversation() const { return _conversation; }
    OrvelInput *commentBox() const { return _commentBox; }
    // A control by its label (body, recovery, conversation and action bar), or null.
    OrvelButton *button(const QString &label) const;

    // The bar's close or back control: nothing while a write, an upload or a comment runs; writes
    // unsaved edits or a pending write to the device first; then closes the page.
    QCoro::Task<> close();
    // "Save draft" / "Submit changes" (asked first in the profile area).
    QCoro::Task<> save();
    // "submit" or "cancel", asked first.
    QCoro::Task<> act(QString action);
    // The page's question: "Go back" answers no, the filled action button yes, closing it no.
    QCoro::Task<bool> confirm(QString title, QString message, QString action);
    QCoro::Task<> postComment();

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct NoticeSlot;

    void draftChanged();
    void redraw();
    void redrawRecovery();
    void redrawConversation();
    void setEditing(bool editing);
    // Something is on its way that closing would cut off.
    bool busy() const;
    bool commentPosting() const;
    bool commentUncertain() const;
    void guardClosing();
    void finishClose();
    // Keyboard focus to where the user types next, once the page has drawn.
    void focusSoon();
    void focusWhereTyping();
    QCoro::Task<> retryLast();
    QCoro::Task<> restore();

    QPointer<Session> _session;
    RequesterArea _area;
    RequesterDraft *_draft;
    RequestFileUpload *_upload;
    bool _editing;
    bool _wasLoading = false;
    bool _closing = false;
    bool _guarded = false;
    bool _focused = false;
    // The first focus waits for the fields the load brought to be built.
    bool _focusPending = false;

    PageBar *_bar = nullptr;
    QLabel *_title = nullptr;
    QProgressBar *_progress = nullptr;
    NoticeSlot *_error = nullptr;
    NoticeSlot *_fieldErrors = nullptr;
    NoticeSlot *_uploadError = nullptr;
    NoticeSlot *_message = nullptr;
    OrvelButton *_retryUpload = nullptr;
    OrvelButton *_retryLast = nullptr;
    OrvelButton *_reloadOptions = nullptr;
    OrvelButton *_reloadLatest = nullptr;
    RequestSection *_recovery = nullptr;
    OrvelButton *_restore = nullptr;
    OrvelButton *_discard = nullptr;
    QLabel *_recoveryJson = nullptr;
    RequestFormFields *_fields = nullptr;
    RequestSection *_conversation = nullptr;
    QVBoxLayout *_commentList = nullptr;
    Json _commentsShown;
    OrvelInput *_commentBox = nullptr;
    OrvelButton *_postComment = nullptr;
    OrvelButton *_retryLoading = nullptr;
    requester::RequesterActions *_actions = nullptr;
    OrvelButton *_cancel = nullptr;
    OrvelButton *_edit = nullptr;
    OrvelButton *_save = nullptr;
    OrvelButton *_submit = nullptr;
};
