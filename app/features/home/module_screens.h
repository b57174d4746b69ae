#pragma once
// The screens the main window opens for the workspace applications and their records, one function
// each. The applications are not part of this build yet, so every function makes a
// ModulePlaceholder naming its application; each module replaces its own functions with its real
// screens and leaves the main window's routing as it is.

#include "core/base/json.h"
#include "ui/navigation.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;
class Session;

namespace module_screens {

using Crumbs = QList<OrvelBreadcrumb>;
// Joins a calendar meeting (event, optional join map); completes when the meeting screen closed.
using JoinMeeting = std::function<QCoro::Task<>(Json event, std::optional<Json> join)>;

// The app ids of the employee request areas, and of the employee record areas.
const QStringList &requesterApps();
const QStringList &employeeAreas();

// Application roots.
QWidget *requester(Session &session, const QString &appId, Crumbs home);
QWidget *employee(Session &session, const QString &areaId, Crumbs home);
QWidget *businessModule(Session &session, const QString &moduleId);
QWidget *finance(Session &session);
QWidget *attendance(Session &session, Crumbs home);
QWidget *agreements(Session &session, Crumbs home);
QWidget *mail(Session &session, Crumbs crumbs, std::optional<int64_t> messageId);
QWidget *projects(Session &session, Crumbs crumbs);
QWidget *calendar(Session &session, bool tabRoot, Crumbs crumbs, std::optional<int64_t> eventId,
                  std::optional<QString> occurrenceStart, JoinMeeting join);
QWidget *moments(Session &session, Crumbs crumbs);
QWidget *discussions(Session &session, Crumbs crumbs);
QWidget *files(Session &session, Crumbs crumbs);
QWidget *approvals(Session &session, Crumbs home, std::optional<QString> type, std::optional<int64_t> id);
QWidget *expenses(Session &session, Crumbs home);
QWidget *leave(Session &session, Crumbs home);
// The directory; closes with a conversation map when the user starts a conversation.
QWidget *people(Session &session, Crumbs crumbs);
// Saved messages; closes with the saved message map the user opens.
QWidget *saved(Session &session, Crumbs home);
QWidget *profile(Session &session);
// Approving another device's QR sign-in, shown in a modal of its own.
QWidget *qrApproval(Session &session);

// Record pages pushed inside their application.
QWidget *profileRequestDetail(Session &session, const Json &request);
QWidget *requesterForm(Session &session, const QString &appId, int64_t recordId);
QWidget *agreement(Session &session, int64_t agreementId);
QWidget *employeeReview(Session &session, int64_t appraisalId);
QWidget *projectTask(Session &session, int64_t taskId);
QWidget *projectWorkspace(Session &session, int64_t projectId, Crumbs crumbs);
QWidget *momentDetail(Session &session, int64_t momentId);
QWidget *discussionPost(Session &session, const QString &board, int64_t postId);

// One conversation as a full page (the phone layout's chat).
QWidget *chatScreen(Session &session, const Json &conversation, std::optional<int64_t> parentId,
                    std::optional<int64_t> messageId);

} // namespace module_screens
