#pragma once
// The pane of the message that the mail page's controller has open: its title, a header with the
// sender, recipients, date, star, actions menu and attachment chips, the switch for external
// images, the body (in the web engine, or the saved text of an offline copy), and the reply bar.
// It reads the controller and calls its operations; reply, reply-all and forward go back to the
// page through the action callback ("reply", "reply_all", "forward").
//
//     auto *reader = new MailReader(session, controller, [page](const QString &action) { ... },
//                                   [&controller] { controller.clearReader(); });
//
// The page makes a new reader for every message it opens: nothing here (images shown, details
// open) outlives one message. The body is loaded only from an address the server signed on the
// workspace's own origin (mail_reader::mailBodyUri); the reader never builds one.

#include "core/base/clock.h"
#include "core/base/json.h"
#include "features/mail/mail_body.h"

#include <QMenu>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>
#include <qcoro/qcorotask.h>

class IconButton;
class MailController;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
class Session;

namespace mail_reader {

// The body address to load: the link resolved on the workspace address (api::attachmentUri), on
// the workspace's own origin, with a "signature" query parameter; none otherwise.
std::optional<QUrl> mailBodyUri(const QString &link, const QString &base);
// The full local date and time of a message ("5 Mar 2025, 2:07 PM"; mail_date::mailDate).
QString mailDate(const QString &text);
// "from_name", else "from_email" (cleaned outside text).
QString senderShown(const Json &message);
// The recipients of a to/cc value as the short line shows them: a text as is, a map by "name",
// else "email"; a single entry counts as a list of one; each cleaned and isolated.
QString shortRecipients(const Json &value);

inline constexpr auto kUnavailable = "Message content is unavailable.";
inline constexpr auto kNotSaved = "This attachment has not been saved on this device. Connect to download it.";

} // namespace mail_reader

class MailReader : public QWidget {
    Q_OBJECT
public:
    using ActionCallback = std::function<void(const QString &action)>;

    MailReader(Session &session, MailController &controller, ActionCallback onAction, std::function<void()> onClose,
               QWidget *parent = nullptr, Clock &clock = Clock::system());
    ~MailReader() override;

    bool imagesShown() const { return _imagesShown; }
    bool downloading() const { return _downloads > 0; }
    bool detailsOpen() const { return _detailsOpen; }
    // The body pane while one is shown; null otherwise.
    MailBody *body() const { return _body; }
    QMenu *actionsMenu() const { return _menu; }

    // The operations behind the controls.
    QCoro::Task<> toggleImages(Json message);
    QCoro::Task<> download(Json message);
    void toggleDetails();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void redraw();
    void showState();
    void showMessage(const Json &message);
    QWidget *buildTitle(const Json &message);
    QWidget *buildHeader(const Json &message);
    QWidget *buildBanner(const Json &message);
    QWidget *buildBody(const Json &message);
    QWidget *buildReplyBar(const Json &message);
    void capHeader();
    void run(QCoro::Task<> task);

    QPointer<Session> _session;
    QPointer<MailController> _controller;
    ActionCallback _onAction;
    std::function<void()> _onClose;
    Clock &_clock;
    bool _imagesShown = false;
    bool _detailsOpen = false;
    int _downloads = 0;
    std::optional<int64_t> _shownId;
    std::optional<std::pair<int64_t, bool>> _switching; // (message id, new choice) while reloading
    bool _desktop = true;

    QStackedLayout *_stack;
    QWidget *_statePage;
    QWidget *_messagePage;
    QVBoxLayout *_messageLayout;
    QWidget *_top = nullptr;
    QScrollArea *_header = nullptr;
    QWidget *_bodyArea = nullptr;   // an offline text or the unavailable notice
    QPointer<MailBody> _body;       // kept across redraws while its address stays the same
    QWidget *_replyBar = nullptr;
    QPointer<QMenu> _menu;
};
