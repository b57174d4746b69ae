#include "engine_api.h"

#include <QLabel>
#include <QLayout>
#include <QWidget>

// The application library's entry point. The host has created the application object and the
// window; the library fills the view it was handed and reads none of the arguments.
extern "C" __attribute__((visibility("default"))) int orvel_app_main(OrvelEngine *engine, int argc,
                                                                      const char *const *argv) {
    (void)argc;
    (void)argv;
    if (!engine || engine->abiVersion != ORVEL_ENGINE_ABI || !engine->view) return 2;
    auto *view = static_cast<QWidget *>(engine->view);
    auto *root = new QLabel(QStringLiteral("Orvel"), view);
    root->setObjectName(QStringLiteral("root"));
    root->setAlignment(Qt::AlignCenter);
    if (view->layout()) view->layout()->addWidget(root);
    return 0;
}
