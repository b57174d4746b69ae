#pragma once
// The heavy viewers the media viewer shows through: a PDF document view and the workspace's
// document editor page in a web view. Each lives in a library of its own (features/media_engines)
// that the application loads the first time a PDF or an editor page is opened (the loaders below,
// core/base/engine_library.h), so nothing else links or maps the PDF and web engines; a build or
// test without them, or a missing library, shows the plain file view instead.

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

namespace viewer_engines {

// A PDF view over the bytes; throws FormatException when they are not a readable PDF.
using PdfViewFactory = std::function<QWidget *(const QByteArray &bytes, const QString &name, QWidget *parent)>;

struct EditorHooks {
    std::function<void()> onLoadError{};       // the main frame failed, or answered with an HTTP error
    std::function<void()> onDownloadBlocked{}; // the page tried to download a file
};
using EditorViewFactory = std::function<QWidget *(const QUrl &address, EditorHooks hooks, QWidget *parent)>;

// Each loader runs once, the first time its factory is read while none is installed.
void setPdfViewFactory(PdfViewFactory factory);
void setPdfViewLoader(std::function<void()> loader);
const PdfViewFactory &pdfViewFactory();
void setEditorViewFactory(EditorViewFactory factory);
void setEditorViewLoader(std::function<void()> loader);
const EditorViewFactory &editorViewFactory();

// Whether the editor's web view may follow a navigation: only http(s), and in the main frame only
// to the editor page's own origin.
bool editorNavigationAllowed(const QUrl &target, const QUrl &editor, bool mainFrame);

} // namespace viewer_engines
