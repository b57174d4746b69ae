#pragma once
// "New conversation": find teammates and open a direct conversation with one, create a group with
// chosen members, or pick an existing open group. The screen closes (pops its navigator) with the
// conversation map; the opener reloads the inbox and opens it.

#include "core/base/async.h"
#include "core/base/json.h"
#include "ui/navigation.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <qcoro/qcorotask.h>
#include <vector>

class EmptyState;
class JsonRowsModel;
class Notice;
class OrvelButton;
class OrvelInput;
class OrvelSelect;
class QLabel;
class QProgressBar;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class RowListView;
class Session;

namespace people_screen {

inline constexpr int kWideMinWidth = 680;
inline constexpr qreal kWideMaxText = 18;
inline constexpr int kModeBoxWidth = 320;
inline constexpr int kModeSwitchMinWidth = 260;
// The teammates sit in two columns (direct mode) from this width of their panel.
inline constexpr int kTwoColumnsMinWidth = 640;

// The wide layout (a row of the mode switch and "Browse existing groups", then the group panel
// beside the teammates) needs the desktop layout, a window at least 680 px wide, and 13 px text
// shown at most 18 px; otherwise the screen is one scrolling column.
bool wideLayout(bool desktop, int windowWidth, qreal textScale);
// The wide layout's "Group details" panel: 42 % of the width beside the teammates, 220 to 300 px.
int groupPanelWidth(int available);

} // namespace people_screen

class PeopleScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDebounceMs = 300;
    static constexpr int kNarrowMaxWidth = 760;

    PeopleScreen(Session &session, QList<OrvelBreadcrumb> ancestors = {}, QWidget *parent = nullptr);
    ~PeopleScreen() override;

    QCoro::Task<> search();
    QCoro::Task<> open(Json person);
    QCoro::Task<> createGroup();
    QCoro::Task<> browse();
    void setGroupMode(bool group);
    void choosePerson(const Json &person);

    bool groupMode() const { return _group; }
    bool busy() const { return _busy; }
    bool loading() const { return _loading; }
    QString error() const;
    const QString &visibility() const { return _visibility; }
    void setVisibility(const QString &value);
    // The selected members' ids, in the order chosen.
    QList<int64_t> selectedIds() const;
    QString selectionText() const;

    OrvelInput *searchField() const { return _search; }
    OrvelInput *nameField() const { return _name; }
    OrvelInput *topicField() const { return _topic; }
    RowListView *list() const { return _list; }
    JsonRowsModel *people() const { return _people; }
    OrvelButton *conversationSegment() const { return _conversationSegment; }
    OrvelButton *groupSegment() const { return _groupSegment; }
    OrvelButton *createButton() const { return _create; }
    OrvelButton *browseButton() const { return _browse; }
    QLabel *countLabel() const { return _count; }
    QLabel *selectionLabel() const { return _selectionCount; }
    EmptyState *emptyState() const { return _empty; }
    OrvelButton *cancelButton() const { return _cancel; }
    QWidget *bottomBar() const { return _bottomBar; }
    QWidget *groupFields() const { return _groupFields; }
    // Which layout shows; the narrow one's header title and line (none in the wide layout).
    bool wide() const { return _wide; }
    QLabel *headerTitle() const { return _headerTitle; }
    QLabel *headerLine() const { return _headerLine; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Places the shared controls in the wide or the narrow layout (nothing when it already shows).
    void arrange(bool wide);
    void arrangeWide(QWidget *host);
    void arrangeNarrow(QWidget *host);
    void relayout();
    // The narrow layout's list is as tall as its rows: the column around it scrolls.
    void fitList();
    // The wide layout's group panel width and the number of teammate columns follow the room.
    void fitWide();
    void update();
    void listPeople();
    void setBusy(bool busy);
    void closeWith(Json conversation);
    // Awaits the request that makes the conversation (the screen already busy): the conversation
    // closes the screen, a failure stays on it as one line and the screen can be used again.
    QCoro::Task<> closeWhenMade(QCoro::Task<Json> making, bool refreshSession);

    QPointer<Session> _session;
    async::Generation _generation;
    async::Debouncer *_debounce;
    bool _group = false;
    bool _busy = false;
    bool _loading = true;
    bool _shown = false;
    QString _visibility = QStringLiteral("private");
    QString _error;
    Json _lastPeople = Json::array();
    std::vector<std::pair<int64_t, Json>> _selected;
    bool _wide = false;
    QVBoxLayout *_column;
    QPointer<QWidget> _arrangement;
    QWidget *_modeSwitch;
    QScrollArea *_modeBox;
    QWidget *_groupFields;
    QWidget *_memberSelection;
    QWidget *_sectionRow;
    QPointer<QWidget> _listDivider;
    QLabel *_headerTitle = nullptr; // the narrow layout's, gone with it
    QLabel *_headerLine = nullptr;
    OrvelButton *_conversationSegment;
    OrvelButton *_groupSegment;
    OrvelButton *_browse;
    Notice *_notice;
    QPointer<QWidget> _groupPanel;
    QPointer<QWidget> _teammatesPanel;
    OrvelInput *_name;
    OrvelInput *_topic;
    OrvelSelect *_visibilitySelect;
    QLabel *_membersHeading;
    QWidget *_chips;
    QLabel *_hint;
    QLabel *_section;
    QLabel *_count;
    OrvelInput *_search;
    QProgressBar *_progress;
    QStackedWidget *_listOrEmpty;
    RowListView *_list;
    JsonRowsModel *_people;
    EmptyState *_empty;
    QWidget *_bottomBar;
    QLabel *_selectionCount;
    OrvelButton *_cancel;
    OrvelButton *_create;
};
