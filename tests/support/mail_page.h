#pragma once
// The mail page signed in to the local test workspace, in a window of a given width, its list model
// under QAbstractItemModelTester. UI tests of the page derive their fixture from it.

#include "core/account/session.h"
#include "core/mail/mail_controller.h"
#include "core/mail/mail_list_model.h"
#include "core/mail/mail_module.h"
#include "features/mail/mail_screen.h"
#include "signed_in.h"
#include "ui/theme.h"
#include "wait.h"

#include <QAbstractItemModelTester>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>

namespace testing_support {

// The mail module's stores, plugged into every session made from now on (once per process).
inline void plugMailStores() {
    static const bool plugged = [] {
        for (SessionPlug plug : mail::stores()) session::plugByDefault(std::move(plug));
        return true;
    }();
    (void)plugged;
}

struct MailPageFixture {
    Workspace workspace;
    SignedIn signedIn;
    Session *session = nullptr;
    QWidget window;
    MailScreen *screen = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester;

    // Without build, the page is made later by open (after routes were changed, say).
    explicit MailPageFixture(int width = 1300, std::optional<int64_t> messageId = std::nullopt, bool build = true) {
        plugMailStores();
        session = &signedIn.signIn(workspace);
        window.resize(width, 760);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
        if (build) open(messageId);
    }
    ~MailPageFixture() {
        tester.reset();
        delete screen;
    }
    MailPageFixture(const MailPageFixture &) = delete;
    MailPageFixture &operator=(const MailPageFixture &) = delete;

    void open(std::optional<int64_t> messageId = std::nullopt) {
        screen = new MailScreen(*session, messageId, &window);
        tester = std::make_unique<QAbstractItemModelTester>(&screen->model(),
                                                            QAbstractItemModelTester::FailureReportingMode::QtTest);
        window.layout()->addWidget(screen);
        window.show();
        settle();
    }
    MailController &mail() const { return screen->mail(); }
    void settle() const {
        QTRY_VERIFY(!mail().view().isEmpty() && !mail().loading() && !mail().busy() && !screen->moving());
    }
    void go(const QString &view) {
        wait(screen->navigate(view));
        settle();
    }
    template <typename T> T *find(const QString &name) const { return window.findChild<T *>(name); }
};

} // namespace testing_support
