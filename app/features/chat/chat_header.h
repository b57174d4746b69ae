#pragma once
// The head of a chat pane: the breadcrumb bar (when the pane can be left), the conversation's
// avatar with the peer's presence, the title with its subtitle (presence, member count, or the
// conversation of a thread), the search and call buttons and the "Conversation options" menu.
// The header decides nothing itself: each control leaves as a signal the pane carries out, and the
// menu is built anew every time it opens from the conversation as the pane has it then.

#include "core/base/json.h"
#include "core/chat/display_preference.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class ChatPaneController;
class IconButton;
class OrvelAvatar;
class QHBoxLayout;
class QLabel;
class QMenu;
class QToolButton;
class QVBoxLayout;

namespace chat_header {

// One entry of the options menu.
struct MenuEntry {
    enum class Kind { action, divider, caption };
    Kind kind = Kind::action;
    QString label;
    QString value;
    QString description; // the display modes' one-line description
    bool enabled = true;
    bool checkable = false;
    bool checked = false;
    bool danger = false; // drawn in the error colour ("Leave group")
};

// What the menu depends on besides the conversation.
struct MenuState {
    bool narrow = false;         // the header has no room for its buttons (touch layouts only)
    bool desktop = true;         // offers the message layout modes
    bool callsAvailable = false; // the call entries are enabled
    int unseenMentions = 0;
    ChatDisplayMode displayMode = ChatDisplayMode::expanded;
    // The values whose view is not part of this build; their entries are left out.
    QSet<QString> unavailable;
};

// The entries in menu order for the conversation record.
QList<MenuEntry> menuEntries(const Json &conversation, const MenuState &state);

// The direct peer's presence status: the "status" of the peer's entry in the live "presence" map,
// "offline" when it has none; none without a peer or without loaded live data (an empty map).
std::optional<QString> currentPresence(const Json &conversation, const Json &liveData);

// The line under the title: in a thread the conversation's title; for a direct conversation the
// presence label; otherwise the member count followed by " members".
QString subtitle(const Json &conversation, bool thread, const std::optional<QString> &presence);

} // namespace chat_header

class ChatHeader : public QWidget {
    Q_OBJECT
public:
    struct Options {
        bool desktop = true;
        bool thread = false;
        // The pane can be left (breadcrumb on the desktop layout, "Back" on touch layouts).
        bool closable = false;
        // The pane is shown beside its main pane and can be closed ("Close thread").
        bool closableThread = false;
    };

    ChatHeader(ChatPaneController &controller, Options options, QWidget *parent = nullptr);

    // Reads the conversation, the live data and the calls again.
    void refresh();
    // The entries the menu shows if it opened now.
    QList<chat_header::MenuEntry> menuEntries() const;
    // The values whose views this build lacks: their entries are left out.
    void setUnavailable(QSet<QString> values);

    // For the pane's focus and for tests.
    QLabel *title() const { return _title; }
    QLabel *subtitleLabel() const { return _subtitle; }
    OrvelAvatar *avatar() const { return _avatar; }
    IconButton *searchButton() const { return _search; }
    IconButton *voiceButton() const { return _voice; }
    IconButton *videoButton() const { return _video; }
    IconButton *closeThreadButton() const { return _closeThread; }
    QToolButton *optionsButton() const { return _options; }
    QMenu *optionsMenu() const { return _menu; }
    // Fills the options menu as it is about to open.
    void fillMenu();

Q_SIGNALS:
    void closeRequested();
    void closeThreadRequested();
    void titleActivated();
    void avatarActivated();
    void searchRequested();
    void callRequested(bool video);
    void menuChosen(const QString &value);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    chat_header::MenuState menuState() const;
    // Enables the call buttons while the account has calls.
    void showCallsAvailable();
    void rebuildAvatar(const Json &conversation, const std::optional<QString> &presence);

    QPointer<ChatPaneController> _controller;
    Options _opts;
    bool _callsAvailable = false;
    QSet<QString> _unavailable;
    QVBoxLayout *_outer;
    QHBoxLayout *_row;
    QWidget *_titleBlock;
    QLabel *_title;
    QLabel *_subtitle;
    QLabel *_crumbTitle = nullptr;
    OrvelAvatar *_avatar = nullptr;
    QString _avatarKey;
    IconButton *_back = nullptr;
    IconButton *_closeThread = nullptr;
    IconButton *_search = nullptr;
    IconButton *_voice = nullptr;
    IconButton *_video = nullptr;
    QToolButton *_options = nullptr;
    QMenu *_menu = nullptr;
};
