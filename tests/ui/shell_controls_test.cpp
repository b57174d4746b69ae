/*
 * Checks the unread badge, the mobile tab bar and the workspace welcome card, mostly as real
 * widgets in a shown, themed window. Data rows pair inputs such as account JSON, widths and text
 * scales with the expected outcome, and the tests read it back from widget state: visibility,
 * checked buttons, sizes and labels. Window supplies the theme and layout around the widget, and
 * meWith builds the account data that decides which tabs appear. Taps and switch requests are
 * caught by callbacks that append to local lists.
 */
#include "features/home/mobile_tab_bar.h"
#include "screenshot.h"
#include "test_registry.h"
#include "ui/count_badge.h"
#include "ui/theme.h"
#include "ui/workspace_welcome.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A themed top-level window around the widget a test checks. The theme scope is installed before a
// widget is added, and the pointer is kept so that a test can change the text scale or the theme
// later.
struct Window {
    QWidget window;
    theme::ThemeScope *scope;
    explicit Window(QSize size, bool dark = false) {
        window.resize(size);
        scope = theme::ThemeScope::install(
            &window, theme::desktopTheme(theme::orvelTheme(dark ? theme::Brightness::Dark : theme::Brightness::Light)));
        window.setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    // Takes a widget made with new: addWidget makes it a child of the window, which deletes it in
    // the end. The stretch below takes the spare height, and show() comes last, with the layout
    // already filled.
    template <typename W> W *add(W *widget) {
        window.layout()->addWidget(widget);
        static_cast<QVBoxLayout *>(window.layout())->addStretch(1);
        window.show();
        return widget;
    }
};

// Without a value the "modules" key is left out altogether, which differs from an empty list: the
// rows below expect chat, mail and files to appear when it is absent.
Json meWith(std::optional<Json> modules, Json gates = Json::array()) {
    Json me = {{"user", {{"id", 1}, {"name", "Demo User"}}}, {"gates", std::move(gates)}};
    if (modules) me["modules"] = *modules;
    return me;
}

} // namespace

class ShellControlsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void countBadgeText_data() {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << qint64(0) << "";
        QTest::newRow("below zero") << qint64(-3) << "";
        QTest::newRow("one") << qint64(1) << "1";
        QTest::newRow("99") << qint64(99) << "99";
        // 99 is the last count written out; anything above it reads "99+". Zero and negative
        // counts give an empty text.
        QTest::newRow("100") << qint64(100) << "99+";
        QTest::newRow("huge") << qint64(123456) << "99+";
    }
    void countBadgeText() {
        QFETCH(qint64, count);
        QFETCH(QString, text);
        QCOMPARE(count_badge::text(count), text);
        CountBadge badge;
        badge.setCount(count);
        // The badge must be hidden exactly when its text is empty.
        QCOMPARE(!badge.isHidden(), !text.isEmpty());
    }

    void tabBarTabsAndSelection_data() {
        QTest::addColumn<Json>("me");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QStringList>("visible");
        QTest::addColumn<QString>("selected");
        // With mail as the only module there is no chat tab to mark, although chat is the current
        // application, so the selection falls to workspace.
        QTest::newRow("only mail and workspace; chat falls back to workspace")
            << meWith(Json::array({"mail"})) << "chat" << QStringList{"mail", "workspace"} << "workspace";
        // Moments has no tab of its own and marks chat instead. The view-calendar gate is what
        // adds the calendar tab; the next row lacks it, so a current calendar marks workspace
        // there.
        QTest::newRow("moments marks chat") << meWith(std::nullopt, Json::array({"view-calendar"})) << "moments"
                                            << QStringList{"chat", "mail", "calendar", "files", "workspace"} << "chat";
        QTest::newRow("calendar without its gate") << meWith(std::nullopt) << "calendar"
                                                   << QStringList{"chat", "mail", "files", "workspace"} << "workspace";
        QTest::newRow("files marks itself") << meWith(std::nullopt) << "files"
                                            << QStringList{"chat", "mail", "files", "workspace"} << "files";
        QTest::newRow("any other application marks workspace") << meWith(std::nullopt) << "approvals"
                                                               << QStringList{"chat", "mail", "files", "workspace"}
                                                               << "workspace";
    }
    void tabBarTabsAndSelection() {
        QFETCH(Json, me);
        QFETCH(QString, current);
        QFETCH(QStringList, visible);
        QFETCH(QString, selected);
        Window w({420, 200});
        auto *bar = w.add(new MobileTabBar({.me = me, .current = current}));
        QCOMPARE(bar->visibleTabs(), visible);
        QCOMPARE(bar->selectedTab(), selected);
        // Goes through all known tabs, not only the expected ones, so a tab that should be absent
        // is checked too: its lookup must give null.
        for (const QString &tab : mobile_tab_bar::tabs()) {
            QAbstractButton *button = bar->tab(tab);
            QCOMPARE(button != nullptr, visible.contains(tab));
            if (!button) continue;
            QVERIFY(button->isVisible());
            // Width comes out as the window's 420 divided by the visible tabs, 210 for two and 84
            // for five. One pixel of difference is allowed for rounding.
            QCOMPARE(button->isChecked(), tab == selected);
            // Hidden tabs leave no gap: the visible ones share the width.
            QVERIFY(qAbs(button->width() - w.window.width() / visible.size()) <= 1);
        }
    }

    void tabBarCountsAndTaps() {
        Window w({420, 200});
        QStringList taps;
        auto *bar = w.add(new MobileTabBar({.me = meWith(std::nullopt),
                                            .current = QStringLiteral("chat"),
                                            .chatUnread = 150,
                                            .badges = {{QStringLiteral("mail"), 0}},
                                            .onSelect = [&taps](const QString &tab) { taps << tab; }}));
        QAbstractButton *chat = bar->tab(QStringLiteral("chat"));
        QCOMPARE(chat->objectName(), QStringLiteral("mobile-tab-chat"));
        QCOMPARE(chat->findChild<CountBadge *>()->text(), QStringLiteral("99+"));
        // The badge is capped at "99+", but the accessible name keeps the full count of 150.
        QCOMPARE(chat->accessibleName(), QStringLiteral("Chat, 150 unread messages"));
        QAbstractButton *mail = bar->tab(QStringLiteral("mail"));
        QVERIFY(mail->findChild<CountBadge *>()->isHidden());
        QCOMPARE(mail->accessibleName(), QStringLiteral("Mail"));
        // A full new set of options, so onSelect is passed again. The mail pointer fetched earlier
        // is used afterwards, which means the update must keep the existing button rather than
        // build another.
        bar->setOptions({.me = meWith(std::nullopt), .current = QStringLiteral("chat"), .badges = {{QStringLiteral("mail"), 3}},
                         .onSelect = [&taps](const QString &tab) { taps << tab; }});
        QCOMPARE(mail->accessibleName(), QStringLiteral("Mail, 3 unread Focused emails"));
        QTest::mouseClick(chat, Qt::LeftButton);
        QTest::mouseClick(chat, Qt::LeftButton);
        QTest::mouseClick(mail, Qt::LeftButton);
        QCOMPARE(taps, (QStringList{"chat", "chat", "mail"})); // the selected tab reports again
        // Tapping mail reported it through onSelect but moved no check mark: the selection follows
        // the current option, which still says chat.
        QVERIFY(chat->isChecked()); // the main window decides what is selected
        QVERIFY(!mail->isChecked());
        testing_support::screenshot(&w.window, QStringLiteral("mobile-tab-bar"));
    }

    void welcomeArrangements_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<int>("arrangement");
        QTest::addColumn<QSizeF>("box");
        using workspace_welcome::Arrangement;
        QTest::newRow("wide") << 700 << 1.0 << int(Arrangement::Wide) << QSizeF(340, 194);
        QTest::newRow("compact") << 600 << 1.0 << int(Arrangement::Compact) << QSizeF(130, 104);
        QTest::newRow("tiny") << 300 << 1.0 << int(Arrangement::Tiny) << QSizeF(190, 116);
        // Large text changes the arrangement but not by plain division: 900 at scale 1.5 is Tiny,
        // while 600 at scale 1 is Compact. The box is still the large one used for Wide.
        QTest::newRow("large text on a wide window") << 900 << 1.5 << int(Arrangement::Tiny) << QSizeF(340, 194);
    }
    void welcomeArrangements() {
        QFETCH(int, width);
        QFETCH(qreal, scale);
        QFETCH(int, arrangement);
        QFETCH(QSizeF, box);
        Window w({width, 500});
        w.scope->setTextScale(scale);
        auto *card = w.add(new WorkspaceWelcome(QStringLiteral("Demo User"), QStringLiteral("demo@example.test"),
                                                std::nullopt, {}));
        // Retries while events are processed, because the layout may settle only after show(). The
        // geometry checks below depend on the final width.
        QTRY_COMPARE(card->width(), width);
        QCOMPARE(int(card->form().arrangement()), arrangement);
        QCOMPARE(card->form().illustrationBox(), box);
        // The drawing keeps its 360 x 220 proportions inside the box.
        const QSizeF art = card->illustration()->size();
        QVERIFY(art.width() <= box.width() + 1 && art.height() <= box.height() + 1);
        // 360 / 220 is about 1.636. In the 130 x 104 box the width is the limit, giving roughly
        // 130 x 79, or 1.646; the tolerance covers such whole-pixel rounding.
        QVERIFY(qAbs(art.width() / art.height() - 360.0 / 220.0) < 0.05);
        const bool wide = arrangement == int(workspace_welcome::Arrangement::Wide);
        QCOMPARE(card->subtitle()->isVisible(), wide);
        // Wide puts the drawing to the right of the headline, whereas Tiny, checked below, stacks
        // it above.
        if (wide) QVERIFY(card->illustration()->x() > card->headline()->geometry().right());
        if (arrangement == int(workspace_welcome::Arrangement::Tiny)) {
            QVERIFY(card->illustration()->geometry().bottom() <= card->headline()->y());
        }
        // Spaces in the row name become hyphens, for example
        // "welcome-large-text-on-a-wide-window".
        testing_support::screenshot(&w.window, QStringLiteral("welcome-%1").arg(QString::fromUtf8(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))));
    }

    void welcomeFollowsTheThemeAndSwitches() {
        Window w({700, 400});
        QList<QWidget *> switched;
        auto *card = w.add(new WorkspaceWelcome(QStringLiteral("Demo User"), QString(), std::nullopt,
                                                [&switched](QWidget *at) { switched << at; }));
        // An empty e-mail text hides its label instead of leaving a blank line.
        QVERIFY(card->emailLabel()->isHidden()); // the name alone
        QCOMPARE(card->gradient().first, QColor::fromRgba(0xFFFFEFEB));
        QVERIFY(!card->illustration()->dark());
        // The theme changes under a card that already exists, so the card has to pick it up
        // without being rebuilt. The retry on the next line allows for a change that arrives
        // through the event loop.
        w.scope->setTheme(theme::desktopTheme(theme::orvelTheme(theme::Brightness::Dark)));
        QTRY_VERIFY(card->illustration()->dark());
        QCOMPARE(card->gradient(), std::make_pair(QColor::fromRgba(0xFF392A2B), QColor::fromRgba(0xFF252529)));
        QCOMPARE(card->avatarButton()->toolTip(), QStringLiteral("Switch workspace"));
        QTest::mouseClick(card->avatarButton(), Qt::LeftButton);
        // The callback receives the avatar button itself, and one click calls it exactly once.
        QCOMPARE(switched, QList<QWidget *>{card->avatarButton()});
        testing_support::screenshot(&w.window, QStringLiteral("welcome-dark"));
    }
};

ORVEL_TEST(ShellControlsTest)
#include "shell_controls_test.moc"
