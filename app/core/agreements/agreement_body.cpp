#include "core/agreements/agreement_body.h"

#include "core/account/session.h"
#include "core/base/worker_task.h"
#include "core/net/api_client.h"
#include "core/richtext/html_fragment.h"
#include "core/richtext/safe_address.h"

#include <QCoreApplication>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QThread>
#include <QUrl>

namespace {

constexpr auto kApiPrefix = "/api/v1/";
// Followed by a picture's index, so a listed name can't equal kBlockedImage, which has a word in
// that place.
constexpr auto kImageScheme = "agreement-image:";

bool webScheme(const QString &scheme) { return scheme == u"http" || scheme == u"https"; }

// The address as written resolved against the base; an address with a scheme stays as it is.
QUrl resolvedAgainst(const QString &address, const QUrl &base) {
    // A blank address gives an invalid QUrl, so it comes back empty and doesn't resolve to the
    // base itself.
    const QUrl url(address.trimmed());
    if (!url.isValid()) return {};
    return url.isRelative() ? base.resolved(url) : url;
}

QImage blank() {
    // A new QImage has uninitialised pixels, hence the fill.
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

AgreementDocument *build(const QString &html, const QString &base, const QFont &font, qreal width, QThread *home) {
    agreement_body::Rewritten body = agreement_body::rewrite(html, base);
    auto *document = new AgreementDocument;
    document->setUndoRedoEnabled(false);
    document->setDefaultFont(font);
    // Every name an img element carries has its stand-in, so the document never looks further.
    const QImage standIn = blank();
    document->addResource(QTextDocument::ImageResource, QUrl(QString::fromLatin1(agreement_body::kBlockedImage)), standIn);
    for (const agreement_body::Image &image : body.images)
        document->addResource(QTextDocument::ImageResource, QUrl(image.name), standIn);
    document->setHtml(body.html);
    // Merged after setHtml, which replaces the whole content and its block formats; merging leaves
    // each block's other properties alone.
    QTextBlockFormat spacing;
    spacing.setLineHeight(agreement_body::kLineHeightPercent, QTextBlockFormat::ProportionalHeight);
    QTextCursor all(document);
    all.select(QTextCursor::Document);
    all.mergeBlockFormat(spacing);
    // Its layout object is made here too (it moves with the document). Not laid out here: the view
    // that shows it lays it out again from the start whatever it was given (see AgreementBodyView),
    // so that work would be thrown away.
    (void)document->documentLayout();
    document->setTextWidth(width);
    // Reads the finished text, so it has to follow setHtml.
    document->recordImagePositions();
    document->setImages(std::move(body.images));
    // Last step: a QObject can only be moved from the thread it lives in, and the worker must not
    // touch it afterwards.
    document->moveToThread(home);
    return document;
}

} // namespace

namespace agreement_body {

QString workspaceApiPath(const QString &address, const QString &base) {
    const QUrl root(base);
    // Dot segments go before the prefix is compared: "/api/v1/../../x" becomes "/x" and is
    // refused.
    const QUrl url = resolvedAgainst(address, root).adjusted(QUrl::NormalizePathSegments);
    if (!url.isValid() || !webScheme(url.scheme()) || !url.userInfo().isEmpty()) return {};
    const int defaultPort = url.scheme() == u"https" ? 443 : 80;
    const int rootPort = root.scheme() == u"https" ? 443 : 80;
    if (url.scheme() != root.scheme() || url.host() != root.host() || url.port(defaultPort) != root.port(rootPort)) return {};
    // With a base path of "/app/", the root is "/app", and "/app/api/v1/files/3" comes back as
    // "/api/v1/files/3".
    QString rootPath = root.path(QUrl::FullyEncoded);
    while (rootPath.endsWith(u'/')) rootPath.chop(1);
    const QString path = url.path(QUrl::FullyEncoded);
    if (!path.startsWith(rootPath + QLatin1String(kApiPrefix))) return {};
    QString apiPath = path.mid(rootPath.size());
    if (url.hasQuery()) apiPath += u'?' + url.query(QUrl::FullyEncoded);
    return apiPath;
}

Rewritten rewrite(const QString &html, const QString &base) {
    HtmlFragment fragment = HtmlFragment::parse(html);
    const QUrl root(base);
    for (const int link : fragment.elements("a")) {
        // An anchor without an href is only a target; setting one would turn it into a link.
        if (!fragment.hasAttribute(link, "href")) continue;
        const QString href = fragment.attribute(link, "href");
        const QUrl resolved = resolvedAgainst(href, root);
        fragment.setAttribute(link, "href", safe_address::link(resolved.isValid() ? resolved.toString(QUrl::FullyEncoded) : href));
    }
    Rewritten out;
    for (const int picture : fragment.elements("img")) {
        const QString path = workspaceApiPath(fragment.attribute(picture, "src"), base);
        if (path.isEmpty()) {
            fragment.setAttribute(picture, "src", QString::fromLatin1(kBlockedImage));
            continue;
        }
        // The size before the append is the index. Blocked pictures use up no number: served,
        // blocked, served gives 0, blocked, 1.
        const QString name = QLatin1String(kImageScheme) + QString::number(out.images.size());
        out.images.append({name, path});
        fragment.setAttribute(picture, "src", name);
    }
    out.html = fragment.toHtml();
    return out;
}

QCoro::Task<AgreementDocument *> prepare(QString html, QString base, QFont font, qreal width) {
    // Read before the hand-over; inside the lambda it would be the worker's own thread.
    QThread *home = QThread::currentThread();
    auto building = [html = std::move(html), base = std::move(base), font = std::move(font), width, home] {
        return build(html, base, font, width, home);
    };
    co_return co_await worker::run(std::move(building));
}

QString workspaceBase(const Session &session) { return session.client().base(); }

QCoro::Task<QByteArray> fetchImage(Session &session, QString path) { return session.client().bytes(std::move(path)); }

} // namespace agreement_body
