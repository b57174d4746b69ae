#pragma once
// What one account's users are writing, kept on the device: every draft of every module (a chat
// message, a mail, a project document, a request form, ...) is one record under its own key in the
// account's part of the key-value store, so nothing typed is lost to a closed window, a crash, a
// quit or a lost connection.
//
//     DeviceDraftStore &drafts = DeviceDraftStore::of(session);
//     // Before the first keystroke counts: the form stays read-only until this has completed.
//     const DeviceDraftRecord found = co_await drafts.read(QStringLiteral("request:12"));
//     if (found.readable()) fill(found.value);
//     // On every change; written once the typing has paused, the latest value only.
//     DeviceDraftWrite options{.version = 1, .pause = std::chrono::milliseconds(300)};
//     async::spawn(drafts.write(QStringLiteral("request:12"), form.record(), options));
//     co_await drafts.remove(QStringLiteral("request:12"));    // once sent
//
// Names are the keys after the account's prefix ("draft:7:0" is "<prefix>draft:7:0" in the store).
//
// Writes of one name run one after another in the order asked, each when its pause has passed
// without a newer write of the name; a newer write replaces one that has not started (both callers
// complete with the write that runs), so a burst of keystrokes writes the latest value once. The
// record's text is made on a worker thread when its write starts: a draft of megabytes never stalls
// the user-interface thread. A failed write fails only its callers; the next write runs.
//
// Every record carries the version of its layout (device_drafts::kVersionField, a whole number, set
// by the store); a record without one is version 1, the layout written before versions existed, so
// drafts kept by an earlier release stay readable. A record that is not a JSON object, or is newer
// than its reader knows, is unreadable: read() says so and list() leaves it out, each with one log
// line, and never fails for it.
//
// flush() writes what still waits for its pause and completes when every write asked so far has
// ended: the session awaits it before quitting or switching account (FlushPhase::Typed). close()
// does the same and refuses every later write, so the account's removal, which closes the session
// before it clears the account's keys, can never have a draft written back after the purge.

#include "core/account/session_components.h"
#include "core/base/clock.h"
#include "core/base/json.h"

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <utility>
#include <vector>

class Session;
class Store;

// A record as read back.
struct DeviceDraftRecord {
    enum class State { Absent, Readable, Unreadable };
    State state = State::Absent;
    // The record without its version field; null unless readable.
    Json value = nullptr;
    // The record's layout version; 0 unless readable.
    int version = 0;

    bool readable() const { return state == State::Readable; }
};

struct DeviceDraftWrite {
    // The layout version the record is written in, 1 or more.
    int version = 1;
    // How long the name must be quiet before the write starts; none: queued at once.
    std::chrono::milliseconds pause{0};
};

class DeviceDraftStore : public SessionComponent {
public:
    // Makes a record's text (a JSON object) when its write starts, on a worker thread: it may read
    // only what it holds, copies or shared parts that nothing changes any more. It never runs for a
    // write replaced before it started; a failure fails the write.
    using Encoder = std::function<QString()>;

    // keyPrefix: the account's key prefix. The clock runs the pauses (tests pass a fake one).
    DeviceDraftStore(std::shared_ptr<Store> store, QString keyPrefix, Clock &clock = Clock::system());
    ~DeviceDraftStore() override;

    // The account's drafts, made on first use (plugged then when the session was made without
    // them); throws when the slot holds a stand-in.
    static DeviceDraftStore &of(Session &session);

    // The store key of a name.
    QString key(const QString &name) const;

    // The record under the name, once the name's writes asked so far have ended (a paused one is
    // started now). Records newer than `newest` are unreadable. A store that cannot be read fails.
    QCoro::Task<DeviceDraftRecord> read(QString name, int newest = 1);
    // Every readable record whose name starts with namePrefix, by name, after every write asked so
    // far has ended.
    QCoro::Task<std::vector<std::pair<QString, DeviceDraftRecord>>> list(QString namePrefix, int newest = 1);

    // Queues the write of the record; completes when it (or the write that replaced it) is stored.
    // Does nothing once closed.
    QCoro::Task<> write(QString name, Json record, DeviceDraftWrite options = {});
    // The same with the text made by the encoder.
    QCoro::Task<> writeEncoded(QString name, Encoder encode, DeviceDraftWrite options = {});
    // The same with the encoder made by `take` on this thread when the write starts (its pause
    // passed, a read, a flush), so a writer whose state changes on every keystroke hands over its
    // state once per write, as it is then. A take that returns none ends the write with nothing
    // written. A newer write or removal of the name replaces it as it replaces any waiting write.
    using Take = std::function<Encoder()>;
    QCoro::Task<> writeTaken(QString name, Take take, DeviceDraftWrite options = {});
    // Queues the removal at once, replacing a write not started; completes when removed.
    QCoro::Task<> remove(QString name);

    // Starts every paused write and completes when every write asked so far has ended, whatever its
    // outcome.
    QCoro::Task<> flush() override;
    // flush(), after refusing every later write.
    QCoro::Task<> close() override;
    bool isClosed() const;
    // Writes asked and not yet ended (paused ones included).
    int pending() const;

    struct State;

private:
    std::shared_ptr<State> _state;
};

namespace device_drafts {

// Closed after every other store: the stores of the modules write their drafts here as they close.
inline constexpr SessionComponentKind kComponent{.name = "device drafts", .flush = FlushPhase::Typed,
                                                 .close = ClosePhase::Last};
// The record's layout version, a member of every record written.
inline constexpr auto kVersionField = "draft_version";

// Plugs the store into every session made afterwards (the modules that keep drafts call it from
// their stores; plugging twice is harmless).
SessionPlug plug();

// The text with the version field added as the object's first member; the text unchanged when it
// is not a JSON object's text.
QString withVersion(const QString &objectText, int version);
// Reads a stored text: Unreadable when it is not a JSON object, its version field is not a whole
// number of 1 or more, or it is newer than `newest`.
DeviceDraftRecord decode(const QString &text, int newest);

} // namespace device_drafts
