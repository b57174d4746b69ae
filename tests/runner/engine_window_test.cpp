#include "build_paths.h"
#include "engine_window.h"
#include "fake_clock.h"
#include "start_ahead.h"
#include "test_registry.h"

#include <QDir>
#include <QFile>
#include <QLayout>
#include <QTemporaryDir>
#include <QTest>
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>

class EngineWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        qputenv("ORVEL_FAKE_APP_MODE", "stay");
        qunsetenv("ORVEL_FAKE_APP_RECORD");
    }

    void opensAtItsPlaceAndShowsAfterTheFirstFrame() {
        EngineWindow window({testing_support::buildPath("ORVEL_FAKE_APP"), {}});
        QVERIFY(window.openWindow(QStringLiteral("Orvel"), QPoint(10, 10), QSize(1280, 720)));
        QCOMPARE(window.windowTitle(), QStringLiteral("Orvel"));
        QCOMPARE(window.size(), QSize(1280, 720));
        QCOMPARE(window.pos(), QPoint(10, 10));
        // The application has built its view, but the window waits for the first frame.
        auto *root = window.view()->findChild<QWidget *>(QStringLiteral("root"));
        QVERIFY(root);
        QVERIFY(!window.isVisible());
        QTRY_VERIFY(window.isVisible());
        QCOMPARE(window.view()->geometry(), window.centralWidget()->geometry());
        QCOMPARE(root->size(), window.view()->size());
    }

    void registersTheNativePluginBeforeTheApplication() {
        EngineWindow window({testing_support::buildPath("ORVEL_FAKE_APP"), {}});
        QVERIFY(window.openWindow(QStringLiteral("Orvel"), QPoint(10, 10), QSize(1280, 720)));
        QCOMPARE(window.engine()->plugins().pluginNames(), std::vector<std::string>{"OrvelNativePluginCApi"});
    }

    void staysHiddenWhenTheApplicationCannotStart_data() {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QByteArray>("mode");
        QTest::newRow("no library") << QStringLiteral("/nonexistent/libapp.so") << QByteArray("stay");
        QTest::newRow("library refuses") << testing_support::buildPath("ORVEL_FAKE_APP") << QByteArray("refuse");
    }
    void staysHiddenWhenTheApplicationCannotStart() {
        QFETCH(QString, library);
        QFETCH(QByteArray, mode);
        qputenv("ORVEL_FAKE_APP_MODE", mode);
        EngineWindow window({library, {}});
        QVERIFY(!window.openWindow(QStringLiteral("Orvel"), QPoint(10, 10), QSize(1280, 720)));
        QVERIFY(!window.error().isEmpty());
        QVERIFY(!window.engine());
        drainEvents();
        QVERIFY(!window.isVisible());
    }

    // As the host program starts: the library loaded and the fonts read on threads beside the
    // window's start, both done before the application's entry point runs, and the library left
    // loaded for the engine (or, missing, left for the engine to say why).
    void startsTheApplicationOnceWhatRanAheadIsDone_data() {
        QTest::addColumn<QString>("library");
        QTest::addColumn<bool>("opens");
        QTest::newRow("library") << testing_support::buildPath("ORVEL_FAKE_APP") << true;
        QTest::newRow("no library") << QStringLiteral("/nonexistent/libapp.so") << false;
    }
    void startsTheApplicationOnceWhatRanAheadIsDone() {
        QFETCH(QString, library);
        QFETCH(bool, opens);
        StartAhead ahead(library);
        bool waited = false;
        bool viewEmptyThen = false;
        EngineWindow *opened = nullptr;
        EngineWindow window({library, {}, {}, [&] {
                                 ahead.wait();
                                 waited = true;
                                 viewEmptyThen = opened->view()->findChildren<QWidget *>().isEmpty();
                             }});
        opened = &window;
        QCOMPARE(window.openWindow(QStringLiteral("Orvel"), QPoint(10, 10), QSize(1280, 720)), opens);
        QVERIFY(waited);
        QVERIFY(viewEmptyThen);
        ahead.wait();
        if (!opens) {
            QVERIFY(window.error().contains(QStringLiteral("nonexistent")));
            return;
        }
        QVERIFY(window.view()->findChild<QWidget *>(QStringLiteral("root")));
        void *stillLoaded = ::dlopen(QFile::encodeName(library).constData(), RTLD_LAZY | RTLD_NOLOAD);
        QVERIFY(stillLoaded);
        ::dlclose(stillLoaded);
        QTRY_VERIFY(window.isVisible());
    }

    // The typeface's files in the folder beside the library are read by fontconfig on the start-up
    // thread, for this process, before the application's code runs; no folder, nothing read. Told
    // that the toolkit is there, the thread then fills its font database; never told, it ends once
    // the host waits for it.
    void readsTheTypefaceBesideTheLibrary_data() {
        QTest::addColumn<bool>("withFolder");
        QTest::addColumn<bool>("toolkitReady");
        QTest::newRow("folder") << true << true;
        QTest::newRow("folder, toolkit never ready") << true << false;
        QTest::newRow("no folder") << false << true;
    }
    void readsTheTypefaceBesideTheLibrary() {
        QFETCH(bool, withFolder);
        QFETCH(bool, toolkitReady);
        QTemporaryDir data;
        QVERIFY(data.isValid());
        const QString face = QDir(testing_support::buildPath("ORVEL_TYPEFACE_DIR")).filePath(QStringLiteral("hanken-grotesk-400.ttf"));
        if (withFolder) {
            QVERIFY(QDir(data.path()).mkpath(QStringLiteral("fonts")));
            QVERIFY(QFile::copy(face, data.filePath(QStringLiteral("fonts/hanken-grotesk-400.ttf"))));
        }
        // No application library there: its load fails on its own thread, which changes nothing here.
        StartAhead ahead(data.filePath(QStringLiteral("libapp.so")));
        if (toolkitReady) ahead.toolkitReady();
        ahead.wait();

        QStringList read;
        if (FcFontSet *set = FcConfigGetFonts(nullptr, FcSetApplication)) {
            for (int i = 0; i < set->nfont; ++i) {
                FcChar8 *file = nullptr;
                FcChar8 *family = nullptr;
                if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch ||
                    FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch) {
                    continue;
                }
                const QString path = QFile::decodeName(reinterpret_cast<const char *>(file));
                if (path.startsWith(data.path())) read << QString::fromUtf8(reinterpret_cast<const char *>(family));
            }
        }
        QCOMPARE(read, withFolder ? QStringList{QStringLiteral("Hanken Grotesk")} : QStringList{});
    }

    // The stand-in application sends a message while its view is destroyed; the sanitizer
    // catches a window that shut the engine down first.
    void applicationViewGoesBeforeTheEngine() {
        auto window = std::make_unique<EngineWindow>(EngineWindow::Project{testing_support::buildPath("ORVEL_FAKE_APP"), {}});
        QVERIFY(window->openWindow(QStringLiteral("Orvel"), QPoint(10, 10), QSize(1280, 720)));
        QTRY_VERIFY(window->isVisible());
        window.reset();
    }

    void openingAgainStartsAFreshEngine() {
        EngineWindow window({testing_support::buildPath("ORVEL_FAKE_APP"), {}});
        QVERIFY(window.openWindow(QStringLiteral("Orvel"), QPoint(10, 10), QSize(1280, 720)));
        auto *first = window.engine();
        QVERIFY(window.openWindow(QStringLiteral("Orvel"), QPoint(10, 10), QSize(1280, 720)));
        QVERIFY(window.engine());
        QCOMPARE(window.view()->findChildren<QWidget *>(QStringLiteral("root")).size(), 1);
        Q_UNUSED(first);
    }
};

ORVEL_TEST(EngineWindowTest)
#include "engine_window_test.moc"
