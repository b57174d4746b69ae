// Mail bodies in the real web engine, on a display, against the local test workspace's signed body
// pages and its hostile messages. The workspace's second ("remote") server counts every request
// that reaches it: a hidden body must never reach it, and a navigation must open the browser only
// when the user clicked a link. A refused navigation or request is reported by the view, which is
// the event these tests wait for before they look at what did not happen.
#include "fake_clock.h"
#include "features/mail/mail_body.h"
#include "features/media_viewer/mail_body_engine.h"
#include "features/media_engines/mail_body_view.h"
#include "features/media_engines/media_engines.h"
#include "features/media_engines/web_engine_setup.h"
#include "hostile_mail.h"
#include "reader_routes.h"
#include "signed_in.h"
#include "test_registry.h"
#include "ui/app_navigation.h"
#include "ui/navigator.h"
#include "ui/retained_content.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <unistd.h>

using testing_support::wait;

namespace {

// Before the application object exists: the engine shares OpenGL contexts, and its sandbox cannot
// run as root.
void prepareWebEngine() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}
Q_CONSTRUCTOR_FUNCTION(prepareWebEngine)

// Stands in for the desktop's browser and mail program.
class Browser : public QObject {
    Q_OBJECT
public:
    Browser() {
        for (const QString &scheme : {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto")}) {
            QDesktopServices::setUrlHandler(scheme, this, "openUrl");
        }
    }
    ~Browser() override {
        for (const QString &scheme : {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto")}) {
            QDesktopServices::unsetUrlHandler(scheme);
        }
    }
    QStringList opened;

public Q_SLOTS:
    void openUrl(const QUrl &url) { opened << url.toString(); }
};

// The command lines of the processes this test started, however deep.
QList<QByteArray> childCommands() {
    const auto parentOf = [](const QString &pid) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) return QString();
        const QByteArray text = stat.readAll();
        return QString::fromLatin1(text.mid(text.lastIndexOf(')') + 2).split(' ').value(1));
    };
    const QString self = QString::number(::getpid());
    QList<QByteArray> commands;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QString pid = entry;
        for (int depth = 0; depth < 4 && !pid.isEmpty() && pid != self; ++depth) pid = parentOf(pid);
        if (pid != self || entry == self) continue;
        QFile command(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (command.open(QIODevice::ReadOnly)) commands << command.readAll().replace('\0', ' ');
    }
    return commands;
}

// Counts what a widget paints and whether its page existed at the first paint.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(MailBodyView *view) : _view(view) { view->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint && ++paints == 1) pageAtFirstPaint = _view->page() != nullptr;
        return false;
    }
    int paints = 0;
    bool pageAtFirstPaint = false;

private:
    MailBodyView *_view;
};

struct Body {
    testing_support::Workspace workspace;
    std::shared_ptr<reader_routes::State> routes = reader_routes::installed(workspace.server);
    QWidget window;
    Browser browser;
    QStringList refused;
    MailBodyView *view = nullptr;
    int loads = 0;

    Body() {
        window.resize(900, 700);
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
    }
    ~Body() { delete view; }

    QUrl address(int64_t id, bool images) const {
        return QUrl(workspace.base() + QString::fromStdString(reader_routes::bodyPath(id, images)));
    }
    // The engine's view of the body, as the reader's factory makes it, loaded.
    bool load(int64_t id, bool images) {
        view = make(id, images);
        if (!view) return false;
        window.layout()->addWidget(view);
        window.show();
        return QTest::qWaitFor([this] { return loads > 0; }, 30000);
    }
    MailBodyView *make(int64_t id, bool images) {
        mail_body_engine::Hooks hooks{
            .openLink = [this](const QUrl &url) { mail_body::openLink(url.toString()); },
            .loadFinished = [this](bool) { ++loads; },
            .scrolled = {},
            .refused = [this](const QUrl &url) { refused << url.toString(); },
        };
        auto *made = mail_body_engine::factory()({.body = address(id, images), .imagesShown = images}, std::move(hooks), &window);
        return dynamic_cast<MailBodyView *>(made);
    }
    qsizetype remoteHits() const { return reader_routes::remote(*routes).requests().size(); }
    bool wasRefused(const QString &path) const {
        for (const QString &url : refused) {
            if (url.startsWith(reader_routes::remote(*routes).baseUrl()) && QUrl(url).path() == path) return true;
        }
        return false;
    }
    QVariant script(const QString &code) const {
        QVariant result;
        bool done = false;
        view->page()->runJavaScript(code, QWebEngineScript::ApplicationWorld, [&](const QVariant &value) {
            result = value;
            done = true;
        });
        // A script that never answers fails here, not at whatever reads its empty result.
        if (!QTest::qWaitFor([&] { return done; }, 10000)) QTest::qFail("the page never answered the script", __FILE__, __LINE__);
        return result;
    }
    // A real mouse click on the element, as a user's.
    void click(const QString &element) const {
        const QVariantList centre =
            script(QStringLiteral("(function(){var r=document.getElementById('%1').getBoundingClientRect();"
                                  "return [r.left + r.width / 2, r.top + r.height / 2];})()")
                       .arg(element))
                .toList();
        QCOMPARE(centre.size(), 2);
        QWidget *target = view->webView()->focusProxy();
        QVERIFY(target);
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(centre[0].toInt(), centre[1].toInt()));
    }
};

} // namespace

class MailBodyWebTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { media_engines::installMailBodyView(); }

    // The engine's command line: one renderer, no GPU where there is none; what the environment
    // already asks is kept and wins.
    void engineFlags_data() {
        QTest::addColumn<QByteArray>("given");
        QTest::addColumn<bool>("renderNode");
        QTest::addColumn<QByteArray>("flags");
        QTest::newRow("GPU") << QByteArray() << true << QByteArray("--renderer-process-limit=1");
        QTest::newRow("no GPU") << QByteArray() << false << QByteArray("--renderer-process-limit=1 --disable-gpu");
        QTest::newRow("other flags kept") << QByteArray(" --lang=de ") << true
                                          << QByteArray("--lang=de --renderer-process-limit=1");
        QTest::newRow("a limit given wins") << QByteArray("--renderer-process-limit=3") << false
                                            << QByteArray("--renderer-process-limit=3 --disable-gpu");
        QTest::newRow("not twice") << QByteArray("--disable-gpu") << false
                                   << QByteArray("--disable-gpu --renderer-process-limit=1");
        QTest::newRow("a longer name is another flag") << QByteArray("--disable-gpu-compositing") << false
            << QByteArray("--disable-gpu-compositing --renderer-process-limit=1 --disable-gpu");
    }
    void engineFlags() {
        QFETCH(QByteArray, given);
        QFETCH(bool, renderNode);
        QFETCH(QByteArray, flags);
        QCOMPARE(web_engine_setup::chromiumFlags(given, renderNode), flags);
    }

    // The reader paints before the engine starts: the body's view has no page at its first paint,
    // then makes one and loads.
    void engineStartsAfterFirstPaint() {
        Body body;
        MailBodyView *view = body.make(hostile_mail::kLinks, false);
        QVERIFY(view);
        body.view = view;
        QVERIFY(!view->page());
        FirstPaint watch(view);
        body.window.layout()->addWidget(view);
        body.window.show();
        QTRY_VERIFY_WITH_TIMEOUT(body.loads > 0, 30000);
        QVERIFY(watch.paints > 0);
        QVERIFY(!watch.pageAtFirstPaint);
        QVERIFY(view->webView());
    }

    // Two bodies open at once are drawn by one page process, and no GPU process runs without a
    // render node.
    void bodiesShareOneRenderer() {
        Body body;
        QVERIFY(body.load(hostile_mail::kLinks, false));
        MailBodyView *second = body.make(hostile_mail::kLarge, false);
        QVERIFY(second);
        std::unique_ptr<MailBodyView> held(second);
        body.window.layout()->addWidget(second);
        QTRY_VERIFY_WITH_TIMEOUT(body.loads > 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(body.view->page()->renderProcessPid() > 0, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(second->page()->renderProcessPid() > 0, 10000);
        QCOMPARE(second->page()->renderProcessPid(), body.view->page()->renderProcessPid());
        const QList<QByteArray> commands = childCommands();
        if (!web_engine_setup::hasRenderNode()) {
            for (const QByteArray &command : commands) QVERIFY2(!command.contains("--type=gpu-process"), command);
        }
    }

    // What a body does on its own: nothing reaches the remote server and nothing opens.
    void hostileBodiesOpenNothing_data() {
        QTest::addColumn<qint64>("id");
        QTest::addColumn<bool>("images");
        QTest::addColumn<QString>("trigger");  // script run in the application's world
        QTest::addColumn<QString>("refusal");  // the remote path whose refusal ends the wait
        QTest::newRow("meta refresh") << qint64(hostile_mail::kMetaRefresh) << true << "" << "/refreshed";
        QTest::newRow("form") << qint64(hostile_mail::kForm) << true << "document.getElementById('form').submit()"
                              << "/form";
        QTest::newRow("frame, images shown") << qint64(hostile_mail::kFrame) << true << "" << "/frame";
        QTest::newRow("frame, images hidden") << qint64(hostile_mail::kFrame) << false << "" << "/frame";
        QTest::newRow("redirecting body") << qint64(hostile_mail::kRedirect) << true << "" << "/redirected";
        QTest::newRow("stylesheet of a hidden body") << qint64(hostile_mail::kRemoteContent) << false << "" << "/style.css";
        QTest::newRow("picture in CSS of a hidden body") << qint64(hostile_mail::kRemoteContent) << false << ""
                                                         << "/background.png";
    }
    void hostileBodiesOpenNothing() {
        QFETCH(qint64, id);
        QFETCH(bool, images);
        QFETCH(QString, trigger);
        QFETCH(QString, refusal);
        Body body;
        QVERIFY(body.load(id, images));
        if (!trigger.isEmpty()) body.script(trigger);
        QTRY_VERIFY_WITH_TIMEOUT(body.wasRefused(refusal), 20000);
        QCOMPARE(body.remoteHits(), 0);
        QCOMPARE(body.browser.opened, QStringList());
    }

    // The same page with images shown does reach the remote server: the count above means something.
    void shownImagesReachOut() {
        Body body;
        QVERIFY(body.load(hostile_mail::kRemoteContent, true));
        QTRY_VERIFY_WITH_TIMEOUT(body.remoteHits() >= 2, 20000);
    }

    // A click opens the browser once, and the body stays where it was.
    void clickedLinksOpenOutsideOnce_data() {
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("element");
        QTest::addColumn<QString>("opened");
        QTest::newRow("a link") << qint64(hostile_mail::kLinks) << "out" << "https://example.org/article";
        QTest::newRow("a link to a new window") << qint64(hostile_mail::kNewWindow) << "link"
                                                << "https://example.org/new-window";
        // Pings are off: with images shown nothing stops the ping but the engine's setting.
        QTest::newRow("a link with a ping") << qint64(hostile_mail::kPing) << "link" << "https://example.org/pinged";
    }
    void clickedLinksOpenOutsideOnce() {
        QFETCH(qint64, id);
        QFETCH(QString, element);
        QFETCH(QString, opened);
        Body body;
        QVERIFY(body.load(id, true));
        const QUrl before = body.view->page()->url();
        body.click(element);
        QTRY_COMPARE_WITH_TIMEOUT(body.browser.opened, QStringList{opened}, 20000);
        QCOMPARE(body.view->page()->url(), before);
        QCOMPARE(body.remoteHits(), 0);
    }

    // Script and file links do nothing; a link clicked after them is the first thing to open.
    void scriptAndFileLinksOpenNothing() {
        Body body;
        QVERIFY(body.load(hostile_mail::kScriptLinks, true));
        body.click(QStringLiteral("script"));
        body.click(QStringLiteral("file"));
        body.click(QStringLiteral("after"));
        QTRY_COMPARE_WITH_TIMEOUT(body.browser.opened, QStringList{"https://example.org/after"}, 20000);
        QCOMPARE(body.script(QStringLiteral("document.title")).toString(), QStringLiteral("Message"));
    }

    // An anchor inside the message moves within the view and opens nothing.
    void anchorsStayInTheView() {
        Body body;
        QVERIFY(body.load(hostile_mail::kLinks, false));
        body.click(QStringLiteral("jump"));
        QTRY_VERIFY_WITH_TIMEOUT(body.view->page()->url().fragment() == QLatin1String("end"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(body.view->page()->scrollPosition().y() > 0, 20000);
        QCOMPARE(body.browser.opened, QStringList());
    }

    // A body of 1 MB loads.
    void largeBodyLoads() {
        Body body;
        QVERIFY(body.load(hostile_mail::kLarge, false));
        QVERIFY(body.script(QStringLiteral("document.body.innerText.length")).toInt() > 500000);
    }

    // The scroll bars show while the body scrolls and fade out after it stops. Every strength the
    // thumb takes is recorded in the page, so a slow machine cannot miss the shown one.
    void scrollBarsFadeAfterScrolling() {
        Body body;
        QVERIFY(body.load(hostile_mail::kLarge, false));
        const QString current = QStringLiteral(
            "document.documentElement.style.getPropertyValue('--orvel-scroll-shown')");
        QCOMPARE(body.script(current).toString(), QString());
        body.script(QStringLiteral(
            "window.seenStrengths = [];"
            "new MutationObserver(function () { seenStrengths.push(Number(%1)); })"
            ".observe(document.documentElement, { attributes: true, attributeFilter: ['style'] });"
            "window.scrollTo(0, 600); true").arg(current));
        QTRY_COMPARE_WITH_TIMEOUT(body.script(current).toString(), QStringLiteral("0"), 10000);
        const QVariantList seen = body.script(QStringLiteral("seenStrengths")).toList();
        QVERIFY(seen.size() >= 2);
        QCOMPARE(seen.first().toDouble(), 1.0);
        for (qsizetype i = 1; i < seen.size(); ++i) QVERIFY(seen[i].toDouble() <= seen[i - 1].toDouble());
    }

    // Released 30 s after the page was hidden and made again when shown, the body scrolls back to
    // where the user left it.
    void scrollRestoredAfterRelease() {
        Body body;
        FakeClock clock;
        // On the mail application's page, which the main window keeps while another is in front.
        auto *apps = new PersistentAppNavigator({});
        MailBody *pane = nullptr;
        apps->setPageBuilder(QStringLiteral("mail"), [&] {
            return pane = new MailBody(body.address(hostile_mail::kLinks, false), false, clock);
        });
        apps->setPageBuilder(QStringLiteral("chat"), [] { return new QWidget; });
        body.window.layout()->addWidget(new Navigator(apps, &body.window));
        apps->setActiveKey(QStringLiteral("mail"));
        body.window.show();
        QSignalSpy loaded(pane, &MailBody::loadFinished);
        QVERIFY(loaded.wait(30000));
        auto *view = dynamic_cast<MailBodyView *>(pane->view());
        QVERIFY(view);
        view->page()->runJavaScript(QStringLiteral("window.scrollTo(0, 900)"), QWebEngineScript::ApplicationWorld);
        QTRY_COMPARE_WITH_TIMEOUT(pane->offset(), QPoint(0, 900), 20000);
        apps->setActiveKey(QStringLiteral("chat"));
        clock.advance(std::chrono::seconds(30));
        QVERIFY(!pane->retained()->retained());
        QTRY_VERIFY(!pane->view());
        apps->setActiveKey(QStringLiteral("mail"));
        QVERIFY(loaded.wait(30000));
        auto *rebuilt = dynamic_cast<MailBodyView *>(pane->view());
        QVERIFY(rebuilt);
        QTRY_COMPARE_WITH_TIMEOUT(rebuilt->page()->scrollPosition().toPoint(), QPoint(0, 900), 20000);
        QVERIFY(!pane->restoring());
        QCOMPARE(pane->offset(), QPoint(0, 900));
    }
};

ORVEL_TEST(MailBodyWebTest)
#include "mail_body_web_test.moc"
