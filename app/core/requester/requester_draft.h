#pragma once
// The model behind one request form: the server's copy of the request with the form's options, the
// form's values and custom-field answers, a copy of the form on the device, and at most one pending
// write (save, submit, cancel, file removal, profile change).
//
//     auto *draft = new RequesterDraft(session, RequesterArea::Bonuses, 42, this);
//     connect(draft, &RequesterDraft::changed, this, &RequestForm::showDraft);
//     async::spawn(draft->load());
//     draft->update([](Json &values, Json &) { values["amount"] = "1200"; });
//     const bool saved = co_await draft->save();
//     ...
//     draft->dispose();                            // when the form closes
//
// Device copy: one record in the account's device drafts under "requester.<segment>.<id or new>":
// {"id", "revision", "values", "answers", "pending" only while a write is pending}. Every write is
// registered with the session, so sign-out and quitting wait for it. An edit asks a write that
// starts kDevicePause after the first edit not yet written and takes the form as it is then: a burst
// of keystrokes (a bonus may hold thousands of payments) is copied and written once per pause, and
// a crash loses at most the edits of the last pause; a flush (quit, sign-out, a read) writes it at
// once. Every other write (a pending write kept, a restore, new options) is taken when asked.
//
// Writes: a write is made once (path, body, method and a fresh request id) and kept in the device
// record before it is sent. While its outcome is unknown (no reply, 5xx, a success reply that does
// not confirm it) it stays, the form accepts no edit, and retry() sends it again unchanged under the
// same "Idempotency-Key", also after a restart: load() then restores it from the device without
// reading the server. It is dropped once a reply is accepted or the server refuses it (4xx).
// A profile change with a photo is one multipart upload: kept in memory only (the photo is not
// stored), it too keeps its request id while uncertain and retry() resends it.
//
// Nothing applies a reply, notifies or writes to the device once the draft is disposed or the
// account's session has closed.

#include "core/base/async.h"
#include "core/base/json.h"
#include "core/base/notifier.h"
#include "core/device_drafts/coalesced_draft_write.h"
#include "core/net/business_write.h"
#include "core/requester/requester_area.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Session;

struct RequesterPhoto {
    QString fileName;
    QByteArray bytes;
};

struct RequesterPersist {
    // Removes the device record instead of writing it.
    bool clear = false;
};

// Its default method owns memory: an awaited mutate() is given a named one.
struct RequesterMutate {
    QString method = QStringLiteral("POST");
};

struct RequesterContextOptions {
    // Keeps the answers, and the given values over the defaults of the reply (a restore).
    bool preserve = false;
};

class RequesterDraft : public Notifier {
    Q_OBJECT
public:
    // Notices and errors.
    static constexpr auto kUnavailable = "This application is unavailable for this account.";
    static constexpr auto kNeedsConfirmation = "Your last action needs confirmation. Retry it to check the same request.";
    static constexpr auto kRestored = "Draft restored. Review it before saving or submitting.";
    static constexpr auto kChangedSince = "Orvel has changed since this draft was saved. Review your saved text "
                                          "below and copy any changes you still need.";
    static constexpr auto kDeviceWriteFailed = "Could not save this draft on this device. ";
    static constexpr auto kNoProfileChange = "Change at least one profile field.";
    static constexpr auto kNotRecovered = "The saved action could not be recovered.";
    static constexpr auto kUnconfirmed = "The result is unconfirmed. Retry the same action to avoid creating a duplicate.";
    static constexpr auto kProfileUnconfirmed = "The submitted profile request could not be confirmed.";
    static constexpr auto kSavedUnreadable = "The saved request could not be read.";
    static constexpr auto kProfileSubmitted = "Profile change submitted.";
    static constexpr auto kSaved = "Draft saved to Orvel.";

    // How long after an edit its device write starts, at most.
    static constexpr std::chrono::milliseconds kDevicePause{300};

    using Change = std::function<void(Json &values, Json &answers)>;

    // recordId: the request's id, or none for a new one; it alone decides the device key. Nothing
    // is read before load().
    RequesterDraft(Session &session, RequesterArea area, std::optional<int64_t> recordId = std::nullopt,
                   QObject *parent = nullptr);
    ~RequesterDraft() override;

    // Reads the device record, then the server (unless the record holds a pending write). Never
    // fails: failures land in error().
    QCoro::Task<> load();

    // The store key of the device record (the account's prefix and the name).
    QString key() const;
    // The device record's name: "requester.<segment>.<record id or new>".
    QString deviceName() const;
    // The form may be edited and saved.
    bool editable() const;
    // "preparation" of the options for a new request, else of the item.
    Json preparation() const;

    // Runs the change on values and answers (nothing unless editable); the device copy follows
    // within kDevicePause.
    void update(const Change &change);
    // The device write of the current state (or the record's removal), registered with the
    // session; completes when stored. Does nothing once disposed or closed.
    QCoro::Task<> persist(RequesterPersist options = {});
    // The device record of the current state.
    Json snapshot() const;

    // Each returns true when the server confirmed the write; never fails.
    QCoro::Task<bool> save();
    // "submit" or "cancel" of an existing request without unsaved changes.
    QCoro::Task<bool> transition(QString action);
    QCoro::Task<bool> mutate(QString path, Json body, QString action, RequesterMutate options = {});
    QCoro::Task<bool> sendPending();
    // Sends the pending write again (or the held profile upload), unchanged and under its key.
    QCoro::Task<bool> retry();
    // One multipart POST of the changed profile fields with the photo.
    QCoro::Task<bool> submitWithImage(Json changes, RequesterPhoto photo);

    // The save body of a request outside the profile area.
    Json body() const;
    // Reloads the options of a new request for the chosen employee, form or type. Never fails.
    QCoro::Task<> contextOptions(Json values, RequesterContextOptions options = {});

    // Takes the device copy found at load over the form, when it still fits the server's copy.
    QCoro::Task<> restore();
    void discardRecovery();
    // Takes a server copy of the request.
    void accept(const Json &item);

    void setImage(QString fileName, QByteArray bytes);
    void clearImage();

    // Throws FormatException(kUnavailable) once disposed or closed, or without the area's gate.
    void access() const;
    // Ends the draft: replies in flight are dropped, nothing notifies or writes any more.
    void dispose();

    RequesterArea area() const { return _area; }
    std::optional<int64_t> id() const { return _id; }
    const Json &item() const { return _item; }
    const Json &options() const { return _options; }
    const Json &values() const { return _values; }
    const Json &answers() const { return _answers; }
    const Json &fieldErrors() const { return _fieldErrors; }
    const std::optional<Json> &recovery() const { return _recovery; }
    // The pending write's stored form, or none.
    const std::optional<Json> &pending() const { return _pending; }
    // A profile upload whose outcome is unknown waits for retry().
    bool uploadHeld() const { return _upload != nullptr; }
    const QString &error() const { return _error; }
    const QString &message() const { return _message; }
    bool loading() const { return _loading; }
    bool sending() const { return _sending; }
    bool isChanged() const { return _changed; }
    bool stale() const { return _stale; }
    bool disposed() const { return _disposed; }
    const std::optional<RequesterPhoto> &photo() const { return _photo; }

private:
    struct HeldUpload;

    bool closed() const;
    void notify();
    QString path() const;
    bool isProfile() const { return _area == RequesterArea::Profile; }
    // persist() whose failure shows as the device-write error.
    QCoro::Task<> persistShown();
    // The device write of an edit: asked once per pause, taking the state when it starts.
    void persistSoon();
    QCoro::Task<> persistTaken();
    void showDeviceFailure(std::exception_ptr failure);
    QCoro::Task<bool> sendUpload();

    QPointer<Session> _session;
    RequesterArea _area;
    std::optional<int64_t> _keyId;
    std::optional<int64_t> _id;
    QString _name;
    Json _item = Json::object();
    Json _options = Json::object();
    Json _values = Json::object();
    Json _answers = Json::object();
    Json _fieldErrors = Json::object();
    std::optional<Json> _recovery;
    std::optional<Json> _pending;
    QString _error;
    QString _message;
    bool _loading = false;
    bool _sending = false;
    bool _changed = false;
    bool _stale = false;
    bool _disposed = false;
    async::Generation _generation;
    std::optional<RequesterPhoto> _photo;
    // The writes' held state: one for the pending write, one for the profile upload.
    BusinessWrite _write;
    BusinessWrite _uploadWrite;
    std::shared_ptr<const HeldUpload> _upload;
    // An edit's device write, taking the form when it starts (persistSoon()).
    CoalescedDraftWrite _deviceWrite{[this] { return snapshot(); }};
};
