/*
 * Holds the slot through which the web engine's view factory is installed or loaded on demand, and
 * decides by URL and a few flags what a message page may do. The functions share no state beyond
 * that slot. Whatever matches no permitted case is refused.
 */
#include "features/media_viewer/mail_body_engine.h"

#include "core/base/engine_library.h"

namespace mail_body_engine {

namespace {

EngineSlot<Factory> &slot() {
    static EngineSlot<Factory> engine;
    return engine;
}

bool webScheme(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// A written port wins; otherwise https counts as 443 and any other scheme as 80, so an https
// address with :443 and one without share an origin.
int portOf(const QUrl &url) { return url.port(url.scheme().toLower() == QLatin1String("https") ? 443 : 80); }

QUrl withoutFragment(QUrl url) {
    url.setFragment(QString());
    return url.adjusted(QUrl::RemoveFragment);
}

} // namespace

void setFactory(Factory factory) { slot().install(std::move(factory)); }
void setLoader(std::function<void()> loader) { slot().setLoader(std::move(loader)); }
const Factory &factory() { return slot().get(); }

bool sameOrigin(const QUrl &a, const QUrl &b) {
    return a.isValid() && b.isValid() && a.scheme().toLower() == b.scheme().toLower() &&
           a.host().toLower() == b.host().toLower() && portOf(a) == portOf(b);
}

Navigation navigation(const QUrl &target, const QUrl &body, bool mainFrame, bool userClicked) {
    if (target.isValid() && withoutFragment(target) == withoutFragment(body)) return Navigation::Allow;
    if (mainFrame && userClicked && target.isValid() && !target.isEmpty()) return Navigation::OpenOutside;
    return Navigation::Cancel;
}

bool openNewWindow(const QUrl &target, bool userInitiated) { return userInitiated && target.isValid() && !target.isEmpty(); }

bool requestAllowed(const QUrl &request, const QUrl &body, bool imagesShown) {
    // Checked first, so showing images does not let data: or file: addresses through.
    if (!webScheme(request)) return false;
    return imagesShown || sameOrigin(request, body);
}

} // namespace mail_body_engine
