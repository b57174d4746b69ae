// "Calendars & subscriptions" and a calendar's members as a user meets them, signed in as demo to the
// local test workspace: the editor's colours (the calendar's own kept when the workspace no longer
// offers it), creating, editing, hiding, archiving and deleting calendars (one holding events is
// refused), the subscription link shown, copied, replaced and revoked, a write whose outcome is
// unknown refusing the next different one, and members found, added, changed and removed.

#include "core/account/session.h"
#include "core/base/api.h"
#include "features/calendar/calendar_members_screen.h"
#include "features/calendar/calendar_settings_screen.h"
#include "json_compare.h"
#include "signed_in.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/orvel_input.h"
#include "ui/orvel_select.h"
#include "ui/theme.h"
#include "wait.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>

using testing_support::wait;

Q_DECLARE_METATYPE(Json)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

struct SettingsPage {
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    Session *session = nullptr;
    QWidget window;
    CalendarSettingsScreen *screen = nullptr;

    SettingsPage() {
        theme::setPlatformForTesting(theme::Platform::Linux);
        session = &signedIn.signIn(workspace);
        window.resize(900, 900);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        new QVBoxLayout(&window);
        screen = new CalendarSettingsScreen(*session, &window);
        window.layout()->addWidget(screen);
        window.show();
        QTRY_VERIFY(!screen->loading());
    }
    ~SettingsPage() {
        delete screen;
        theme::setPlatformForTesting(std::nullopt);
    }
    void settle() { QTRY_VERIFY(!screen->busy()); }
    QStringList names() const {
        QStringList list;
        for (const Json &calendar : JsonValues(screen->data()).list("calendars")) list << JsonValues(calendar).text("name");
        return list;
    }
    Json calendar(const QString &name) const {
        for (const Json &calendar : JsonValues(screen->data()).list("calendars")) {
            if (JsonValues(calendar).text("name") == name) return calendar;
        }
        return Json::object();
    }
    int64_t idOf(const QString &name) const { return JsonValues(calendar(name)).number("id"); }
    QDialog *editor() const { return window.findChild<QDialog *>(QStringLiteral("calendarEditor")); }
    QList<FakeRequest> sent(const QByteArray &method, const QString &path) const { return workspace.server.requests(method, path); }
};

} // namespace

class CalendarSettingsScreenTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void editorColors_data() {
        QTest::addColumn<Json>("colors");
        QTest::addColumn<std::optional<QString>>("own");
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<std::optional<QString>>("chosen");
        const Json colors = Json::array({"#2A9D8F", "#E76F51"});
        QTest::newRow("a new calendar: the first") << colors << std::optional<QString>() << QStringList{"#2A9D8F", "#E76F51"}
                                                   << std::optional<QString>("#2A9D8F");
        QTest::newRow("its own, offered") << colors << std::optional<QString>("#E76F51") << QStringList{"#2A9D8F", "#E76F51"}
                                          << std::optional<QString>("#E76F51");
        QTest::newRow("its own, no longer offered: kept")
            << colors << std::optional<QString>("#123456") << QStringList{"#123456", "#2A9D8F", "#E76F51"}
            << std::optional<QString>("#123456");
        QTest::newRow("nothing offered") << Json::array() << std::optional<QString>() << QStringList{} << std::optional<QString>();
    }
    void editorColors() {
        QFETCH(Json, colors);
        QFETCH(std::optional<QString>, own);
        QFETCH(QStringList, offered);
        QFETCH(std::optional<QString>, chosen);
        const calendar_settings::EditorColors result = calendar_settings::editorColors(colors, own);
        QCOMPARE(result.offered, offered);
        QCOMPARE(result.chosen, chosen);
        QCOMPARE(calendar_settings::colorOf(QStringLiteral("#2A9D8F")), QRgb(0xFF2A9D8F));
        QCOMPARE(calendar_settings::colorOf(QStringLiteral("teal")), QRgb(0xFFD54C48));
    }

    // Create (shared unless cleared; a blank name saves nothing), edit, hide, archive and restore,
    // and delete: one holding events is refused, an empty one goes.
    void manageCalendars() {
        SettingsPage page;
        CalendarSettingsScreen &screen = *page.screen;
        QCOMPARE(page.names(), (QStringList{"Personal", "Product team", "Company holidays (read only)", "Archive 2023", "Busy"}));
        QVERIFY(!screen.subscriptionLabel()->text().contains(QStringLiteral("Outlook")));
        QCOMPARE(screen.subscriptionLabel()->text(), QString::fromUtf8(calendar_settings::kSubscriptionText));

        screen.newCalendarButton()->click();
        QTRY_VERIFY(page.editor());
        QDialog *editor = page.editor();
        auto *name = editor->findChild<OrvelInput *>();
        auto *save = [&] {
            for (auto *button : editor->findChildren<OrvelButton *>()) {
                if (button->text() == QStringLiteral("Save")) return button;
            }
            return static_cast<OrvelButton *>(nullptr);
        }();
        name->setText(QStringLiteral("   "));
        save->click();
        QVERIFY(editor->isVisible());
        name->setText(QStringLiteral(" Field trips "));
        QVERIFY(editor->findChild<QCheckBox *>()->isChecked());
        save->click();
        QTRY_VERIFY(page.names().contains(QStringLiteral("Field trips")));
        page.settle();
        QCOMPARE_JSON(page.sent("POST", QStringLiteral("/api/v1/meetings/calendars")).constLast().json,
                      (Json{{"name", "Field trips"}, {"color", "#2A9D8F"}, {"is_shared", true}}));
        const int64_t trips = page.idOf(QStringLiteral("Field trips"));
        const QString tripsPath = QStringLiteral("/api/v1/meetings/calendars/") + QString::number(trips);

        // Personal: no sharing box, no "is_shared" sent.
        screen.calendarButton(1, QStringLiteral("Edit"))->click();
        QTRY_VERIFY(page.editor() && page.editor()->isVisible());
        QVERIFY(!page.editor()->findChild<QCheckBox *>());
        page.editor()->findChild<OrvelInput *>()->setText(QStringLiteral("Mine"));
        for (auto *button : page.editor()->findChildren<OrvelButton *>()) {
            if (button->text() == QStringLiteral("Save")) button->click();
        }
        QTRY_VERIFY(page.names().contains(QStringLiteral("Mine")));
        page.settle();
        QCOMPARE_JSON(page.sent("PUT", QStringLiteral("/api/v1/meetings/calendars/1")).constLast().json,
                      (Json{{"name", "Mine"}, {"color", "#2A9D8F"}}));

        screen.calendarButton(trips, QStringLiteral("Hide"))->click();
        page.settle();
        QCOMPARE_JSON(page.sent("POST", tripsPath + QStringLiteral("/visibility")).constLast().json, (Json{{"hidden", true}}));
        QVERIFY(screen.calendarButton(trips, QStringLiteral("Show")));

        screen.calendarButton(trips, QStringLiteral("Archive"))->click();
        page.settle();
        QTRY_VERIFY(screen.calendarButton(trips, QStringLiteral("Restore")));
        QCOMPARE_JSON(page.sent("PUT", tripsPath).constLast().json, (Json{{"is_active", false}}));
        screen.calendarButton(trips, QStringLiteral("Restore"))->click();
        page.settle();
        QCOMPARE_JSON(page.sent("PUT", tripsPath).constLast().json, (Json{{"is_active", true}}));

        // A calendar holding events stays, with the workspace's sentence.
        screen.calendarButton(2, QStringLiteral("Delete"))->click();
        QTRY_VERIFY(ConfirmDialog::openIn(&page.window));
        QCOMPARE(ConfirmDialog::openIn(&page.window)->message(),
                 QStringLiteral("Product team\nA calendar containing events cannot be deleted."));
        ConfirmDialog::openIn(&page.window)->confirmButton()->click();
        QTRY_COMPARE(screen.error(), QStringLiteral("A calendar containing events cannot be deleted."));
        page.settle();
        QVERIFY(page.names().contains(QStringLiteral("Product team")));

        screen.calendarButton(trips, QStringLiteral("Delete"))->click();
        QTRY_VERIFY(ConfirmDialog::openIn(&page.window));
        ConfirmDialog::openIn(&page.window)->confirmButton()->click();
        QTRY_VERIFY(!page.names().contains(QStringLiteral("Field trips")));
        QVERIFY(screen.error().isEmpty());
    }

    void subscriptionLink() {
        SettingsPage page;
        CalendarSettingsScreen &screen = *page.screen;
        QVERIFY(!screen.feedButton(QStringLiteral("Copy"))->isVisibleTo(&screen));
        screen.feedButton(QStringLiteral("Show subscription link"))->click();
        page.settle();
        const QString first = screen.feedLink();
        QVERIFY(first.startsWith(QStringLiteral("webcal://")));
        QCOMPARE(screen.feedLabel()->text(), first);
        screen.feedButton(QStringLiteral("Copy"))->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), first);
        screen.feedButton(QStringLiteral("Replace link"))->click();
        page.settle();
        QVERIFY(!screen.feedLink().isEmpty() && screen.feedLink() != first);
        QVERIFY(page.sent("POST", QStringLiteral("/api/v1/meetings/feed")).constLast().hasHeader("Idempotency-Key"));
        screen.feedButton(QStringLiteral("Revoke"))->click();
        page.settle();
        QVERIFY(screen.feedLink().isEmpty());
        QVERIFY(!screen.feedButton(QStringLiteral("Revoke"))->isVisibleTo(&screen));

        // A reply without "webcal_url" shows its "url".
        page.workspace.server.route("GET", QStringLiteral("/api/v1/meetings/feed"),
                                    FakeReply::json({{"url", "https://example.test/feed.ics"}, {"webcal_url", nullptr}}));
        screen.feedButton(QStringLiteral("Show subscription link"))->click();
        page.settle();
        QCOMPARE(screen.feedLink(), QStringLiteral("https://example.test/feed.ics"));
    }

    // No answer to a hide: a different write is refused until that one is repeated.
    void uncertainWriteRefusesAnother() {
        SettingsPage page;
        CalendarSettingsScreen &screen = *page.screen;
        auto dropping = std::make_shared<bool>(true);
        page.workspace.server.route("POST", QStringLiteral("/api/v1/meetings/calendars/2/visibility"),
                                    [dropping](const FakeRequest &) { return *dropping ? FakeReply::drop() : FakeReply::pass(); });
        screen.calendarButton(2, QStringLiteral("Hide"))->click();
        page.settle();
        QCOMPARE(screen.error(), QStringLiteral("Unable to reach your workspace. Check your connection and try again."));
        screen.feedButton(QStringLiteral("Show subscription link"))->click();
        page.settle();
        screen.feedButton(QStringLiteral("Replace link"))->click();
        page.settle();
        QCOMPARE(screen.error(),
                 QStringLiteral("Retry the previous action before changing this request. Its result has not been confirmed."));
        *dropping = false;
        screen.calendarButton(2, QStringLiteral("Hide"))->click();
        page.settle();
        QCOMPARE(screen.error(), QString());
        const auto hides = page.sent("POST", QStringLiteral("/api/v1/meetings/calendars/2/visibility"));
        // The dropped connection may have been tried twice by the HTTP client: every try is the
        // same request under the same key.
        QVERIFY(hides.size() >= 2);
        for (const FakeRequest &hide : hides) QCOMPARE(hide.header("Idempotency-Key"), hides[0].header("Idempotency-Key"));
    }

    // Sam is the team's editor; Lina is found and added as a viewer, made an editor, then removed.
    void members() {
        SettingsPage page;
        CalendarMembersScreen members(*page.session, page.calendar(QStringLiteral("Product team")));
        theme::ThemeScope::install(&members, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        members.resize(540, 650);
        members.show();
        QTRY_VERIFY(!JsonValues(members.data()).list("members").empty());
        // Demo may share the team calendar: the search to add members is offered. Where they may
        // not (a calendar they only read), it is not.
        QVERIFY(members.searchInput()->isVisible());
        {
            CalendarMembersScreen reader(*page.session, Json{{"id", 3}, {"name", "Company holidays (read only)"}});
            reader.resize(540, 650);
            reader.show();
            QTRY_VERIFY(reader.data().contains("can_manage"));
            QVERIFY(!reader.searchInput()->isVisible());
            QVERIFY(reader.isVisible());
        }
        const auto roles = [&members] {
            QStringList list;
            for (const Json &member : JsonValues(members.data()).list("members")) {
                list << JsonValues(member).text("name") + QLatin1Char(':') + JsonValues(member).text("role");
            }
            return list;
        };
        QCOMPARE(roles(), QStringList{QStringLiteral("Sam Rivera:editor")});

        members.searchInput()->setText(QStringLiteral("l"));
        wait(members.find());
        QVERIFY(page.sent("GET", QStringLiteral("/api/v1/meetings/users")).isEmpty());
        members.searchInput()->setText(QStringLiteral(" lin "));
        wait(members.find());
        QCOMPARE(page.sent("GET", QStringLiteral("/api/v1/meetings/users")).constLast().queryItem(QStringLiteral("q")),
                 QStringLiteral("lin"));
        QCOMPARE(api::rows(members.results()).size(), size_t(1));
        const int64_t lina = JsonValues(members.results()[0]).number("value");
        wait(members.share(lina));
        QCOMPARE(roles(), (QStringList{"Sam Rivera:editor", "Lina Park:viewer"}));
        QVERIFY(members.searchInput()->text().isEmpty());
        QVERIFY(api::rows(members.results()).empty());

        wait(members.share(lina, QStringLiteral("editor")));
        QCOMPARE(roles(), (QStringList{"Sam Rivera:editor", "Lina Park:editor"}));
        const Json added = JsonValues(members.data()).list("members")[1];
        wait(members.share(lina, std::nullopt, JsonValues(added).number("id")));
        QCOMPARE(roles(), QStringList{QStringLiteral("Sam Rivera:editor")});
        QVERIFY(members.error().isEmpty());
    }
};

ORVEL_TEST(CalendarSettingsScreenTest)
#include "calendar_settings_screen_test.moc"
