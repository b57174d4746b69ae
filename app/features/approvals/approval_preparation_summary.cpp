/*
 * Turns a request's "preparation" object into cards and tiles, and leads from them into the
 * preparation editor. The constructor reads the JSON once and lays out whatever it calls for;
 * nothing here updates the widgets later, so a fresh state comes from the reload callback, which
 * runs after the editor closes. The install function hands the request details a factory that
 * builds this widget, or nothing when there is nothing to prepare.
 */
#include "features/approvals/approval_preparation_summary.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "features/approvals/approval_preparation_dialog.h"
#include "features/approvals/approval_screen.h"
#include "ui/buttons.h"
#include "ui/content_card.h"
#include "ui/label_style.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr char32_t kQuoteCardGlyph = 0xF2BC;
constexpr char32_t kAnswerCardGlyph = 0xF2EB;

using approval_preparation_dialog::label;

// A card: the glyph, a title over a status line, and the button at its end.
QWidget *card(char32_t glyph, const QString &title, const QString &status, OrvelButton *button, QWidget *parent) {
    auto *body = new QWidget(parent);
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *icon = new IconButton(glyph, title, body);
    icon->setIconSize(20);
    // The icon is decoration although it is a button class: it takes neither focus nor mouse
    // events, so the card's one control is the button at its end.
    icon->setFocusPolicy(Qt::NoFocus);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(label(title, body, 14, 600, false));
    texts->addWidget(label(status, body, 12, 400, true));
    row->addLayout(texts, 1);
    // Callers create the button without a parent; from here the card's body owns it.
    button->setParent(body);
    row->addWidget(button, 0, Qt::AlignVCenter);
    return new ContentCard(body, {.padding = QMargins(16, 12, 16, 12), .margin = QMargins(0, 0, 0, 8)}, parent);
}

} // namespace

ApprovalPreparationSummary::ApprovalPreparationSummary(Session &session, Json record, bool enabled,
                                                       std::function<void()> reload, QWidget *parent)
    : QWidget(parent), _session(&session), _record(std::move(record)), _reload(std::move(reload)) {
    setObjectName(QStringLiteral("approvalPreparation"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const Json preparation = JsonValues(_record).obj("preparation");
    const JsonValues at(preparation);
    // Without preparation data the widget stays hidden and both button pointers stay null.
    if (preparation.empty()) {
        hide();
        return;
    }
    // A required quote brings up the card even when the list of quotes is still empty, so the
    // approver sees what is outstanding.
    if (!at.list("quotes").empty() || at.flag("quote_required")) {
        _quotes = new OrvelButton(OrvelButton::Kind::Text,
                                  at.flag("can_select_quote") ? QStringLiteral("Compare & select") : QStringLiteral("Compare"));
        _quotes->setObjectName(QStringLiteral("compareQuotes"));
        _quotes->setEnabled(enabled);
        connect(_quotes, &QAbstractButton::clicked, this, [this] { async::spawn(edit(true)); });
        column->addWidget(card(kQuoteCardGlyph, QStringLiteral("Supplier quotes"), quoteStatus(preparation), _quotes, this));
    }
    if (at.flag("can_edit_fields")) {
        _answers = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Edit answers"));
        _answers->setObjectName(QStringLiteral("editAnswers"));
        _answers->setEnabled(enabled);
        connect(_answers, &QAbstractButton::clicked, this, [this] { async::spawn(edit(false)); });
        column->addWidget(card(kAnswerCardGlyph, QStringLiteral("Approver information"),
                               QStringLiteral("Complete the answers and documents required for your step."), _answers, this));
    }
    // The tiles do not depend on can_edit_fields: a visible field with a stored file is shown to
    // an approver who cannot edit too.
    for (const Json &field : at.list("fields")) {
        const JsonValues f(field);
        const Json file = f.obj("file");
        if (!f.flag("visible") || file.empty()) continue;
        if (QWidget *tile = ApprovalScreen::attachmentTile(session, file, this)) column->addWidget(tile);
    }
}

// A required quote outranks the count. Otherwise three quotes with a selected id of 0 give "3
// quotes · Awaiting final selection", and an id of 1 or more gives "Quote selected".
QString ApprovalPreparationSummary::quoteStatus(const Json &preparation) {
    const JsonValues at(preparation);
    if (at.flag("quote_required")) return QStringLiteral("Select a quote before final approval.");
    return QString::number(at.list("quotes").size()) + QStringLiteral(" quotes · ") +
           (at.number("selected_quote_id") >= 1 ? QStringLiteral("Quote selected") : QStringLiteral("Awaiting final selection"));
}

QCoro::Task<> ApprovalPreparationSummary::edit(bool quotesMode) {
    if (!_session) co_return;
    const QPointer self(this);
    // The details may rebuild (and drop this view) while the editor is open: keep what runs after.
    const std::function<void()> reload = _reload;
    // The editor's result is ignored: the details reload even after a close without a save. Past
    // this point the code uses locals, not members, since the widget may be gone.
    co_await approval_preparation_dialog::edit(this, *_session, _record, quotesMode);
    if (reload) reload();
}

namespace approval_preparation_summary {

void install() {
    ApprovalScreen::setPreparationSection([](Session &session, const Json &record, std::function<void()> reload, bool enabled) -> QWidget * {
        // Null tells the caller there is no section to place, which spares it an empty widget.
        if (JsonValues(record).obj("preparation").empty()) return nullptr;
        return new ApprovalPreparationSummary(session, record, enabled, std::move(reload));
    });
}

} // namespace approval_preparation_summary
