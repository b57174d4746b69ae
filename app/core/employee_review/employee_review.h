#pragma once
// The model behind the self-review of one appraisal: the server's review record (its questions,
// sections, goals and rating scale), the form's answers and goal updates, a copy of them on the
// device, and the save of a draft or of the submission.
//
//     auto *review = new EmployeeReview(session, 7, this);
//     connect(review, &EmployeeReview::changed, this, &ReviewPage::showReview);
//     async::spawn(review->load());
//     review->updateAnswer(QStringLiteral("strengths"), "Mentoring");
//     co_await review->save(false);                 // "Draft saved to Orvel."
//     review->dispose();                            // when the page closes
//
// Device copy: one record in the account's device drafts under "employee.self-review.<id>":
// {"revision", "answers", "goals"}. Every change writes it (registered with the session, so
// sign-out and quitting wait for it); a confirmed save removes it. On load it is applied whole when
// it was written against the revision the server still has and the review is open, and otherwise
// kept as a recovery the employee compares first and applies by choice (restoreRecovery()).
//
// Saves: every attempt goes out under a fresh "Idempotency-Key" and nothing resends it. An attempt
// whose outcome is in doubt (no reply, 5xx, a success reply that does not confirm it) or that the
// server refused as a conflict (409) locks the form until a load shows what the server holds.
//
// A device write that fails is a warning, never a lock: the answers are still on screen and nothing
// went out, so a save still sends them and a reload still reads the server (and takes the answers
// the device could not keep from memory, restored or offered as a recovery as a device copy would).
//
// Nothing applies a reply, notifies or writes to the device once the review is disposed or the
// account's session has closed.

#include "core/base/async.h"
#include "core/base/json.h"
#include "core/base/notifier.h"

#include <QPointer>
#include <QString>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>

class Session;

class EmployeeReview : public Notifier {
    Q_OBJECT
public:
    // The gate of the employee's own appraisals.
    static constexpr auto kPermission = "view-appraisals-self";
    // Errors and messages.
    static constexpr auto kUnavailable = "Appraisals are unavailable for this account.";
    static constexpr auto kNoForm = "This workspace does not provide the self-review form yet.";
    static constexpr auto kUnreadableDraft =
        "The saved draft on this device could not be read. The current form from Orvel is shown.";
    static constexpr auto kRestored = "Your draft was restored from this device.";
    static constexpr auto kDeviceWriteFailed = "Draft could not be saved on this device. ";
    static constexpr auto kSaveUnconfirmed = "The save result could not be confirmed.";
    static constexpr auto kReloadToCheck = " Reload to check the saved review. Your local draft is retained.";
    static constexpr auto kSubmitted = "Self-review submitted.";
    static constexpr auto kSaved = "Draft saved to Orvel.";
    static constexpr auto kDraftNotRemoved =
        "Your review was saved to Orvel, but the old recovery draft could not be removed from this device.";
    static constexpr auto kRecoveryRestored = "Saved answers restored. Review them before saving to Orvel.";

    // Nothing is read before load().
    EmployeeReview(Session &session, int64_t appraisalId, QObject *parent = nullptr);
    ~EmployeeReview() override;

    // Reads the review, then the device copy, and decides about it. Never fails: failures land in
    // error(). Does nothing once disposed or closed, or while saving.
    QCoro::Task<> load();
    // Saves a draft (false) or submits (true). Never fails. Does nothing unless editable().
    QCoro::Task<> save(bool submit);

    // Each does nothing unless editable(); each writes the device copy.
    void updateAnswer(const QString &fieldKey, Json value);
    // key: "self_status" or "self_comment".
    void updateGoal(int64_t goalId, const QString &key, Json value);
    // Takes the recovery's answers and goal updates that still fit the form over the current ones.
    void restoreRecovery();

    // The form may be changed and saved: not disposed or closed, not loading or saving, no save in
    // doubt, and the review open for the employee ("can_edit").
    bool editable() const;

    // The store key of the device copy (the account's prefix and the name), the name alone, and the
    // path the review is read from and saved to.
    QString key() const;
    QString deviceName() const { return _name; }
    QString path() const;

    // Queues the device write of the current state (taken now), registered with the session;
    // completes when stored, fails with the store's failure. Done at once when disposed or closed.
    QCoro::Task<> persist();
    // {"revision", "answers", "goals"}: what the device keeps and the save sends.
    Json snapshot() const;
    // Takes a server record: the review, its answers and its goals' updates.
    void accept(const Json &record);

    // Ends the review: replies in flight are dropped, nothing notifies any more.
    void dispose();

    int64_t appraisalId() const { return _appraisalId; }
    // Counts the server records taken (a load or a save); a view rebuilds its form when it changes
    // and only updates it otherwise.
    uint64_t records() const { return _records; }
    const Json &review() const { return _review; }
    const Json &answers() const { return _answers; }
    // Goal id as decimal text -> {"self_status", "self_comment"}.
    const Json &goals() const { return _goals; }
    // The device copy that was not applied: {"revision", "answers", "goals"}.
    const std::optional<Json> &recovery() const { return _recovery; }
    const QString &error() const { return _error; }
    const QString &message() const { return _message; }
    bool loading() const { return _loading; }
    bool saving() const { return _saving; }
    bool dirty() const { return _dirty; }
    bool unconfirmed() const { return _unconfirmed; }
    bool disposed() const { return _disposed; }

private:
    bool closed() const;
    void notify();
    void clearForm();
    // A change's device write, its failure shown with the prefix (or without it).
    QCoro::Task<> persistShown(bool prefixed);

    QPointer<Session> _session;
    int64_t _appraisalId;
    QString _name;
    Json _review = Json::object();
    Json _answers = Json::object();
    Json _goals = Json::object();
    std::optional<Json> _recovery;
    QString _error;
    QString _message;
    bool _loading = false;
    bool _saving = false;
    bool _dirty = false;
    bool _unconfirmed = false;
    bool _disposed = false;
    async::Generation _generation;
    uint64_t _records = 0;
};
