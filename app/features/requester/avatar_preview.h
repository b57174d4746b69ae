#pragma once
// The profile photo of a profile-change request: a round picture 64 across with its caption below.
// The picture is the picked bytes (covering the circle), else the photo on record at the url, else
// a person mark in the muted colour (also while the photo loads and when it cannot be loaded). The
// photo on record is fetched only through profile_photo (core/requester): on the workspace's own
// origin, with the account's token, never from another host.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class Session;

class AvatarPreview : public QWidget {
    Q_OBJECT
public:
    // Fetches the photo at a link; fails when it cannot.
    using Fetch = std::function<QCoro::Task<QByteArray>(QString link)>;
    static constexpr int kSide = 64;

    // The session's fetch: profile_photo::bytes.
    static Fetch fetchFor(Session &session);

    AvatarPreview(std::optional<QString> url, std::optional<QByteArray> bytes, const QString &caption, Fetch fetch,
                  QWidget *parent = nullptr);

    // The picture drawn in the circle; null while the person mark shows.
    const QImage &picture() const { return _picture; }
    // The fetch of the url has ended (with a picture or not); true at once without one.
    bool settled() const { return _settled; }

Q_SIGNALS:
    void settledChanged();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<> load(QString url, Fetch fetch);

    QImage _picture;
    bool _settled = true;
    QLabel *_caption;
};
