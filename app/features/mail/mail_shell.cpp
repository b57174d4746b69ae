#include "features/mail/mail_shell.h"

#include "core/mail/mail_module.h"
#include "core/mail/mail_summary.h"
#include "core/mail/mail_view.h"
#include "features/home/home_screen.h"
#include "features/mail/mail_screen.h"

namespace mail_shell {

ShellModule module() {
    const QString app = QLatin1String(mail::kAppId);
    return {.name = QStringLiteral("mail"),
            .core = mail::module(),
            .apps = {app},
            .railApps = {app},
            .root = [](Session &session, const QString &, ShellModule::Crumbs) { return new MailScreen(session); },
            .records = {{app, module_registry::recordPage([](Session &session, int64_t messageId) {
                             return new MailScreen(session, messageId);
                         })}},
            // Mail is shown while the main window's active application is mail (no new-mail toast
            // then); the test goes with the window.
            .attach = [](HomeScreen &home) {
                const QString app = QLatin1String(mail::kAppId);
                mail::setView(home.session(), &home, [home = &home, app] { return home->activeApp() == app; });
            }};
}

} // namespace mail_shell
