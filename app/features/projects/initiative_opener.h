#pragma once
// The one way into an initiative: every screen that opens an initiative calls openInitiative, so
// the initiative's own screen is wired in here alone. It shows InitiativeScreen in the
// application's modal (1120 × 840) and completes when the modal closes. A project chosen inside it
// closes the modal first and then goes to openProject, so the caller shows that project's workspace.

#include <cstdint>
#include <functional>
#include <qcoro/qcorotask.h>

class QWidget;
class Session;

namespace initiatives {

inline constexpr int kModalWidth = 1120;
inline constexpr int kModalHeight = 840;

QCoro::Task<> openInitiative(QWidget *context, Session &session, int64_t initiativeId, std::function<void(int64_t projectId)> openProject);

} // namespace initiatives
