/*
 * Builds the record that registers the finance app under one key for both application and rail;
 * its root factory makes a new parentless screen, so the caller takes ownership.
 */
#include "features/finance/finance_shell.h"

#include "core/finance/finance_module.h"
#include "features/finance/finance_screen.h"

namespace finance_shell {

ShellModule module() {
    const QString app = QString::fromLatin1(finance::kFinanceApp);
    return {
        .name = QStringLiteral("finance"),
        .core = finance::module(),
        .apps = {app},
        .railApps = {app},
        .root = [](Session &session, const QString &, ShellModule::Crumbs crumbs) -> QWidget * {
            return new FinanceScreen(session, std::move(crumbs));
        },
    };
}

} // namespace finance_shell
