#include "features/projects/project_initiative_boards.h"

#include "core/base/api.h"
#include "core/projects/initiative_tasks.h"
#include "ui/label_style.h"
#include "ui/theme.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

const Json kNoInitiativeBoard = Json::object();
const Json kNoInitiativeBoards = Json::array();
// How long the boards near the view wait for the paint of those in view at most.
constexpr int kInitiativePaintFallbackMs = 100;

} // namespace

ProjectInitiativeBoards::ProjectInitiativeBoards(Handlers handlers, QWidget *parent)
    : QScrollArea(parent), _handlers(std::move(handlers)) {
    setObjectName(QStringLiteral("initiativeBoards"));
    setAccessibleName(QStringLiteral("Project boards"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _content = new QWidget;
    _layout = new QVBoxLayout(_content);
    _layout->setContentsMargins(0, 8, 0, 8);
    _layout->setSpacing(4);
    _layout->addStretch(1);
    setWidget(_content);
    _nextFill = new QTimer(this);
    _nextFill->setSingleShot(true);
    connect(_nextFill, &QTimer::timeout, this, &ProjectInitiativeBoards::fillNext);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ProjectInitiativeBoards::fillInView);
}

ProjectBoardView *ProjectInitiativeBoards::board(int64_t projectId) const {
    for (const Shown &shown : _shown) {
        if (shown.projectId == projectId) return shown.view;
    }
    return nullptr;
}

const Json &ProjectInitiativeBoards::boardData(int64_t projectId) const {
    for (const Shown &shown : _shown) {
        if (shown.projectId == projectId) return shown.board;
    }
    return kNoInitiativeBoard;
}

bool ProjectInitiativeBoards::isShowing(int64_t projectId) const {
    for (const Shown &shown : _shown) {
        if (shown.projectId == projectId) return shown.current;
    }
    return false;
}

ProjectInitiativeBoards::Shown ProjectInitiativeBoards::make(int64_t projectId) {
    Shown shown;
    shown.projectId = projectId;
    shown.name = new QLabel(_content);
    shown.name->setTextFormat(Qt::PlainText);
    shown.name->setContentsMargins(16, 8, 16, 0);
    theme::styleLabel(shown.name, [](const theme::Theme &t) { return t.text.titleSmall.withWeight(600).withColor(t.color(t.colors.onSurface)); });
    // The handlers find the board map by the project: a reply replaces it without new handlers.
    QPointer<ProjectInitiativeBoards> self(this);
    ProjectBoardView::Handlers handlers{
        .open = [self](int64_t taskId) {
            if (self && self->_handlers.open) self->_handlers.open(taskId);
        },
        .add = [self, projectId](int64_t columnId) {
            if (self && self->_handlers.add) self->_handlers.add(self->boardData(projectId), columnId);
        },
        .move = [self, projectId](Json task, Json column) {
            if (self && self->_handlers.move) self->_handlers.move(std::move(task), self->boardData(projectId), std::move(column));
        }};
    ProjectBoardView::Options options{.desktopColumnWidth = project_initiative_boards::kDesktopColumnWidth,
                                      .narrowColumnWidth = project_initiative_boards::kNarrowColumnWidth,
                                      .cardInset = 8,
                                      .amongProjects = true,
                                      .draggedOpacity = 0.4};
    shown.view = new ProjectBoardView(std::move(handlers), options, _content);
    shown.view->installEventFilter(this);
    shown.view->widget()->installEventFilter(this);
    return shown;
}

void ProjectInitiativeBoards::setBoards(const Json &boards, bool blocked) {
    std::vector<Shown> next;
    QSet<int64_t> seen;
    for (const Json &entry : boards.is_array() ? boards : kNoInitiativeBoards) {
        // What is not a map is an empty board.
        const Json &board = entry.is_object() ? entry : kNoInitiativeBoard;
        const int64_t projectId = initiative_tasks::boardProjectId(board);
        // A project listed twice is shown once, where it first appears.
        if (seen.contains(projectId)) continue;
        seen.insert(projectId);
        auto kept = std::find_if(_shown.begin(), _shown.end(), [projectId](const Shown &shown) { return shown.view && shown.projectId == projectId; });
        if (kept == _shown.end()) {
            next.push_back(make(projectId));
        } else {
            next.push_back(std::move(*kept));
            kept->view = nullptr;
            kept->name = nullptr;
        }
        Shown &shown = next.back();
        // A board whose map is unchanged keeps its columns and cards as they are.
        if (shown.board != board) {
            shown.board = board;
            shown.current = false;
        }
    }
    for (const Shown &gone : _shown) {
        delete gone.name;
        delete gone.view;
    }
    _shown = std::move(next);
    // In reply order, above the stretch; boards already in place stay untouched.
    for (int i = 0; i < int(_shown.size()); ++i) {
        const Shown &shown = _shown[size_t(i)];
        if (_layout->indexOf(shown.name) == 2 * i && _layout->indexOf(shown.view) == 2 * i + 1) continue;
        _layout->removeWidget(shown.name);
        _layout->removeWidget(shown.view);
        _layout->insertWidget(2 * i, shown.name);
        _layout->insertWidget(2 * i + 1, shown.view);
    }
    for (Shown &shown : _shown) {
        const QString name = JsonValues(JsonValues(shown.board).value("project")).text("name");
        shown.name->setText(name);
        shown.name->setAccessibleName(name);
        shown.view->setAccessibleName(QStringLiteral("Board of ") + name);
        shown.view->setBlocked(blocked);
    }
    fitRows();
    fillInView();
}

void ProjectInitiativeBoards::fill(Shown &shown) {
    shown.current = true;
    shown.made = true;
    shown.view->setBoard(shown.board, initiative_tasks::boardTasks(shown.board), false);
}

QRect ProjectInitiativeBoards::seenRect() {
    // Boards added or removed just now take their places first.
    _layout->activate();
    return {-_content->pos(), viewport()->size()};
}

void ProjectInitiativeBoards::fillInView() {
    if (!isVisible()) return; // the show does it
    const QRect seen = seenRect();
    const QWidget *focus = QApplication::focusWidget();
    bool filled = false;
    bool more = false;
    for (Shown &shown : _shown) {
        if (shown.current) continue;
        if (shown.view->geometry().intersects(seen) || (focus && shown.view->isAncestorOf(focus))) {
            fill(shown);
            filled = true;
        } else {
            more = true;
        }
    }
    if (!more) return;
    // What is in view is painted before the boards near it are made (a board's row is painted
    // whenever anything on it is); should nothing need painting, the pass starts a little later.
    if (filled) {
        _awaitingPaint = true;
        _nextFill->start(kInitiativePaintFallbackMs);
    } else if (!_awaitingPaint) {
        _nextFill->start(0);
    }
}

void ProjectInitiativeBoards::fillNext() {
    _awaitingPaint = false;
    if (!isVisible()) return;
    const QRect seen = seenRect();
    // A page above and below the view; boards made before are brought up to date wherever they are.
    const QRect near = seen.adjusted(0, -seen.height(), 0, seen.height());
    Shown *nearest = nullptr;
    int nearestDistance = std::numeric_limits<int>::max();
    for (Shown &shown : _shown) {
        if (shown.current) continue;
        const QRect at = shown.view->geometry();
        if (!shown.made && !at.intersects(near)) continue;
        const int distance = at.intersects(seen) ? 0 : std::min(std::abs(at.top() - seen.bottom()), std::abs(at.bottom() - seen.top()));
        if (distance < nearestDistance) {
            nearest = &shown;
            nearestDistance = distance;
        }
    }
    if (!nearest) return;
    fill(*nearest);
    _nextFill->start(0);
}

void ProjectInitiativeBoards::setBlocked(bool blocked) {
    for (const Shown &shown : _shown) shown.view->setBlocked(blocked);
}

void ProjectInitiativeBoards::fitRows() {
    const int height = theme::desktopLayout(this) ? project_initiative_boards::kDesktopRowHeight : project_initiative_boards::kNarrowRowHeight;
    for (const Shown &shown : _shown) shown.view->setFixedHeight(height);
}

void ProjectInitiativeBoards::resizeEvent(QResizeEvent *event) {
    QScrollArea::resizeEvent(event);
    fitRows();
    fillInView();
}

void ProjectInitiativeBoards::showEvent(QShowEvent *event) {
    QScrollArea::showEvent(event);
    fillInView();
}

bool ProjectInitiativeBoards::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Paint && _awaitingPaint) {
        // After this paint has finished.
        _awaitingPaint = false;
        _nextFill->start(0);
    }
    // Keyboard focus reaching a board not made yet (a Tab from elsewhere in the window) makes it.
    if (event->type() == QEvent::FocusIn) {
        for (Shown &shown : _shown) {
            if (shown.view != watched) continue;
            if (!shown.current) fill(shown);
            break;
        }
    }
    return QScrollArea::eventFilter(watched, event);
}
