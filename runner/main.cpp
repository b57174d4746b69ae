// orvel_clients: the program a user starts. It opens the one top-level window, whose engine runs
// the application library from the folder "data" beside the executable with every argument after
// the program name, and runs the event loop until the window is closed.

#include "command_line.h"
#include "engine_window.h"
#include "start_ahead.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <cstdio>

namespace {

// Whether OpenGL contexts are shared from the start, as the web view wants (Qt needs this set
// before the application object exists): only where a GPU renders. The shared context is made at
// start-up, and under software OpenGL (a machine or session without a GPU) making it maps the whole
// OpenGL stack, its compiler included, for some 60 MiB before anything draws with it; there the web
// view makes the shared context itself the first time one opens (app/main.cpp), and the window
// gets its OpenGL surface when the first video or web view appears in it.
// ORVEL_OPENGL=hardware or =software overrides what is found.
bool shareOpenGLContexts() {
    const QByteArray asked = qgetenv("ORVEL_OPENGL");
    if (asked == "hardware") return true;
    if (asked == "software") return false;
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.startsWith("offscreen") || platform.startsWith("minimal") || platform.startsWith("vnc")) return false;
    if (qEnvironmentVariableIntValue("LIBGL_ALWAYS_SOFTWARE") != 0) return false;
    // A render node is what a GPU's driver offers; software rendering has none.
    return !QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("renderD*")}, QDir::System).isEmpty();
}

// The window's icon, decoded the first time the platform asks for a picture of it: an X11 window
// manager is handed one as the window is made, the offscreen and Wayland platforms never ask. Read
// as the PNG it is: an SVG icon would load Qt's SVG library and its icon engine into every start,
// and a file left to guess its format has Qt load every image format plug-in to ask each whether
// it knows it.
class WindowIconEngine final : public QIconEngine {
public:
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return kSize.scaled(size, Qt::KeepAspectRatio); }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {kSize}; }
    bool isNull() override { return false; }
    QPixmap pixmap(const QSize &size, QIcon::Mode, QIcon::State) override {
        if (_picture.isNull()) {
            QImageReader reader(QStringLiteral(":/orvel/orvel.png"), "png");
            reader.setAutoDetectImageFormat(false);
            _picture = QPixmap::fromImage(reader.read());
        }
        if (_picture.isNull() || size == _picture.size()) return _picture;
        return _picture.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    QIconEngine *clone() const override { return new WindowIconEngine(*this); }

private:
    // The picture's own size (resources/assets/orvel-icon.png), known without decoding it.
    static constexpr QSize kSize{128, 128};
    QPixmap _picture;
};

} // namespace

int main(int argc, char *argv[]) {
    const QString folder = StartAhead::executableFolder();
    StartAhead ahead(folder.isEmpty() ? QString() : engine::Engine::libraryPathBeside(folder));

    // Taken before the toolkit removes the options it reads itself.
    auto arguments = CommandLineArguments(argc, argv);

    if (shareOpenGLContexts()) QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Called inside the application object's construction, right after its platform is made and
    // before the rest of its start: the font database can be filled beside that start.
    static StartAhead *const startingAhead = &ahead;
    qAddPreRoutine([] { startingAhead->toolkitReady(); });
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvel"));
    QApplication::setOrganizationName(QStringLiteral("Orvel"));
    QApplication::setApplicationVersion(QStringLiteral(ORVEL_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("co.sevrand.orvel"));
    QApplication::setWindowIcon(QIcon(new WindowIconEngine));
    EngineWindow window({engine::Engine::defaultLibraryPath(), std::move(arguments), {}, [&ahead] { ahead.wait(); }});
    const bool opened = window.openWindow(QStringLiteral("Orvel"), QPoint(10, 10), QSize(1280, 720));
    ahead.wait();
    if (!opened) {
        std::fprintf(stderr, "Orvel could not start: %s\n", qPrintable(window.error()));
        return 1;
    }
    // Closing the window ends the program normally, whatever code the loop ended with.
    application.exec();
    return 0;
}
