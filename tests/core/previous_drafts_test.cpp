// Drafts kept on the device by a release from before versioned drafts (the texts as it wrote them,
// tests/fixtures/drafts/previous_release.json) load through today's chat, mail and project
// document drafts: nothing typed is lost to an upgrade, and no record is skipped as unreadable.

#include "build_paths.h"
#include "core/base/api.h"
#include "core/chat/drafts.h"
#include "core/device_drafts/device_draft_store.h"
#include "core/mail/mail_draft_store.h"
#include "core/mail/mail_module.h"
#include "core/projects/project_document_draft.h"
#include "json_compare.h"
#include "session_fixture.h"
#include "test_registry.h"
#include "wait.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <memory>

using testing_support::wait;

// Registers Json with Qt's metatype system, which the addColumn<Json> and QFETCH(Json) calls below
// need to pass a whole Json value from a data row to the test.
Q_DECLARE_METATYPE(Json)

namespace {

// A missing fixture aborts the run through qFatal, while text that cannot be decoded comes back as
// a null Json. The caller therefore has to check for an object before it walks the entries.
Json previousRelease() {
    QFile file(testing_support::buildPath("ORVEL_TEST_FIXTURES") + QStringLiteral("/drafts/previous_release.json"));
    if (!file.open(QIODevice::ReadOnly)) qFatal("the drafts fixture cannot be read");
    return json::decode(file.readAll()).value_or(Json());
}

// What a kind's draft holds once loaded, in the kind's own terms.
Json loaded(Session &session, const QString &kind, const QString &name) {
    // The kind selects the branch, and whatever is neither chat nor mail is treated as a project
    // document.
    if (kind == QLatin1String("chat")) {
        DraftStore drafts(DeviceDraftStore::of(session));
        // "draft:12:0" splits into "draft", "12" and "0", and the last two become the numbers
        // given to forChat. A name with fewer parts would break the at() calls.
        const QStringList parts = name.split(QLatin1Char(':'));
        ChatDraft *draft = drafts.forChat(parts.at(1).toLongLong(), parts.at(2).toLongLong());
        // Restoring is asynchronous, so the fields are read only after this wait; read earlier,
        // they could still be those of a draft without its stored record.
        wait(draft->restored());
        // Started as an explicit array so that a draft with nothing picked yields [] and not null,
        // which is what the thread row expects.
        Json picked = Json::array();
        for (const int64_t id : draft->picked()) picked.push_back(id);
        // An absent quote is turned into null here, so the result has the same keys for every chat
        // row and can be compared as a whole.
        return {{"text", json::fromQString(draft->text())},
                {"urgent", draft->urgent()},
                {"broadcast", draft->broadcast()},
                {"quote", draft->quote().value_or(Json())},
                {"attachments", draft->attachments()},
                {"picked", picked},
                {"ref", json::fromQString(draft->ref())},
                {"status", json::fromQString(draft->status())}};
    }
    if (kind == QLatin1String("mail")) {
        // Only the part after the key prefix identifies the mail: "mail-draft:local-1" has to
        // leave "local-1", the value the listed drafts carry as local_id.
        const QString localId = name.mid(QLatin1String(mail_drafts::kKeyPart).size());
        for (const Json &draft : wait(MailDraftStore::of(session).list())) {
            if (JsonValues(draft).text("local_id") == localId) return draft;
        }
        // Becomes a null Json, so a mail draft that was not listed shows up as a failed comparison
        // in the calling test.
        return nullptr;
    }
    // "project-document:3:7" supplies 3 and 7 as the two numbers that select the draft.
    const QStringList parts = name.split(QLatin1Char(':'));
    std::unique_ptr<ProjectDocumentDraft> draft(
        ProjectDocumentDraft::of(session, parts.at(1).toLongLong(), parts.at(2).toLongLong(), nullptr));
    // The record has to be fetched before initialize, which takes it as an argument and decides
    // from it what the draft shows.
    const std::optional<Json> record = wait(draft->recovery());
    // One workspace copy serves both document rows, so its id stays 7 for "3:8" too. Its title and
    // text differ from everything the rows expect, so "Device title" or "<p>device</p>" can only
    // come from the device record. Its updated_at equals the base of the held save.
    const Json copy{{"id", 7}, {"title", "Plan"}, {"content", "<p>first</p>"}, {"updated_at", "2026-12-01T10:00:01Z"}};
    draft->initialize(copy, true, R"([{"insert":"first\n"}])", record);
    // The values are copied into Json before the draft is destroyed at the end of the function.
    // With no pending save, "held" is null.
    return {{"restored", draft->restored()},
            {"title", json::fromQString(draft->title())},
            {"delta", draft->delta()},
            {"content", draft->content()},
            {"dirty", draft->dirty()},
            {"held", draft->pendingSave() ? *draft->pendingSave() : Json()}};
}

} // namespace

// Each data row opens a new session, puts the complete fixture into its store and then loads one
// draft by name. A record must therefore load correctly with the other kinds' records lying beside
// it.
class PreviousDraftsTest : public QObject {
    Q_OBJECT

private slots:
    // "name" is the storage key without the session's prefix, and loaded() takes the ids out of
    // it. "expected" is the complete result, so a key that is lost or added matters as much as a
    // changed value.
    void loads_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<Json>("expected");
        // The text holds a character outside the basic plane, which takes two UTF-16 units in a
        // QString and four bytes in UTF-8, so a conversion that handles only single units would
        // damage it. The braces {3, 5} make a JSON array, as neither element is a key and value
        // pair.
        QTest::newRow("chat conversation")
            << "chat" << "draft:12:0"
            << Json{{"text", "See you at 9 — bring the 𝄞 notes"},
                    {"urgent", true},
                    {"broadcast", false},
                    {"quote", {{"id", 90}, {"body", "quoted"}}},
                    {"attachments", Json::array({{{"id", 5}, {"name", "a.png"}}})},
                    {"picked", {3, 5}},
                    {"ref", "5f0c3a52-7a8e-4c1e-9b1d-2f6a0e4d8c11"},
                    {"status", ""}};
        // The counterpart with the optional parts empty: no quote, no attachments, nothing picked.
        // The flags are the reverse of the row above, so fixed defaults could not satisfy both.
        QTest::newRow("chat thread") << "chat" << "draft:12:40"
                                     << Json{{"text", "In the thread"},
                                             {"urgent", false},
                                             {"broadcast", true},
                                             {"quote", nullptr},
                                             {"attachments", Json::array()},
                                             {"picked", Json::array()},
                                             {"ref", "0b6f3d2e-1c4a-4e8b-a7f9-3d2c1b0a9e87"},
                                             {"status", ""}};
        QTest::newRow("mail with an attachment")
            << "mail" << "mail-draft:local-1"
            << Json{{"mailbox_id", 3},
                    {"to", "ann@x.io"},
                    {"subject", "Plans"},
                    {"body", "Grüße"},
                    {"local_id", "local-1"},
                    {"updated_at", "2026-12-16T09:30:00.000"},
                    {"attachments", Json::array({{{"filename", "a.txt"}, {"size", 3}, {"local_bytes", "YWJj"}, {"mailbox_id", 3}}})}};
        // The queue state has to survive loading, and this draft has no attachments key at all,
        // unlike the one above, which in turn has no queue_state.
        QTest::newRow("mail queued") << "mail" << "mail-draft:local-2"
                                     << Json{{"mailbox_id", 3},
                                             {"to", "bob@x.io"},
                                             {"subject", "Older"},
                                             {"body", "Hi"},
                                             {"local_id", "local-2"},
                                             {"updated_at", "2026-12-15T08:00:00.000"},
                                             {"queue_state", "queued"}};
        // The delta is a string that contains JSON, not a nested array, hence the escaped quotes.
        // The same object is expected back under "held" in the next row.
        const Json held{{"key", "k-1"},
                        {"title", "Device title"},
                        {"delta", "[{\"insert\":\"device\\n\"}]"},
                        {"body", {{"title", "Device title"}, {"content", "<p>device</p>"}}},
                        {"base", "2026-12-01T10:00:01Z"}};
        QTest::newRow("document with a held save") << "document" << "project-document:3:7"
                                                   << Json{{"restored", true},
                                                           {"title", "Device title"},
                                                           {"delta", "[{\"insert\":\"device\\n\"}]"},
                                                           {"content", "<p>device</p>"},
                                                           {"dirty", true},
                                                           {"held", held}};
        // Edited but never sent: the text is restored and dirty as in the row above, yet there is
        // no held save, so "held" is null.
        QTest::newRow("document edited offline") << "document" << "project-document:3:8"
                                                 << Json{{"restored", true},
                                                         {"title", "Edited offline"},
                                                         {"delta", "[{\"insert\":\"device\\n\"}]"},
                                                         {"content", "<p>device</p>"},
                                                         {"dirty", true},
                                                         {"held", nullptr}};
    }
    void loads() {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(Json, expected);
        // Set before the session opens and the records are read, so that a warning containing
        // "unreadable" at any later point fails the row, even if the draft being compared came out
        // right.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("unreadable")));
        session_testing::Fixture f;
        Session &session = f.open(session_testing::defaultMe(), mail::stores());
        const Json fixture = previousRelease();
        // Catches the null that previousRelease() returns for undecodable text; without it the
        // loop would put nothing in the store and the comparison would fail with a misleading
        // difference.
        QVERIFY(fixture.is_object());
        // The session is opened first because its key prefix is part of each stored key. Each
        // fixture value must itself be a string, the record's text as stored, since
        // get<std::string>() throws on anything else.
        for (const auto &item : fixture.items()) {
            f.store->values[session.keyPrefix() + QString::fromStdString(item.key())] =
                QString::fromStdString(item.value().get<std::string>());
        }
        QCOMPARE_JSON(loaded(session, kind, name), expected);
    }
};

ORVEL_TEST(PreviousDraftsTest)
#include "previous_drafts_test.moc"
