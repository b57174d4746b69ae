#pragma once
// Pictures from the network, decoded at the size they are shown and kept in one memory cache
// bounded in bytes and entries (the least recently used go first).
//
// A picture is fetched as a plain address, without any token; the decode runs on a worker thread
// and scales while decoding, so a 6000-pixel photo shown 320 wide never exists at full size. A
// signed storage address (S3-style "X-Amz-Signature" query) is keyed by its identity when asked,
// so the same object behind a freshly signed address is neither fetched nor decoded again.
//
//     auto *image = new SizedNetworkImage(url, {.width = 40, .height = 40, .identity = true});
//     QImage now = NetworkImageCache::instance().image(url, {320, 0}); // painting code: null while loading

#include "core/base/async.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>
#include <list>
#include <optional>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

namespace sized_image {
// logical × ratio rounded up to a multiple of 32, clamped to 32 .. maximum.
int imagePixels(int maximum, double logical, double devicePixelRatio);
// The size to decode a picture of `source` pixels at so it fits the box (a side of 0 or less is
// unbounded), never enlarged.
QSize fittedDecodeSize(QSize source, QSize box);
} // namespace sized_image

namespace identity_image {
// The address without the signing parameters of a SigV4-signed storage address, the remaining
// query sorted by name; any other address as it is.
QString identityImageKey(const QString &address);
} // namespace identity_image

// The cache key of an identity-keyed picture: equal when the identities are.
struct IdentityImageKey {
    QString address; // only used to fetch
    QString identity;
    friend bool operator==(const IdentityImageKey &a, const IdentityImageKey &b) { return a.identity == b.identity; }
};
inline size_t qHash(const IdentityImageKey &key, size_t seed = 0) { return qHash(key.identity, seed); }

// A picture source keyed by the identity of its address; two sources are equal when their
// addresses are.
struct IdentityNetworkImage {
    QString address;
    IdentityImageKey obtainKey() const { return {address, identity_image::identityImageKey(address)}; }
    friend bool operator==(const IdentityNetworkImage &, const IdentityNetworkImage &) = default;
};

class NetworkImageCache : public QObject {
    Q_OBJECT
public:
    enum class State { Ready, Loading, Failed };

    // The process's cache (256 entries and 64 MiB until configured).
    static NetworkImageCache &instance();
    explicit NetworkImageCache(QObject *parent = nullptr);
    ~NetworkImageCache() override;

    void configure(int maxEntries, qint64 maxBytes);
    // The HTTP client pictures are fetched with; an own one when none is given.
    void setNetwork(QNetworkAccessManager *network);

    // The cache key of an address decoded into a box.
    static QString keyOf(const QString &address, QSize box, bool identity);

    // The picture from memory, starting its fetch when it is missing; null while loading or after
    // a failure (state() tells which). A failed picture is fetched again after retry().
    QImage image(const QString &address, QSize box, bool identity = false);
    State state(const QString &address, QSize box, bool identity = false) const;
    void retry(const QString &address, QSize box, bool identity = false);

    // The picture, fetched and decoded when it is not in memory; fails when it cannot be fetched or
    // decoded (and is then not kept, so the next call fetches again).
    QCoro::Task<QImage> load(QString address, QSize box, bool identity = false);

    // Pictures decoded elsewhere (bytes fetched with a token) kept under the same bound: put()
    // stores one under a key of the caller's (and reports it as loaded), cached() reads it back
    // without fetching anything; null once the bound pushed it out.
    void put(const QString &key, QImage image);
    QImage cached(const QString &key);

    void evict(const QString &key);
    void clear();

    qint64 bytes() const { return _bytes; }
    qint64 peakBytes() const { return _peakBytes; }
    int count() const { return static_cast<int>(_entries.size()); }
    qint64 maxBytes() const { return _maxBytes; }

    // Decodes encoded bytes on a worker thread, scaled into the box while decoding; a null image
    // when they are not a picture.
    static QCoro::Task<QImage> decode(QByteArray bytes, QSize box);

Q_SIGNALS:
    // A picture arrived in memory, or failed (key as keyOf gives it).
    void loaded(const QString &key);
    void failed(const QString &key);

private:
    struct Entry {
        QString key;
        QImage image;
        qint64 cost;
    };
    QCoro::Task<> fetch(QString key, QString address, QSize box);
    void insert(const QString &key, QImage image);
    void trim();

    int _maxEntries = 256;
    qint64 _maxBytes = 64LL * 1024 * 1024;
    qint64 _bytes = 0;
    qint64 _peakBytes = 0;
    std::list<Entry> _entries; // most recently used first
    QHash<QString, std::list<Entry>::iterator> _index;
    QHash<QString, int> _fetching;
    QHash<QString, QList<async::Completer<bool>>> _waiters; // loads waiting for a fetch, by key
    QSet<QString> _failed;
    QPointer<QNetworkAccessManager> _network;
    QNetworkAccessManager *_ownNetwork = nullptr;
};

// A remote picture shown at its size: decoded at that size in device pixels (in steps of 32, at
// most maxDecode per side), fitted by cover or contain, an error view when it fails. On an
// application page that is not shown it is an empty box and fetches nothing.
class SizedNetworkImage : public QWidget {
    Q_OBJECT
public:
    enum class Fit { Cover, Contain };
    struct Options {
        std::optional<qreal> width{};  // logical pixels; the space given when none
        std::optional<qreal> height{};
        Fit fit = Fit::Cover;
        int maxDecode = 1600;
        // Made when loading fails; an empty box when none.
        std::function<QWidget *(QWidget *parent)> errorView{};
        QString semanticLabel{};
        bool identity = false;
    };

    explicit SizedNetworkImage(QString address, Options options, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    const QImage &image() const { return _image; }
    bool failed() const { return _errorView != nullptr; }
    // The decode box of the current size (device pixels).
    QSize decodeBox() const;

Q_SIGNALS:
    void imageChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    bool pageActive() const;
    void startLoading();
    QCoro::Task<> loadInto(QSize box);

    QString _address;
    Options _options;
    QImage _image;
    QSize _loadedBox;
    QWidget *_errorView = nullptr;
    bool _watching = false;
};

namespace network_image {
// Draws the picture into the rectangle, covering it (cropped) or contained (letterboxed).
void paintFitted(QPainter &painter, const QRectF &rect, const QImage &image, SizedNetworkImage::Fit fit);
// Makes the cache the application's image loader (avatars ask it, keyed by identity).
void installAsDefaultLoader();
} // namespace network_image
