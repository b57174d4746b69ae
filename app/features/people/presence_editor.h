#pragma once
// "Availability and status": the signed-in user's availability, a short status with an emoji,
// and when that status clears. Opens with every control disabled while the current presence loads;
// "Save" puts the presence, refreshes the account and closes.
//
// The clear-after choice starts on the status's own expiry ("Keep current") when it has one, so a
// save that only changes the availability leaves the expiry as it was.

#include "core/people/people_api.h"
#include "ui/confirm_dialog.h"

#include <QDateTime>
#include <QPointer>
#include <functional>
#include <qcoro/qcorotask.h>

class Notice;
class OrvelButton;
class OrvelInput;
class OrvelSelect;
class Session;

class PresenceEditorDialog : public OrvelDialog {
    Q_OBJECT
public:
    // now: the clock of the expiry times (tests pass a fixed one).
    PresenceEditorDialog(QWidget *context, Session &session, std::function<QDateTime()> now = {});

    QCoro::Task<> load();
    QCoro::Task<> save();

    bool loading() const { return _loading; }
    const QString &choice() const { return _choice; }
    int clearAfter() const { return _clearAfter; }
    void setChoice(const QString &choice);
    void setClearAfter(int hours);

    OrvelSelect *availability() const { return _availability; }
    OrvelInput *statusField() const { return _status; }
    OrvelInput *emojiField() const { return _emoji; }
    OrvelSelect *clearAfterSelect() const { return _clear; }
    Notice *notice() const { return _notice; }
    OrvelButton *saveButton() const { return _save; }
    OrvelButton *cancelButton() const { return _cancel; }

private:
    void setLoading(bool loading);
    void offerClearAfter();

    QPointer<Session> _session;
    std::function<QDateTime()> _now;
    presence_status::Status _loaded;
    QString _choice = QStringLiteral("auto");
    int _clearAfter = presence_status::kNever;
    bool _loading = true;
    OrvelSelect *_availability;
    OrvelInput *_status;
    OrvelInput *_emoji;
    OrvelSelect *_clear;
    Notice *_notice;
    OrvelButton *_save;
    OrvelButton *_cancel;
};

namespace chat_people {
// Opens the dialog; completes when it closes.
QCoro::Task<> editPresence(QWidget *context, Session &session);
} // namespace chat_people
