#pragma once
// An agreement's body shown read-only, with selectable text: a text browser given a document
// prepared off the user-interface thread (agreement_body::prepare), never HTML of its own to parse.
//
// A text edit lays a document it is given out again from the start, whatever was done before,
// and does so in steps on the user-interface thread that grow to 200,000 characters: tens of
// milliseconds each for a long agreement. So while a new document is laid out, the layout's own
// steps are held back and the view lays it out in small slices, one per turn of the event loop,
// until the end; pictures that arrive meanwhile are drawn in once it is done.
// The workspace's pictures are fetched once the document shows and drawn in as each arrives; a
// clicked link is reported, never followed by the view itself.
//
//     auto *body = new AgreementBodyView(session);
//     connect(body, &AgreementBodyView::linkClicked, page, &Page::openUrl);
//     body->showBody(record["body_html"]);

#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTextBrowser>
#include <QUrl>
#include <cstdint>
#include <qcoro/qcorotask.h>
#include <utility>

class AgreementDocument;
class QTimer;
class Session;

class AgreementBodyView : public QTextBrowser {
    Q_OBJECT
public:
    explicit AgreementBodyView(Session &session, QWidget *parent = nullptr);
    ~AgreementBodyView() override;

    // Prepares and shows the body; a body given while another is prepared replaces it. The same
    // body again changes nothing.
    void showBody(const QString &html);
    // The document shown; null until the first one is ready.
    AgreementDocument *shownDocument() const { return _shown; }
    // The number of pictures drawn in so far.
    int imagesShown() const { return _imagesShown; }
    // The shown document is still being laid out in slices.
    bool layingOut() const { return _slicing; }

Q_SIGNALS:
    void linkClicked(const QUrl &link);
    // A prepared document became the one shown.
    void bodyShown();
    // A fetched picture was drawn in.
    void imageShown();
    // The shown document has been laid out to its end.
    void laidOut();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> prepare(QString html, uint64_t generation);
    QCoro::Task<> fetchImage(QString name, QString path, uint64_t generation);
    void layOutSlice();
    void finishSlicing();

    QPointer<Session> _session;
    QString _html;
    bool _hasHtml = false;
    uint64_t _generation = 0;
    AgreementDocument *_shown = nullptr;
    int _imagesShown = 0;
    QTimer *_slices = nullptr;
    bool _slicing = false;
    QPointer<QObject> _heldLayout;
    int _laidOutTo = 0;
    int _sliceChars = 2000;
    int _slicesDone = 0;
    QList<std::pair<QString, QImage>> _pendingImages;
};
