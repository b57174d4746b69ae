#include "features/agreements/agreement_body_view.h"

#include "core/account/session.h"
#include "core/agreements/agreement_body.h"
#include "core/agreements/agreement_document.h"
#include "core/base/async.h"
#include "ui/network_image.h"
#include "ui/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <algorithm>
#include <memory>

AgreementBodyView::AgreementBodyView(Session &session, QWidget *parent) : QTextBrowser(parent), _session(&session) {
    setObjectName(QStringLiteral("agreementBody"));
    setAccessibleName(QStringLiteral("Agreement"));
    setReadOnly(true);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByMouse |
                            Qt::LinksAccessibleByKeyboard);
    setFrameShape(QFrame::NoFrame);
    // A scroll bar that came and went would change the width the text is laid out at, and the
    // whole document would be laid out again from the start.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(this, &QTextBrowser::anchorClicked, this, &AgreementBodyView::linkClicked);
    // The view's font is the document's: a text edit hands its own font to its document, which
    // would lay the prepared one out again here.
    QFont body = theme::font(theme::of(this).text.bodyLarge, theme::textScale(this));
    body.setPixelSize(agreement_body::kTextPixels);
    setFont(body);
    _slices = new QTimer(this);
    _slices->setSingleShot(true);
    _slices->setInterval(0);
    connect(_slices, &QTimer::timeout, this, &AgreementBodyView::layOutSlice);
}

AgreementBodyView::~AgreementBodyView() = default;

void AgreementBodyView::showBody(const QString &html) {
    if (_hasHtml && html == _html) return;
    _html = html;
    _hasHtml = true;
    async::spawn(prepare(html, ++_generation));
}

QCoro::Task<> AgreementBodyView::prepare(QString html, uint64_t generation) {
    QPointer self(this);
    QPointer<Session> session = _session;
    if (!session) co_return;
    const QFont shownFont = font();
    // Built for the width it is shown at.
    const qreal width = std::max(viewport()->width(), 200);
    std::unique_ptr<AgreementDocument> document(
        co_await agreement_body::prepare(std::move(html), agreement_body::workspaceBase(*session), shownFont, width));
    if (!self || generation != _generation) co_return;
    // The view owns its documents; the one it showed before goes once the new one is in.
    AgreementDocument *previous = _shown;
    _shown = document.release();
    _shown->setParent(this);
    _imagesShown = 0;
    // A document still being laid out in slices is dropped as it is.
    _pendingImages.clear();
    if (_heldLayout) _heldLayout->removeEventFilter(this);
    setDocument(_shown);
    if (previous) previous->deleteLater();
    // The layout's own lazy steps are held back from here; the slices take over.
    _heldLayout = _shown->documentLayout();
    _heldLayout->installEventFilter(this);
    _slicing = true;
    _laidOutTo = 0;
    _sliceChars = 2000;
    _slicesDone = 0;
    _slices->start();
    Q_EMIT bodyShown();
    for (const AgreementImage &image : _shown->images()) async::spawn(fetchImage(image.name, image.path, generation));
}

QCoro::Task<> AgreementBodyView::fetchImage(QString name, QString path, uint64_t generation) {
    QPointer self(this);
    QPointer<Session> session = _session;
    if (!session || session->isClosed()) co_return;
    QByteArray bytes;
    try {
        bytes = co_await agreement_body::fetchImage(*session, std::move(path));
    } catch (...) {
        // A picture that cannot be fetched stays blank; the text is what matters.
        co_return;
    }
    if (!self || generation != _generation) co_return;
    // At most as wide as the text; the document draws pictures at their pixel size.
    const QSize box(std::max(viewport()->width(), 200), 0);
    const QImage image = co_await NetworkImageCache::decode(std::move(bytes), box);
    if (!self || generation != _generation || image.isNull() || !_shown) co_return;
    // Drawing a picture in lays out everything up to it at once: it waits for the slices.
    if (_slicing) {
        _pendingImages.append({name, image});
        co_return;
    }
    _shown->setImage(name, image);
    ++_imagesShown;
    Q_EMIT imageShown();
}

bool AgreementBodyView::eventFilter(QObject *watched, QEvent *event) {
    if (_slicing && watched == _heldLayout && event->type() == QEvent::Timer) return true;
    return QTextBrowser::eventFilter(watched, event);
}

void AgreementBodyView::layOutSlice() {
    if (!_slicing || !_shown) return;
    QElapsedTimer took;
    took.start();
    const int end = _shown->characterCount();
    const QTextBlock block = _shown->findBlock(std::min(end - 1, _laidOutTo + _sliceChars));
    // Laying a block out lays out everything before it that is not laid out yet.
    QAbstractTextDocumentLayout *layout = _shown->documentLayout();
    (void)layout->blockBoundingRect(block);
    _laidOutTo = block.isValid() ? block.position() + block.length() : end;
    // Aiming at about 5 ms a slice: a slow slice halves the next at once, a quick one lets it grow.
    // The layout still works in steps of its own (some thousands of characters), so a slice that
    // reaches into the next step lays all of that step out.
    const qint64 ms = took.elapsed();
    if (ms < 3) _sliceChars = std::min(_sliceChars * 2, 32'000);
    else if (ms > 6) _sliceChars = std::max(_sliceChars / 2, 500);
    if (_laidOutTo >= end || !block.next().isValid()) {
        finishSlicing();
        return;
    }
    // Now and then the scroll bar follows the text laid out so far (the layout's own report is
    // held back); each report costs the text edit a look at its scroll bars.
    if (++_slicesDone % 8 == 0) Q_EMIT layout->documentSizeChanged(QSizeF());
    _slices->start();
}

void AgreementBodyView::finishSlicing() {
    if (!_slicing) return;
    _slicing = false;
    if (_heldLayout) {
        _heldLayout->removeEventFilter(this);
        Q_EMIT static_cast<QAbstractTextDocumentLayout *>(_heldLayout.data())->documentSizeChanged(QSizeF());
    }
    _heldLayout.clear();
    if (!_shown) return;
    const auto pending = std::exchange(_pendingImages, {});
    for (const auto &[name, image] : pending) {
        _shown->setImage(name, image);
        ++_imagesShown;
        Q_EMIT imageShown();
    }
    Q_EMIT laidOut();
}
