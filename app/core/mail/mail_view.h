#pragma once
// Whether the account's mail is on screen now, for the notification hub (no toast for mail the
// user is looking at), and how the mail screen was left during this session.
//
//     mail::setView(session, home, [home] { return home->activeApp() == mail::kAppId; });
//     if (!mail::visible(session)) raiseToast();

#include "core/account/session_components.h"
#include "core/base/owner_tests.h"

#include <optional>

class QObject;
class Session;

namespace mail {

// Nothing to close.
inline constexpr SessionComponentKind kViewComponent{.name = "mail view", .close = ClosePhase::None};

using ViewTest = OwnerTests<>::Test;
// The main window registers whether it shows mail. A test is dropped with its owner, or when set empty.
void setView(Session &session, QObject *owner, ViewTest test);
bool visible(Session &session);
// Whether the mail screen shows its folder column, remembered for the session.
std::optional<bool> &foldersVisible(Session &session);

} // namespace mail
