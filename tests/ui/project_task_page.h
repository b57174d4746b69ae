#pragma once
// A task's screen signed in to the local test workspace as demo, on task 14 of "Website relaunch"
// unless told otherwise; optionally with an upload limit in the account's "me" record.

#include "core/account/session.h"
#include "features/projects/project_form.h"
#include "features/projects/project_task_screen.h"
#include "core/projects/projects_controller.h"
#include "signed_in.h"
#include "ui/navigation.h"
#include "ui/overlay.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QTest>
#include <QVBoxLayout>
#include <optional>

namespace {

constexpr int64_t kChecklist = 14;

struct TaskPage {
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    Session *session = nullptr;
    QWidget window;
    ProjectTaskScreen *screen = nullptr;

    explicit TaskPage(std::optional<int64_t> uploadLimitMb = std::nullopt) {
        theme::setPlatformForTesting(theme::Platform::Linux);
        if (uploadLimitMb) {
            const int64_t limit = *uploadLimitMb;
            workspace.server.route("GET", QStringLiteral("/api/v1/me"), [this, limit](const FakeRequest &request) {
                const Json user = workspace.routes.userOf(request);
                if (user.is_null()) return TestWorkspace::unauthenticated();
                Json me = user["me"];
                me["settings"]["files"]["max_upload_mb"] = limit;
                return FakeReply::json(me);
            });
        }
        session = &signedIn.signIn(workspace);
        window.resize(1100, 900);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
        window.show();
    }
    ~TaskPage() {
        delete screen;
        theme::setPlatformForTesting(std::nullopt);
    }
    void open(int64_t taskId = kChecklist) {
        screen = new ProjectTaskScreen(*session, taskId, {}, &window);
        window.layout()->addWidget(screen);
        settle();
    }
    void settle() { QTRY_VERIFY_WITH_TIMEOUT(!screen->state().loading() && !screen->busy() && !screen->task().empty(), 10000); }
    QList<FakeRequest> requests(const QByteArray &method, const QString &path) const { return workspace.server.requests(method, path); }
    QString snackBar() const { return OverlayLayer::of(&window)->snackBarText(); }
    void press(const QString &control) {
        auto *button = qobject_cast<QAbstractButton *>(screen->control(control));
        QVERIFY2(button, qPrintable(control));
        QTest::mouseClick(button, Qt::LeftButton);
    }
    ProjectForm *form() const {
        for (auto *form : window.findChildren<ProjectForm *>()) {
            if (form->isVisible()) return form;
        }
        return nullptr;
    }
    Json taskValue(const char *key) const { return screen->task().value(key, Json()); }
};

} // namespace
