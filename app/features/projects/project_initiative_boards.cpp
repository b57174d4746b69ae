#include "features/projects/project_initiative_boards.h"

#include "core/base/api.h"
#include "core/projects/initiative_tasks.h"
#include "ui/label_style.h"
#include "ui/theme.h"

#include <QLabel>
#include <QPointer>
#include <QResizeEvent>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const Json kNoInitiativeBoard = Json::object();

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
    return shown;
}

void ProjectInitiativeBoards::setBoards(const Json &boards, bool blocked) {
    QList<Shown> next;
    QSet<int64_t> seen;
    for (const Json &board : api::rows(boards)) {
        const int64_t projectId = initiative_tasks::boardProjectId(board);
        // A project listed twice is shown once, where it first appears.
        if (seen.contains(projectId)) continue;
        seen.insert(projectId);
        auto kept = std::find_if(_shown.begin(), _shown.end(), [projectId](const Shown &shown) { return shown.projectId == projectId; });
        Shown shown;
        if (kept != _shown.end()) {
            shown = *kept;
            _shown.erase(kept);
        } else {
            shown = make(projectId);
        }
        shown.board = board;
        next.append(shown);
    }
    for (const Shown &gone : std::as_const(_shown)) {
        delete gone.name;
        delete gone.view;
    }
    _shown = next;
    // In reply order, above the stretch; boards already in place stay untouched.
    for (int i = 0; i < _shown.size(); ++i) {
        if (_layout->indexOf(_shown[i].name) == 2 * i && _layout->indexOf(_shown[i].view) == 2 * i + 1) continue;
        _layout->removeWidget(_shown[i].name);
        _layout->removeWidget(_shown[i].view);
        _layout->insertWidget(2 * i, _shown[i].name);
        _layout->insertWidget(2 * i + 1, _shown[i].view);
    }
    for (Shown &shown : _shown) {
        const JsonValues values(shown.board);
        const QString name = JsonValues(values.obj("project")).text("name");
        shown.name->setText(name);
        shown.name->setAccessibleName(name);
        shown.view->setAccessibleName(QStringLiteral("Board of ") + name);
        shown.view->setBlocked(blocked);
        shown.view->setBoard(shown.board, initiative_tasks::boardTasks(shown.board), false);
    }
    fitRows();
}

void ProjectInitiativeBoards::setBlocked(bool blocked) {
    for (const Shown &shown : std::as_const(_shown)) shown.view->setBlocked(blocked);
}

void ProjectInitiativeBoards::fitRows() {
    const int height = theme::desktopLayout(this) ? project_initiative_boards::kDesktopRowHeight : project_initiative_boards::kNarrowRowHeight;
    for (const Shown &shown : std::as_const(_shown)) shown.view->setFixedHeight(height);
}

void ProjectInitiativeBoards::resizeEvent(QResizeEvent *event) {
    QScrollArea::resizeEvent(event);
    fitRows();
}
