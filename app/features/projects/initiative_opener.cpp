#include "features/projects/initiative_opener.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/projects/project_portfolio_api.h"
#include "core/projects/projects_controller.h"
#include "features/projects/project_views.h"
#include "ui/navigation.h"
#include "ui/navigator.h"
#include "ui/theme.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <memory>
#include <optional>

namespace {

// What the modal holds until the initiative's own screen takes its place: the initiative's name
// and where its sections will be.
class InitiativePlaceholder : public QWidget {
public:
    InitiativePlaceholder(Session &session, int64_t initiativeId, std::function<void(int64_t)> chooseProject)
        : _session(session), _initiativeId(initiativeId), _chooseProject(std::move(chooseProject)) {
        setObjectName(QStringLiteral("initiativeScreen"));
        _state = new ProjectsController(this);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        _title = new QLabel(QStringLiteral("Initiative"));
        _title->setTextFormat(Qt::PlainText);
        _title->setObjectName(QStringLiteral("initiativeTitle"));
        column->addWidget(navigation::orvelPageBar(this, _title));
        auto *body = new QWidget;
        auto *bodyColumn = new QVBoxLayout(body);
        bodyColumn->setContentsMargins(20, 20, 20, 20);
        _line = new QLabel(QStringLiteral("This initiative's projects, tasks, documents, files, time and members open here."));
        _line->setObjectName(QStringLiteral("initiativeLine"));
        _line->setWordWrap(true);
        bodyColumn->addWidget(_line);
        bodyColumn->addStretch(1);
        QPointer self(this);
        _loadState = new ProjectLoadState(body, [self] {
            if (self) async::spawn(self->load());
        });
        column->addWidget(_loadState, 1);
        connect(_state, &Notifier::changed, this, [this] {
            _loadState->setState(_state->loading(), _state->error());
            const Json initiative = JsonValues(_state->data()).obj("initiative");
            _title->setText(JsonValues(initiative).text("name", QStringLiteral("Initiative")));
        });
        async::spawn(load());
    }
    ~InitiativePlaceholder() override { _state->dispose(); }

    // A project chosen inside the initiative: the modal closes, then the caller opens it.
    void openProject(int64_t projectId) {
        if (_chooseProject) _chooseProject(projectId);
        if (Navigator *navigator = Navigator::of(this)) navigator->pop();
    }

    QCoro::Task<> load() {
        const PortfolioApi api(_session.client());
        const int64_t id = _initiativeId;
        ProjectsController::Fetch fetch = [api, id] { return api.initiative(id); };
        co_await _state->load(std::move(fetch));
    }

private:
    Session &_session;
    int64_t _initiativeId;
    std::function<void(int64_t)> _chooseProject;
    ProjectsController *_state;
    QLabel *_title;
    QLabel *_line;
    ProjectLoadState *_loadState;
};

} // namespace

namespace initiatives {

QCoro::Task<> openInitiative(QWidget *context, Session &session, int64_t initiativeId, std::function<void(int64_t)> openProject) {
    // The project chosen inside, taken once the modal has closed.
    auto chosen = std::make_shared<std::optional<int64_t>>();
    Session *account = &session;
    const std::function<QWidget *()> builder = [account, initiativeId, chosen]() -> QWidget * {
        return new InitiativePlaceholder(*account, initiativeId, [chosen](int64_t projectId) { *chosen = projectId; });
    };
    navigation::ModalOptions size{.width = kModalWidth, .height = kModalHeight};
    co_await navigation::showOrvelModalAny(context, builder, size);
    if (*chosen && openProject) openProject(**chosen);
}

} // namespace initiatives
