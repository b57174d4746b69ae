#include "features/home/module_screens.h"

#include "core/base/api.h"
#include "features/home/module_placeholder.h"

namespace {

QWidget *root(const QString &appId, module_screens::Crumbs crumbs = {}) {
    return new ModulePlaceholder(appId, {.breadcrumbs = std::move(crumbs)});
}

QWidget *record(const QString &appId, const QString &label, module_screens::Crumbs crumbs = {}) {
    return new ModulePlaceholder(appId, {.record = label, .breadcrumbs = std::move(crumbs), .tabRoot = false});
}

QString numbered(const char *kind, int64_t id) { return QString::fromUtf8(kind) + QLatin1Char(' ') + QString::number(id); }

} // namespace

namespace module_screens {

const QStringList &requesterApps() {
    static const QStringList ids{QStringLiteral("increments"), QStringLiteral("bonuses"), QStringLiteral("manpower"),
                                 QStringLiteral("info-changes")};
    return ids;
}

const QStringList &employeeAreas() {
    static const QStringList ids{QStringLiteral("payslips"), QStringLiteral("benefits"), QStringLiteral("warnings"),
                                 QStringLiteral("learning"), QStringLiteral("shifts"),   QStringLiteral("contracts"),
                                 QStringLiteral("appraisals")};
    return ids;
}

QWidget *requester(Session &, const QString &appId, Crumbs home) { return root(appId, std::move(home)); }
QWidget *employee(Session &, const QString &areaId, Crumbs home) { return root(areaId, std::move(home)); }
QWidget *businessModule(Session &, const QString &moduleId) { return root(moduleId); }
QWidget *finance(Session &) { return root(QStringLiteral("finance")); }
QWidget *attendance(Session &, Crumbs home) { return root(QStringLiteral("attendance"), std::move(home)); }
QWidget *agreements(Session &, Crumbs home) { return root(QStringLiteral("agreements"), std::move(home)); }

QWidget *mail(Session &, Crumbs crumbs, std::optional<int64_t> messageId) {
    if (messageId) return record(QStringLiteral("mail"), numbered("Message", *messageId), std::move(crumbs));
    return root(QStringLiteral("mail"), std::move(crumbs));
}

QWidget *projects(Session &, Crumbs crumbs) { return root(QStringLiteral("projects"), std::move(crumbs)); }

QWidget *calendar(Session &, bool tabRoot, Crumbs crumbs, std::optional<int64_t> eventId,
                  std::optional<QString> occurrenceStart, JoinMeeting) {
    if (tabRoot || !eventId) return root(QStringLiteral("calendar"), std::move(crumbs));
    QString label = numbered("Event", *eventId);
    if (occurrenceStart) label += QStringLiteral(" at ") + *occurrenceStart;
    return record(QStringLiteral("calendar"), label, std::move(crumbs));
}

QWidget *moments(Session &, Crumbs crumbs) { return root(QStringLiteral("moments"), std::move(crumbs)); }
QWidget *discussions(Session &, Crumbs crumbs) { return root(QStringLiteral("discussions"), std::move(crumbs)); }
QWidget *files(Session &, Crumbs crumbs) { return root(QStringLiteral("files"), std::move(crumbs)); }

QWidget *approvals(Session &, Crumbs home, std::optional<QString> type, std::optional<int64_t> id) {
    if (!type && !id) return root(QStringLiteral("approvals"), std::move(home));
    QString label = id ? numbered("Request", *id) : QStringLiteral("Requests");
    if (type) label += QStringLiteral(" (") + *type + QLatin1Char(')');
    return record(QStringLiteral("approvals"), label, std::move(home));
}

QWidget *expenses(Session &, Crumbs home) { return root(QStringLiteral("expenses"), std::move(home)); }
QWidget *leave(Session &, Crumbs home) { return root(QStringLiteral("leave"), std::move(home)); }
QWidget *people(Session &, Crumbs crumbs) { return root(QStringLiteral("contacts"), std::move(crumbs)); }
QWidget *saved(Session &, Crumbs home) { return record(QStringLiteral("saved"), QStringLiteral("Saved messages"), std::move(home)); }
QWidget *profile(Session &) { return root(QStringLiteral("profile")); }
QWidget *qrApproval(Session &) { return root(QStringLiteral("qr")); }

QWidget *profileRequestDetail(Session &, const Json &request) {
    return record(QStringLiteral("info-changes"), numbered("Request", JsonValues(request).number("id")));
}

QWidget *requesterForm(Session &, const QString &appId, int64_t recordId) {
    return record(appId, numbered("Request", recordId));
}

QWidget *agreement(Session &, int64_t agreementId) {
    return record(QStringLiteral("agreements"), numbered("Agreement", agreementId));
}

QWidget *employeeReview(Session &, int64_t appraisalId) {
    return record(QStringLiteral("appraisals"), numbered("Appraisal", appraisalId));
}

QWidget *projectTask(Session &, int64_t taskId) { return record(QStringLiteral("projects"), numbered("Task", taskId)); }

QWidget *projectWorkspace(Session &, int64_t projectId, Crumbs crumbs) {
    return record(QStringLiteral("projects"), numbered("Project", projectId), std::move(crumbs));
}

QWidget *momentDetail(Session &, int64_t momentId) {
    return record(QStringLiteral("moments"), numbered("Moment", momentId));
}

QWidget *discussionPost(Session &, const QString &board, int64_t postId) {
    return record(QStringLiteral("discussions"), numbered("Topic", postId) + QStringLiteral(" in ") + board);
}

QWidget *chatScreen(Session &, const Json &conversation, std::optional<int64_t>, std::optional<int64_t>) {
    const QString title = JsonValues(conversation).text("title");
    return record(QStringLiteral("chat"), title.isEmpty() ? numbered("Conversation", JsonValues(conversation).number("id")) : title);
}

} // namespace module_screens
