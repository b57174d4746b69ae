#pragma once
// The small dialog several chat lists open in (the members of a group, the open groups): one live
// server document, polled while the dialog is on screen, a notice with "Retry", a thin busy bar,
// and content that redraws from the document. The content writes through mutate(), which sends
// one write at a time, reloads the document and refreshes the account; while a write runs the
// content takes no input.

#include "core/base/json.h"
#include "ui/confirm_dialog.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class Notice;
class QProgressBar;
class Resource;
class Session;
class ChatPanelDialog;

// What a panel shows; it redraws from every new document.
class ChatPanelContent : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void showDocument(const Json &document) = 0;
    ChatPanelDialog *panel() const;
};

class ChatPanelDialog : public OrvelDialog {
    Q_OBJECT
public:
    // The dialog takes the content.
    ChatPanelDialog(QWidget *context, Session &session, const QString &title, const QString &path, ChatPanelContent *content);
    ~ChatPanelDialog() override;

    // Sends the write (no body for a DELETE without one), then reloads the document and refreshes
    // the account. A second write while one runs is ignored; a failure shows in the notice.
    QCoro::Task<> mutate(QString path, QString method, std::optional<Json> body = std::nullopt);
    // Closes the panel with a value (what chatPanel completes with).
    void finish(Json value);

    Session *session() const;
    Resource *resource() const { return _resource; }
    bool busy() const { return _busy; }
    Notice *notice() const { return _notice; }
    ChatPanelContent *panelContent() const { return _panelContent; }
    const std::optional<Json> &result() const { return _result; }

private:
    void update();

    QPointer<Session> _session;
    Resource *_resource;
    ChatPanelContent *_panelContent;
    Notice *_notice;
    QProgressBar *_progress;
    QString _error;
    bool _busy = false;
    std::optional<Json> _result;
};

namespace chat_tools {
// Shows the panel; completes with the value the content closed it with, or none.
QCoro::Task<std::optional<Json>> chatPanel(QWidget *context, Session &session, QString title, QString path,
                                           ChatPanelContent *content);
} // namespace chat_tools
