#pragma once
// The desktop's floating toolbar of one message: icon buttons for React (a menu), Reply in thread,
// Quote, Copy, Save, Pin, Edit, Delete and More actions (a menu), each present only when the user
// may do it. It sits just inside the message's top edge, never above it, so it covers nothing of
// the message above (its reactions end that row), and it stays inside the message list, never over
// the composer or the header. It shows while the pointer is over the message or the toolbar,
// keyboard focus is inside them, or one of its menus is open; it hides 140 ms after all of these end, so a pointer moving from the message onto the
// toolbar keeps it. Escape hides it until the pointer or the focus comes back. It floats above
// everything in the window and exists only while shown.
//
// Each button hands its action id to onAction and takes no press until that action has finished.
// "copy" shows "Copied" for 1.5 s, or "Could not copy" until a later copy succeeds.
//
//     auto *hover = new DesktopMessageHover(window, {.message = m, .canPost = true, ...}, onAction);
//     hover->setMessageRect(rectInWindow, listViewportInWindow);
//     hover->setMessageHovered(true);

#include "core/base/json.h"
#include "features/chat/message_action_catalogue.h"

#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class Clock;
class ClockTimer;
class IconButton;
class QMenu;

namespace desktop_message_hover {

inline constexpr int kButton = 26;
inline constexpr int kHideMs = 140;
inline constexpr int kCopiedMs = 1500;

// The quick reactions of the React menu, after "All emoji…".
struct QuickReaction {
    QString emoji;
    QString word;
};
const QList<QuickReaction> &quickReactions();

// Where the toolbar of n buttons goes for a message rectangle, both in the overlay's coordinates;
// area: the part of the overlay the toolbar may cover (the message list). None when the message is
// out of the area. rows: how many rows the buttons wrap onto.
struct Placement {
    QRect rect;
    int rows = 1;
};
std::optional<Placement> place(const QRect &message, const QRect &area, int buttons, bool compact, bool mine);

} // namespace desktop_message_hover

class DesktopMessageHover : public QWidget {
    Q_OBJECT
public:
    struct Options {
        Json message = Json::object();
        bool mine = false;
        bool canManage = false;
        bool canPost = false;
        bool member = false;
        bool topLevel = true;
        bool compact = false;
        QList<MessageActionItem> moreActions{};
        Clock *clock = nullptr; // the system clock when none
    };
    using OnAction = std::function<QCoro::Task<>(QString actionId)>;

    // A child of the window it floats in; hidden until a flag asks for it.
    DesktopMessageHover(QWidget *window, Options options, OnAction onAction);
    ~DesktopMessageHover() override;

    const Options &options() const { return _options; }
    int64_t messageId() const;
    // The message's rectangle and the area the toolbar may cover (the whole window when empty), in
    // the window's coordinates.
    void setMessageRect(const QRect &rect, const QRect &area = {});

    // Flags.
    void setMessageHovered(bool hovered);
    void setFocused(bool focused);
    // Escape while focus is on the message or the toolbar: true when it hid the toolbar.
    bool escape();
    // Hidden at once and every flag dropped: the pointer and the focus are elsewhere now (another
    // pane, another application, another window). A hover or focus brings it back.
    void dismiss();
    // Shown now (it may draw nothing while the message is out of view).
    bool counted() const { return _counted; }
    // The compact row's tint follows the toolbar.
    bool tinted() const { return _counted && _options.compact; }
    bool busy() const { return _busy; }
    bool copied() const { return _copied; }
    bool copyFailed() const { return _copyFailed; }

    // The buttons, in order; menus included.
    QList<IconButton *> buttons() const { return _buttons; }
    IconButton *button(const QString &actionId) const;
    QMenu *reactMenu() const { return _reactMenu; }
    QMenu *moreMenu() const { return _moreMenu; }

    // Runs the action unless one is running.
    QCoro::Task<> run(QString actionId);

Q_SIGNALS:
    // Shown or hidden (the row repaints its tint).
    void countedChanged(bool counted);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    IconButton *addButton(const QString &actionId, char32_t glyph, const QString &tooltip);
    void updateVisibility();
    void setCounted(bool counted);
    void relayout();
    void restyleButtons();
    void openMenu(QMenu *menu, IconButton *under);

    Options _options;
    OnAction _onAction;
    QRect _messageRect;
    QRect _area;
    ClockTimer *_hideTimer;
    ClockTimer *_copiedTimer;
    bool _messageHovered = false;
    bool _toolbarHovered = false;
    bool _focused = false;
    bool _menuOpen = false;
    bool _dismissed = false;
    bool _copied = false;
    bool _copyFailed = false;
    bool _busy = false;
    bool _counted = false;
    QList<IconButton *> _buttons;
    QList<QString> _ids;
    QMenu *_reactMenu = nullptr;
    QMenu *_moreMenu = nullptr;
};
