/*
 * Reads one stored recovery record and shows its drafts as cards with copy buttons, without
 * writing anything back to the store. The constructor puts a progress ring in a stacked body and
 * starts the read; the outcome adds a second page, either the list or a failure line, and makes it
 * current. Errors from the store and from parsing both end at the handler in read. The read can
 * outlast the screen, so it holds its own reference to the store and touches the screen only
 * through a guarded pointer.
 */
#include "features/upgrade_recovery/upgrade_recovery_screen.h"

#include "core/account/upgrade.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/store/storage.h"
#include "ui/buttons.h"
#include "ui/content_card.h"
#include "ui/empty_state.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/navigation.h"
#include "ui/notice.h"
#include "ui/overlay.h"
#include "ui/progress_ring.h"
#include "ui/theme.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <stdexcept>

namespace {

constexpr int kListWidth = 780;

// Drafts pass through here as well, so plain text matters: a draft containing "<b>" is shown with
// those characters, not in bold.
QLabel *textLine(const QString &text, const QString &name, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

// The decoded form of the stored text. For example, {"drafts":[{"text":"Hi"}],"pendingWrites":2}
// gives one draft, "Hi", and a count of 2.
struct UpgradeRecoveryScreen::Record {
    QStringList drafts;
    int64_t pendingWrites = 0;

    // An absent record reads as an empty one; text that is not a JSON object cannot be read.
    static Record parse(const std::optional<QString> &stored) {
        Record record;
        if (!stored) return record;
        const std::optional<Json> decoded = json::decode(stored->toUtf8());
        // The exception leaves readRecord and reaches the handler in read, so damaged data shows
        // the failure line and is not mistaken for having no drafts.
        if (!decoded || !decoded->is_object()) throw std::runtime_error("unreadable recovery record");
        const JsonValues values(*decoded);
        for (const Json &draft : values.list("drafts")) record.drafts.append(JsonValues(draft).text("text"));
        record.pendingWrites = values.number("pendingWrites");
        return record;
    }
};

UpgradeRecoveryScreen::UpgradeRecoveryScreen(std::shared_ptr<Store> store, QWidget *parent)
    : QWidget(parent), _store(std::move(store)) {
    setObjectName(QStringLiteral("upgradeRecoveryScreen"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(navigation::orvelPageBar(this, QStringLiteral("Data from your previous app")));
    _body = new QStackedWidget(this);
    column->addWidget(_body, 1);

    // The first page added to a QStackedWidget becomes the current one, so the ring shows until a
    // result page replaces it.
    auto *reading = new QWidget(_body);
    auto *centre = new QVBoxLayout(reading);
    centre->addWidget(new ProgressRing(32, 3, reading), 0, Qt::AlignCenter);
    _body->addWidget(reading);
    // Comes last because a read that finishes without suspending shows its result at once, and
    // that needs the body to exist.
    read();
}

void UpgradeRecoveryScreen::read() {
    QPointer<UpgradeRecoveryScreen> self(this);
    async::spawn(readRecord(), [self](const std::exception_ptr &) {
        if (self) self->showFailure();
    });
}

QCoro::Task<> UpgradeRecoveryScreen::readRecord() {
    QPointer self(this);
    // This copy keeps the store alive across the await even when the screen, and its member with
    // it, is destroyed meanwhile.
    const std::shared_ptr<Store> store = _store;
    const std::optional<QString> stored = co_await store->read(QLatin1String(upgrade::kRecoveryKey));
    const Record record = Record::parse(stored);
    // Parsing needs nothing from the screen, so the guard is tested only here, after the last
    // suspension.
    if (self) showRecord(record);
}

// Reached for a failed store read as well as for an unreadable record; the error itself is not
// shown.
void UpgradeRecoveryScreen::showFailure() {
    _state = ReadState::Failed;
    auto *failure = new QWidget(_body);
    auto *centre = new QVBoxLayout(failure);
    auto *line = textLine(QStringLiteral("Unable to read recovery data. Try again."), QStringLiteral("recoveryFailure"), failure);
    line->setAlignment(Qt::AlignCenter);
    const auto &t = theme::of(this);
    theme::styleLabel(line, t.text.bodyMedium.withColor(t.color(t.colors.onSurface)));
    centre->addWidget(line, 0, Qt::AlignCenter);
    _body->addWidget(failure);
    _body->setCurrentWidget(failure);
}

void UpgradeRecoveryScreen::showRecord(const Record &record) {
    _state = ReadState::Done;
    const auto &t = theme::of(this);
    auto *scroll = new QScrollArea(_body);
    scroll->setObjectName(QStringLiteral("recoveryList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *page = new QWidget;
    page->setAutoFillBackground(false);
    auto *outer = new QHBoxLayout(page);
    outer->setContentsMargins(20, 20, 20, 20);
    auto *list = new QWidget(page);
    // On a page 1000 pixels wide the margins leave 960; the list stops at 780 and the rest stays
    // empty on its right.
    list->setMaximumWidth(kListWidth);
    // Up to its limit wide, at the left; the column ends with a stretch, so it sits at the top.
    outer->addWidget(list, 1000);
    outer->addStretch(1);
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto *title = textLine(QStringLiteral("Your saved drafts"), QStringLiteral("recoveryTitle"), list);
    title->setAccessibleDescription(QStringLiteral("header"));
    theme::styleLabel(title, t.text.titleMedium.withWeight(600).withColor(t.color(t.colors.onSurface)));
    column->addWidget(title);
    auto *explanation = textLine(
        QStringLiteral("The previous app did not save an account or workspace with these drafts. Copy the text into the "
                       "conversation you intended and review the recipient before sending."),
        QStringLiteral("recoveryExplanation"), list);
    theme::styleLabel(explanation, t.text.bodyMedium.withColor(t.muted()));
    column->addWidget(explanation);

    // The count is only reported: these actions are neither listed nor sent from here, and a count
    // of zero shows no notice.
    if (record.pendingWrites > 0) {
        auto *notice = new Notice(
            QString::number(record.pendingWrites) +
                QStringLiteral(" queued actions remain in your previous app’s data. Contact support to review them before "
                               "submitting them again."),
            {}, QMargins(), list);
        column->addWidget(notice);
    }
    // An empty list gets this placeholder, and the loop below then adds no cards. The notice above
    // can still appear with it, since queued actions do not depend on drafts.
    if (record.drafts.isEmpty()) {
        column->addWidget(new EmptyState(QStringLiteral("No drafts to recover"),
                                         QStringLiteral("There are no saved chat drafts from your previous app."),
                                         icons::kChat, false, nullptr, list));
    }
    for (qsizetype i = 0; i < record.drafts.size(); ++i) {
        // A copy for the button's handler to capture: the record belongs to readRecord and is gone
        // by the time a button is clicked.
        const QString text = record.drafts.at(i);
        auto *content = new QWidget;
        auto *draftColumn = new QVBoxLayout(content);
        draftColumn->setContentsMargins(0, 0, 0, 0);
        draftColumn->setSpacing(12);
        auto *shown = textLine(text, QStringLiteral("draftText"), content);
        // Lets part of a draft be selected by mouse or keyboard, while the button copies the whole
        // text.
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        theme::styleLabel(shown, t.text.bodyMedium.withColor(t.color(t.colors.onSurface)));
        draftColumn->addWidget(shown);
        auto *copy = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Copy draft"), content);
        copy->setObjectName(QStringLiteral("copyDraft"));
        copy->setGlyph(icons::kDocument);
        connect(copy, &QAbstractButton::clicked, this, [this, text] { copyDraft(text); });
        draftColumn->addWidget(copy, 0, Qt::AlignLeft);
        // Card titles count from one, so the draft at index 0 is "Saved draft 1".
        auto *card = new ContentCard(content, {.title = QStringLiteral("Saved draft %1").arg(i + 1), .margin = QMargins()}, list);
        card->setObjectName(QStringLiteral("draftCard"));
        column->addWidget(card);
    }
    column->addStretch(1);
    scroll->setWidget(page);
    // QScrollArea::setWidget switches the fill on, so it is turned off again to let the screen's
    // own background show through.
    page->setAutoFillBackground(false);
    _body->addWidget(scroll);
    _body->setCurrentWidget(scroll);
}

void UpgradeRecoveryScreen::copyDraft(const QString &text) {
    QGuiApplication::clipboard()->setText(text);
    // The text is already on the clipboard at this point, so a missing overlay costs only the
    // confirmation.
    if (auto *overlay = OverlayLayer::of(this)) overlay->showSnackBar(QStringLiteral("Draft copied"));
}

void UpgradeRecoveryScreen::paintEvent(QPaintEvent *) {
    // The scroll area's viewport and page are left unfilled, so this fill is the background seen
    // behind the cards.
    QPainter(this).fillRect(rect(), theme::of(this).pageBackground);
}
