#include "features/mail/mail_shell.h"

#include "core/mail/mail_module.h"
#include "core/mail/mail_summary.h"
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
                         })}}};
}

} // namespace mail_shell
