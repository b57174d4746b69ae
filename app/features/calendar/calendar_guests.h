#pragma once
// The "External guests" of a meeting the user owns: invite someone from outside the workspace by
// name and an optional e-mail address, see each guest with the personal join link the server
// issued, copy that link, and revoke an invitation. The list loads when the screen opens and after
// each successful write; every write runs through its controller's one BusinessWrite.
//
// Names, addresses and links are plain text. A join link is copied to the clipboard or selected,
// never opened from here: it is the guest's own way in, not the owner's.

#include "core/base/json.h"

#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class CalendarManageController;
class OrvelButton;
class OrvelInput;
class QLabel;
class QListWidget;
class Session;

class CalendarGuests : public QWidget {
    Q_OBJECT
public:
    CalendarGuests(Session &session, const Json &event, QWidget *parent = nullptr);
    ~CalendarGuests() override;

    QCoro::Task<> load();
    // Invites from the inputs, or (with a guest id) revokes that guest.
    QCoro::Task<> act(std::optional<int64_t> remove = std::nullopt);
    // Puts the guest's join link on the clipboard.
    void copyLink(int row);

    const Json &guests() const { return _guests; }
    QString error() const { return _error; }
    bool busy() const { return _busy; }
    OrvelInput *nameInput() const { return _name; }
    OrvelInput *emailInput() const { return _email; }
    OrvelButton *inviteButton() const { return _invite; }
    QListWidget *guestList() const { return _list; }

Q_SIGNALS:
    // After each load that reached the screen.
    void loaded();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showState();
    void showGuests();

    std::unique_ptr<CalendarManageController> _controller;
    int64_t _eventId;
    Json _guests = Json::array();
    QString _error;
    bool _busy = false;
    bool _focused = false;

    QLabel *_errorLabel;
    OrvelInput *_name;
    OrvelInput *_email;
    OrvelButton *_invite;
    QListWidget *_list;
};
