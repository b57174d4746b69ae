#pragma once
// The send toasts of the mail page: one small card per message handed to the server's outbox,
// following that entry (MailSendTracker) until it is sent ("Sent" or "Scheduled", gone 3 s later),
// fails (its error, with "Outbox") or takes too long ("Still sending", with "Outbox"). The column
// lies over the page's content at its bottom right, the oldest toast on top.
//
//     auto *toasts = new MailSendToasts(session, page, [page] { page->navigate("outbox"); });
//     toasts->add(outboxId);    // from a composer's "sent:<id>"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <cstdint>
#include <functional>

class IconButton;
class MailSendTracker;
class OrvelButton;
class ProgressRing;
class QLabel;
class QVBoxLayout;
class Session;

class MailSendToast : public QFrame {
    Q_OBJECT
public:
    MailSendToast(Session &session, int64_t outboxId, std::function<void()> onDismiss, std::function<void()> onOutbox,
                  QWidget *parent = nullptr);

    MailSendTracker &tracker() const { return *_tracker; }
    QLabel *label() const { return _label; }
    OrvelButton *outboxButton() const { return _outbox; }
    IconButton *dismissButton() const { return _dismiss; }

    static constexpr int kMaxWidth = 340;

private:
    void showState();

    MailSendTracker *_tracker;
    std::function<void()> _onDismiss;
    std::function<void()> _onOutbox;
    ProgressRing *_ring;
    QLabel *_icon;
    QLabel *_label;
    OrvelButton *_outbox;
    IconButton *_dismiss;
};

class MailSendToasts : public QWidget {
    Q_OBJECT
public:
    MailSendToasts(Session &session, QWidget *page, std::function<void()> showOutbox);

    // A toast for the entry, below the others; its checks start at once.
    void add(int64_t outboxId);
    void remove(int64_t outboxId);
    QList<int64_t> ids() const;
    MailSendToast *toast(int64_t outboxId) const;
    // A sibling layer that always stays above the column (the docked composers, whose Send buttons
    // a toast must never cover).
    void keepBelow(QWidget *layer);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QPointer<Session> _session;
    std::function<void()> _showOutbox;
    QVBoxLayout *_column;
    QList<QPair<int64_t, MailSendToast *>> _toasts;
    QPointer<QWidget> _below;
};
