/*
 * Checks how pictures are fetched, decoded and cached, and how widgets show them, against a fake
 * local server. Each test sets up a route, loads through the cache or a widget, and then counts
 * server requests or cached pictures to tell a cache hit from a new fetch. Most tests share the
 * one global cache, which is emptied before each test so that no earlier picture hides a request.
 * The first two tests need no server: they check the decode size and the key under which
 * differently signed addresses count as one picture.
 */
#include "fake_workspace_server.h"
#include "png_bytes.h"
#include "test_registry.h"
#include "ui/app_navigation.h"
#include "ui/avatar.h"
#include "ui/image_loader.h"
#include "ui/network_image.h"
#include "wait.h"

#include <QBuffer>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>

using testing_support::wait;

namespace {

using testing_support::pngBytes;

// Builds an address with signing parameters among ordinary ones. The date goes into both the
// credential and the date parameter, so a new date changes several of them at once. With reordered
// set, v and size swap places around the signing block, while their values stay the same.
QString signedAddress(const QString &base, const QString &date, const QString &signature, bool reordered = false) {
    const QString object = base + QStringLiteral("/bucket/avatar.png?");
    const QString signing = QStringLiteral("X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=key%2F") + date +
                            QStringLiteral("&X-Amz-Date=") + date + QStringLiteral("&X-Amz-Expires=300") +
                            QStringLiteral("&X-Amz-SignedHeaders=host&X-Amz-Signature=") + signature;
    return reordered ? object + QStringLiteral("v=2&") + signing + QStringLiteral("&size=s")
                     : object + QStringLiteral("size=s&") + signing + QStringLiteral("&v=2");
}

} // namespace

class NetworkImageTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The cache outlives each test, so a picture left over from one could satisfy a load in the
    // next and upset its request count.
    void init() { NetworkImageCache::instance().clear(); }
    // Undoes installAsDefaultLoader, which avatarDecodesAtItsDrawnSize calls, for the tests that
    // follow.
    void cleanup() { image_loader::setDefaultLoader(nullptr); }

    void decodeLength_data() {
        QTest::addColumn<int>("maximum");
        QTest::addColumn<double>("logical");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<int>("pixels");
        // The logical length times the ratio is rounded up to a multiple of 32 and then held to
        // the maximum: 40 x 1.25 = 50 gives 64, and 800 x 1.5 = 1200 gives 1216.
        QTest::newRow("avatar at 1.25") << 1600 << 40.0 << 1.25 << 64;
        QTest::newRow("avatar at 2") << 1600 << 40.0 << 2.0 << 96;
        QTest::newRow("unbounded at 1.5") << 1600 << 800.0 << 1.5 << 1216;
        // 800 x 2.5 = 2000 is over the maximum, so 1600 is used.
        QTest::newRow("unbounded at 2.5, capped") << 1600 << 800.0 << 2.5 << 1600;
        QTest::newRow("tiny icon") << 1600 << 10.0 << 1.0 << 32;
        // A length already on a step stays there and does not move up to 96.
        QTest::newRow("exact step") << 1600 << 64.0 << 1.0 << 64;
        QTest::newRow("poster cap") << 800 << 900.0 << 1.0 << 800;
    }
    void decodeLength() {
        QFETCH(int, maximum);
        QFETCH(double, logical);
        QFETCH(double, ratio);
        QFETCH(int, pixels);
        QCOMPARE(sized_image::imagePixels(maximum, logical, ratio), pixels);
    }

    void identity_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("same");
        const QString host = QStringLiteral("https://store.example");
        // The date, credential and signature differ, and the rest of the address decides the key.
        QTest::newRow("fresh signature") << signedAddress(host, "20261215T010000Z", "aaa")
                                         << signedAddress(host, "20261215T020000Z", "bbb") << true;
        QTest::newRow("other order") << signedAddress(host, "20261215T010000Z", "aaa")
                                     << signedAddress(host, "20261215T010000Z", "ccc", true) << true;
        QString lower = signedAddress(host, "20261215T010000Z", "aaa");
        // Parameter names are matched with their case. In lower case the signature is not
        // recognised, so the two addresses keep separate keys.
        lower.replace(QLatin1String("X-Amz-Signature"), QLatin1String("x-amz-signature"));
        QString lowerToo = signedAddress(host, "20261215T020000Z", "bbb");
        lowerToo.replace(QLatin1String("X-Amz-Signature"), QLatin1String("x-amz-signature"));
        QTest::newRow("lower-case signature name") << lower << lowerToo << false;
        QString other = signedAddress(host, "20261215T010000Z", "aaa");
        // Signing parameters are set aside only for the algorithm that signedAddress writes; with
        // another one the addresses count as different pictures.
        other.replace(QLatin1String("AWS4-HMAC-SHA256"), QLatin1String("AWS4-ECDSA-P256-SHA256"));
        QString otherToo = signedAddress(host, "20261215T020000Z", "bbb");
        otherToo.replace(QLatin1String("AWS4-HMAC-SHA256"), QLatin1String("AWS4-ECDSA-P256-SHA256"));
        QTest::newRow("other algorithm") << other << otherToo << false;
        // An ordinary query parameter is part of the picture's identity, so adding one gives
        // another key.
        QTest::newRow("plain addresses") << host + "/a.png" << host + "/a.png?x=1" << false;
    }
    void identity() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, same);
        QCOMPARE(identity_image::identityImageKey(first) == identity_image::identityImageKey(second), same);
        const IdentityNetworkImage a{first};
        const IdentityNetworkImage b{second};
        // The image source must agree with the bare key function: equal cache keys exactly where
        // the identity keys are equal.
        QCOMPARE(a.obtainKey() == b.obtainKey(), same);
        QVERIFY(!(a == b)); // the sources stay apart: their addresses differ
        // Text that is no address comes back unchanged as its own key.
        QCOMPARE(identity_image::identityImageKey(QStringLiteral("not a url at all")), QStringLiteral("not a url at all"));
    }

    void decodesAtTheBoxAndOnce() {
        FakeWorkspaceServer server;
        server.route("GET", "/photo.png", FakeReply::text(pngBytes({2000, 1000}), 200, "image/png"));
        auto &cache = NetworkImageCache::instance();
        const QString address = server.url(QStringLiteral("/photo.png"));
        // A 0 leaves that side free, so it follows from the proportions: 2000 x 1000 at width 320
        // gives 160.
        const QImage image = wait(cache.load(address, {320, 0}));
        QCOMPARE(image.size(), QSize(320, 160));
        QCOMPARE(wait(cache.load(address, {320, 0})).size(), QSize(320, 160));
        QCOMPARE(server.requests().size(), 1);
        // Another size is another decode.
        QCOMPARE(wait(cache.load(address, {64, 64})).size(), QSize(64, 32));
        QCOMPARE(server.requests().size(), 2);
        // Never enlarged.
        QCOMPARE(wait(cache.load(address, {4000, 4000})).size(), QSize(2000, 1000));
    }

    void signedAddressesShareOneFetch() {
        FakeWorkspaceServer server;
        // The route names the path alone, so it answers both signed addresses whatever their
        // query.
        server.route("GET", "/bucket/avatar.png", FakeReply::text(pngBytes({64, 64}), 200, "image/png"));
        auto &cache = NetworkImageCache::instance();
        wait(cache.load(signedAddress(server.baseUrl(), "20261215T010000Z", "aaa"), {64, 64}, true));
        // Only the signing part differs from the first address, so this load has to find the
        // picture already held.
        wait(cache.load(signedAddress(server.baseUrl(), "20261215T020000Z", "bbb"), {64, 64}, true));
        QCOMPARE(server.requests().size(), 1);
    }

    void memoryStaysUnderItsBound() {
        FakeWorkspaceServer server;
        server.route("GET", "/p/*", [](const FakeRequest &) { return FakeReply::text(pngBytes({400, 400}), 200, "image/png"); });
        // A cache of its own, so the small limits set here do not stay behind in the shared one.
        NetworkImageCache cache;
        // One 400 x 400 picture takes 640,000 bytes at 4 per pixel. Three need 1,920,000 and fit
        // in 1,920,100; a fourth would not.
        const qint64 bound = 3 * 400 * 400 * 4 + 100; // three decoded pictures
        // The count limit of 256 is far above the 8 pictures loaded, so the byte bound alone
        // decides what stays.
        cache.configure(256, bound);
        for (int i = 0; i < 8; ++i) wait(cache.load(server.url(QStringLiteral("/p/%1").arg(i)), {400, 400}));
        QCOMPARE(cache.count(), 3);
        QVERIFY(cache.bytes() <= bound);
        // The peak shows that the bound also held while pictures were coming in, not just once the
        // loads were done.
        QVERIFY(cache.peakBytes() <= bound);
        // Lowering the count limit takes effect at once, without waiting for another load.
        cache.configure(2, bound);
        QCOMPARE(cache.count(), 2);
    }

    void failuresAreNotKept_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::newRow("404") << FakeReply::text("gone", 404);
        QTest::newRow("500") << FakeReply::text("oops", 500);
        // This row and the next answer 200 with a picture type, so the failure can come only from
        // decoding.
        QTest::newRow("corrupt picture") << FakeReply::text("\x89PNG\r\n\x1a\n garbage", 200, "image/png");
        QTest::newRow("truncated picture") << FakeReply::text(pngBytes({300, 300}).left(200), 200, "image/png");
        QTest::newRow("dropped") << FakeReply::drop();
    }
    void failuresAreNotKept() {
        QFETCH(FakeReply, reply);
        FakeWorkspaceServer server;
        server.route("GET", "/broken.png", reply);
        auto &cache = NetworkImageCache::instance();
        const QString address = server.url(QStringLiteral("/broken.png"));
        QVERIFY_THROWS_EXCEPTION(std::exception, wait(cache.load(address, {100, 100})));
        QCOMPARE(cache.state(address, {100, 100}), NetworkImageCache::State::Failed);
        // Painting code does not fetch a failed picture in a loop; a new load does fetch again.
        // (Qt itself may send a request again once when the connection closes before any answer.)
        const auto fetched = server.requests().size();
        QVERIFY(cache.image(address, {100, 100}).isNull());
        // Gives a request started by image() time to reach the server; without the wait an
        // unchanged count would prove little.
        QVERIFY(testing_support::waitUntilAnswered(&cache));
        QCOMPARE(server.requests().size(), fetched);
        QVERIFY_THROWS_EXCEPTION(std::exception, wait(cache.load(address, {100, 100})));
        // Greater than, not exactly one more, since this load may be sent twice as well.
        QVERIFY(server.requests().size() > fetched);
    }

    void hiddenPageFetchesNothing() {
        FakeWorkspaceServer server;
        server.route("GET", "/a.png", FakeReply::text(pngBytes({80, 80}), 200, "image/png"));
        QWidget host;
        // Installed as inactive before the image widget exists, so the widget never sees an active
        // page until the update below.
        auto *scope = AppNavigationScope::install(&host, {.active = false});
        auto *layout = new QVBoxLayout(&host);
        auto *image = new SizedNetworkImage(server.url(QStringLiteral("/a.png")),
                                            {.width = 40, .height = 40, .semanticLabel = QStringLiteral("Ada")}, &host);
        layout->addWidget(image);
        host.show();
        QVERIFY(testing_support::waitUntilAnswered(&NetworkImageCache::instance()));
        QVERIFY(server.requests().isEmpty());
        // The accessible name is there before any picture has been fetched.
        QCOMPARE(image->accessibleName(), QStringLiteral("Ada"));
        scope->update({.active = true});
        QTRY_VERIFY(!image->image().isNull());
        QCOMPARE(server.requests().size(), 1);
        // Picture and box are both square, so fitting the one into the other leaves no side short
        // of the decode box.
        QCOMPARE(image->image().size(), image->decodeBox());
    }

    // An avatar's picture, however large, is decoded at the avatar's drawn size in device pixels
    // (rounded up to a step of 32), never at the 1600 px cap.
    void avatarDecodesAtItsDrawnSize_data() {
        QTest::addColumn<qreal>("size");
        QTest::addColumn<bool>("group");
        // The column is a qreal and QTest needs the exact type; a bare 40 would be stored as an
        // int and not match.
        QTest::newRow("40 px") << qreal(40) << false;
        QTest::newRow("24 px") << qreal(24) << false;
        QTest::newRow("member of a 40 px group") << qreal(40) << true;
    }
    void avatarDecodesAtItsDrawnSize() {
        QFETCH(qreal, size);
        QFETCH(bool, group);
        FakeWorkspaceServer server;
        // Larger than the 1600 px cap, so a decode that ignored the avatar's size would be far too
        // big to pass the check below.
        server.route("GET", "/ada.png", FakeReply::text(pngBytes({2400, 2400}), 200, "image/png"));
        // The avatars load through the default loader, so without this nothing would reach the
        // cache being counted.
        network_image::installAsDefaultLoader();
        const QString address = server.url(QStringLiteral("/ada.png"));
        QWidget host;
        // A group gets the address through its member's data, a single avatar directly as an
        // argument.
        auto *avatar = group ? new OrvelAvatar(QStringLiteral("Team"), QString(),
                                               {.group = true, .members = Json::array({Json{{"avatar_url", address.toStdString()}}}),
                                                .size = size},
                                               &host)
                             : new OrvelAvatar(QStringLiteral("Ada"), address, {.size = size}, &host);
        host.show();
        auto &cache = NetworkImageCache::instance();
        QTRY_COMPARE(cache.count(), 1);
        // The one decoded picture is square: its side from its bytes (4 per pixel).
        const double side = std::sqrt(static_cast<double>(cache.bytes()) / 4.0);
        const double drawn = avatar->diameter() * avatar->devicePixelRatioF();
        // Rounding up to a step adds less than 32. For a single 40 px avatar at ratio 1 the
        // allowed range is 40 up to but not including 72, and the step gives 64.
        QVERIFY2(side >= drawn && side < drawn + 32, qPrintable(QStringLiteral("decoded %1 px for %2").arg(side).arg(drawn)));
        if (!group) QTRY_VERIFY(avatar->showsImage());
    }

    void failedPictureShowsTheErrorView() {
        FakeWorkspaceServer server;
        // Status and type look right here, so the error view must also appear when only decoding
        // fails.
        server.route("GET", "/bad.png", FakeReply::text("not a picture", 200, "image/png"));
        QWidget host;
        auto *layout = new QVBoxLayout(&host);
        auto *image = new SizedNetworkImage(server.url(QStringLiteral("/bad.png")),
                                            {.width = 50, .height = 50, .errorView = [](QWidget *parent) {
                                                 // Created under the parent it is given, which puts
                                                 // it below the image widget, where findChild looks
                                                 // for it.
                                                 auto *view = new QWidget(parent);
                                                 view->setObjectName(QStringLiteral("broken"));
                                                 return view;
                                             }},
                                            &host);
        layout->addWidget(image);
        host.show();
        QTRY_VERIFY(image->failed());
        QVERIFY(image->findChild<QWidget *>(QStringLiteral("broken")));
    }
};

ORVEL_TEST(NetworkImageTest)
#include "network_image_test.moc"
