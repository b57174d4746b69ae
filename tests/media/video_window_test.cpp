#include "build_paths.h"
#include "engine_window.h"
#include "features/media_engines/mpv_player.h"
#include "test_registry.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QRegularExpression>
#include <QTest>
#include <QWindow>

// The host window against the first video drawn in it. Needs a display with OpenGL: ctest runs it
// under Xvfb as media/video_window_x11_test (on the offscreen platform it skips).
class VideoWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        QOpenGLContext probe;
        if (!probe.create()) QSKIP("no OpenGL on this platform: ctest runs this under Xvfb as media/video_window_x11_test");
        qputenv("ORVEL_FAKE_APP_MODE", "stay");
        qunsetenv("ORVEL_FAKE_APP_RECORD");
    }

    void cleanup() { QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, false); }

    // Where OpenGL contexts are shared from the start (the host sets it where a GPU renders), the
    // window is made with an OpenGL surface, so the first video surface does not make Qt re-create
    // the native window (a new window id, a flash on screen). Elsewhere the start maps no OpenGL at
    // all and the window takes its OpenGL surface with the first video, which still draws.
    // The window's OpenGL marker is a module of its own; when it is missing, the window is made
    // as without shared contexts and says so in one line.
    void firstVideoDrawsInTheWindow_data() {
        QTest::addColumn<bool>("shared");
        QTest::addColumn<bool>("markerModule");
        QTest::newRow("contexts shared from the start") << true << true;
        QTest::newRow("no OpenGL until the first video") << false << true;
        QTest::newRow("contexts shared, the marker module missing") << true << false;
    }
    void firstVideoDrawsInTheWindow() {
        QFETCH(bool, shared);
        QFETCH(bool, markerModule);
        if (shared) {
            QTest::ignoreMessage(QtWarningMsg, "Attribute Qt::AA_ShareOpenGLContexts must be set before QCoreApplication is created.");
            QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        }
        const QString module = markerModule ? testing_support::buildPath("ORVEL_OPENGL_SURFACE")
                                            : QStringLiteral("/nonexistent/liborvel_opengl_surface.so");
        if (shared && !markerModule) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^The window has no OpenGL surface from the start: .*nonexistent")));
        }
        EngineWindow window({testing_support::buildPath("ORVEL_FAKE_APP"), {}, module});
        QVERIFY(window.openWindow(QStringLiteral("Orvel"), QPoint(10, 10), QSize(800, 600)));
        QTRY_VERIFY(window.isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const WId before = window.winId();
        const bool marked = shared && markerModule;
        QCOMPARE(window.windowHandle()->surfaceType() == QSurface::OpenGLSurface, marked);

        MpvPlayer player(MpvPlayer::Options{.video = true, .audioOutput = QStringLiteral("null")});
        auto *surface = qobject_cast<QOpenGLWidget *>(player.createVideoView(window.view()));
        QVERIFY(surface);
        surface->setGeometry(0, 0, 320, 180);
        surface->show();
        QTRY_VERIFY(surface->isValid());
        window.update();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (marked) QCOMPARE(window.winId(), before);

        // Nor does its going away.
        const WId withVideo = window.winId();
        delete surface;
        window.update();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (marked) QCOMPARE(window.winId(), withVideo);
    }
};

ORVEL_TEST(VideoWindowTest)
#include "video_window_test.moc"
