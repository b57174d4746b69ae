/*
 * Shows a PDF held in memory as a scrolling column of pages fitted to the width. The bytes go into
 * a buffer, the document reads from it and the view draws the document; all three are children of
 * the widget.
 */
#include "features/media_engines/pdf_view.h"

#include "engine_api.h"
#include "features/media_engines/media_engines.h"
#include "features/media_viewer/viewer_engines.h"

#include "core/base/errors.h"

#include <QBuffer>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QVBoxLayout>

PdfDocumentView::PdfDocumentView(const QByteArray &bytes, const QString &name, QWidget *parent)
    : QWidget(parent), _buffer(new QBuffer(this)), _document(new QPdfDocument(this)), _view(new QPdfView(this)) {
    setAccessibleName(name);
    _buffer->setData(bytes);
    _buffer->open(QIODevice::ReadOnly);
    // The buffer has to be open before this and stay alive as long as the document, which reads
    // from it.
    _document->load(_buffer);
    // A document without pages is refused too. Throwing here still frees the children, through the
    // QWidget base.
    if (_document->status() != QPdfDocument::Status::Ready || _document->pageCount() < 1) {
        throw FormatException(QStringLiteral("This PDF could not be opened."));
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _view->setDocument(_document);
    _view->setPageMode(QPdfView::PageMode::MultiPage);
    _view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    layout->addWidget(_view);
}

PdfDocumentView::~PdfDocumentView() {
    // The children are deleted after this body, and the document may go before the view, so the
    // view lets go of it first.
    _view->setDocument(nullptr);
}

int PdfDocumentView::pageCount() const { return _document->pageCount(); }

namespace media_engines {

void installPdfView() {
    viewer_engines::setPdfViewFactory([](const QByteArray &bytes, const QString &name, QWidget *parent) -> QWidget * {
        return new PdfDocumentView(bytes, name, parent);
    });
}

} // namespace media_engines

extern "C" ORVEL_EXPORT void orvel_install_pdf_view() { media_engines::installPdfView(); }
