// Chat composer drafts on a real preferences store in the test's temporary home: saved on every
// change with a fresh reference, restored (reference included) after a restart, merged with what
// was typed while the restore ran, cleared after a send, and waited for by flush and close.

#include "core/base/errors.h"
#include "core/chat/drafts.h"
#include "core/store/storage.h"
#include "fake_clock.h"
#include "json_compare.h"
#include "test_registry.h"
#include "wait.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;
using testing_support::wait;

namespace {

// The fixture's draft store and the tests that build a key by hand with DraftStore::draftKey share
// this prefix. If the two differed, a value written beforehand would not be found by the restore.
const QString kPrefix = QStringLiteral("orvel:aHR0cDovL3dvcmtzcGFjZQ:7:");

// The real store with two handles for the tests: reads and writes can be held back until
// released, and writes can be made to fail.
class GatedStore final : public Store {
public:
    // Holds the inner store by reference only, so that store has to outlive this object.
    explicit GatedStore(Store &inner) : _inner(inner) {}

    bool holdReads = false;
    bool holdWrites = false;
    bool failWrites = false;
    int writes = 0; // writes and removals that reached the store

    // The flags are cleared before the gate completes, so an operation that starts once the gate
    // is open is not held again.
    void release() {
        holdReads = holdWrites = false;
        _gate.complete();
    }

    // The flag is looked at when the read begins. Setting holdReads afterwards does not stop a
    // read that has already passed this check.
    QCoro::Task<std::optional<QString>> read(QString key) override {
        if (holdReads) {
            auto gate = _gate.future();
            co_await std::move(gate);
        }
        auto reading = _inner.read(std::move(key));
        co_return co_await std::move(reading);
    }
    QCoro::Task<> write(QString key, QString value) override {
        auto gate = held();
        co_await std::move(gate);
        // Counted after the gate and before the failure check: a write still being held is not in
        // the number, while one that is made to fail is.
        ++writes;
        if (failWrites) throw std::runtime_error("Unable to save data on this device.");
        auto writing = _inner.write(std::move(key), std::move(value));
        co_await std::move(writing);
    }
    QCoro::Task<> remove(QString key) override {
        auto gate = held();
        co_await std::move(gate);
        ++writes;
        if (failWrites) throw std::runtime_error("Unable to save data on this device.");
        auto removing = _inner.remove(std::move(key));
        co_await std::move(removing);
    }
    // Listing keys and clearing a scope go straight through: they are neither held nor failed, and
    // clearing is not added to the count of writes.
    QCoro::Task<QStringList> keys(QString prefix) override { return _inner.keys(std::move(prefix)); }
    QCoro::Task<> clearScope(QString prefix) override { return _inner.clearScope(std::move(prefix)); }

private:
    // Shared by write and remove. Without holdWrites it finishes at once, otherwise it waits until
    // release() completes the gate.
    QCoro::Task<> held() {
        if (!holdWrites) co_return;
        auto gate = _gate.future();
        co_await std::move(gate);
    }

    Store &_inner;
    // One gate serves reads and writes alike, so a single release() lets go of both.
    async::Completer<> _gate;
};

// Builds the layers as the application would stack them: preferences file, gate, device draft
// store, drafts. Tests edit through the top layer and check the result through stored(), which
// reads the bottom one and so is neither held nor counted.
struct Fixture {
    Fixture() { open(); }

    // A fresh start of the application on the same files.
    void restart() {
        // Taken down from the top, each layer before the one it was built on. The gate refers to
        // the store without owning it, so the store goes last. Pointers to drafts obtained before
        // this call are no longer valid.
        drafts.reset();
        device.reset();
        gated.reset();
        store.reset();
        open();
    }

    // Gives nothing when the key is absent. A value that does not parse becomes the text "(not
    // JSON)", so a comparison with the expected content fails instead of an empty optional being
    // read.
    std::optional<Json> stored(const QString &key) {
        const auto text = wait(store->read(key));
        if (!text) return std::nullopt;
        return json::decode(text->toUtf8()).value_or(Json("(not JSON)"));
    }

    // Declared first and therefore destroyed last: members go in reverse order, so the store is
    // let go before the directory holding its file is removed.
    QTemporaryDir dir;
    std::shared_ptr<PreferencesStore> store;
    std::shared_ptr<GatedStore> gated;
    std::unique_ptr<DeviceDraftStore> device;
    std::unique_ptr<DraftStore> drafts;

private:
    // Makes a new gate each time, so after a restart the write count is back at 0 and nothing is
    // held or failing.
    void open() {
        store = wait(PreferencesStore::open(dir.filePath(QStringLiteral("preferences.sqlite3"))));
        gated = std::make_shared<GatedStore>(*store);
        device = std::make_unique<DeviceDraftStore>(gated, kPrefix);
        drafts = std::make_unique<DraftStore>(*device);
    }
};

// Waits for the restore, so that edits made by the test come after it and are not merged with
// stored content. The draft belongs to the DraftStore; callers must not delete it.
ChatDraft *restoredDraft(DraftStore &drafts, int64_t conversationId, std::optional<int64_t> parentId = {}) {
    ChatDraft *draft = drafts.forChat(conversationId, parentId);
    wait(draft->restored());
    return draft;
}

// The last check compares the text with its own parsed and reprinted form. QUuid also reads braces
// and capital letters, but prints lower case without braces here, so any other spelling is
// refused.
bool isUuid4(const QString &text) {
    const QUuid uuid = QUuid::fromString(text);
    return !uuid.isNull() && uuid.version() == QUuid::Random && uuid.toString(QUuid::WithoutBraces) == text;
}

} // namespace

// Each test makes its own Fixture with its own temporary directory, so no test depends on what
// another one stored or on the order they run in.
class ChatDraftsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void oneDraftPerConversationAndThread() {
        Fixture f;
        ChatDraft *main = f.drafts->forChat(7);
        QCOMPARE(f.drafts->forChat(7), main);
        // A parent of 0 means the same as no parent: both give the conversation's main draft,
        // whose key ends in ":0".
        QCOMPARE(f.drafts->forChat(7, 0), main);
        ChatDraft *thread = f.drafts->forChat(7, 42);
        QVERIFY(thread != main);
        QCOMPARE(f.drafts->forChat(7, 42), thread);
        QCOMPARE(main->key(), kPrefix + QStringLiteral("draft:7:0"));
        QCOMPARE(thread->key(), kPrefix + QStringLiteral("draft:7:42"));
    }

    void newDraftWritesNothingAndKeepsItsReference() {
        Fixture f;
        ChatDraft *draft = f.drafts->forChat(7);
        // Read before the restore has finished, so the comparison below shows that finding nothing
        // stored does not replace the reference.
        const QString ref = draft->ref();
        wait(draft->restored());
        QVERIFY(draft->isReady());
        QVERIFY(isUuid4(ref));
        QCOMPARE(draft->ref(), ref);
        QCOMPARE(draft->revision(), 0);
        QVERIFY(draft->status().isEmpty());
        wait(f.drafts->flush());
        QCOMPARE(f.gated->writes, 0);
        QVERIFY(!f.stored(draft->key()));
    }

    void everyChangeIsSavedUnderAFreshReferenceAndSurvivesARestart() {
        Fixture f;
        ChatDraft *draft = restoredDraft(*f.drafts, 7, 42);
        QSignalSpy changed(draft, &ChatDraft::changed);
        // Starts with the reference made at construction. Six changes follow, so seven different
        // references are expected at the end.
        QStringList refs{draft->ref()};
        const Json quote{{"id", 90}, {"body", "quoted"}};
        const Json attachments = Json::array({{{"id", 5}, {"name", "a.png"}}});

        draft->setText(QStringLiteral("Hello "));
        refs << draft->ref();
        // No reference is collected after this call. Had it counted as a change, the revision
        // below would be 7 and not 6.
        draft->setText(QStringLiteral("Hello ")); // unchanged text is no change
        draft->setUrgent(false);                  // any other field counts, even unchanged
        refs << draft->ref();
        draft->setBroadcast(true);
        refs << draft->ref();
        draft->setQuote(quote);
        refs << draft->ref();
        draft->setAttachments(attachments);
        refs << draft->ref();
        // Given out of order on purpose: the ids are kept as a set, so they are stored and
        // restored as 3, 5.
        draft->setPicked({5, 3});
        refs << draft->ref();
        QCOMPARE(draft->revision(), 6);
        QCOMPARE(changed.size(), 6);
        refs.removeDuplicates();
        QCOMPARE(refs.size(), 7);
        for (const auto &ref : refs) QVERIFY2(isUuid4(ref), qPrintable(ref));

        wait(f.drafts->flush());
        // The first change's write starts at once; the five made while it runs are written once,
        // with the latest content.
        QCOMPARE(f.gated->writes, 2);
        const Json expected{{"draft_version", 1}, {"text", "Hello "},     {"urgent", false},
                            {"broadcast", true},  {"quote", quote},       {"attachments", attachments},
                            {"picked", {3, 5}},   {"ref", draft->ref().toStdString()}};
        QVERIFY(json::same(*f.stored(draft->key()), expected));

        // Copied now because the restart destroys the draft it comes from.
        const QString ref = draft->ref();
        f.restart();
        ChatDraft *again = restoredDraft(*f.drafts, 7, 42);
        QCOMPARE(again->text(), QStringLiteral("Hello "));
        QVERIFY(!again->urgent());
        QVERIFY(again->broadcast());
        QVERIFY(again->quote() && json::same(*again->quote(), quote));
        QVERIFY(json::same(again->attachments(), attachments));
        QCOMPARE(again->picked(), (std::set<int64_t>{3, 5}));
        // Unchanged since it was stored: the same content keeps the same reference, so the outbox
        // recognises a second send of it.
        QCOMPARE(again->ref(), ref);
        // The count began again at 0 with the restart, so this shows that restoring alone does not
        // write the draft back.
        QCOMPARE(f.gated->writes, 0);
    }

    void restoreTakesWhatItCanRead_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("urgent");
        QTest::addColumn<bool>("hasQuote");
        QTest::addColumn<QList<qint64>>("picked");
        QTest::addColumn<QString>("ref"); // empty: the reference made at construction stays
        QTest::addColumn<bool>("readable");

        // The element that is not a number is skipped and the numbers around it are kept, without
        // the draft being reported as unreadable.
        QTest::newRow("picked with a text element")
            << R"({"text":"hi","picked":[3,"x",5],"ref":"r-1"})" << "hi" << false << false << QList<qint64>{3, 5}
            << "r-1" << true;
        // A number 1 is taken as a set flag, and an empty quote object is taken as no quote at
        // all.
        QTest::newRow("flags as 1, empty quote, nothing picked")
            << R"({"text":"hi","urgent":1,"quote":{},"ref":"r-2"})" << "hi" << true << false << QList<qint64>{}
            << "r-2" << true;
        // A reference of the wrong type is passed over quietly: the draft keeps the one it made
        // and still counts as readable.
        QTest::newRow("a quote, a reference that is not text")
            << R"({"text":"hi","quote":{"id":4},"ref":12})" << "hi" << false << true << QList<qint64>{} << ""
            << true;
        // Text and urgency are already taken when the wrong type is met, but "r-3" is not, so the
        // expected reference is the one made at construction.
        QTest::newRow("picked not a list: what came before it stays")
            << R"({"text":"kept","urgent":true,"picked":"3","ref":"r-3"})" << "kept" << true << false
            << QList<qint64>{} << "" << false;
        QTest::newRow("not JSON") << R"({"text":)" << "" << false << false << QList<qint64>{} << "" << false;
        QTest::newRow("not a map") << R"(["hi"])" << "" << false << false << QList<qint64>{} << "" << false;
    }
    void restoreTakesWhatItCanRead() {
        QFETCH(QString, value);
        QFETCH(QString, text);
        QFETCH(bool, urgent);
        QFETCH(bool, hasQuote);
        QFETCH(QList<qint64>, picked);
        QFETCH(QString, ref);
        QFETCH(bool, readable);
        Fixture f;
        const QString key = DraftStore::draftKey(kPrefix, 7);
        // Written through the store itself and not the gate, so this preparation does not show up
        // in the write count checked at the end.
        wait(f.store->write(key, value));
        // Asking for the draft starts its restore. Holding the read first leaves time to note the
        // made reference and attach the spy before anything can change.
        f.gated->holdReads = true;
        ChatDraft *draft = f.drafts->forChat(7);
        const QString madeRef = draft->ref();
        QSignalSpy changed(draft, &ChatDraft::changed);
        f.gated->release();
        wait(draft->restored());

        QCOMPARE(draft->text(), text);
        QCOMPARE(draft->urgent(), urgent);
        QCOMPARE(draft->quote().has_value(), hasQuote);
        QCOMPARE(draft->picked(), (std::set<int64_t>(picked.begin(), picked.end())));
        QCOMPARE(draft->ref(), ref.isEmpty() ? madeRef : ref);
        QCOMPARE(draft->status(),
                 readable ? QString() : QStringLiteral("This draft could not be restored from this device."));
        // One signal is expected in each row, including those where nothing could be read, since
        // the status changes there.
        QCOMPARE(changed.size(), 1);
        // Nothing was changed here, so nothing is written back over the stored value.
        wait(draft->flush());
        QCOMPARE(f.gated->writes, 0);
        QCOMPARE(wait(f.store->read(key)), std::optional<QString>(value));
    }

    void typingDuringTheRestoreWinsAndIsSavedOnce() {
        Fixture f;
        const QString key = DraftStore::draftKey(kPrefix, 7);
        wait(f.store->write(key, QStringLiteral(R"({"text":"stored","attachments":[{"id":1}],"ref":"r-old"})")));
        f.gated->holdReads = true;
        ChatDraft *draft = f.drafts->forChat(7);
        draft->setText(QStringLiteral("typed"));
        draft->setText(QStringLiteral("typed more"));
        QVERIFY(!draft->isReady());
        QCOMPARE(draft->revision(), 2);
        const QString typedRef = draft->ref();

        f.gated->release();
        wait(draft->restored());
        QCOMPARE(draft->text(), QStringLiteral("typed more"));
        // Only the text was edited during the restore, so the attachments, which were not touched,
        // come from the stored draft.
        QVERIFY(json::same(draft->attachments(), Json::array({{{"id", 1}}})));
        QCOMPARE(draft->ref(), typedRef); // edited: the stored reference names other content
        wait(draft->flush());
        // Both edits came before the restore ended and share one write, which holds the typed text
        // together with the restored attachments.
        QCOMPARE(f.gated->writes, 1);
        const Json saved = *f.stored(key);
        QVERIFY(saved["text"] == Json("typed more"));
        QVERIFY(json::same(saved["attachments"], Json::array({{{"id", 1}}})));
        QVERIFY(saved["ref"] == Json(typedRef.toStdString()));
    }

    void clearingAfterASendKeepsWhatWasTypedMeanwhile() {
        Fixture f;
        ChatDraft *draft = restoredDraft(*f.drafts, 7);
        draft->setText(QStringLiteral("first message"));
        draft->setUrgent(true);
        draft->setPicked({4});
        // Three changes have been made, so this is 3. The next edit takes the draft to 4, and a
        // clear asked for revision 3 then does nothing.
        const int sentRevision = draft->revision();
        const QString sentRef = draft->ref();

        // Typed while the message was being queued: the clear after the send leaves it alone.
        draft->setText(QStringLiteral("second"));
        draft->clearIfUnchanged(sentRevision);
        QCOMPARE(draft->text(), QStringLiteral("second"));
        QVERIFY(draft->urgent());

        draft->clearIfUnchanged(draft->revision());
        QVERIFY(draft->text().isEmpty());
        QVERIFY(!draft->urgent());
        QVERIFY(draft->picked().empty());
        QVERIFY(draft->ref() != sentRef);
        wait(draft->flush());
        // An empty draft is not saved as empty content: its key is removed from the device.
        QVERIFY(!f.stored(draft->key()));

        // Only spaces is still text worth keeping; picked people alone are not.
        draft->setText(QStringLiteral("   "));
        wait(draft->flush());
        QVERIFY((*f.stored(draft->key()))["text"] == Json("   "));
        draft->setText(QString());
        // With the text gone, the picked person is all that is left. That counts as an empty
        // draft, so the key saved just before is removed.
        draft->setPicked({4});
        wait(draft->flush());
        QVERIFY(!f.stored(draft->key()));
    }

    // After a send, only what changed since the send began stays: the stretch of text typed
    // meanwhile, and nothing of what was sent.
    void removingWhatWasSentKeepsOnlyWhatCameAfter_data() {
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("kept");
        QTest::newRow("unchanged") << QStringLiteral("Hello") << QStringLiteral("Hello") << QString();
        QTest::newRow("appended") << QStringLiteral("Hello") << QStringLiteral("Hello, again") << QStringLiteral(", again");
        QTest::newRow("prepended") << QStringLiteral("Hello") << QStringLiteral("Oh. Hello") << QStringLiteral("Oh. ");
        // The start "Hel" and the end "lo" are shared with what was sent, which leaves "--"
        // between them.
        QTest::newRow("inserted") << QStringLiteral("Hello") << QStringLiteral("Hel--lo") << QStringLiteral("--");
        QTest::newRow("replaced") << QStringLiteral("Hello") << QStringLiteral("Bye") << QStringLiteral("Bye");
        // Both emoji are surrogate pairs in UTF-16 and begin with the same unit, so a comparison
        // by single units must not cut a pair in half.
        QTest::newRow("emoji pair kept whole") << QStringLiteral("A\U0001F600") << QStringLiteral("A\U0001F600\U0001F601")
                                          << QStringLiteral("\U0001F601");
        QTest::newRow("cleared") << QStringLiteral("Hello") << QString() << QString();
    }
    void removingWhatWasSentKeepsOnlyWhatCameAfter() {
        QFETCH(QString, sent);
        QFETCH(QString, now);
        QFETCH(QString, kept);
        Fixture f;
        ChatDraft *draft = restoredDraft(*f.drafts, 7);
        const Json file{{"id", 1}, {"path", "chat/1/a.txt"}};
        draft->setText(sent);
        draft->setUrgent(true);
        draft->setQuote(Json{{"id", 3}});
        draft->setAttachments(Json::array({file}));
        draft->setPicked({4});
        // Taken before the text changes, as a send would do. removeSent compares the draft with
        // this copy to tell sent content from later additions.
        const Json snapshot = draft->snapshot();
        const QString sentRef = draft->ref();
        draft->setText(now);
        draft->removeSent(snapshot);
        QCOMPARE(draft->text(), kept);
        QVERIFY(!draft->urgent() && !draft->quote() && draft->attachments().empty() && draft->picked().empty());
        QVERIFY(draft->ref() != sentRef);
        wait(draft->flush());
        // Everything but the text has been removed by now, so the key exists only in the rows
        // where some text is kept.
        QCOMPARE(f.stored(draft->key()).has_value(), !kept.isEmpty());

        // What was added meanwhile is not what was sent, and stays.
        draft->setText(QStringLiteral("next"));
        // This snapshot has the text "next" but no attachment, quote or urgency. Those are added
        // after it, so the removal must leave them.
        const Json second = draft->snapshot();
        const Json other{{"id", 2}, {"path", "chat/2/b.txt"}};
        draft->setAttachments(Json::array({other}));
        draft->setQuote(Json{{"id", 8}});
        draft->setUrgent(true);
        draft->removeSent(second);
        QCOMPARE_JSON(draft->attachments(), Json::array({other}));
        QVERIFY(draft->quote() && draft->urgent());
        wait(draft->flush());
    }

    void aFailedSaveIsShownUntilTheNextSaveSucceeds() {
        Fixture f;
        ChatDraft *draft = restoredDraft(*f.drafts, 7);
        f.gated->failWrites = true;
        draft->setText(QStringLiteral("kept in memory"));
        // The save runs in the background, so its failure appears a little after the edit and has
        // to be waited for.
        QTRY_COMPARE(draft->status(),
                     QStringLiteral("Draft is kept in this session, but could not be saved on this device."));
        QCOMPARE(draft->text(), QStringLiteral("kept in memory"));
        // The failure also reaches whoever flushes, as the exception thrown by the store, and not
        // only the status text.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, wait(f.drafts->flush()));

        f.gated->failWrites = false;
        // A new edit starts the save that succeeds, and that success clears the status.
        draft->setText(QStringLiteral("kept on the device"));
        wait(f.drafts->flush());
        QVERIFY(draft->status().isEmpty());
        QVERIFY((*f.stored(draft->key()))["text"] == Json("kept on the device"));
    }

    void flushAndCloseWaitForEveryPendingWrite() {
        Fixture f;
        ChatDraft *first = restoredDraft(*f.drafts, 7);
        // A guarded pointer, because closing the store deletes the draft and the test checks for
        // that further down.
        QPointer<ChatDraft> second = restoredDraft(*f.drafts, 8, 3);
        f.gated->holdWrites = true;
        first->setText(QStringLiteral("one"));
        second->setText(QStringLiteral("two"));

        bool flushed = false;
        // The store and the flag are passed as parameters, not captured. The lambda object is gone
        // at the end of this statement while its coroutine is still suspended, so captures would
        // dangle; both referred objects outlive the flush.
        async::spawn([](DraftStore &drafts, bool &flushed) -> QCoro::Task<> {
            auto flushing = drafts.flush();
            co_await std::move(flushing);
            flushed = true;
        }(*f.drafts, flushed));
        // Gives the flush a chance to finish too early. Without it the check below would pass even
        // if flush did not wait for the held writes.
        drainEvents();
        QVERIFY(!flushed);
        f.gated->release();
        QTRY_VERIFY(flushed);
        QVERIFY((*f.stored(first->key()))["text"] == Json("one"));
        QVERIFY((*f.stored(second->key()))["text"] == Json("two"));

        // Not flushed before the close, so finding this text on the device shows that close itself
        // waits for the pending write.
        second->setText(QStringLiteral("two, edited"));
        wait(f.drafts->close());
        QVERIFY(f.drafts->isClosed());
        QVERIFY((*f.stored(second->key()))["text"] == Json("two, edited"));
        QVERIFY(second->isDisposed());
        // A disposed draft ignores edits, so the text stays as it was at the close.
        second->setText(QStringLiteral("after close"));
        QCOMPARE(second->text(), QStringLiteral("two, edited"));
        QTRY_VERIFY(second.isNull()); // forgotten and deleted

        // Nothing reaches the device after close: account removal clears the keys next.
        const int writes = f.gated->writes;
        // A closed store still hands out a draft and not null, but one that is already disposed:
        // editing and flushing it are harmless and write nothing.
        ChatDraft *late = f.drafts->forChat(9);
        QVERIFY(late->isDisposed());
        late->setText(QStringLiteral("late"));
        wait(late->flush());
        QCOMPARE(f.gated->writes, writes);
        QVERIFY(!f.stored(late->key()));
    }
};

ORVEL_TEST(ChatDraftsTest)
#include "chat_drafts_test.moc"
