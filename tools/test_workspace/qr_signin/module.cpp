// Sign-in by QR code, both sides: the device that signs in asks for a code and polls it; a signed-in
// user reads the code, sees the pending sign-in and approves or declines it.

#include "qr_signin_routes.h"
#include "route_modules.h"
#include "test_workspace.h"

namespace module_folders {

std::vector<RouteModule> qr_signin() {
    return {{.name = QStringLiteral("qr_signin"), .install = [](FakeWorkspaceServer &server, TestWorkspace &workspace) {
                 qr_signin_routes::install(server, workspace);
             }}};
}

} // namespace module_folders
