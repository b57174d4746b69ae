#include "features/media_viewer/viewer_engines.h"

namespace viewer_engines {

namespace {
PdfViewFactory &pdfViewSlot() {
    static PdfViewFactory factory;
    return factory;
}
EditorViewFactory &editorViewSlot() {
    static EditorViewFactory factory;
    return factory;
}
int editorDefaultPort(const QUrl &url) { return url.port(url.scheme().toLower() == QLatin1String("https") ? 443 : 80); }
} // namespace

void setPdfViewFactory(PdfViewFactory factory) { pdfViewSlot() = std::move(factory); }
const PdfViewFactory &pdfViewFactory() { return pdfViewSlot(); }
void setEditorViewFactory(EditorViewFactory factory) { editorViewSlot() = std::move(factory); }
const EditorViewFactory &editorViewFactory() { return editorViewSlot(); }

bool editorNavigationAllowed(const QUrl &target, const QUrl &editor, bool mainFrame) {
    const QString scheme = target.scheme().toLower();
    if (!target.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) return false;
    if (!mainFrame) return true;
    return scheme == editor.scheme().toLower() && target.host().toLower() == editor.host().toLower() &&
           editorDefaultPort(target) == editorDefaultPort(editor);
}

} // namespace viewer_engines
