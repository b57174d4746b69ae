#pragma once
// The calendar page signed in to the local test workspace (demo, or sam to answer demo's
// invitations), for the event editor, details and guests tests: helpers that find the modal
// screens the page opens, drive its small dialogs and read what the workspace received.

#include "core/account/session.h"
#include "features/calendar/calendar_event_details.h"
#include "features/calendar/calendar_event_editor.h"
#include "features/calendar/calendar_screen.h"
#include "signed_in.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/navigation.h"
#include "ui/orvel_input.h"
#include "ui/orvel_select.h"
#include "ui/overlay.h"
#include "ui/theme.h"
#include "wait.h"

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

namespace calendar_testing {

struct CalendarPage {
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    Session *session = nullptr;
    QWidget window;
    CalendarScreen *screen = nullptr;
    int joins = 0;

    explicit CalendarPage(const QString &user = QStringLiteral("demo"), int width = 1300) {
        theme::setPlatformForTesting(theme::Platform::Linux);
        session = &signedIn.signIn(workspace, user);
        window.resize(width, 860);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
        int *count = &joins;
        screen = new CalendarScreen(*session, {.joinMeeting = [count](Json, std::optional<Json>) -> QCoro::Task<> {
                                                   ++*count;
                                                   co_return;
                                               }},
                                    &window);
        window.layout()->addWidget(screen);
        window.show();
        settle();
    }
    ~CalendarPage() {
        delete screen;
        theme::setPlatformForTesting(std::nullopt);
    }
    void settle() { QTRY_VERIFY_WITH_TIMEOUT(!screen->loading(), 10000); }
    QString snackBar() const { return OverlayLayer::of(const_cast<QWidget *>(&window))->snackBarText(); }

    // The requests with this method whose path is exactly this.
    QList<FakeRequest> requests(const QByteArray &method, const QString &path) const {
        return workspace.server.requests(method, path);
    }
    // Runs a "Create" menu entry as a click on it does.
    void create(const QString &entry) {
        for (QAction *action : screen->findChildren<QAction *>()) {
            if (action->text() == entry) {
                action->trigger();
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("No menu entry ") + entry));
    }
    // The editor the page has open, once shown (null when none opens).
    CalendarEventEditor *editor() const {
        for (CalendarEventEditor *editor : window.findChildren<CalendarEventEditor *>()) {
            if (editor->isVisible()) return editor;
        }
        return nullptr;
    }
    CalendarEventEditor *openedEditor() {
        CalendarEventEditor *shown = nullptr;
        [&] { QTRY_VERIFY_WITH_TIMEOUT((shown = editor()) != nullptr, 5000); }();
        if (shown) [&] { QTRY_VERIFY_WITH_TIMEOUT(!shown->loading(), 5000); }();
        return shown;
    }
    CalendarEventDetails *details() const {
        for (CalendarEventDetails *view : window.findChildren<CalendarEventDetails *>()) {
            if (view->isVisible()) return view;
        }
        return nullptr;
    }
    // The dialog of that object name shown now, or null.
    template <typename T = QDialog> T *dialog(const QString &name) const {
        for (T *shown : window.findChildren<T *>(name)) {
            if (shown->isVisible()) return shown;
        }
        return nullptr;
    }
    // Waits for the dialog and clicks its button of that object name.
    void answer(const QString &dialogName, const QString &button) {
        QDialog *shown = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((shown = dialog(dialogName)) != nullptr, 5000);
        auto *pressed = shown->findChild<QAbstractButton *>(button);
        QVERIFY2(pressed, qPrintable(button));
        pressed->click();
    }
    // The events of the seeded calendar the workspace lists now with this title.
    int listedTitled(const QString &title) {
        int found = 0;
        for (const CalendarEntry &entry : screen->viewState().events.entries()) found += entry.title == title ? 1 : 0;
        return found;
    }
};

// Types into an input as the user does.
inline void type(OrvelInput *input, const QString &text) {
    QWidget *field = input->field();
    field->setFocus();
    QTest::keyClicks(field, text);
}

inline void clearAndType(OrvelInput *input, const QString &text) {
    QWidget *field = input->field();
    field->setFocus();
    if (auto *line = qobject_cast<QLineEdit *>(field)) line->selectAll();
    if (auto *multi = qobject_cast<QPlainTextEdit *>(field)) multi->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
}

// The labels a select offers now (its enabled options), as its list shows them when opened.
inline QStringList offered(OrvelSelect *select) {
    clearAndType(select->input(), QString());
    QStringList labels;
    for (int row = 0; row < select->suggestionList()->count(); ++row) labels.append(select->suggestionList()->item(row)->text());
    return labels;
}

// Picks the option with this label as a click in the select's list does.
inline bool choose(OrvelSelect *select, const QString &label) {
    clearAndType(select->input(), label);
    for (int row = 0; row < select->suggestionList()->count(); ++row) {
        QListWidgetItem *item = select->suggestionList()->item(row);
        if (item->text() != label) continue;
        Q_EMIT select->suggestionList()->itemClicked(item);
        return true;
    }
    return false;
}

} // namespace calendar_testing
