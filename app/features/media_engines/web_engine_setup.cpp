#include "features/media_engines/web_engine_setup.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace web_engine_setup {

namespace {

// The flag's name, up to its '=' if it has a value.
QByteArray flagName(const QByteArray &flag) {
    const qsizetype equals = flag.indexOf('=');
    return equals < 0 ? flag : flag.left(equals);
}

bool named(const QByteArray &flags, const QByteArray &name) {
    for (const QByteArray &flag : flags.split(' ')) {
        if (flagName(flag) == name) return true;
    }
    return false;
}

QPointer<QWebEngineProfile> &heldProfile() {
    static QPointer<QWebEngineProfile> profile;
    return profile;
}

void configure(QWebEngineProfile *profile) {
    // No storage name: off the record, nothing kept on disk.
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->cookieStore()->setCookieFilter(
        [](const QWebEngineCookieStore::FilterRequest &request) { return !request.thirdParty; });
    QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile,
                     [](QWebEngineDownloadRequest *download) { download->cancel(); });
    QWebEngineSettings *settings = profile->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    // Lets a page's request for a window reach the page's new-window rule (which opens none).
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    settings->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    settings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    settings->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    settings->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, true);
}

} // namespace

QByteArray chromiumFlags(const QByteArray &given, bool renderNode) {
    QByteArray flags = given.trimmed();
    const auto add = [&flags](const QByteArray &flag) {
        if (named(flags, flagName(flag))) return;
        if (!flags.isEmpty()) flags += ' ';
        flags += flag;
    };
    // Every body comes from the workspace's one origin: one renderer draws them all.
    add("--renderer-process-limit=1");
    if (!renderNode) add("--disable-gpu");
    return flags;
}

bool hasRenderNode() {
    return !QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("renderD*")}, QDir::System).isEmpty();
}

void prepare() {
    static bool prepared = false;
    if (prepared) return;
    prepared = true;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", chromiumFlags(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), hasRenderNode()));
}

QWebEngineProfile *mailBodyProfile() {
    QPointer<QWebEngineProfile> &profile = heldProfile();
    if (profile) return profile;
    prepare();
    profile = new QWebEngineProfile;
    configure(profile);
    // Registered after the engine's own clean-up (which making the profile registered): the
    // application runs them last first, so the profile goes while the engine still runs.
    qAddPostRoutine([] { delete heldProfile().data(); });
    return profile;
}

} // namespace web_engine_setup
