/*
 * Installs the five engines one after another, on the caller's thread.
 */
#include "features/media_engines/media_engines.h"

namespace media_engines {

void install() {
    installPlayer();
    installPdfView();
    installEditorView();
    installMailBodyView();
    installSound();
}

} // namespace media_engines
