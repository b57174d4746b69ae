/*
 * Describes the approvals application to the main window as a ShellModule: a root page for each
 * app id, an opener for the "qr" app, a notification handler and a scan action. module() first
 * installs the preparation summary and the detail sections, so the request details are complete
 * before a page is built. A notification goes through openApprovals(), which shows the root inbox
 * and then pushes a second inbox for the one request. The "qr" paths run the sign-in dialog as a
 * spawned task instead.
 */
#include "features/approvals/approvals_shell.h"

#include "core/account/session.h"
#include "core/approvals/approvals_module.h"
#include "core/approvals/pending_approvals.h"
#include "core/base/async.h"
#include "features/approvals/approval_attachment.h"
#include "features/approvals/approval_comments.h"
#include "features/approvals/approval_preparation_summary.h"
#include "features/approvals/approval_screen.h"
#include "features/approvals/approvals_screen.h"
#include "features/approvals/qr_approval_screen.h"
#include "features/home/home_screen.h"
#include "features/home/module_placeholder.h"
#include "features/home/module_registry.h"
#include "ui/navigation.h"

namespace {

const QString kApprovals = QLatin1String(approvals::kAppId);
const QString kQr = QStringLiteral("qr");

// The inbox, then the inbox of one request over its root.
QCoro::Task<> openApprovals(QPointer<HomeScreen> home, std::optional<QString> initialType, std::optional<int64_t> initialId) {
    // home is a QPointer because the window can close around the co_await; it is tested again
    // after each suspension.
    if (!home) co_return;
    const ShellModule::Crumbs crumbs = home->rootBreadcrumbs(kApprovals);
    home->openApplication(kApprovals);
    if (!initialType || !initialId) co_return;
    // The push waits a turn after openApplication(). In that time the user may have closed the
    // window or switched apps, and then nothing is pushed.
    co_await async::nextTurn();
    if (!home || home->activeApp() != kApprovals) co_return;
    Session *session = &home->session();
    // The factory captures its values by copy, since it can outlive this coroutine.
    async::spawn(home->pushWithin([session, crumbs, initialType, initialId] {
        return new ApprovalsScreen(*session, {.ancestors = crumbs, .initialType = initialType, .initialId = initialId});
    }));
}

} // namespace

namespace approvals_shell {

void installDetailSections() {
    ApprovalScreen::setCommentsSection([](Session &session, const Json &record, std::function<void()> refresh, bool enabled,
                           QWidget *shown) -> QWidget * {
        // The same request keeps its view (draft, visibility, a post in flight); another gets a new one.
        if (auto *kept = qobject_cast<ApprovalComments *>(shown); kept && kept->key() == ApprovalComments::keyOf(record)) {
            // Returning the widget that was passed in keeps it; returning a new one replaces it.
            // Approval state still has to be refreshed on the kept one.
            kept->setRecord(record, enabled);
            return kept;
        }
        return new ApprovalComments(session, record, std::move(refresh), enabled);
    });
    ApprovalScreen::setAttachmentSection([](Session &session, const Json &attachment) -> QWidget * {
        return new ApprovalAttachment(session, attachment);
    });
}

ShellModule module() {
    approval_preparation_summary::install();
    installDetailSections();
    return {
        .name = QStringLiteral("approvals"),
        .core = approvals::module(),
        .apps = {kApprovals, kQr},
        .root = [](Session &session, const QString &appId, ShellModule::Crumbs crumbs) -> QWidget * {
            // Any id other than kApprovals, here "qr", gets the placeholder page.
            if (appId == kApprovals) return new ApprovalsScreen(session, {.ancestors = std::move(crumbs)});
            return new ModulePlaceholder(appId, {.breadcrumbs = std::move(crumbs)});
        },
        // Approving another device's sign-in: from the launcher the page opens first (the code is
        // typed on its scanner), from the profile menu the scanner does.
        .openers = {{kQr,
                     [](HomeScreen &home, const WorkspaceApp &) {
                         async::spawn(qr_approval::showQrApproval(&home, home.session()));
                     }}},
        .notifications = {{
            .takes = [](const NotificationTarget &target) { return target.approval(); },
            .open = [](QPointer<HomeScreen> home, NotificationTarget target, ShellModule::Current) {
                return openApprovals(home, target.approvalType(), target.id());
            },
        }},
        .actions = {{module_registry::kScanSignInCode,
                     [](HomeScreen &home) { async::spawn(qr_approval::showQrApproval(&home, home.session(), true)); }}},
    };
}

} // namespace approvals_shell
