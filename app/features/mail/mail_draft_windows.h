#pragma once
// The layer of docked compose windows over the mail page's body: one panel per open window along
// the bottom edge (side by side as the width allows, or one expanded over the body), and, from two
// windows or a minimized one, a strip of tabs at the bottom. It covers the body but takes pointer
// input only where a panel or the strip stands.
//
// Every window's composer lives as long as its window, shown or not: a minimized or crowded-out
// window is hidden (not painted, not hit, never focused) and keeps its text, attachments and upload.
//
//     auto *layer = new MailDraftWindows(session, mailboxes, controller, body, closed);

#include "core/base/json.h"
#include "features/mail/mail_windows_controller.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class MailCompose;
class QHBoxLayout;
class QScrollArea;
class Session;

class MailDraftWindows : public QWidget {
    Q_OBJECT
public:
    using Closed = std::function<void(std::optional<QString>)>;
    MailDraftWindows(Session &session, Json mailboxes, MailWindowsController &controller, QWidget *body, Closed onClose);
    ~MailDraftWindows() override;

    void setMailboxes(Json mailboxes);
    MailWindowsController &controller() const { return *_controller; }
    // The composer of a window, or null.
    MailCompose *composer(const QString &id) const;
    // The panel that holds a window's composer, or null.
    QWidget *panel(const QString &id) const;
    QWidget *strip() const { return _strip; }
    // The tab of a window in the strip, or null.
    QWidget *tab(const QString &id) const;
    const mail_windows::Layout &currentLayout() const { return _layout; }

    // Closes a window without saving its draft first (the draft is being discarded).
    void discard(const QString &id);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void sync();
    void place();
    void rebuildTabs();

    QPointer<Session> _session;
    Json _mailboxes;
    QPointer<MailWindowsController> _controller;
    QPointer<QWidget> _body;
    Closed _onClose;
    QHash<QString, QWidget *> _panels;
    QHash<QString, MailCompose *> _composers;
    QWidget *_strip;
    QScrollArea *_stripScroll;
    QWidget *_tabs;
    QHBoxLayout *_tabRow;
    QHash<QString, QWidget *> _tabWidgets;
    mail_windows::Layout _layout;
};
