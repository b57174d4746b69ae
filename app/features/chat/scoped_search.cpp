/*
 * Connects a search field, a search controller and a results list inside one dialog. Typing feeds
 * the controller, whose change notices run update() to swap the prompt for the results and resize
 * them. Picking a hit stores the destination and accepts the dialog; searchConversation() turns
 * that ending, or the dialog's destruction, into the answer its caller awaits.
 */
#include "features/chat/scoped_search.h"

#include "core/base/async.h"
#include "features/chat/chat_search_results.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/orvel_input.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

ScopedSearchDialog::ScopedSearchDialog(QWidget *context, Session &session, int64_t conversationId)
    : OrvelDialog(context, QStringLiteral("Search this conversation")),
      _search(new ChatSearchController(session, conversationId, this)) {
    setObjectName(QStringLiteral("scopedSearch"));
    setPanelWidth(kWidth, kWidth);
    auto *close = new IconButton(icons::kClose, QStringLiteral("Close search"));
    close->setObjectName(QStringLiteral("closeSearch"));
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    buttons()->addWidget(close);

    _input = new OrvelInput({.label = QStringLiteral("Search messages"),
                             .hint = QStringLiteral("Search messages"),
                             .autofocus = true,
                             .showLabel = false,
                             .showCounter = false,
                             .prefixIcon = icons::kSearch},
                            this);
    _input->setObjectName(QStringLiteral("scopedSearchInput"));
    connect(_input, &OrvelInput::textChanged, _search, &ChatSearchController::setQuery);
    content()->addWidget(_input);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    content()->addWidget(divider);
    _prompt = new QLabel(QStringLiteral("Find a message by a word or phrase."), this);
    _prompt->setObjectName(QStringLiteral("scopedSearchPrompt"));
    _prompt->setAlignment(Qt::AlignCenter);
    content()->addWidget(_prompt);
    QPointer self(this);
    _results = new ChatSearchResults(*_search, [self](const ChatSearchDestination &destination) {
        if (!self) return;
        // Stored before accept(), because the finished handler in searchConversation() reads it.
        self->_chosen = destination;
        self->accept();
    }, this);
    content()->addWidget(_results);
    connect(_search, &Notifier::changed, this, &ScopedSearchDialog::update);
    // Sets the starting state, since the controller has not yet reported a change.
    update();
    _input->lineEdit()->setFocus();
}

// Ends the search explicitly; the controller object itself is deleted later, as a child of the
// dialog.
ScopedSearchDialog::~ScopedSearchDialog() { _search->dispose(); }

// At text scale 1, one hit gives 176, two give 304, three give 432, and four come to 560 and are
// held at 440. Two hits at scale 1.25 give 368.
int ScopedSearchDialog::resultsHeight(bool errorOrEmpty, int hits, qreal textScale) {
    if (errorOrEmpty) return 200;
    return std::clamp(static_cast<int>(std::lround(hits * 128 * textScale + 48)), 176, 440);
}

// Hides QWidget::update() within this class, so a plain update() call here refreshes the state and
// does not request a repaint.
void ScopedSearchDialog::update() {
    const bool active = _search->active();
    _prompt->setVisible(!active);
    _results->setVisible(active);
    // No rows counts as empty whatever the reason, so an active search that has no hits yet also
    // gets the 200 height.
    const bool errorOrEmpty = !_search->error().isEmpty() || _search->model().rowCount() == 0;
    _results->setFixedHeight(resultsHeight(errorOrEmpty, _search->model().rowCount(), theme::textScale(this)));
}

namespace scoped_search {

QCoro::Task<std::optional<ChatSearchDestination>> searchConversation(QWidget *context, Session &session,
                                                                     int64_t conversationId) {
    if (!context) co_return std::nullopt;
    async::Completer<std::optional<ChatSearchDestination>> answer;
    auto *dialog = new ScopedSearchDialog(context, session, conversationId);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Read while the dialog still exists. After a reject nothing was stored, so the answer is
    // none.
    QObject::connect(dialog, &QDialog::finished, dialog, [answer, dialog](int) mutable { answer.complete(dialog->chosen()); });
    // The window may go first: nothing was chosen.
    QObject::connect(dialog, &QObject::destroyed, [answer]() mutable { answer.complete(std::nullopt); });
    dialog->show();
    co_return co_await answer.future();
}

} // namespace scoped_search
