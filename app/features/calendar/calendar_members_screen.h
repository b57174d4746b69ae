#pragma once
// One calendar's members ("<name> · Members"): its owner and members and, for those who manage it,
// people found by a search (two characters at least) added as viewers or editors, roles changed
// from a member's menu and members removed, without confirmation. Every write goes through the
// one BusinessWrite of the screen's controller; the members are read again after each write that
// succeeded.

#include "core/base/json.h"

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class CalendarManageController;
class OrvelInput;
class OrvelSelect;
class QLabel;
class Session;

class CalendarMembersScreen : public QWidget {
    Q_OBJECT
public:
    CalendarMembersScreen(Session &session, Json calendar, QWidget *parent = nullptr);
    ~CalendarMembersScreen() override;

    QCoro::Task<> load();
    QCoro::Task<> find();
    // Adds or changes a member (a role, or the screen's chosen one), or removes the membership.
    QCoro::Task<> share(int64_t userId, std::optional<QString> role = std::nullopt,
                        std::optional<int64_t> remove = std::nullopt);

    const Json &data() const { return _data; }
    const Json &results() const { return _results; }
    QString error() const { return _error; }
    bool busy() const { return _busy; }
    OrvelInput *searchInput() const { return _search; }
    OrvelSelect *roleSelect() const { return _role; }
    QWidget *membersBox() const { return _membersBox; }
    QWidget *resultsBox() const { return _resultsBox; }

private:
    void showState();

    QPointer<Session> _session;
    Json _calendar;
    std::unique_ptr<CalendarManageController> _controller;
    Json _data = Json::object();
    Json _results = Json::array();
    QString _roleChoice = QStringLiteral("viewer");
    QString _error;
    bool _busy = false;

    QLabel *_errorLabel;
    QLabel *_owner;
    QWidget *_manage;
    OrvelInput *_search;
    OrvelSelect *_role;
    QWidget *_resultsBox;
    QWidget *_membersBox;
};
