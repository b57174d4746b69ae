#pragma once
// The outbox entry as a page of its own, pushed over the mail page in the narrow layout: a bar
// titled "Outbox" whose back button closes the page, a progress line while the mail controller
// runs a change, and the entry's reader filling the rest. The page follows the controller while it
// is open; the mail page remembers it so that a second entry does not stack a second page.
//
//     auto *page = new MailOutboxPage(mail, reader);
//     co_await navigator->pushPage(page);

#include <QPointer>
#include <QString>
#include <QWidget>

class IconButton;
class MailController;
class OutboxReader;
class QProgressBar;

class MailOutboxPage : public QWidget {
    Q_OBJECT
public:
    // The page's route name, also its object name.
    static const QString kRouteName;

    // Takes the reader; the controller stays the mail page's.
    MailOutboxPage(MailController &mail, OutboxReader *reader, QWidget *parent = nullptr);

    OutboxReader *reader() const { return _reader; }
    IconButton *backButton() const { return _back; }
    QProgressBar *progress() const { return _progress; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showState();

    QPointer<MailController> _mail;
    OutboxReader *_reader;
    IconButton *_back;
    QProgressBar *_progress;
};
