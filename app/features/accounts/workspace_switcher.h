#pragma once
// Moving between the signed-in workspace accounts:
//  - accounts::showWorkspaceSwitcher: the menu under the main window's account control, one item
//    per account with what waits in it, and the actions add, manage and settings;
//  - accounts::Attention and accounts::attentionSummary: what waits in an account, as the badges
//    count it and as one line for their tooltips.

#include "core/base/async.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class AccountRegistry;
class QScrollArea;
class QVBoxLayout;
struct ModuleBadge;
struct WorkspaceAccount;

namespace accounts {

// What waits in one account.
struct Attention {
    struct Badge {
        const ModuleBadge *badge = nullptr;
        int64_t count = 0;
    };
    int64_t unread = 0;        // unread chat messages
    int64_t notifications = 0; // unread activity notifications
    // The modules' badge counts (pending approvals, unread focused mail), in the modules' order.
    QList<Badge> badges = {};

    // The badges that ride on the activity page (pending approvals) when any is pending, else the
    // notifications.
    int64_t activityBadge() const;
    int64_t total() const;
};

Attention attentionOf(const WorkspaceAccount &account);

// "3 unread messages · 1 pending approval · 2 unread emails": the parts that apply, naming exactly
// what the badge total counts (notifications only while no approval is pending); empty when nothing.
QString attentionSummary(const Attention &attention);
QString attentionSummary(const WorkspaceAccount &account);

// The workspace brand of an account ("Orvel" when its profile names none).
QString brandOf(const WorkspaceAccount &account);

inline constexpr auto kAccountValuePrefix = "account:";

// Opens the switcher under the opener and runs what the user chose: "add" pushes the add-account
// sign-in on the window's root navigator and waits until it is closed, "manage" and "settings" call
// their callbacks, an account switches to it. Completes when the menu has closed and that has run;
// nothing runs when the menu was dismissed or the opener is no longer shown.
QCoro::Task<> showWorkspaceSwitcher(QWidget *opener, AccountRegistry &auth, std::function<void()> manage,
                                    std::function<void()> settings);

} // namespace accounts

// The switcher's menu. It lies on the window's overlay (the root navigator), above the pages and
// always inside the window, so it is part of the window's accessible tree: its rows are buttons
// named after their account and what waits in it, the active one selected. It takes the focus and
// keeps Tab and the arrow keys among its controls while open. Closes with the value of the item or
// action chosen ("account:" + id, "add", "manage", "settings"), or without one when dismissed
// (Escape, a click outside it).
class WorkspaceSwitcherMenu : public QFrame {
    Q_OBJECT
public:
    // Made inside the layer that covers the overlay; the layer goes with the menu.
    WorkspaceSwitcherMenu(AccountRegistry &auth, QWidget *layer);
    // Gone with the window (an account switch rebuilds it): closed without a value.
    ~WorkspaceSwitcherMenu() override;

    // Places the menu for an opener, both in the layer's coordinates: min(360, the layer's width -
    // 24) wide, its left edge at the opener's and its top 6 px below the opener's bottom; moved up
    // (above the opener, else as far as needed) and in so that it stays inside the layer, the
    // account rows scrolling when the window is too low for all of them.
    void place(const QRect &opener);
    QCoro::Task<std::optional<QString>> result() const { return _result.future(); }
    // Closes with a value (none: dismissed).
    void choose(std::optional<QString> value);
    // The control that takes the focus when the menu opens: the active account's row, else the
    // first control that can be used.
    QWidget *initialFocus() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void rebuild();
    void reposition();
    QList<QWidget *> tabStops() const;

    QPointer<AccountRegistry> _auth;
    QVBoxLayout *_column;
    QScrollArea *_rowsArea;
    QWidget *_rows;
    QVBoxLayout *_items;
    QWidget *_footer;
    std::optional<QRect> _opener;
    async::Completer<std::optional<QString>> _result;
};
