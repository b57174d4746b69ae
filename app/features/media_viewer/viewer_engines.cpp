#include "features/media_viewer/viewer_engines.h"

namespace viewer_engines {

namespace {
PdfViewFactory &pdfSlot() {
    static PdfViewFactory factory;
    return factory;
}
EditorViewFactory &editorSlot() {
    static EditorViewFactory factory;
    return factory;
}
int defaultPort(const QUrl &url) { return url.port(url.scheme().toLower() == QLatin1String("https") ? 443 : 80); }
} // namespace

void setPdfViewFactory(PdfViewFactory factory) { pdfSlot() = std::move(factory); }
const PdfViewFactory &pdfViewFactory() { return pdfSlot(); }
void setEditorViewFactory(EditorViewFactory factory) { editorSlot() = std::move(factory); }
const EditorViewFactory &editorViewFactory() { return editorSlot(); }

bool editorNavigationAllowed(const QUrl &target, const QUrl &editor, bool mainFrame) {
    const QString scheme = target.scheme().toLower();
    if (!target.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) return false;
    if (!mainFrame) return true;
    return scheme == editor.scheme().toLower() && target.host().toLower() == editor.host().toLower() &&
           defaultPort(target) == defaultPort(editor);
}

} // namespace viewer_engines
