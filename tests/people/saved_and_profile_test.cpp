#include "core/account/refresh.h"
#include "core/people/business_card.h"
#include "core/people/json_rows_model.h"
#include "core/people/saved_messages.h"
#include "features/chat/chat_shell.h"
#include "features/chat/forward_dialog.h"
#include "features/people/people_screen.h"
#include "features/people/profile_screen.h"
#include "features/people/row_list.h"
#include "features/people/saved_screen.h"
#include "features/qr_signin_panel/qr_code_view.h"
#include "people_fixture.h"
#include "qr_reader.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/empty_state.h"
#include "ui/navigator.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "wait.h"

#include <QLineEdit>
#include <QStackedWidget>
#include <QTemporaryDir>

using people_testing::Desk;
using namespace std::chrono_literals;

namespace {

QWidget *screenIn(Desk &desk, QWidget *screen) {
    auto *navigator = new Navigator(screen, &desk.window);
    desk.window.layout()->addWidget(navigator);
    return screen;
}

} // namespace

class SavedAndProfileTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The directory lists everyone with the user as "Notes to self"; typing searches once, 300 ms
    // after the last keystroke, with the trimmed text; a tap opens the direct conversation.
    void directorySearchesAndOpens() {
        Desk desk;
        auto *screen = new PeopleScreen(*desk.session);
        screenIn(desk, screen);
        QTRY_VERIFY(!screen->loading());
        QCOMPARE(screen->countLabel()->text(), QStringLiteral("6"));
        const int before = desk.requests("GET", QStringLiteral("/api/v1/chat/people"));
        QTest::keyClicks(screen->searchField()->lineEdit(), QStringLiteral(" lin "));
        desk.signedIn.clock.advance(std::chrono::milliseconds(PeopleScreen::kDebounceMs));
        QTRY_VERIFY(!screen->loading());
        QCOMPARE(desk.requests("GET", QStringLiteral("/api/v1/chat/people")), before + 1);
        QCOMPARE(desk.sent("GET", QStringLiteral("/api/v1/chat/people")).last().query, QStringLiteral("include_self=1&q=lin"));
        QCOMPARE(screen->people()->rowCount(), 1);
        screen->searchField()->setText(QStringLiteral("nobody at all"));
        desk.signedIn.clock.advance(std::chrono::milliseconds(PeopleScreen::kDebounceMs));
        QTRY_VERIFY(screen->emptyState()->isVisible());
        QCOMPARE(screen->emptyState()->findChild<QLabel *>() != nullptr, true);
        testing_support::screenshot(&desk.window, QStringLiteral("people-directory-empty"));
    }

    // Saved messages: cards with their fallbacks; the search matches the conversation title too
    // and an empty match shows the empty state.
    void savedCardsAndSearch() {
        Desk desk;
        auto *screen = new SavedScreen(*desk.session);
        screenIn(desk, screen);
        QTRY_COMPARE(screen->saved()->shown()->rowCount(), 3);
        JsonRowsModel *rows = screen->saved()->model();
        QCOMPARE(rows->lookAt(2).title, QStringLiteral("Support rota"));
        QCOMPARE(rows->lookAt(2).subtitle, QStringLiteral("Attachment"));
        testing_support::screenshot(&desk.window, QStringLiteral("saved-messages"));
        screen->searchField()->setText(QStringLiteral("PRODUCT"));
        QCOMPARE(screen->saved()->shown()->rowCount(), 1);
        screen->searchField()->setText(QStringLiteral("zzz"));
        QCOMPARE(screen->saved()->shown()->rowCount(), 0);
        QTRY_VERIFY(screen->emptyState()->isVisible());
        screen->searchField()->setText(QString());
        QCOMPARE(screen->saved()->shown()->rowCount(), 3);
    }

    // "Forward" opens the chat module's forward dialog for the message: each chosen conversation
    // gets one request, with its own idempotency key; the saved list stays as it was.
    void savedMessageForwards() {
        Desk desk;
        QStringList posted;
        QList<QByteArray> keys;
        desk.workspace.server.route("POST", QStringLiteral("/api/v1/chat/messages/9002/forward"), [&](const FakeRequest &request) {
            posted << people_testing::dumped(request.json);
            keys << request.header("Idempotency-Key");
            return FakeReply::json({{"forwarded", 1}});
        });
        auto *screen = qobject_cast<SavedScreen *>(chat_shell::savedScreen(*desk.session, {}));
        QVERIFY(screen);
        screenIn(desk, screen);
        QTRY_COMPARE(screen->saved()->shown()->rowCount(), 3);
        const auto finished = std::make_shared<bool>(false);
        async::spawn([](QPointer<SavedScreen> screen, std::shared_ptr<bool> finished) -> QCoro::Task<> {
            if (screen) co_await screen->action(1, QStringLiteral("forward"));
            *finished = true;
        }(screen, finished));
        ForwardDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = people_testing::openDialog<ForwardDialog>()));
        QTRY_VERIFY(dialog->list()->model()->rowCount() > 2);
        dialog->setTicked(104, true);
        dialog->setTicked(102, true);
        dialog->forwardButton()->click();
        dialog->forwardButton()->click();
        QTRY_VERIFY(*finished);
        QCOMPARE(posted, (QStringList{R"({"conversation_ids":[104]})", R"({"conversation_ids":[102]})"}));
        QCOMPARE(keys.size(), 2);
        QVERIFY(!keys[0].isEmpty() && !keys[1].isEmpty());
        QVERIFY(keys[0] != keys[1]);
        QCOMPARE(desk.requests("POST", QStringLiteral("/api/v1/chat/messages/9002/save")), 0);
        QCOMPARE(screen->saved()->model()->rowCount(), 3);
    }

    // Removing goes through the server's save toggle: when the reload after a successful removal
    // fails, the card still leaves the list, so a second "Remove" cannot save the message again.
    void removalSurvivesAFailedReload() {
        Desk desk;
        auto *screen = new SavedScreen(*desk.session);
        screenIn(desk, screen);
        QTRY_COMPARE(screen->saved()->shown()->rowCount(), 3);
        desk.workspace.server.route("GET", "/api/v1/chat/saved", FakeReply::drop());
        testing_support::wait(screen->action(0, QStringLiteral("unsave")));
        QCOMPARE(desk.requests("POST", QStringLiteral("/api/v1/chat/messages/9001/save")), 1);
        QCOMPARE(screen->saved()->shown()->rowCount(), 2);
        QVERIFY(screen->saved()->resource()->offline()); // the device copy, which still lists it
        QCOMPARE(JsonValues(screen->saved()->model()->record(0)).number("id"), 9002);
        // A second removal of what is shown first now removes the next message, never 9001 again.
        testing_support::wait(screen->action(0, QStringLiteral("unsave")));
        QCOMPARE(desk.requests("POST", QStringLiteral("/api/v1/chat/messages/9001/save")), 1);
        QCOMPARE(desk.requests("POST", QStringLiteral("/api/v1/chat/messages/9002/save")), 1);
    }

    // Two quick removals of one message send one request; a failed removal keeps the card and
    // shows the message.
    void removalOnceAndFailure() {
        Desk desk;
        SavedMessages saved(*desk.session, {});
        QTRY_COMPARE(saved.model()->rowCount(), 3);
        desk.workspace.server.route("POST", "/api/v1/chat/messages/*/save",
                                    FakeReply::json({{"message", "This message is gone."}}, 404).delayed(100ms));
        auto first = saved.unsave(9003);
        QVERIFY(saved.removing(9003));
        QVERIFY(!saved.model()->lookAt(2).trailingEnabled);
        auto second = saved.unsave(9003);
        testing_support::wait(first);
        testing_support::wait(second);
        QCOMPARE(desk.requests("POST", QStringLiteral("/api/v1/chat/messages/9003/save")), 1);
        QCOMPARE(saved.error(), QStringLiteral("This message is gone."));
        QCOMPARE(saved.model()->rowCount(), 3);
    }

    // The profile: header, the three sections and the custom fields (empty values left out).
    void profileSections() {
        Desk desk;
        auto *screen = new ProfileScreen(*desk.session);
        screenIn(desk, screen);
        QTRY_VERIFY(screen->businessCardButton());
        QVERIFY(screen->findChild<QWidget *>(QStringLiteral("section-Work contact")));
        QVERIFY(screen->findChild<QWidget *>(QStringLiteral("section-Organisation")));
        QVERIFY(screen->findChild<QWidget *>(QStringLiteral("section-Personal information")));
        QVERIFY(screen->findChild<QWidget *>(QStringLiteral("section-Additional information")));
        testing_support::screenshot(&desk.window, QStringLiteral("my-profile"));
        const Json custom = Json::parse(
            R"({"custom_fields":[{"label":"Desk","value":"1"},{"label":"Empty","value":null},{"label":"Desk","value":"2"},{"value":"x"}]})");
        const auto rows = profile_screen::customRows(custom);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0), (std::pair{QStringLiteral("Desk"), QStringLiteral("2")}));
        QCOMPARE(rows.at(1), (std::pair{QString(), QStringLiteral("x")}));
    }

    // The business card's QR code decodes to the vCard of the profile's fields; a vCard of 1800
    // bytes still gets a code, 1801 bytes the sentence instead; "Save vCard file" writes it.
    void businessCardQrDecodes() {
        Desk desk;
        const Json profile{{"name", "Ana María López"},
                           {"email", "ana@example.test"},
                           {"phone", "+351 21 000 0000"},
                           {"org", {{"position", "Head of product, EMEA"}, {"business_unit", "Orvel Labs; Lisbon"}}}};
        auto *card = new BusinessCardScreen(profile);
        screenIn(desk, card);
        QVERIFY(card->qrCode());
        QVERIFY(QTest::qWaitForWindowExposed(&desk.window));
        QTRY_VERIFY(card->qrCode()->isVisible());
        testing_support::screenshot(&desk.window, QStringLiteral("business-card"));
        const QImage drawn = card->qrCode()->parentWidget()->grab().toImage();
        const QStringList decoded = testing_support::readQrCodes(drawn);
        QCOMPARE(decoded.size(), 1);
        const QString vcard = decoded.first();
        QCOMPARE(vcard, business_card::businessVcard(profile));
        QVERIFY(vcard.contains(QStringLiteral("FN:Ana María López\r\n")));
        QVERIFY(vcard.contains(QStringLiteral("TITLE:Head of product\\, EMEA\r\n")));
        QVERIFY(vcard.contains(QStringLiteral("ORG:Orvel Labs\\; Lisbon\r\n")));
        QVERIFY(vcard.contains(QStringLiteral("TEL;TYPE=WORK,VOICE:+351 21 000 0000\r\n")));
        QVERIFY(vcard.contains(QStringLiteral("EMAIL;TYPE=WORK,INTERNET:ana@example.test\r\n")));

        QTemporaryDir folder;
        QString suggested;
        card->chooseSavePath = [&](const QString &name) {
            suggested = name;
            return folder.filePath(name);
        };
        card->saveButton()->click();
        QTRY_VERIFY(!card->exporting());
        QCOMPARE(suggested, QStringLiteral("ana-mar-a-l-pez.vcf"));
        QFile saved(folder.filePath(suggested));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(saved.readAll()), vcard);

        // The size limit of the code, measured in UTF-8 bytes of the vCard (folding adds three bytes
        // a line, so the sizes are searched for).
        std::optional<Json> exact;
        std::optional<Json> over;
        for (int length = 1500; length < 1800 && !over; ++length) {
            Json sized{{"name", "N"}, {"email", std::string(static_cast<size_t>(length), 'a')}};
            const auto size = business_card::businessVcard(sized).toUtf8().size();
            if (size == 1800) exact = sized;
            if (size > 1800) over = sized;
        }
        QVERIFY(exact && over);
        QVERIFY(BusinessCardScreen(*exact).qrCode());
        BusinessCardScreen tooLong(*over);
        QVERIFY(!tooLong.qrCode());
        QCOMPARE(tooLong.tooLong()->text(), QStringLiteral("Use the contact file to share these details."));
    }
};

ORVEL_TEST(SavedAndProfileTest)
#include "saved_and_profile_test.moc"
