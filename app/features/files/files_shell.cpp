/*
 * Describes the Files application to the main window: the id "files" ties the module, its
 * application entry and its rail item together, and the root callback builds a parentless
 * FilesScreen and leaves it to its caller.
 */
#include "features/files/files_shell.h"

#include "core/files/library_uploads.h"
#include "features/files/files_screen.h"

namespace files_shell {

ShellModule module() {
    return {.name = QStringLiteral("files"),
            .core = {.apps = {workspace_app::entry(70, "files", "Files", "Documents and shared folders", "Collaborate",
                                                   "files", nullptr, 0xF2A1, {.ownPlace = true})},
                     .stores = {LibraryUploads::store()}},
            .apps = {QStringLiteral("files")},
            .railApps = {QStringLiteral("files")},
            .root = [](Session &session, const QString &, ShellModule::Crumbs) { return new FilesScreen(session); }};
}

} // namespace files_shell
