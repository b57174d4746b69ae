#include "build_paths.h"
#include "engine_window.h"
#include "features/media_engines/mpv_player.h"
#include "test_registry.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLWidget>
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

    // The first video surface must not make Qt re-create the native window (a new window id, a
    // flash on screen).
    void firstVideoKeepsTheNativeWindow() {
        EngineWindow window({testing_support::buildPath("ORVEL_FAKE_APP"), {}});
        QVERIFY(window.openWindow(QStringLiteral("Orvel"), QPoint(10, 10), QSize(800, 600)));
        QTRY_VERIFY(window.isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const WId before = window.winId();
        QCOMPARE(window.windowHandle()->surfaceType(), QSurface::OpenGLSurface);

        MpvPlayer player(MpvPlayer::Options{.video = true, .audioOutput = QStringLiteral("null")});
        auto *surface = qobject_cast<QOpenGLWidget *>(player.createVideoView(window.view()));
        QVERIFY(surface);
        surface->setGeometry(0, 0, 320, 180);
        surface->show();
        QTRY_VERIFY(surface->isValid());
        window.update();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.winId(), before);

        // Nor does its going away.
        delete surface;
        window.update();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.winId(), before);
    }
};

ORVEL_TEST(VideoWindowTest)
#include "video_window_test.moc"
