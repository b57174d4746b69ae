#pragma once
// The form draft behind every finance editor and every finance or register action: the form's
// values kept on the device, so an unfinished form survives closing the page, quitting and a
// restart, and at most one pending server write whose request id is reused until its outcome is
// known. While a write is pending the form is frozen: only a retry of the very same request, under
// the same "Idempotency-Key", goes on.
//
//     std::shared_ptr<FinanceDraft> draft = FinanceDraft::of(session, QStringLiteral("journal.new"));
//     connect(draft.get(), &FinanceDraft::changed, this, &JournalEditor::showDraft);
//     async::spawn(draft->load(defaults));
//     draft->update([](Json &values) { values["amount"] = "1200.50"; });
//     FinanceSubmit how{.method = QStringLiteral("PUT")};        // a named local: see async.h on g++ 12
//     const std::optional<Json> saved = co_await draft->submit(accept, body, path, std::move(how));
//
// One live draft per device record, shared by every view of the account (finance_drafts.h): two
// windows on the same form see the same values and the same pending write. A shared draft is
// loaded once; a later load() returns at once unless the draft is broken. Views only drop their
// pointer; the draft is disposed when the last one lets go (or when its owner calls dispose()).
//
// Device record: one record in the account's device drafts, named "finance.draft.<id>" (subclasses
// name their own, as the register drafts do under "business.draft."): {"values", "result", and
// "pending" only while a write is pending}; the pending write is {"path", "method", "body", "key"}.
// Every write is registered with the session, so sign-out and quitting wait for it. An edit's write
// takes the form as it is when the write starts, on the store's queue of the record, so a burst of
// keystrokes over a large form is copied and written once per write that runs, not once per key.
//
// A stored record that cannot be read or fails its checks leaves the draft broken, with the stored
// text kept for the user to copy (savedText()) and discardSaved() to remove it: without that the
// same record would fail every later load and the form could never be used again.
//
// Nothing notifies or newly writes to the device once the draft is disposed or its session closed.

#include "core/base/async.h"
#include "core/base/json.h"
#include "core/base/notifier.h"
#include "core/device_drafts/coalesced_draft_write.h"
#include "core/net/business_write.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Session;

// Its default method owns memory: an awaited submit() is given a named one.
struct FinanceSubmit {
    // "POST", or "PUT" for changes of existing records; no other method is accepted.
    QString method = QStringLiteral("POST");
};

class FinanceDraft : public Notifier, public std::enable_shared_from_this<FinanceDraft> {
    Q_OBJECT
public:
    // Notices and errors.
    static constexpr auto kNeedsConfirmation = "Your last action needs confirmation. Retry it to check the same request.";
    static constexpr auto kRestored = "Restored your unfinished draft from this device.";
    static constexpr auto kUnconfirmed = "The result is not confirmed. Retry the same action before making changes.";
    static constexpr auto kNotSent = "The action has not been sent. Retry after device storage is available.";
    static constexpr auto kNotConfirmedReply = "The server response did not confirm the saved record.";
    static constexpr auto kUnreadable = "The saved Finance draft is unreadable.";
    static constexpr auto kIncomplete = "The saved Finance action is incomplete.";
    static constexpr auto kInvalidAction = "Invalid Finance action.";
    static constexpr auto kRestoreFailed = "Could not restore this draft. ";
    static constexpr auto kDeviceWriteFailed = "Could not save this draft on this device. ";
    static constexpr auto kUpdatedNotSaved = " The updated draft could not be saved on this device.";
    // The offer of a broken draft, and its failure.
    static constexpr auto kDiscardSaved = "Discard saved draft";
    static constexpr auto kDiscardFailed = "Could not discard the saved draft. ";

    // How long after an edit its device write starts, at most.
    static constexpr std::chrono::milliseconds kDevicePause{300};

    // Answers whether a reply confirms the write.
    using Accept = std::function<bool(const Json &reply)>;
    // Changes the values in place.
    using Edit = std::function<void(Json &values)>;

    // The account's live draft of that id (FinanceDrafts::draft), made when none is live.
    static std::shared_ptr<FinanceDraft> of(Session &session, const QString &id);

    // A draft owned by its caller; nothing is read before load().
    FinanceDraft(Session &session, QString id, QObject *parent = nullptr);
    ~FinanceDraft() override;

    const QString &id() const { return _id; }
    // The device record's name ("finance.draft.<id>" unless a subclass names its own).
    const QString &name() const { return _name; }
    // The store key: the account's key prefix followed by the name.
    QString key() const;

    // Not disposed, session open, loaded, not sending, no pending write, not broken. Subclasses add
    // their own conditions and always include this test; update, reset and submit use theirs.
    virtual bool editable() const;

    // Restores the stored draft over the initial values (stored keys win). Fails, after marking the
    // draft broken, when the record cannot be read or fails its checks. A draft already loaded and
    // not broken returns at once; a second load while one runs awaits that one.
    QCoro::Task<> load(Json initial = Json::object());
    // Runs the edit on the values (nothing unless editable); the device copy follows.
    void update(const Edit &edit);
    // Replaces every value (nothing unless editable); fails when the device write fails.
    QCoro::Task<> reset(Json values);
    // Starts the one server write: none at once when not editable; FormatException(kInvalidAction)
    // for a path outside "/api/v1/", one with ".." or "%2e", or a method other than POST and PUT (the very
    // check load() applies to a stored write, so what is submitted can always be restored).
    // The confirmed reply, or none when the write did not end confirmed (see error() and message()).
    QCoro::Task<std::optional<Json>> submit(Accept accept, Json body, QString path, FinanceSubmit options = {});
    // Sends the pending write again under its key; server failures never pass on.
    QCoro::Task<std::optional<Json>> retry(Accept accept);
    // Queues the device write of the current state, taken now; completes when it is stored.
    QCoro::Task<> persist();
    // Completes when every device write asked so far has ended, whatever its outcome.
    QCoro::Task<> whenWritten() const;

    // While broken: the stored text as it was found, for the user to copy before discarding it.
    const QString &savedText() const { return _savedText; }
    // Removes the broken record and starts afresh from the initial values of the load that broke;
    // nothing unless broken. Fails (kDiscardFailed in error()) when the record cannot be removed.
    QCoro::Task<> discardSaved();

    // Ends the draft: nothing notifies or newly writes; writes already queued still complete.
    void dispose();

    const Json &values() const { return _values; }
    const Json &fieldErrors() const { return _fieldErrors; }
    const Json &result() const { return _result; }
    // {"path", "method", "body", "key"} while a write is pending.
    const std::optional<Json> &pending() const { return _pending; }
    const QString &error() const { return _error; }
    const QString &message() const { return _message; }
    bool loading() const { return _loading; }
    bool sending() const { return _sending; }
    bool disposed() const { return _disposed; }
    bool broken() const { return _broken; }
    // The HTTP status of the last write the server refused (409 when the record moved on, 422 for
    // field errors); 0 when the last write was not refused, and cleared when a write starts.
    int refusedStatus() const { return _refusedStatus; }

protected:
    // For drafts that keep their record under a name of their own.
    FinanceDraft(Session &session, QString id, QString name, QObject *parent);

    // For subclasses that prepare their form after load(): they change the state without the
    // editable() test of update() and reset(), and neither notify nor write the device copy (the
    // caller does, through notify() and persist()).
    void setLoading(bool loading) { _loading = loading; }
    void setValues(Json values);
    void setResult(Json result);

    // Tells the views, unless disposed or the session closed.
    void notify();
    bool closed() const;
    Session *session() const;
    // The error line of a check the subclass makes itself (a refused save, a failed load of its own).
    void setError(const QString &text) { _error = text; }

private:
    QCoro::Task<> loadOnce(Json initial);
    QCoro::Task<std::optional<Json>> sendPending(Accept accept);
    // The device record of the current state.
    Json snapshot() const;
    // An edit's device write: asked once per write that starts, taking the state then.
    void persistSoon();
    QCoro::Task<> persistTaken();
    // Makes the write the one whenWritten() waits for.
    QCoro::Task<> tracked(QCoro::Task<> write);

    QPointer<Session> _session;
    QString _id;
    QString _name;
    Json _values = Json::object();
    Json _fieldErrors = Json::object();
    Json _result = Json::object();
    std::optional<Json> _pending;
    QString _error;
    QString _message;
    QString _savedText;
    Json _initial = Json::object();
    bool _loading = true;
    bool _loaded = false;
    bool _sending = false;
    bool _disposed = false;
    bool _broken = false;
    int _refusedStatus = 0;
    async::SingleFlight<> _load;
    // Holds the pending write's id while it is sent.
    BusinessWrite _write;
    // The last device write asked: completes (never fails) when it has ended.
    async::Completer<> _lastWrite;
    // An edit's device write, taking the form when it starts (persistSoon()).
    CoalescedDraftWrite _deviceWrite{[this] { return snapshot(); }};
};

namespace finance_draft {

// The device record's name of a draft id.
QString recordName(const QString &id);

// Whether a write may be kept and sent: a path under "/api/v1/" without ".." (nor a dot written
// "%2e", in any case), and POST or PUT.
bool validAction(const QString &path, const QString &method);

// The exact sum of the decimal texts that read as amounts (trimmed: an optional "-", digits, and
// optionally "." and digits); every other text is ignored. At the largest scale among them: 1.10
// and 2 give "3.10", -1.5 and 1.5 give "0.0", nothing usable gives "0".
QString financeSum(const QStringList &amounts);
// Whether the text, untrimmed, is digits with an optional "." and digits, and not zero.
bool financePositive(const QString &amount);

} // namespace finance_draft
