// The mail composer on its own, signed in as demo to the local test workspace on fake time: the
// device draft written on every change and only then, a reply's prefill and its quote, sending,
// the lost reply of a send and the confirmation it asks for, server drafts and their copy, the
// offline reply, the attachment limits (a file that grows after its length was read included), the
// link addresses, scheduling, contact suggestions, and a composer removed while its send runs.

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/net/api_client.h"
#include "core/mail/mail_composition.h"
#include "core/mail/mail_draft_store.h"
#include "core/mail/mail_records.h"
#include "core/mail/offline_mail_store.h"
#include "features/mail/mail_compose.h"
#include "features/mail/mail_compose_intake.h"
#include "features/mail/mail_contact_suggestions.h"
#include "features/mail/mail_schedule.h"
#include "json_compare.h"
#include "mail_page.h"
#include "mail_routes.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/rich_text_editor.h"
#include "wait.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QPointer>
#include <QTest>

using testing_support::wait;
using namespace std::chrono_literals;

namespace {

struct Composer {
    testing_support::MailPageFixture page{1300};
    std::shared_ptr<mail_routes::State> mail = mail_routes::installed(page.workspace.server);
    QPointer<MailCompose> composer;
    std::optional<std::optional<QString>> closed;
    QList<int64_t> serverDrafts;

    explicit Composer(MailCompose::Options options = {}) {
        options.mailboxes = page.mail().mailboxes();
        options.onClose = [this](std::optional<QString> result) { closed = result; };
        options.onServerDraft = [this](int64_t id) {
            if (serverDrafts.isEmpty() || serverDrafts.last() != id) serverDrafts << id;
        };
        composer = new MailCompose(*page.session, std::move(options));
        composer->resize(760, 700);
        composer->show();
        QTRY_VERIFY(!composer->loading());
    }
    ~Composer() { delete composer; }

    Json drafts() {
        wait(MailDraftStore::of(*page.session).flush());
        return wait(MailDraftStore::of(*page.session).list());
    }
    size_t outboxRows() const { return mail_routes::outbox(*mail).size(); }
    void type(QWidget *field, const QString &text) {
        field->setFocus();
        QTest::keyClicks(field, text);
    }
};

Json withAttachments(int count) {
    Json attachments = Json::array();
    for (int i = 0; i < count; ++i) {
        attachments.push_back({{"path", "mail-uploads/" + std::to_string(i)}, {"filename", "f" + std::to_string(i)}, {"size", 1}});
    }
    return Json{{"mailbox_id", 1}, {"to", "ann@example.org"}, {"attachments", attachments}};
}

QString fileOf(const QTemporaryDir &dir, const QString &name, qint64 size) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {};
    if (size > 0) {
        file.seek(size - 1);
        file.write("x", 1);
    }
    return path;
}

} // namespace

class MailComposeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void blankMessageWritesNothingUntilTyped() {
        Composer c;
        QVERIFY(c.composer->ready());
        QCOMPARE(c.composer->titleLabel()->text(), QStringLiteral("New message"));
        QVERIFY(c.drafts().empty());
        // A selection change is no change.
        c.composer->editor()->moveCursor(QTextCursor::End);
        QVERIFY(c.drafts().empty());
        c.type(c.composer->toField()->lineEdit(), QStringLiteral("a"));
        QTRY_COMPARE(c.drafts().size(), size_t(1));
        QCOMPARE_JSON(c.drafts()[0]["to"], Json("a"));
        QCOMPARE(c.composer->statusLabel()->text(), QStringLiteral("Saved on this device"));
        c.type(c.composer->editor(), QStringLiteral("Hello"));
        QTRY_VERIFY(JsonValues(c.drafts()[0]).text("body_html").contains(QLatin1String("Hello")));
        QCOMPARE(c.drafts().size(), size_t(1));
    }

    void replyStartsFromThePrefill() {
        Composer c({.mode = QStringLiteral("reply"), .parentId = 1001, .mailboxId = 1});
        QVERIFY(c.composer->ready());
        QCOMPARE(c.composer->toField()->text(), QStringLiteral("bo@example.org"));
        QVERIFY(c.composer->subjectField()->text().startsWith(QLatin1String("Re: ")));
        QVERIFY(c.composer->quoteHtml().contains(QLatin1String("<hr")));
        QVERIFY(c.composer->quoteText().contains(QLatin1String("wrote:")));
        QVERIFY(c.composer->editor()->plainText().trimmed().isEmpty());
        QVERIFY(!c.composer->quoteShown());
        QCOMPARE(c.composer->quoteToggle()->text(), QStringLiteral("Show original message"));
        QVERIFY(c.composer->editQuoteButton()->isVisible());
        // Written before anything is typed, with the quote at the end of the body.
        const Json drafts = c.drafts();
        QCOMPARE(drafts.size(), size_t(1));
        const JsonValues saved(drafts[0]);
        QVERIFY(saved.text("body_html").endsWith(c.composer->quoteHtml()));
        QVERIFY(saved.text("body").endsWith(c.composer->quoteText()));
        QCOMPARE_JSON(drafts[0]["in_reply_to_message_id"], Json(1001));
        QCOMPARE(c.composer->title(), c.composer->subjectField()->text());
    }

    // Editing the quote: its own editor from then on, the image marker written back, an emptied
    // quote stored empty; a reopened draft keeps it so.
    void quoteEditing() {
        Composer c({.mode = QStringLiteral("reply"), .parentId = 1002, .mailboxId = 1});
        wait(c.composer->editQuote());
        QVERIFY(c.composer->quoteEditing());
        QVERIFY(c.composer->quotedEditor()->isVisible());
        QVERIFY(!c.composer->editQuoteButton()->isVisible());
        QVERIFY(c.composer->quotedEditor()->toPlainText().contains(QStringLiteral("[Inline image]")) ||
                c.composer->quotedEditor()->delta().dump().find("image") != std::string::npos);
        c.composer->quotedEditor()->insertText(0, QStringLiteral("Trimmed: "));
        QTRY_VERIFY(c.composer->quoteHtml().contains(QLatin1String("Trimmed:")));
        QVERIFY(c.composer->quoteHtml().contains(QLatin1String("data-orvel-quote-cid=\"2\"")));
        QVERIFY(c.composer->quoteHtml().contains(QLatin1String("src=\"cid:logo-1002@orvel.test\"")));
        c.composer->quotedEditor()->selectAll();
        QTest::keyClick(c.composer->quotedEditor(), Qt::Key_Delete);
        QTRY_VERIFY(c.composer->quoteHtml().isEmpty());
        const Json draft = c.drafts()[0];
        QCOMPARE_JSON(draft["quote_html"], Json(""));
        QVERIFY(draft["quote_editor_delta"].is_array());
        Composer again({.initial = draft});
        QVERIFY(again.composer->quoteEditing());
        QVERIFY(!again.composer->editQuoteButton()->isVisible());
    }

    void sendClosesWithTheOutboxEntry() {
        Composer c;
        c.composer->toField()->setText(QStringLiteral("ann@example.org"));
        c.composer->subjectField()->setText(QStringLiteral("Numbers"));
        c.type(c.composer->editor(), QStringLiteral("See attached."));
        QTRY_VERIFY(c.composer->sendAllowed());
        wait(c.composer->send());
        QVERIFY(c.closed);
        const Json row = mail_routes::outbox(*c.mail).back();
        QCOMPARE(*c.closed, std::optional<QString>(QStringLiteral("sent:") + QString::number(row["id"].get<int64_t>())));
        QCOMPARE_JSON(row["subject"], Json("Numbers"));
        QVERIFY(c.drafts().empty());
    }

    // Each keystroke in the body is written to the device at once (a crash loses at most the one in
    // flight) and its e-mail HTML follows from a worker; a send right after typing, before any
    // event let that worker's result in, carries the HTML of everything typed.
    void typedBodyIsKeptAtOnceAndSentWhole() {
        Composer c;
        c.composer->toField()->setText(QStringLiteral("sam@example.test"));
        c.composer->subjectField()->setText(QStringLiteral("Typed"));
        c.type(c.composer->editor(), QStringLiteral("Hello"));
        const Json stored = c.drafts();
        QCOMPARE(JsonValues(stored[0]).text("body"), QStringLiteral("Hello"));
        QVERIFY(json::dump(stored[0]["editor_delta"]).find("Hello") != std::string::npos);
        QTRY_VERIFY(JsonValues(c.drafts()[0]).text("body_html").contains(QLatin1String("Hello")));

        QTest::keyClicks(c.composer->editor(), QStringLiteral(" world"));
        wait(c.composer->send());
        QVERIFY(c.closed);
        const QList<FakeRequest> sends = c.page.workspace.server.requests("POST", QStringLiteral("/api/v1/mail/send"));
        QCOMPARE(sends.size(), 1);
        QCOMPARE(JsonValues(sends[0].json).text("body"), QStringLiteral("Hello world"));
        QVERIFY(JsonValues(sends[0].json).text("body_html").contains(QLatin1String("Hello world")));
    }

    void sendRefusals_data() {
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("error");
        QTest::newRow("no recipient") << "" << "Enter at least one recipient.";
        QTest::newRow("refused by the server") << "ann" << "Check the recipient addresses.";
    }
    void sendRefusals() {
        QFETCH(QString, to);
        QFETCH(QString, error);
        Composer c;
        c.composer->subjectField()->setText(QStringLiteral("Oops"));
        c.composer->toField()->setText(to);
        wait(c.composer->send());
        QVERIFY(!c.closed);
        QCOMPARE(c.composer->notice()->message(), error);
        QVERIFY(!c.composer->checkOutboxButton()->isVisible());
        QVERIFY(c.composer->sendAllowed());
    }

    // The workspace accepted the send and the reply was lost: nothing is sent again until the user
    // says so, and then once more only.
    void lostReplyAsksBeforeSendingAgain() {
        Composer c;
        c.composer->toField()->setText(QStringLiteral("ann@example.org"));
        c.composer->subjectField()->setText(QStringLiteral("Once"));
        const size_t before = c.outboxRows();
        mail_routes::dropNextSendReply(*c.mail);
        wait(c.composer->send());
        QVERIFY(!c.closed);
        QCOMPARE(c.outboxRows(), before + 1);
        QCOMPARE(c.composer->notice()->message(), mail_composition::unconfirmedMessage());
        QVERIFY(c.composer->checkOutboxButton()->isVisible());
        QVERIFY(!c.composer->sendButton()->isEnabled());
        QVERIFY(!c.composer->saveButton()->isEnabled());
        wait(c.composer->send());
        QCOMPARE(c.outboxRows(), before + 1);
        // Reopened, the draft is still uncertain.
        Composer reopened({.initial = c.drafts()[0]});
        QVERIFY(!reopened.composer->sendAllowed());
        QVERIFY(reopened.composer->allowSendButton()->isVisible());
        reopened.composer->allowSendButton()->click();
        ConfirmDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = ConfirmDialog::openIn(reopened.composer)));
        QCOMPARE(dialog->title(), QStringLiteral("Send again?"));
        dialog->confirmButton()->click();
        QTRY_VERIFY(reopened.composer->sendAllowed());
        // "Check Outbox" of the first composer closes it with "outbox".
        c.composer->checkOutboxButton()->click();
        QTRY_VERIFY(c.closed);
        QCOMPARE(*c.closed, std::optional<QString>(QStringLiteral("outbox")));
    }

    void serverDraftAndItsCopy() {
        Composer c;
        const size_t before = mail_routes::drafts(*c.mail).size();
        c.composer->toField()->setText(QStringLiteral("ann@example.org"));
        c.composer->subjectField()->setText(QStringLiteral("Kept on the server"));
        wait(c.composer->saveDraft());
        QCOMPARE(c.composer->statusLabel()->text(), QStringLiteral("Draft saved"));
        QCOMPARE(c.serverDrafts.size(), 1);
        QCOMPARE_JSON(mail_routes::drafts(*c.mail).back()["subject"], Json("Kept on the server"));
        wait(c.composer->publish());
        QCOMPARE(c.composer->statusLabel()->text(), QStringLiteral("Saved to provider Drafts"));
        QCOMPARE(mail_routes::drafts(*c.mail).size(), before + 1);
    }

    void offlineReply_data() {
        QTest::addColumn<bool>("saved");
        QTest::newRow("message saved on the device") << true;
        QTest::newRow("nothing saved") << false;
    }
    void offlineReply() {
        QFETCH(bool, saved);
        testing_support::MailPageFixture page(1300);
        if (saved) {
            const Json message = wait(page.session->client().request(mail::messagePath(1003), RequestOptions{}));
            wait(OfflineMailStore::of(*page.session)->save(mail::messagePath(1003), message));
        }
        page.workspace.server.route("GET", QStringLiteral("/api/v1/mail/messages/*/prefill"), FakeReply::drop());
        std::optional<std::optional<QString>> closed;
        MailCompose composer(*page.session, {.mailboxes = page.mail().mailboxes(), .mode = QStringLiteral("reply"),
                                             .parentId = 1003, .mailboxId = 1,
                                             .onClose = [&closed](std::optional<QString> r) { closed = r; }});
        composer.show();
        QTRY_VERIFY(!composer.loading());
        QCOMPARE(composer.ready(), saved);
        if (saved) {
            QCOMPARE(composer.toField()->text(), QStringLiteral("di@example.org"));
            QVERIFY(composer.subjectField()->text().startsWith(QLatin1String("Re")));
            QVERIFY(composer.sendAllowed());
        } else {
            QCOMPARE(composer.notice()->message(), QStringLiteral("Open this message online before replying offline."));
            QVERIFY(!composer.sendAllowed());
            wait(MailDraftStore::of(*page.session).flush());
            QVERIFY(wait(MailDraftStore::of(*page.session).list()).empty());
        }
    }

    void attachmentLimits_data() {
        QTest::addColumn<int>("existing");
        QTest::addColumn<QList<qint64>>("sizes");
        QTest::addColumn<bool>("online");
        QTest::addColumn<int>("taken");
        QTest::addColumn<QString>("error");
        using L = QList<qint64>;
        QTest::newRow("19 and two more") << 19 << L{5, 5} << true << 0 << mail_compose_intake::countMessage();
        QTest::newRow("19 and one more") << 19 << L{5} << true << 1 << QString();
        QTest::newRow("an empty file stops the batch") << 0 << L{5, 0} << true << 0
                                                       << mail_compose_intake::sizeMessage(QStringLiteral("file1"));
        QTest::newRow("exactly 25 MiB") << 0 << L{26'214'400} << true << 1 << QString();
        QTest::newRow("one byte more") << 0 << L{26'214'401} << true << 0
                                       << mail_compose_intake::sizeMessage(QStringLiteral("file0"));
        QTest::newRow("offline up to 10 MiB in all") << 0 << L{6'291'456, 4'194'304, 1} << false << 2
                                                     << mail_compose_intake::offlineMessage();
    }
    void attachmentLimits() {
        QFETCH(int, existing);
        QFETCH(QList<qint64>, sizes);
        QFETCH(bool, online);
        QFETCH(int, taken);
        QFETCH(QString, error);
        Composer c({.initial = existing ? withAttachments(existing) : Json::object()});
        if (!online) c.page.workspace.server.route("POST", QString::fromLatin1(mail::kAttachmentsPath), FakeReply::drop());
        QTemporaryDir dir;
        QList<NamedFile> files;
        for (int i = 0; i < sizes.size(); ++i) {
            const QString name = QStringLiteral("file") + QString::number(i);
            files.push_back(NamedFile(fileOf(dir, name, sizes[i]), name));
        }
        wait(c.composer->attachFiles(files));
        QVERIFY(!c.composer->attaching());
        QCOMPARE(c.composer->model().error(), error);
        const Json attachments = api::rows(JsonValues(c.composer->model().draft()).value("attachments"));
        QCOMPARE(int(attachments.size()), existing + taken);
        if (online) {
            QCOMPARE(int(mail_routes::uploads(*c.mail).size()), taken);
            for (const Json &upload : mail_routes::uploads(*c.mail)) QCOMPARE_JSON(upload["size"], Json(sizes[0]));
        } else {
            for (int i = 0; i < taken; ++i) {
                QVERIFY(attachments[size_t(i)].contains("local_bytes"));
                QCOMPARE_JSON(attachments[size_t(i)]["size"], Json(sizes[i]));
            }
        }
        QCOMPARE(c.composer->chips()->isVisible(), existing + taken > 0);
        if (taken > 0) {
            const Json stored = c.drafts();
            QCOMPARE(api::rows(stored[0]["attachments"]).size(), size_t(existing + taken));
        }
    }

    // A file that grows between the reading of its length and of its bytes is refused, not sent whole.
    void fileGrownBeforeItsTurnIsRefused() {
        Composer c;
        QTemporaryDir dir;
        const QString small = fileOf(dir, QStringLiteral("first.txt"), 10);
        const QString growing = fileOf(dir, QStringLiteral("growing.log"), 10);
        auto state = c.mail;
        bool grown = false;
        c.page.workspace.server.route("POST", QString::fromLatin1(mail::kAttachmentsPath), [&](const FakeRequest &) {
            if (!std::exchange(grown, true)) {
                QFile file(growing);
                file.open(QIODevice::ReadWrite);
                file.resize(mail_compose_intake::kMaxFileBytes + 4096);
            }
            return FakeReply::pass();
        });
        wait(c.composer->attachFiles({NamedFile(small, QStringLiteral("first.txt")), NamedFile(growing, QStringLiteral("growing.log"))}));
        QCOMPARE(c.composer->model().error(), mail_compose_intake::sizeMessage(QStringLiteral("growing.log")));
        QCOMPARE(mail_routes::uploads(*state).size(), size_t(1));
        QCOMPARE(api::rows(c.composer->model().draft()["attachments"]).size(), size_t(1));
        QVERIFY(c.composer->upload());
        QCOMPARE(c.composer->upload()->phase, UploadPhase::failed);
    }

    void removingAChipRemovesOnlyIt() {
        Composer c({.initial = withAttachments(3)});
        const QList<IconButton *> removes = c.composer->chips()->findChildren<IconButton *>();
        QCOMPARE(removes.size(), 3);
        removes[1]->click();
        QTRY_COMPARE(api::rows(c.composer->model().draft()["attachments"]).size(), size_t(2));
        QCOMPARE_JSON(c.composer->model().draft()["attachments"][1]["filename"], Json("f2"));
    }

    void linkAddresses_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("link");
        QTest::newRow("https") << " https://orvel.test/a?b=1 " << "https://orvel.test/a?b=1";
        QTest::newRow("the untouched prefill") << "https://" << "https://";
        QTest::newRow("mail") << "mailto:ann@example.org" << "mailto:ann@example.org";
        QTest::newRow("ftp") << "ftp://files.orvel.test" << "";
        QTest::newRow("script") << "javascript:alert(1)" << "";
        QTest::newRow("user information") << "https://user:pw@orvel.test" << "";
        QTest::newRow("no scheme") << "orvel.test" << "";
        QTest::newRow("empty") << "  " << "";
    }
    void linkAddresses() {
        QFETCH(QString, answer);
        QFETCH(QString, link);
        QCOMPARE(MailCompose::linkAddress(answer).value_or(QString()), link);
    }

    void formattingToggles() {
        Composer c;
        c.type(c.composer->editor(), QStringLiteral("word"));
        c.composer->editor()->selectAll();
        c.composer->format("bold", true);
        QTRY_VERIFY(c.composer->toolButton(QStringLiteral("Bold"))->isChecked());
        c.composer->format("bold", true);
        QVERIFY(!c.composer->toolButton(QStringLiteral("Bold"))->isChecked());
        c.composer->format("list", "bullet");
        c.composer->format("list", "ordered");
        QCOMPARE_JSON(c.composer->editor()->selectionStyle()["list"], Json("ordered"));
        c.composer->format("list", "ordered");
        QVERIFY(!c.composer->editor()->selectionStyle().contains("list"));
        QVERIFY(c.composer->applyLink(QStringLiteral("mailto:ann@example.org")));
        QVERIFY(!c.composer->applyLink(QStringLiteral("ftp://x")));
        QTRY_VERIFY(JsonValues(c.drafts()[0]).text("body_html").contains(QLatin1String("mailto:ann@example.org")));
    }

    // The usual keys format the selection of the editor that has the focus, and toggle back.
    void formattingKeys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("attribute");
        QTest::addColumn<QString>("tool");
        QTest::newRow("Ctrl+B") << int(Qt::Key_B) << "bold" << "Bold";
        QTest::newRow("Ctrl+I") << int(Qt::Key_I) << "italic" << "Italic";
        QTest::newRow("Ctrl+U") << int(Qt::Key_U) << "underline" << "Underline";
    }
    void formattingKeys() {
        QFETCH(int, key);
        QFETCH(QString, attribute);
        QFETCH(QString, tool);
        Composer c;
        c.type(c.composer->editor(), QStringLiteral("word"));
        QTRY_VERIFY(c.composer->editor()->hasFocus());
        c.composer->editor()->selectAll();
        QTest::keyClick(c.composer->editor(), Qt::Key(key), Qt::ControlModifier);
        QCOMPARE_JSON(c.composer->editor()->selectionStyle()[attribute.toStdString()], Json(true));
        QVERIFY(c.composer->toolButton(tool)->isChecked());
        QTest::keyClick(c.composer->editor(), Qt::Key(key), Qt::ControlModifier);
        QVERIFY(!c.composer->editor()->selectionStyle().contains(attribute.toStdString()));
        QCOMPARE(c.composer->editor()->plainText().trimmed(), QStringLiteral("word"));
    }

    // A click on the form where nothing takes it (a row's label) puts the focus in the body.
    void aClickOnTheFormFocusesTheBody() {
        Composer c;
        c.composer->subjectField()->lineEdit()->setFocus();
        QTRY_VERIFY(c.composer->subjectField()->lineEdit()->hasFocus());
        QLabel *label = nullptr;
        for (QLabel *candidate : c.composer->findChildren<QLabel *>()) {
            if (candidate->text() == QLatin1String("Subject") && candidate->isVisible()) label = candidate;
        }
        QVERIFY(label);
        QTest::mouseClick(label, Qt::LeftButton);
        QTRY_VERIFY(c.composer->editor()->hasFocus());
    }

    void scheduledSend() {
        Composer c;
        c.composer->toField()->setText(QStringLiteral("ann@example.org"));
        const QDateTime at = c.page.session->clock().now().addDays(2).toLocalTime();
        c.composer->setScheduledAt(at);
        QCOMPARE(c.composer->sendButton()->text(), QStringLiteral("Schedule send"));
        QVERIFY(c.composer->scheduleLabel()->text().startsWith(QLatin1String("Scheduled ")));
        QCOMPARE_JSON(c.drafts()[0]["scheduled_at"], Json(mail::utcText(at).toStdString()));
        wait(c.composer->send());
        QVERIFY(c.closed && *c.closed);
        QCOMPARE_JSON(mail_routes::outbox(*c.mail).back()["is_scheduled"], Json(true));
    }

    void contactSuggestions() {
        Composer c;
        QLineEdit *to = c.composer->toField()->lineEdit();
        c.type(to, QStringLiteral("ann@example.org; a"));
        c.page.signedIn.clock.advance(300ms);
        QCOMPARE(c.page.workspace.server.requests("GET", QStringLiteral("/api/v1/mail/contacts")).size(), 0);
        QTest::keyClicks(to, QStringLiteral("n"));
        c.page.signedIn.clock.advance(249ms);
        QCOMPARE(c.page.workspace.server.requests("GET", QStringLiteral("/api/v1/mail/contacts")).size(), 0);
        c.page.signedIn.clock.advance(1ms);
        QTRY_VERIFY(!c.composer->suggestions().empty());
        QVERIFY(c.composer->suggestions().size() <= 4);
        QCOMPARE(c.composer->suggestionList()->count(), int(c.composer->suggestions().size()));
        const QString email = JsonValues(c.composer->suggestions()[0]).text("email");
        c.composer->selectContact(c.composer->suggestions()[0]);
        QCOMPARE(to->text(), QStringLiteral("ann@example.org, ") + email + QStringLiteral(", "));
        QCOMPARE(to->cursorPosition(), int(to->text().size()));
        QVERIFY(c.composer->suggestions().empty());
        // A lookup overtaken by a focus change is dropped.
        QTest::keyClicks(to, QStringLiteral("bo"));
        c.composer->subjectField()->lineEdit()->setFocus();
        c.page.signedIn.clock.advance(300ms);
        QCOMPARE(c.page.workspace.server.requests("GET", QStringLiteral("/api/v1/mail/contacts")).size(), 1);
        QVERIFY(c.composer->suggestions().empty());
    }

    // Every way of choosing a suggested contact puts it in the field: the field keeps the focus while
    // the panel is clicked, so the row is still there when the click ends.
    void contactPickedEveryWay_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("click") << "click";
        QTest::newRow("double click") << "double click";
        QTest::newRow("arrow down and enter") << "keys";
        QTest::newRow("assistive press") << "accessible";
    }
    void contactPickedEveryWay() {
        QFETCH(QString, how);
        Composer c;
        QLineEdit *to = c.composer->toField()->lineEdit();
        c.type(to, QStringLiteral("sa"));
        c.page.signedIn.clock.advance(250ms);
        QTRY_VERIFY(c.composer->suggestionList()->isVisible());
        int row = -1;
        for (size_t i = 0; i < c.composer->suggestions().size(); ++i) {
            if (JsonValues(c.composer->suggestions()[i]).text("email") == QLatin1String("sam@example.test")) row = int(i);
        }
        QVERIFY(row >= 0);
        MailContactRow *shown = c.composer->suggestionList()->row(row);
        QCOMPARE(shown->email(), QStringLiteral("sam@example.test"));
        QTRY_VERIFY(shown->isVisible() && shown->height() > 0);
        if (how == QLatin1String("click")) {
            QTest::mouseClick(shown, Qt::LeftButton);
        } else if (how == QLatin1String("double click")) {
            // What a double click delivers: a whole click, then a second press as a double click
            // and its release. QTest's own double click on a widget sends the second half only.
            QPointer<MailContactRow> target = shown;
            QTest::mouseClick(shown, Qt::LeftButton);
            if (target && target->isVisible()) {
                QTest::mouseDClick(target, Qt::LeftButton);
                if (target) QTest::mouseRelease(target, Qt::LeftButton);
            }
        } else if (how == QLatin1String("keys")) {
            // Enter picks only a highlighted row; Up from the first row wraps to the last.
            QTest::keyClick(to, Qt::Key_Return);
            QCOMPARE(to->text(), QStringLiteral("sa"));
            QTest::keyClick(to, Qt::Key_Down);
            QTest::keyClick(to, Qt::Key_Up);
            QCOMPARE(c.composer->suggestionList()->highlighted(), c.composer->suggestionList()->count() - 1);
            for (int i = 0; i <= row; ++i) QTest::keyClick(to, Qt::Key_Down);
            QCOMPARE(c.composer->suggestionList()->highlighted(), row);
            QTest::keyClick(to, Qt::Key_Enter);
        } else {
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(shown);
            QVERIFY(accessible && accessible->actionInterface());
            QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("sam@example.test"));
            QVERIFY(accessible->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
            accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        }
        // An assistive press clicks once its short press animation has run.
        QTRY_COMPARE(to->text(), QStringLiteral("sam@example.test, "));
        QVERIFY(to->hasFocus());
        QVERIFY(c.composer->suggestions().empty());
        QTRY_VERIFY(!c.composer->suggestionList()->isVisible());
    }

    // A draft continued from the server keeps its recipients as address values: the fields and the
    // send read them as addresses, never as their JSON text.
    void serverDraftRecipients_data() {
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("shown");
        QTest::newRow("list of maps") << R"([{"email":"ann@example.org","name":"Ann Lee"},{"email":"bo@example.org","name":""}])"
                                      << "Ann Lee <ann@example.org>, bo@example.org";
        QTest::newRow("one map") << R"({"email":"ann@example.org"})" << "ann@example.org";
        QTest::newRow("texts and a map") << R"(["cy@example.org",{"email":"ann@example.org","name":"Ann"}])"
                                         << "cy@example.org, Ann <ann@example.org>";
        QTest::newRow("plain text") << R"("ann@example.org; bo@example.org")" << "ann@example.org; bo@example.org";
    }
    void serverDraftRecipients() {
        QFETCH(QString, to);
        QFETCH(QString, shown);
        Composer c({.initial = Json{{"id", 7001}, {"mailbox_id", 1}, {"subject", "Budget notes for Ann"},
                                    {"to", Json::parse(to.toStdString())}, {"cc", Json::parse(to.toStdString())},
                                    {"author_name", "Demo"}, {"mode", "new"}}});
        QCOMPARE(c.composer->toField()->text(), shown);
        QCOMPARE(c.composer->ccField()->text(), shown);
        QVERIFY(!c.composer->toField()->text().contains(QLatin1Char('{')));
        QTRY_VERIFY(c.composer->sendAllowed());
        wait(c.composer->send());
        QVERIFY(c.closed && *c.closed);
        QCOMPARE(JsonValues(mail_routes::outbox(*c.mail).back()).text("to"), shown);
    }

    // The composer goes (its page or window closed) while its send waits for the workspace: the send
    // runs to its end and the device draft records the outcome.
    void removedWhileSendingFinishesTheSend() {
        Composer c;
        c.composer->toField()->setText(QStringLiteral("ann@example.org"));
        c.composer->subjectField()->setText(QStringLiteral("Going anyway"));
        auto state = c.mail;
        c.page.workspace.server.route("POST", QStringLiteral("/api/v1/mail/send"), [state](const FakeRequest &request) {
            return mail_routes::sendReply(*state, request).delayed(200ms);
        });
        QTRY_VERIFY(c.drafts().size() == 1);
        QPointer<MailComposition> model = &c.composer->model();
        auto sending = c.composer->send();
        QTRY_VERIFY(model->sending());
        delete c.composer;
        wait(std::move(sending));
        QTRY_VERIFY(!model);
        QCOMPARE(JsonValues(mail_routes::outbox(*c.mail).back()).text("subject"), QStringLiteral("Going anyway"));
        QVERIFY(c.drafts().empty());
    }
};

ORVEL_TEST(MailComposeTest)
#include "mail_compose_test.moc"
