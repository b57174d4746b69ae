#pragma once
// The rendered body of an agreement: a text document that loads nothing by itself.
//
// A plain QTextDocument resolves what the HTML names on its own: an img element, a style sheet or a
// background it cannot find among its resources is read from this machine's files (file: and
// relative names), and a data: address is decoded. An agreement comes from outside, so here only
// what was added with addResource shows: the body's workspace pictures, fetched by the client with
// the account's token (agreement_body), and the transparent stand-ins every img element carries
// until then. Everything else renders as nothing.

#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>
#include <utility>

// A picture the workspace serves, shown once the client fetched it.
struct AgreementImage {
    QString name; // the resource name its img element carries ("agreement-image:<n>")
    QString path; // the API path it is fetched from ("/api/v1/...", with its query)
    friend bool operator==(const AgreementImage &, const AgreementImage &) = default;
};

class AgreementDocument : public QTextDocument {
    Q_OBJECT
public:
    explicit AgreementDocument(QObject *parent = nullptr);
    ~AgreementDocument() override;

    // The pictures to fetch, in document order.
    const QList<AgreementImage> &images() const { return _images; }
    void setImages(QList<AgreementImage> images) { _images = std::move(images); }

    // Shows a fetched picture where the body names it (its resource name, agreement_body::Image),
    // laying out again only the places it stands in.
    void setImage(const QString &name, const QImage &image);
    // Where each picture stands, recorded once the document has been built.
    void recordImagePositions();
    QList<int> imagePositions(const QString &name) const { return _positions.value(name); }

protected:
    QVariant loadResource(int type, const QUrl &name) override;

private:
    QList<AgreementImage> _images;
    QHash<QString, QList<int>> _positions;
};
