#include "core/media/livekit/livekit_room.h"
#include "core/platform/desktop.h"
#include "engine_api.h"
#include "features/media_engines/media_engines.h"
#include "features/people/share_intake.h"
#include "features/root/app_startup.h"
#include "ui/theme.h"

#include <QWidget>

namespace {

// The one place the application's root view is created, inside the view the host handed over. The
// start-up order runs from here without blocking: the window stays off the screen until the desktop
// host has placed it, and the root view appears once the services it needs exist.
void createRootView(QWidget *view) {
    theme::registerApplicationFonts();
    media_engines::install();
    livekit_room::install();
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
