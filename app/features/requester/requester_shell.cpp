/*
 * Builds the shell record that registers the request applications with the main window. One root
 * screen serves them all, told its area by the application id it is opened under, while each
 * area's id gets a record opener of its own. A profile change is looked up first and its page
 * built from the result; the other areas pass the record id straight to the form.
 */
#include "features/requester/requester_shell.h"

#include "core/account/session.h"
#include "core/base/errors.h"
#include "core/requester/profile_requests.h"
#include "core/requester/requester_area.h"
#include "core/requester/requester_module.h"
#include "features/home/home_screen.h"
#include "features/requester/profile_request_detail.h"
#include "features/requester/requester_form_screen.h"
#include "features/requester/requester_screen.h"

namespace {

// The profile change a notification names, as the list holds it now; the list no longer holding
// it is said in one line rather than showing an empty page.
QCoro::Task<ShellModule::PageBuilder> profileChangePage(QPointer<HomeScreen> home, NotificationTarget target) {
    if (!home) co_return ShellModule::PageBuilder();
    // Held weakly because the session can be destroyed while the lookup below is suspended; it is
    // tested again before use.
    QPointer<Session> session = &home->session();
    const std::optional<Json> request = co_await profile_requests::find(*session, target.recordId().value_or(0));
    if (!request) throw FormatException(QStringLiteral("This profile change request is no longer available."));
    if (!session) co_return ShellModule::PageBuilder();
    const Json shown = *request;
    // The builder runs after this coroutine has ended, so it keeps its own copy of the request and
    // checks the session once more.
    ShellModule::PageBuilder page = [session, shown]() -> QWidget * {
        if (!session) return new QWidget;
        return new ProfileRequestDetail(*session, shown);
    };
    co_return page;
}

ShellModule::RecordOpener formPage(RequesterArea area) {
    return module_registry::recordPage([area](Session &session, int64_t recordId) -> QWidget * {
        return new RequesterFormScreen(session, area, recordId);
    });
}

} // namespace

namespace requester_shell {

ShellModule module() {
    ShellModule shell{
        .name = QStringLiteral("requests"),
        .core = requester::module(),
        .root = [](Session &session, const QString &appId, ShellModule::Crumbs crumbs) -> QWidget * {
            const std::optional<RequesterArea> area = requester::areaOfApp(appId);
            // An application id that matches no area opens the profile requests.
            return new RequesterScreen(session, area.value_or(RequesterArea::Profile), std::move(crumbs));
        },
    };
    for (const RequesterArea area : requester::kAreas) {
        const QString appId = requester::appId(area);
        shell.apps.append(appId);
        shell.records.insert(appId, area == RequesterArea::Profile
                                        ? ShellModule::RecordOpener{.page = profileChangePage}
                                        : formPage(area));
    }
    return shell;
}

} // namespace requester_shell
