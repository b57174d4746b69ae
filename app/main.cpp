#include "core/base/engine_library.h"
#include "core/chat/voice_recording.h"
#include "core/communications/ring_tone.h"
#include "core/media/livekit/livekit_room.h"
#include "core/media/media_room.h"
#include "core/platform/desktop.h"
#include "engine_api.h"
#include "features/media_viewer/mail_body_engine.h"
#include "features/media_engines/media_engines.h"
#include "features/media_viewer/media_playback.h"
#include "features/media_viewer/viewer_engines.h"
#include "features/people/share_intake.h"
#include "features/root/app_startup.h"
#include "ui/markdown/highlight/highlight_engine.h"
#include "ui/markdown/syntax_engine.h"
#include "ui/theme.h"

#include <QApplication>
#include <QCoreApplication>
#include <QOpenGLContext>
#include <QWidget>

// Qt's own, exported from its GUI library: the context every OpenGL context of the application
// shares with under Qt::AA_ShareOpenGLContexts.
Q_GUI_EXPORT QOpenGLContext *qt_gl_global_share_context();
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace {

void loadEngine(const media_engines::Library &library) {
    engine_library::load(QString::fromLatin1(library.file), library.entry, QString::fromLatin1(library.what));
}

// The web engine draws its pages with OpenGL contexts that share with the application's global share
// context, which Qt makes at start-up only under Qt::AA_ShareOpenGLContexts; the host program sets
// that only where a GPU renders (runner/main.cpp), since under software OpenGL the context would
// map the whole OpenGL stack into every start. Elsewhere the first web view makes the context, before
// the web engine's library is loaded (which checks for it then); a platform without OpenGL (the
// offscreen one) gets none, and the engine draws without.
void provideShareContext() {
    if (qt_gl_global_share_context()) return;
    auto *context = new QOpenGLContext(QCoreApplication::instance());
    if (!context->create()) {
        delete context;
        return;
    }
    qt_gl_set_global_share_context(context);
}

// Every heavy engine is loaded the first time it is needed, from its own library beside this one
// (features/media_engines, core/media/livekit, ui/markdown/highlight): the sign-in screen and the
// inbox map none of them.
void setEngineLoaders() {
    media_playback::setPlayerLoader([] { loadEngine(media_engines::kPlayer); });
    viewer_engines::setPdfViewLoader([] { loadEngine(media_engines::kPdfView); });
    viewer_engines::setEditorViewLoader([] {
        provideShareContext();
        loadEngine(media_engines::kEditorView);
    });
    // Mail bodies are drawn by the same web view library as the editor page.
    mail_body_engine::setLoader([] {
        provideShareContext();
        loadEngine(media_engines::kEditorView);
    });
    voice_recording::setRecorderLoader([] { loadEngine(media_engines::kSound); });
    ring_tone::setSoundEffectLoader([] { loadEngine(media_engines::kSound); });
    media_room::setLoader([] {
        engine_library::load(QString::fromLatin1(livekit_room::kLibrary), livekit_room::kEntry,
                             QStringLiteral("the call engine"));
    });
    // The code highlighter's script engine brings Qt's QML library: the first code block loads it.
    syntax_highlight::setEngineLoader([] {
        engine_library::load(QString::fromLatin1(highlight_engine::kLibrary), highlight_engine::kEntry,
                             QStringLiteral("code highlighting"));
    });
}

// The one place the application's root view is created, inside the view the host handed over. The
// start-up order runs from here without blocking: the window stays off the screen until the desktop
// host has placed it, and the root view appears once the services it needs exist.
void createRootView(QWidget *view) {
    theme::registerApplicationFonts();
    // What sets no font of its own (menus, tool tips, a line edit as it is made, before its style
    // gives it one) is written in the application's typeface too, at its body size, rather than
    // bringing in the desktop's font for it.
    QApplication::setFont(theme::font(theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)).text.bodyMedium));
    setEngineLoaders();
    DesktopHost::holdWindow(view->window());
    app_startup::start(view);
}

} // namespace

// The application library's entry point. The host has created the application object, the window
// and the engine, and registered the plug-ins; `engine->messenger` reaches them over channels and
// stays valid while the root view lives. The only arguments read are files to share: the desktop's
// way of handing files to the application, which the share intake offers to a conversation.
extern "C" ORVEL_EXPORT int orvel_app_main(OrvelEngine *engine, int argc, const char *const *argv) {
    if (!engine || engine->abiVersion != ORVEL_ENGINE_ABI || !engine->view || !engine->messenger) return 2;
    QStringList arguments;
    for (int i = 0; i < argc && argv; ++i) {
        if (argv[i]) arguments << QString::fromUtf8(argv[i]);
    }
    share_intake::setLaunchFiles(share_intake::argumentFiles(arguments));
    createRootView(static_cast<QWidget *>(engine->view));
    return 0;
}
