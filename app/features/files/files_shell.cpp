#include "features/files/files_shell.h"

#include "features/files/files_screen.h"

namespace files_shell {

ShellModule module() {
    return {.name = QStringLiteral("files"),
            .apps = {QStringLiteral("files")},
            .railApps = {QStringLiteral("files")},
            .root = [](Session &session, const QString &, ShellModule::Crumbs) { return new FilesScreen(session); }};
}

} // namespace files_shell
