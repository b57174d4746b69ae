#pragma once
// The view of one conversation (its main timeline) or of one thread of it: the pane's error line,
// the message list (the latest messages, or a window around a message), the back-to-latest button
// and the typing row. Its state lives in a ChatPaneController; the pane shows it and hands the
// list's scroll state back to it.
//
// The rows are plain for now (PlainMessageRows); setRowDelegate puts another delegate in place.

#include "core/base/json.h"
#include "ui/anchored_message_list.h"
#include "ui/message_row_layout.h"

#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class ChatPaneController;
class ChatTypingIndicator;
class Notice;
class PlainMessageRows;
class QProgressBar;
class QVBoxLayout;
class Session;
class VisibilityWatch;

class ChatPane : public QWidget {
    Q_OBJECT
public:
    struct Options {
        Json conversation = Json::object();
        std::function<void()> onClose{};
        std::function<void()> onCloseThread{};
        std::optional<int64_t> parentId{};
        std::optional<int64_t> message{};
        std::optional<int64_t> thread{};
        int openSerial = 0;
    };

    ChatPane(Session &session, Options options, QWidget *parent = nullptr);
    ~ChatPane() override;

    ChatPaneController *controller() const { return _controller; }
    // The list shown now (a new one for every window).
    AnchoredMessageList *list() const { return _list; }
    ChatTypingIndicator *typing() const { return _typing; }
    QPushButton *backToLatest() const { return _backToLatest; }
    QPushButton *earlierButton() const { return _earlier; }
    // "@ <count>" over the list's bottom right while mentions of the user wait; jumps to the first.
    QPushButton *mentionBadge() const { return _mentionBadge; }
    Notice *errorNotice() const { return _errorNotice; }
    Notice *missingNotice() const { return _missingNotice; }
    QProgressBar *newerProgress() const { return _newerProgress; }
    PlainMessageRows *plainRows() const { return _plainRows; }

    // The rows' delegate (the pane keeps using it for every new list); null restores the plain rows.
    void setRowDelegate(MessageRowDelegate *delegate);
    // A new open request from the opener (another target, or the same one with a new serial).
    void retarget(std::optional<int64_t> message, std::optional<int64_t> thread, int openSerial);

Q_SIGNALS:
    // A jump to a message in a thread this pane cannot show beside itself, when no navigator is
    // around to push its page.
    void threadRequested(int64_t parentId, int64_t messageId);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Scroll;

    void refresh();
    void syncList();
    void placeOverlays();
    void openThreadPage(int64_t parentId, int64_t messageId);

    Session &_session;
    Options _options;
    bool _desktop;
    ChatPaneController *_controller = nullptr;
    std::unique_ptr<Scroll> _scroll;
    QVBoxLayout *_column;
    Notice *_errorNotice;
    Notice *_missingNotice;
    QWidget *_listArea;
    QPointer<AnchoredMessageList> _list;
    QString _listKey;
    QPointer<QPushButton> _earlier;
    QPushButton *_backToLatest;
    QPushButton *_mentionBadge;
    QProgressBar *_newerProgress;
    ChatTypingIndicator *_typing;
    PlainMessageRows *_plainRows;
    QPointer<MessageRowDelegate> _delegate;
    VisibilityWatch *_visibility;
};
