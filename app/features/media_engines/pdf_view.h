#pragma once
// A PDF document over bytes in memory, paged by scrolling, zoomed to the view's width.

#include <QByteArray>
#include <QString>
#include <QWidget>

class QBuffer;
class QPdfDocument;
class QPdfView;

class PdfDocumentView : public QWidget {
    Q_OBJECT
public:
    // Throws FormatException when the bytes are not a readable PDF.
    PdfDocumentView(const QByteArray &bytes, const QString &name, QWidget *parent = nullptr);
    ~PdfDocumentView() override;

    int pageCount() const;
    QPdfView *view() const { return _view; }
    QPdfDocument *document() const { return _document; }

private:
    QBuffer *_buffer;
    QPdfDocument *_document;
    QPdfView *_view;
};
