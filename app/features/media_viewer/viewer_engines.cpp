/*
 * Keeps two process-wide slots, one for the PDF view and one for the editor view, into which a
 * factory or its loader is put and from which the factory is read back, and decides which
 * addresses the editor's web view may follow.
 */
#include "features/media_viewer/viewer_engines.h"

#include "core/base/engine_library.h"

namespace viewer_engines {

namespace {
// Built on the first call, so a factory or loader registered during static initialisation finds
// its slot ready.
EngineSlot<PdfViewFactory> &pdfViewSlot() {
    static EngineSlot<PdfViewFactory> slot;
    return slot;
}
EngineSlot<EditorViewFactory> &editorViewSlot() {
    static EngineSlot<EditorViewFactory> slot;
    return slot;
}
// The explicit port or the scheme's default, so an https address that spells out 443 and one
// without a port compare equal.
int editorDefaultPort(const QUrl &url) { return url.port(url.scheme().toLower() == QLatin1String("https") ? 443 : 80); }
} // namespace

void setPdfViewFactory(PdfViewFactory factory) { pdfViewSlot().install(std::move(factory)); }
void setPdfViewLoader(std::function<void()> loader) { pdfViewSlot().setLoader(std::move(loader)); }
const PdfViewFactory &pdfViewFactory() { return pdfViewSlot().get(); }
void setEditorViewFactory(EditorViewFactory factory) { editorViewSlot().install(std::move(factory)); }
void setEditorViewLoader(std::function<void()> loader) { editorViewSlot().setLoader(std::move(loader)); }
const EditorViewFactory &editorViewFactory() { return editorViewSlot().get(); }

bool editorNavigationAllowed(const QUrl &target, const QUrl &editor, bool mainFrame) {
    const QString scheme = target.scheme().toLower();
    if (!target.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) return false;
    // Embedded frames pass on the scheme alone.
    if (!mainFrame) return true;
    return scheme == editor.scheme().toLower() && target.host().toLower() == editor.host().toLower() &&
           editorDefaultPort(target) == editorDefaultPort(editor);
}

} // namespace viewer_engines
