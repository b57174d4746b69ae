#pragma once
// The model behind one open project document: the title and body being edited, the copy the
// workspace last confirmed, and at most one pending save.
//
// Every edit is written to the device at once (the whole state, as one JSON record under the
// account's key "project-document:<project>:<document>", in the account's device drafts), so no
// edit is lost to a crash, a quit, a closed session or a failed network. The workspace is written
// 800 ms after the last edit, or when save() is called. Device writes run one after another (a
// newer one replaces one not started) and are registered with the session, so sign-out and
// quitting wait for them.
//
// A save is prepared once (a request id, the title and body as they stood) and then sent unchanged,
// with the same "Idempotency-Key", until the workspace confirms it ("saved": true) or refuses it
// with a client error. Before every attempt the workspace copy is read again:
//  - a new save is prepared only when the copy is still the version the edits are based on;
//  - a held save (also one restored after a restart) is sent again only when the copy is still the
//    save's base version; when the copy already holds exactly the held title and body, the earlier
//    attempt landed and the save is confirmed without sending; otherwise someone else changed the
//    copy meanwhile, and the draft reports a conflict instead of overwriting it.
// keepLocal() is the user's answer to a conflict: the device edits win, and a held save is
// replaced by a new one based on the fresh copy.
//
// A failed device write does not stop the workspace save: the PUT is still sent and the device
// failure is reported. editsAtRisk() tells a closing editor whether the edits would be lost.
//
// The body reaches the draft as two texts: the editor's delta JSON (compared as text) and the
// HTML made of it (core/projects/project_document_format.h).

#include "core/base/async.h"
#include "core/base/clock.h"
#include "core/base/json.h"
#include "core/base/notifier.h"
#include "core/device_drafts/device_draft_store.h"

#include <QString>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string>

class ApiClient;
class Session;

class ProjectDocumentDraft : public Notifier {
    Q_OBJECT
public:
    static constexpr auto kKeyPrefix = "project-document:";
    static constexpr std::chrono::milliseconds kAutosaveDelay{800};

    // Status texts, the first that holds, in this order.
    static constexpr auto kStatusSaving = "Saving…";
    static constexpr auto kStatusConflict = "Workspace copy changed";
    static constexpr auto kStatusKeptOnDevice = "Not saved · kept on this device";
    static constexpr auto kStatusDeviceUnavailable = "Not saved · device storage unavailable";
    static constexpr auto kStatusUnsaved = "Unsaved changes";
    static constexpr auto kStatusSaved = "Saved";

    // Error texts.
    static constexpr auto kBlankTitle = "Enter a document title.";
    static constexpr auto kNoPermission = "You no longer have permission to edit this document.";
    static constexpr auto kChanged =
        "This document changed in the workspace. Review the workspace copy before saving your changes.";
    static constexpr auto kNotConfirmed = "The document save could not be confirmed. Retry to confirm the same save.";
    static constexpr auto kDeviceFailed = "Your changes could not be saved on this device.";

    using IsClosed = std::function<bool()>;
    using TrackWrite = std::function<QCoro::Task<>(QCoro::Task<>)>;

    // isClosed answers whether the account's session has closed; drafts are the account's device
    // drafts, which outlive the draft until the session has closed; trackWrite registers a device
    // write with the session. The clock drives the autosave timer (tests pass a fake one).
    ProjectDocumentDraft(ApiClient &client, int64_t projectId, int64_t documentId, IsClosed isClosed,
                         DeviceDraftStore &drafts, TrackWrite trackWrite, QObject *parent = nullptr,
                         Clock &clock = Clock::system());
    // Over the session's client, device drafts, closed flag and write tracking.
    static ProjectDocumentDraft *of(Session &session, int64_t projectId, int64_t documentId, QObject *parent);
    ~ProjectDocumentDraft() override;

    // "/api/v1/projects/<project>/documents/<document>".
    static QString documentPath(int64_t projectId, int64_t documentId);
    const QString &path() const { return _path; }
    const QString &deviceKey() const { return _deviceKey; }

    // Sets the draft up from a read of the document: its "document" map, the reply's "can_edit",
    // the delta text of the document built from its HTML (the baseline of an unchanged body), and
    // the device record (recovery()) or none. A record that is dirty or holds a pending save is
    // restored over the workspace copy. Notifies.
    void initialize(const Json &document, bool canEdit, std::string serverDelta, const std::optional<Json> &record);
    // Records an edit (nothing unless editable, or when title and delta are unchanged): writes the
    // device record and schedules the autosave.
    // The body comes as the editor keeps it, in UTF-8: the device record and the workspace save
    // take it so, and a long document's HTML is not converted on every keystroke.
    void update(QString title, std::string delta, std::string content);
    // Starts a save now, or gives the running one. Never fails: failures land in error() and status().
    QCoro::Task<> save();
    // Holds the autosave back (while the editor uploads a file), or lets it go on.
    void suspend(bool on);
    // The user keeps the device edits over a changed workspace copy; reply is a fresh read (the map
    // with "document" and "can_edit"). A held save is dropped: the next save prepares a new one on
    // the fresh version.
    void keepLocal(const Json &reply);
    // The device record as a map, or none when absent or unreadable. Never fails.
    QCoro::Task<std::optional<Json>> recovery();
    // Removes the device record (after the pending device writes).
    QCoro::Task<> discard();
    // Ends the draft: no more writes, saves or notifications; nothing is saved.
    void dispose();

    // Completes when every device write requested so far has ended. Never fails.
    QCoro::Task<> writesSettled() const;

    QString status() const;
    bool dirty() const;
    bool editable() const;
    bool closed() const;
    // The device record of the current state.
    Json snapshot() const;
    // Whether the edits are neither confirmed by the workspace nor stored on the device: closing
    // now would lose them. Read it after writesSettled().
    bool editsAtRisk() const;

    const QString &title() const { return _title; }
    const std::string &delta() const { return *_delta; }
    const std::string &content() const { return *_content; }
    const QString &savedTitle() const { return _savedTitle; }
    const std::string &savedDelta() const { return *_savedDelta; }
    const QString &version() const { return _version; }
    bool canEdit() const { return _canEdit; }
    // The editor turns editing off when an upload is refused.
    void setCanEdit(bool canEdit);
    bool saving() const { return _saving; }
    bool restored() const { return _restored; }
    bool conflict() const { return _conflict; }
    bool ready() const { return _ready; }
    bool suspended() const { return _suspended; }
    // Why the last save or device write failed or was refused: the user's text, "" when none.
    const QString &error() const { return _error; }
    bool hasError() const { return !_error.isEmpty(); }
    // The failure itself when the error came from one (an ApiException), else null.
    std::exception_ptr failure() const { return _failure; }
    bool deviceStorageAvailable() const { return _deviceAvailable; }
    // The prepared save not yet confirmed: {"key", "title", "delta", "body", "base"}; null when none.
    const Json *pendingSave() const { return _pending.get(); }
    bool hasPendingSave() const { return _pending != nullptr; }

private:
    // A body text, never changed once made. A long document's delta is megabytes, and every edit
    // hands the whole state to a device write: the write shares the texts instead of copying them.
    using SharedText = std::shared_ptr<const std::string>;
    static SharedText shareText(std::string text);

    // Forgets the held save and the delta it carries.
    void dropPending();
    void notify();
    void schedule();
    void cancelTimer();
    void setError(QString text, std::exception_ptr failure = nullptr);
    QCoro::Task<> performSave();
    // Writes the snapshot behind the earlier writes; fails as the store does.
    QCoro::Task<> persist();
    // persist() with its failure dropped (it shows in the status).
    QCoro::Task<> persistQuietly();
    void confirm(const Json &reply);

    ApiClient *_client;
    DeviceDraftStore *_drafts;
    // The record's name in the device drafts, and its key in the store.
    QString _deviceName;
    QString _deviceKey;
    QString _path;
    IsClosed _isClosed;
    TrackWrite _trackWrite;
    Clock *_clock;

    QString _title;
    SharedText _delta;
    SharedText _content;
    QString _savedTitle;
    SharedText _savedDelta;
    QString _version;
    bool _canEdit = false;
    bool _saving = false;
    bool _restored = false;
    bool _conflict = false;
    bool _ready = false;
    bool _disposed = false;
    bool _suspended = false;
    QString _error;
    std::exception_ptr _failure;
    bool _deviceAvailable = true;
    // Whether the device holds the latest state (the last requested write succeeded).
    bool _deviceCurrent = true;
    uint64_t _writeSerial = 0;
    // Shared with the device writes like the texts; replaced whole, never changed in place.
    std::shared_ptr<const Json> _pending;
    // The delta the pending save carries, shared with it: a confirmed save makes it the saved delta.
    SharedText _pendingDelta;
    async::Debouncer *_autosave;
    // The latest device write asked (the store runs a record's writes in order).
    std::shared_ptr<async::Completer<>> _writeTail;
    async::SingleFlight<> _saveFlight;
};
