/*
 * Feeds a DesktopUpdates object scripted service replies and checks what the banner and the
 * settings row show, enable and ask for. A reply arrives in one of two ways: pushed in through
 * Fixture::receive, or as the answer to a method that a button click sends over the FakeService
 * channel. Both displays are built on the same DesktopUpdates, so a click in one can change the
 * other. Tests that click queue the reply first and then poll, because the channel is a coroutine
 * and its answer can come after the click returns.
 */
#include "core/base/async.h"
#include "core/platform/desktop_updates.h"
#include "fake_clock.h"
#include "features/home/desktop_update_banner.h"
#include "screenshot.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/theme.h"
#include "wait.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace {

// The update service on the other side of the channel: records the methods called and answers
// each with the next scripted reply, or holds the call until the test releases it.
struct FakeService {
    QStringList calls;
    QList<Json> replies;
    // Read once, when a call starts, so set it before the click whose call should wait. Clearing
    // it does not release a call already waiting; completing the gate does.
    bool hold = false;
    async::Completer<> gate;

    // The returned function keeps a pointer to this service, so the service must stay in place and
    // outlive whoever holds the channel, including calls still waiting at the gate.
    DesktopUpdates::Channel channel() {
        return [this](QString method) -> QCoro::Task<Json> {
            // Recorded before the wait, so a test can see that the call was made while its answer
            // is still held back.
            calls << method;
            if (hold) co_await gate.future();
            // The reply is taken after the gate opens, so one queued during the hold is still
            // used. With nothing queued the answer is an empty object.
            co_return replies.isEmpty() ? Json::object() : replies.takeFirst();
        };
    }
};

// The application content under the banner: a field and a button that count what reaches them.
struct Content : QWidget {
    QLineEdit *field = new QLineEdit(this);
    QPushButton *button = new QPushButton(QStringLiteral("Send"), this);
    int clicks = 0;
    Content() {
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(field);
        layout->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this] { ++clicks; });
    }
};

} // namespace

class DesktopUpdateDisplaysTest : public QObject {
    Q_OBJECT

    struct Fixture {
        // Declaration order matters: updates is built from the service's channel, and the displays
        // in the window refer to updates. Members are destroyed in reverse, so the window goes
        // first, then updates, then the service.
        FakeService service;
        DesktopUpdates updates{service.channel()};
        QWidget window;
        // Made without a parent; the banner becomes its parent when it receives it below, and the
        // window then deletes it along with the banner.
        Content *content = new Content;
        DesktopUpdateBanner *banner = nullptr;
        DesktopUpdateSettings *settings = nullptr;
        Fixture() {
            window.resize(900, 500);
            theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
            auto *layout = new QVBoxLayout(&window);
            layout->setContentsMargins(0, 0, 0, 0);
            banner = new DesktopUpdateBanner(updates, content);
            layout->addWidget(banner, 1);
            settings = new DesktopUpdateSettings(updates);
            layout->addWidget(settings);
            window.show();
        }
        // A held install ends before the service goes.
        ~Fixture() {
            // The destructor body runs before the members go, so a call still waiting at the gate
            // can finish while the service, updates and window exist. The gate may already be
            // open, as after restartBlocksTheContent, so complete() has to accept a second call.
            service.gate.complete();
            drainEvents();
        }
        // Delivers a state without a method call, so service.calls stays empty and later holds
        // just what a click asked for.
        void receive(const Json &reply) { updates._receive(reply); }
    };

private Q_SLOTS:
    // What both displays show and offer in each phase.
    void phaseTable_data() {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("bannerMessage"); // empty: the banner is hidden
        QTest::addColumn<QString>("bannerButton");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("settingsButton");
        QTest::addColumn<bool>("busy");
        const QString check = QStringLiteral("Check for updates");
        const QString restart = QStringLiteral("Restart to Update");
        const QString review = QStringLiteral("Review update");
        const QString automatic = QStringLiteral("Updates download automatically. Restart when you’re ready.");
        QTest::newRow("idle") << "idle" << "" << "" << "" << automatic << check << false;
        QTest::newRow("checking") << "checking" << "" << "" << "" << "Checking for updates…" << check << true;
        QTest::newRow("current") << "current" << "" << "" << "" << "You’re up to date." << check << false;
        QTest::newRow("downloading") << "downloading" << "" << "" << ""
                                     << "Downloading Orvel 2.4.0 in the background…" << check << true;
        QTest::newRow("verifying") << "verifying" << "" << "" << "" << "Verifying the downloaded update…" << check << true;
        QTest::newRow("available") << "available" << "" << "Orvel 2.4.0 is available" << review
                                   << "Orvel 2.4.0 is available." << review << false;
        QTest::newRow("ready") << "ready" << "" << "Orvel 2.4.0 is ready to install" << restart
                               << "Orvel 2.4.0 is ready to install." << restart << false;
        QTest::newRow("restarting") << "restarting" << "" << "Saving your work…" << restart << "Saving your work…" << check
                                    << true;
        // Without an error text the error phase looks just like idle: no banner, the general
        // subtitle and a button that checks again.
        QTest::newRow("error") << "error" << "" << "" << "" << automatic << check << false;
        QTest::newRow("error text replaces the message")
            << "ready" << "The download was damaged." << "The download was damaged." << restart
            << "The download was damaged." << restart << false;
    }
    void phaseTable() {
        QFETCH(QString, phase);
        QFETCH(QString, error);
        QFETCH(QString, bannerMessage);
        QFETCH(QString, bannerButton);
        QFETCH(QString, subtitle);
        QFETCH(QString, settingsButton);
        QFETCH(bool, busy);
        Fixture f;
        QVERIFY(f.banner->strip()->isHidden());
        QVERIFY(f.settings->isHidden()); // no service has answered: unavailable
        f.receive({{"phase", phase.toStdString()}, {"version", "2.4.0"}, {"error", error.toStdString()}});

        QCOMPARE(f.banner->strip()->isVisible(), !bannerMessage.isEmpty());
        if (!bannerMessage.isEmpty()) {
            QCOMPARE(f.banner->messageLabel()->text(), bannerMessage);
            QCOMPARE(f.banner->button()->text(), bannerButton);
            // Of the busy phases just restarting reaches this line; checking, downloading and
            // verifying have no banner.
            QCOMPARE(f.banner->button()->isEnabled(), !busy);
        }
        // Being busy is not enough to block: during a download the content stays usable.
        QCOMPARE(f.banner->contentBlocked(), phase == QLatin1String("restarting"));
        QVERIFY(f.settings->isVisible());
        QCOMPARE(f.settings->titleLabel()->text(), QStringLiteral("Desktop updates"));
        QCOMPARE(f.settings->subtitleLabel()->text(), subtitle);
        QCOMPARE(f.settings->button()->text(), settingsButton);
        QCOMPARE(f.settings->button()->isEnabled(), !busy);
        if (phase == QLatin1String("ready") && error.isEmpty()) {
            testing_support::screenshot(&f.window, QStringLiteral("desktop-update-ready"));
        }
    }

    // "Review update" and "Restart to Update" both ask for the install; every other phase's
    // button asks for a check.
    void buttonsAskTheService_data() {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<bool>("fromBanner");
        QTest::addColumn<QString>("method");
        // The banner has rows for available and ready because its button is out of sight in the
        // idle, current and error phases.
        QTest::newRow("banner, available") << "available" << true << "install";
        QTest::newRow("banner, ready") << "ready" << true << "install";
        QTest::newRow("settings, available") << "available" << false << "install";
        QTest::newRow("settings, ready") << "ready" << false << "install";
        QTest::newRow("settings, idle") << "idle" << false << "check";
        QTest::newRow("settings, current") << "current" << false << "check";
        QTest::newRow("settings, error") << "error" << false << "check";
    }
    void buttonsAskTheService() {
        QFETCH(QString, phase);
        QFETCH(bool, fromBanner);
        QFETCH(QString, method);
        Fixture f;
        f.receive({{"phase", phase.toStdString()}, {"version", "2.4.0"}});
        // Answers with the phase already shown, so the call leaves the phase as it was. Queue it
        // before the click: with an empty queue the service would answer an empty object.
        f.service.replies << Json{{"phase", phase.toStdString()}, {"version", "2.4.0"}};
        QTest::mouseClick(fromBanner ? f.banner->button() : f.settings->button(), Qt::LeftButton);
        // The call may start after the click returns, hence the retry. Comparing the whole list
        // also catches a wrong method or an extra one made before it.
        QTRY_COMPARE(f.service.calls, QStringList{method});
    }

    // While the install runs both buttons wait; while the application saves its work the content
    // takes neither clicks nor focus, and gets both back afterwards.
    void restartBlocksTheContent() {
        Fixture f;
        f.content->field->setFocus();
        f.receive({{"phase", "ready"}, {"version", "2.4.0"}});
        f.service.hold = true;
        f.service.replies << Json{{"phase", "restarting"}, {"version", "2.4.0"}};
        QTest::mouseClick(f.banner->button(), Qt::LeftButton);
        QTRY_COMPARE(f.service.calls, QStringList{"install"});
        QVERIFY(!f.banner->button()->isEnabled());
        QVERIFY(!f.settings->button()->isEnabled());
        QVERIFY(!f.banner->contentBlocked()); // still ready: the service has not answered
        f.service.gate.complete();
        // Opening the gate lets the held call take the queued reply; the phase moves from ready to
        // restarting when that reply comes back.
        QTRY_COMPARE(f.updates.phase(), DesktopUpdatePhase::restarting);
        QVERIFY(f.banner->contentBlocked());
        QCOMPARE(f.banner->messageLabel()->text(), QStringLiteral("Saving your work…"));
        QVERIFY(!f.banner->button()->isEnabled());
        QCOMPARE(f.settings->button()->text(), QStringLiteral("Check for updates"));
        QVERIFY(!f.settings->button()->isEnabled());

        QTest::mouseClick(f.content->button, Qt::LeftButton);
        f.content->field->setFocus();
        // Types wherever the focus is now, or into the window if no widget has it, so the empty
        // field below shows that the key did not end up there.
        QTest::keyClicks(f.window.focusWidget() ? f.window.focusWidget() : &f.window, QStringLiteral("x"));
        QCOMPARE(f.content->clicks, 0);
        QVERIFY(!f.content->field->hasFocus());
        QCOMPARE(f.content->field->text(), QString());

        // Leaving the restarting phase is what unblocks the content. In the error phase the banner
        // is hidden even with a text, so the settings row alone shows it.
        f.receive({{"phase", "error"}, {"error", "The install failed."}});
        QVERIFY(!f.banner->contentBlocked());
        QVERIFY(f.banner->strip()->isHidden());
        QTest::mouseClick(f.content->button, Qt::LeftButton);
        QCOMPARE(f.content->clicks, 1);
        QCOMPARE(f.settings->subtitleLabel()->text(), QStringLiteral("The install failed."));
    }

    // A failing install leaves the phase, clears the busy state and shows the error in both.
    void failedInstallShowsItsError() {
        Fixture f;
        f.receive({{"phase", "available"}, {"version", "2.4.0"}});
        // The reply names the same phase, but reading it fails on the numeric version, so the
        // phase stays available from the message above.
        f.service.replies << Json{{"phase", "available"}, {"version", 7}}; // not text: the call fails
        QTest::mouseClick(f.settings->button(), Qt::LeftButton);
        const QString error = QStringLiteral("Could not restart to update. Please try again.");
        // The click was in the settings row, yet the banner shows the error too, because both read
        // it from the shared updates object.
        QTRY_COMPARE(f.banner->messageLabel()->text(), error);
        QCOMPARE(f.settings->subtitleLabel()->text(), error);
        QVERIFY(f.banner->button()->isEnabled());
        QCOMPARE(f.banner->button()->text(), QStringLiteral("Review update"));
    }

    // Covers a DesktopUpdates built without a channel: start() still has to finish, since the test
    // waits for it, and afterwards neither display appears while the content does.
    void withoutServiceOnlyTheContentShows() {
        DesktopUpdates updates;
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *content = new QLabel(QStringLiteral("content"));
        auto *banner = new DesktopUpdateBanner(updates, content);
        auto *settings = new DesktopUpdateSettings(updates);
        layout->addWidget(banner);
        layout->addWidget(settings);
        window.show();
        testing_support::wait(updates.start());
        QCOMPARE(banner->content(), content);
        QCOMPARE(content->parentWidget(), banner);
        QVERIFY(content->isVisible());
        QVERIFY(!banner->strip()->isVisible());
        QVERIFY(!settings->isVisible());
        QVERIFY(!banner->contentBlocked());
    }
};

ORVEL_TEST(DesktopUpdateDisplaysTest)
#include "desktop_update_displays_test.moc"
