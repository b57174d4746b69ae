#pragma once
// The demo user signed in to the local test workspace, with a themed desktop window to open the
// people screens from, and lookups of the dialogs they open (each a window of its own).

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/net/api_client.h"
#include "screenshot.h"
#include "signed_in.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

namespace people_testing {

struct Desk {
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    QWidget window;
    Session *session = nullptr;

    explicit Desk(const QString &username = QStringLiteral("demo")) {
        session = &signedIn.signIn(workspace, username);
        window.resize(1100, 760);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        window.show();
    }
    ~Desk() {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<QDialog *>(top); dialog && dialog->isVisible()) dialog->reject();
        }
    }

    int requests(const QByteArray &method, const QString &path) const { return workspace.server.requests(method, path).size(); }
    QList<FakeRequest> sent(const QByteArray &method, const QString &path) const { return workspace.server.requests(method, path); }
};

// A JSON value as compact text, for comparisons that print what differs.
inline QString dumped(const Json &value) { return QString::fromStdString(value.dump()); }

// The visible dialog of the type, the last opened when several.
template <typename T> T *openDialog() {
    T *found = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<T *>(top); dialog && dialog->isVisible()) found = dialog;
    }
    return found;
}

} // namespace people_testing
