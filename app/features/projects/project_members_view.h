#pragma once
// The "Members" section of a project workspace: "Add member" for those who may edit the project,
// then one card per member (avatar, name, role; the role red for managers) in rows of as many
// 340 px cards as fit, one to four. Editors get a "Member actions" menu on each card: "Make
// manager", "Make member", "Make viewer" and "Remove member". The view only reports the choices;
// the workspace writes them and reloads the overview.

#include "core/base/json.h"

#include <QWidget>
#include <functional>

class OrvelButton;
class QMenu;
class Session;

namespace project_members {

inline constexpr int kCardWidth = 340;
inline constexpr int kGap = 12;
// Cards in a row at a width: width / 340 rounded down, kept between 1 and 4.
int perRow(int width);
// The roles offered, in the menu's order.
const QStringList &roles();

} // namespace project_members

class ProjectMembersView : public QWidget {
    Q_OBJECT
public:
    struct Handlers {
        std::function<void()> add = {};
        std::function<void(Json member, QString role)> role = {};
        std::function<void(Json member)> remove = {};
    };

    ProjectMembersView(Session &session, Handlers handlers, QWidget *parent = nullptr);

    void setOverview(const Json &overview);
    OrvelButton *addButton() const { return _add; }
    // The member cards, in order.
    const QList<QWidget *> &cards() const { return _cards; }
    // The "Member actions" menu of a card (built on press), or null for those who may not edit.
    QMenu *menuFor(int card);
    // The cards' row count as laid out now.
    int rowCount() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    Session &_session;
    Handlers _handlers;
    Json _members = Json::array();
    bool _canEdit = false;
    OrvelButton *_add;
    QWidget *_grid;
    QList<QWidget *> _cards;
    int _rows = 0;
};
