/*
 * Shows one approval request and lets the user approve or reject it. A Resource loads the request,
 * and each change it reports runs update(), which refreshes the title, error, progress line and
 * decision bar. Only when the loaded data differs from what was last shown does update() call
 * rebuild(), which throws the details away and lays them out anew for a desktop or a phone.
 * Comments, the approver's preparation and attachment tiles come from callbacks installed once for
 * all screens. A decision runs through decide(), which holds the screen busy until the request has
 * been reloaded.
 */
#include "features/approvals/approval_screen.h"

#include "core/account/refresh.h"
#include "core/account/session.h"
#include "core/approvals/approval_records.h"
#include "core/approvals/approvals_api.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/business_common/money.h"
#include "features/approvals/approval_flow.h"
#include "features/approvals/pull_to_reload.h"
#include "ui/app_navigation.h"
#include "ui/avatar.h"
#include "ui/busy_line.h"
#include "ui/buttons.h"
#include "ui/content_card.h"
#include "ui/descriptions.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/navigator.h"
#include "ui/notice.h"
#include "ui/theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr QRgb kGreen = 0xFF28867B;
constexpr QRgb kBlue = 0xFF3268C6;
constexpr QRgb kRed = 0xFFD54C48;
// Caps the width of the desktop details and also the width that wantsSideBySide() measures, so the
// two have to change together.
constexpr int kMaxWidth = 1248;

// One set of callbacks serves every screen. The local static is built on first use, so installing
// works however early it is called. Replacing a callback does not refresh an open screen; the new
// one is used the next time that screen builds its details.
ApprovalScreen::Sections &sections() {
    static ApprovalScreen::Sections installed;
    return installed;
}

// Plain text format keeps markup in a request's own words from being rendered: a title holding
// "<b>" shows those characters. The text can be selected with the mouse, which rebuild() takes
// back on a phone.
QLabel *text(const QString &value, QWidget *parent, qreal size = 13, int weight = 400, bool muted = false) {
    auto *label = new QLabel(value, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    theme::styleLabel(label, [size, weight, muted](const theme::Theme &theme) {
        auto style = theme.text.bodyMedium.withSize(size).withWeight(weight);
        return muted ? style.withColor(theme.muted()) : style;
    });
    return label;
}

QString shownOrDash(const QString &value) { return value.isEmpty() ? QStringLiteral("—") : value; }

// The small rounded label of a status.
class StatusBadge : public QLabel {
public:
    // The style callback reads _status through color(), so _status is set in the initializer list
    // before the label is styled. Inside this class text() is QLabel's getter, not the helper
    // above that makes labels.
    StatusBadge(const QString &status, QWidget *parent) : QLabel(parent), _status(status) {
        setText(label(status));
        setAccessibleName(text());
        setContentsMargins(6, 1, 6, 1);
        theme::styleLabel(this, [this](const theme::Theme &theme) { return theme.text.bodySmall.withSize(11).withColor(color(theme)); });
        // Maximum makes the size hint the upper limit of the width, so a badge in a row stays as
        // wide as its words instead of being stretched.
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }
    // Turns a status code into words: "in_review" has no entry of its own, so its underscore
    // becomes a space and its first letter a capital, giving "In review". The empty check has to
    // come first, because shown[0] needs at least one character.
    static QString label(const QString &status) {
        if (status.isEmpty()) return QStringLiteral("—");
        if (status == QLatin1String("current")) return QStringLiteral("Current");
        if (status == QLatin1String("pending_finalize")) return QStringLiteral("Awaiting HR finalization");
        QString shown = status;
        shown.replace(QLatin1Char('_'), QLatin1Char(' '));
        shown[0] = shown[0].toUpper();
        return shown;
    }

protected:
    void paintEvent(QPaintEvent *event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Fill and border are the text colour at 7% and 20% opacity, so a badge needs just one
        // colour per status and follows the theme.
        QColor fill = color(theme::of(this));
        QColor border = fill;
        fill.setAlphaF(0.07);
        border.setAlphaF(0.2);
        painter.setPen(border);
        painter.setBrush(fill);
        // The half pixel inset puts the middle of the one pixel pen on pixel centres, which keeps
        // the whole border inside the widget and sharp.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        // The painter must end before QLabel paints the words, since a widget can have only one
        // active painter at a time. The words come last so that they lie over the fill.
        painter.end();
        QLabel::paintEvent(event);
    }

private:
    // Works on the raw status code, not on the shown label. A code not named here, the empty one
    // included, gets the muted colour.
    QColor color(const theme::Theme &theme) const {
        if (_status == QLatin1String("approved") || _status == QLatin1String("posted") || _status == QLatin1String("completed"))
            return QColor::fromRgba(kGreen);
        if (_status == QLatin1String("rejected")) return theme.color(theme.colors.primary);
        if (_status == QLatin1String("current")) return QColor::fromRgba(kBlue);
        return theme.muted();
    }
    QString _status;
};

// A card with a title, an optional count and a body.
QWidget *section(const QString &title, std::optional<int> count, QWidget *body, QWidget *parent) {
    auto *holder = new QWidget(parent);
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *head = new QHBoxLayout;
    head->addWidget(text(title, holder, 14, 600));
    if (count) head->addWidget(text(QString::number(*count), holder, 14, 400, true));
    head->addStretch();
    column->addLayout(head);
    // The body may be built without a parent: it becomes the holder's child here and is deleted
    // with the card.
    body->setParent(holder);
    column->addWidget(body);
    return new ContentCard(holder, {.margin = QMargins(0, 0, 0, 0)}, parent);
}

// A bordered table of text cells; the header row tinted.
QWidget *table(const QStringList &headers, const QList<int> &stretch, const QList<QList<QWidget *>> &rows,
               const QSet<int> &rightAligned, QWidget *parent) {
    // Headers, stretch factors and cells match up by position, and rightAligned holds column
    // indexes counted from 0. Cells may come without a parent; the grid adopts them, so a cell
    // built for a row has to be passed in that row to be owned.
    auto *grid = new QWidget(parent);
    auto *layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(0);
    layout->setVerticalSpacing(1);
    for (int column = 0; column < headers.size(); ++column) {
        QLabel *header = text(headers[column], grid, 12, 400, true);
        header->setContentsMargins(10, 10, 10, 10);
        header->setAlignment(rightAligned.contains(column) ? Qt::AlignRight : Qt::AlignLeft);
        header->setAutoFillBackground(true);
        layout->addWidget(header, 0, column);
        // value() gives 0 for a column past the end of the list, so a short stretch list is
        // allowed and such a column gets no share of the spare width.
        layout->setColumnStretch(column, stretch.value(column));
    }
    for (int row = 0; row < rows.size(); ++row) {
        for (int column = 0; column < rows[row].size(); ++column) {
            QWidget *cell = rows[row][column];
            cell->setParent(grid);
            cell->setContentsMargins(10, 10, 10, 10);
            // Only a cell that is itself a label, a StatusBadge included, is aligned here. A
            // composite cell such as the one from twoLines() keeps the alignment of its inner
            // labels, even in a right aligned column.
            if (auto *label = qobject_cast<QLabel *>(cell))
                label->setAlignment((rightAligned.contains(column) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
            // Grid row 0 holds the headers, so the first data row goes to grid row 1.
            layout->addWidget(cell, row + 1, column);
        }
    }
    return grid;
}

// A value cell with a small second line under it.
QWidget *twoLines(const QString &first, const QString &second, QWidget *parent, int weight = 400) {
    auto *cell = new QWidget(parent);
    auto *column = new QVBoxLayout(cell);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(text(first, cell, 13, weight));
    // An empty second text adds no label, so the cell does not keep a blank line and its spacing.
    if (!second.isEmpty()) column->addWidget(text(second, cell, 11, 400, true));
    return cell;
}

// A phone's label and value pair: the label in small muted text over the value.
QWidget *fact(const QString &label, const QString &value, QWidget *parent) {
    auto *pair = new QWidget(parent);
    auto *column = new QVBoxLayout(pair);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(text(label, pair, 12, 400, true));
    column->addWidget(text(shownOrDash(value), pair));
    return pair;
}

// A thin line between the rows of a phone section.
QWidget *divider(QWidget *parent) {
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    return line;
}

} // namespace

// Replaces all the callbacks at once, so a callback set earlier through one of the single setters
// below is lost unless the new set carries it too.
void ApprovalScreen::setSections(Sections installed) { sections() = std::move(installed); }

void ApprovalScreen::setPreparationSection(decltype(Sections::preparation) preparation) {
    sections().preparation = std::move(preparation);
}

void ApprovalScreen::setCommentsSection(decltype(Sections::comments) comments) { sections().comments = std::move(comments); }

void ApprovalScreen::setAttachmentSection(decltype(Sections::attachment) attachment) {
    sections().attachment = std::move(attachment);
}

QWidget *ApprovalScreen::attachmentTile(Session &session, const Json &attachment, QWidget *parent) {
    // The name label stands in only when no attachment callback is installed. An installed
    // callback may return null, and that null is passed on, so a caller has to check the result.
    if (sections().attachment) {
        QWidget *tile = sections().attachment(session, attachment);
        if (tile) tile->setParent(parent);
        return tile;
    }
    return text(JsonValues(attachment).text("name", QStringLiteral("Document")), parent, 13, 500);
}

ApprovalScreen::ApprovalScreen(Session &session, QString type, int64_t id, Options options, QWidget *parent)
    : QWidget(parent), _session(&session), _type(std::move(type)), _id(id), _options(std::move(options)) {
    setObjectName(QStringLiteral("approvalScreen"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _titleLabel = new QLabel(QStringLiteral("Review request"), this);
    // An embedded screen has no page bar, but the title label is still made and kept hidden,
    // because update() writes the title into it and title() reads it back.
    if (!_options.embedded) {
        column->addWidget(navigation::orvelPageBar(this, _titleLabel, {.ancestors = _options.ancestors}));
    } else {
        _titleLabel->hide();
    }
    _message = new Notice(QString(), {}, std::nullopt, this);
    // Retrying reloads the request. When the request path could not be built there is no resource,
    // and the retry does nothing.
    _error = new Notice(QString(), [this] {
        if (_resource) async::spawn(_resource->reload());
    }, std::nullopt, this);
    _progress = busyLine(this);
    _scroll = new QScrollArea(this);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    // A reload builds the details anew: the reader stays where they were once the new details are
    // laid out tall enough, unless they scroll themselves meanwhile.
    QScrollBar *vertical = _scroll->verticalScrollBar();
    // The range can grow in several steps while new details are laid out. With 600 kept, a first
    // maximum of 200 scrolls to 200 and keeps waiting; a later maximum of 900 scrolls to 600 and
    // ends the wait.
    connect(vertical, &QAbstractSlider::rangeChanged, this, [this, vertical](int, int maximum) {
        if (!_keepScroll) return;
        vertical->setValue(std::min(*_keepScroll, maximum));
        if (maximum >= *_keepScroll) _keepScroll.reset();
    });
    // This signal comes from the reader's own scrolling, not from setValue(), so the restoring
    // above does not cancel itself.
    connect(vertical, &QAbstractSlider::actionTriggered, this, [this] { _keepScroll.reset(); });
    column->addWidget(_message);
    column->addWidget(_error);
    column->addWidget(_progress);
    column->addWidget(_scroll, 1);
    _pull = new PullToReload(_scroll, [this] {
        if (_resource) async::spawn(_resource->reload());
    });

    _bar = new QWidget(this);
    _bar->setObjectName(QStringLiteral("decisionBar"));
    auto *bar = new QHBoxLayout(_bar);
    bar->setContentsMargins(16, 10, 16, 10);
    _barText = text(QStringLiteral("Your decision is required"), _bar, 13, 400, true);
    bar->addWidget(_barText, 1);
    _reject = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Reject"), _bar);
    _approve = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Approve"), _bar);
    bar->addWidget(_reject);
    bar->addWidget(_approve);
    column->addWidget(_bar);
    connect(_reject, &QAbstractButton::clicked, this, [this] { async::spawn(decide(false)); });
    connect(_approve, &QAbstractButton::clicked, this, [this] { async::spawn(decide(true)); });

    // The widgets above have to exist before this point, because update() touches them. If the
    // path cannot be built from the type and id, _resource stays null and the message is kept in
    // _pathError, which update() shows in place of a loading error.
    try {
        // The predicate holds a guarded pointer, so it answers false instead of reaching into a
        // screen that has been destroyed.
        const QPointer<ApprovalScreen> self(this);
        _resource = new Resource(session, approvals_api::requestPath(_type, _id),
                                 {.visibleWhen = [self] { return self && app_navigation::appPageVisible(self); }}, this);
        connect(_resource, &Notifier::changed, this, &ApprovalScreen::update);
    } catch (const FormatException &error) {
        _pathError = error.message();
    }
    // Shows the first state without waiting for a signal. After a path error it is the only thing
    // that brings the message up, as there is no resource to report a change.
    update();
}

ApprovalScreen::~ApprovalScreen() {
    // The resource is a child of the screen and would be deleted by the base destructor; it is
    // disposed of here while the screen's own members are still alive.
    if (_resource) _resource->dispose();
}

// Gives an empty object until data has arrived, so callers test empty() and need not look at the
// resource themselves.
Json ApprovalScreen::record() const {
    if (!_resource || !_resource->data()) return Json::object();
    return api::object(JsonValues(*_resource->data()).value("item"));
}

QString ApprovalScreen::title() const { return _titleLabel->text(); }

QString ApprovalScreen::message() const { return _message->message(); }

// The one gate for both buttons, for decide() and for the preparation section: no decision while
// another is running, while the request is loading, after a loading error or once the session is
// closed.
bool ApprovalScreen::canAct() const {
    return !_busy && _resource && !_resource->loading() && _resource->error().isEmpty() && !_session->isClosed();
}

// The answer is read as text to find out whether it is empty and to show it as it is. A currency
// amount is formatted from the raw value instead, with the currency of the whole request, since
// the field's own is not consulted.
QString ApprovalScreen::formAnswer(const Json &record, const Json &field) {
    const JsonValues values(field);
    const QString answer = values.text("answer");
    if (answer.isEmpty()) return QStringLiteral("—");
    if (values.text("type") == QLatin1String("currency_amount"))
        return money::formatMoney(values.value("answer"), JsonValues(record).text("currency"));
    return answer;
}

void ApprovalScreen::update() {
    const QString error = _resource ? _resource->error() : _pathError;
    _error->setMessage(error);
    _progress->setVisible(_resource && _resource->loading());
    const Json item = record();
    const QString number = JsonValues(item).text("number");
    _titleLabel->setText(item.empty() || number.isEmpty() ? QStringLiteral("Review request") : number);
    const SharedJson shown = _resource ? _resource->data() : SharedJson();
    // A change in the loading or error state alone leaves the details standing, and with them the
    // scroll position and any text being typed. The second test covers the first call, when no
    // data is shown yet but the empty details still have to be made.
    if (shown != _shown || !_details) {
        _shown = shown;
        rebuild();
    }
    // Visibility and enabling are separate: the bar disappears when the request is not the user's
    // to decide or loading failed, but stays in place with its buttons disabled while a reload or
    // a decision is running.
    _bar->setVisible(!item.empty() && JsonValues(item).flag("can_decide") && error.isEmpty());
    _reject->setEnabled(canAct());
    _approve->setEnabled(canAct());
    // The phone's bar: the two buttons side by side, each half the width, and the approval being
    // checked said on its button.
    _barText->setVisible(_desktop);
    // This part reads _desktop, which rebuild() sets, so it has to stay after the rebuild above.
    // The cast holds because the constructor gives the bar a QHBoxLayout.
    auto *bar = static_cast<QBoxLayout *>(_bar->layout());
    bar->setStretchFactor(_reject, _desktop ? 0 : 1);
    bar->setStretchFactor(_approve, _desktop ? 0 : 1);
    // Ignored drops the width of the button's words from the calculation. With equal stretch both
    // phone buttons then stay the same width, even when one of them reads "Checking…".
    const QSizePolicy::Policy width = _desktop ? QSizePolicy::Preferred : QSizePolicy::Ignored;
    _reject->setSizePolicy(width, _reject->sizePolicy().verticalPolicy());
    _approve->setSizePolicy(width, _approve->sizePolicy().verticalPolicy());
    _bar->setMaximumWidth(_desktop ? 1200 : QWIDGETSIZE_MAX);
    _approve->setText(!_desktop && _busy ? QStringLiteral("Checking…") : QStringLiteral("Approve"));
}

// Asks for room and for text that is not too large. A viewport of 1300 px counts as 1248 and
// passes the 1040 limit; at text scale 1.3 the 13 px text is 16.9 px and passes, while at 1.4 it
// is 18.2 px and the tables go under each other.
bool ApprovalScreen::wantsSideBySide() const {
    const int width = std::min(_scroll->viewport()->width(), kMaxWidth);
    return width >= 1040 && 13 * theme::textScale(this) <= 17;
}

void ApprovalScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (wantsSideBySide() != _sideBySide && _details) rebuild();
}

void ApprovalScreen::rebuild() {
    // The comments move over to the new details, with the focus when they held it.
    QWidget *focused = window()->focusWidget();
    // Has to be found out before the old details are taken apart, because moving the comments to
    // another parent takes the focus from them.
    const bool typing = _comments && focused && _comments->isAncestorOf(focused);
    const int scrolled = _scroll->verticalScrollBar()->value();
    // Read before the old widget is taken out, which changes the scroll range. At the top there is
    // nothing to restore, so no position is kept.
    _keepScroll = scrolled > 0 ? std::optional<int>(scrolled) : std::nullopt;
    // Later: the old details may hold the control whose signal led here.
    if (QWidget *old = _scroll->takeWidget()) {
        // takeWidget() hands the old details over to this code. The comments have to leave them
        // first, or they would be deleted along with them, together with a half written comment.
        if (_comments) _comments->setParent(nullptr);
        old->deleteLater();
    }
    // An embedded screen uses the desktop layout whatever the window is. The flag is set here once
    // for each build, and update() uses it afterwards to arrange the decision bar.
    _desktop = _options.embedded || theme::desktopLayout(this);
    _pull->setEnabled(!_desktop);
    _details = new QWidget;
    _details->setObjectName(QStringLiteral("approvalDetails"));
    if (_desktop) _details->setMaximumWidth(kMaxWidth);
    auto *column = new QVBoxLayout(_details);
    const int padding = !_desktop ? 12 : _options.embedded ? 12 : 24;
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(16);
    _scroll->setWidget(_details);
    // Gives the comments a parent again at once, so they are owned even when the empty record
    // below returns before addComments() is reached.
    if (_comments) _comments->setParent(_details);
    // Runs on every way out of this method, after the comments have found their place. The guarded
    // pointer covers a comments section that was replaced meanwhile, and so deleted the widget
    // that had the focus.
    const auto refocus = qScopeGuard([this, typing, focused = QPointer<QWidget>(focused)] {
        if (typing && focused && _comments && _comments->isVisible()) focused->setFocus(Qt::OtherFocusReason);
    });
    const Json item = record();
    // Nothing has been loaded yet, or loading failed: the details stay blank and the progress line
    // or the error above them tells the rest.
    if (item.empty()) {
        column->addStretch();
        return;
    }
    if (!_desktop) {
        phoneDetails(column, item);
        // The phone's details are pulled down to reload: a press on a label has to reach the list,
        // and a label whose text is selectable would keep it.
        for (QLabel *label : _details->findChildren<QLabel *>()) {
            label->setTextInteractionFlags(label->textInteractionFlags() & ~Qt::TextSelectableByMouse);
        }
        column->addStretch();
        return;
    }
    const JsonValues values(item);

    // Facts.
    auto *facts = new QWidget(_details);
    auto *factColumn = new QVBoxLayout(facts);
    factColumn->setContentsMargins(0, 0, 0, 0);
    auto *head = new QHBoxLayout;
    head->addWidget(text(values.text("title"), facts, 16, 600), 1);
    if (!values.text("status").isEmpty()) head->addWidget(new StatusBadge(values.text("status"), facts));
    factColumn->addLayout(head);
    QList<OrvelDescription> described;
    described.append({QStringLiteral("Request type"), text(approval_records::approvalTypeName(values.text("type")), nullptr)});
    // A level below 1 is treated as no level, and its row is left out.
    if (values.number("level") >= 1) described.append({QStringLiteral("Approval level"), text(QString::number(values.number("level")), nullptr)});
    const Json requesterRecord = values.obj("requester"); // JsonValues only refers to its record
    const JsonValues requester(requesterRecord);
    auto *person = new QWidget;
    auto *personRow = new QHBoxLayout(person);
    personRow->setContentsMargins(0, 0, 0, 0);
    if (!requester.text("name").isEmpty()) {
        personRow->addWidget(new OrvelAvatar(requester.text("name"), requester.text("avatar_url"), {.size = 22}, person));
    }
    personRow->addWidget(text(shownOrDash(requester.text("name")), person), 1);
    described.append({QStringLiteral("Requester"), person});
    if (!values.text("amount").isEmpty()) {
        QLabel *amount = text(money::formatMoney(values.value("amount"), values.text("currency")), nullptr, 13, 600);
        // Styles the label a second time to get the primary colour, since text() offers only the
        // normal and the muted one.
        theme::styleLabel(amount, [](const theme::Theme &theme) {
            return theme.text.bodyMedium.withSize(13).withWeight(600).withColor(theme.color(theme.colors.primary));
        });
        described.append({QStringLiteral("Total amount"), amount});
    }
    if (!values.text("submitted_at").isEmpty())
        described.append({QStringLiteral("Submitted"), text(approval_records::approvalDate(values.text("submitted_at")), nullptr)});
    for (const Json &field : values.list("fields")) {
        const JsonValues fact(field);
        described.append({fact.text("label"), text(money::formatLegacyMoneyText(shownOrDash(fact.text("value"))), nullptr)});
    }
    if (!values.text("description").isEmpty())
        described.append({QStringLiteral("Description"), text(values.text("description"), nullptr), true});
    factColumn->addWidget(new OrvelDescriptions(described, facts));
    column->addWidget(new ContentCard(facts, {.margin = QMargins(0, 0, 0, 0)}, _details));

    // Lines and the ladder.
    const Json lines = values.list("lines");
    const Json ladder = values.list("ladder");
    // Width alone is not enough: with only one of the two tables there is nothing to put beside
    // it, and it gets the full width.
    _sideBySide = wantsSideBySide() && !lines.empty() && !ladder.empty();
    QWidget *lineTable = nullptr;
    if (!lines.empty()) {
        QList<QList<QWidget *>> rows;
        for (const Json &line : lines) {
            const JsonValues at(line);
            auto *first = new QWidget;
            auto *firstColumn = new QVBoxLayout(first);
            firstColumn->setContentsMargins(0, 0, 0, 0);
            firstColumn->setSpacing(6);
            firstColumn->addWidget(text(at.text("title"), first, 13, 500));
            // Without an attachment callback the lines show no attachments at all; the name label
            // of attachmentTile() is not used here. A null tile is skipped.
            if (sections().attachment) {
                for (const Json &attachment : at.list("attachments")) {
                    if (QWidget *tile = sections().attachment(*_session, attachment)) firstColumn->addWidget(tile);
                }
            }
            // These cells have no parent until table() adopts them below.
            rows.append({first, twoLines(money::formatLegacyMoneyText(shownOrDash(at.text("subtitle"))), at.text("meta"), nullptr),
                         text(money::formatLegacyMoneyText(shownOrDash(at.text("amount"))), nullptr)});
        }
        const QString title = _type == QLatin1String("expense_claim") ? QStringLiteral("Expense items") : QStringLiteral("Line items");
        // The first two columns share the spare width equally and the amount gets two thirds of
        // what each of them gets, as 3, 3 and 2 parts. The set {2} is the index of the amount
        // column, which is aligned right.
        lineTable = section(title, int(lines.size()),
                            table({QStringLiteral("Item / receipt"), QStringLiteral("Description"), QStringLiteral("Amount")},
                                  {3, 3, 2}, rows, {2}, nullptr),
                            _details);
        lineTable->setObjectName(QStringLiteral("lineTable"));
    }
    QWidget *ladderTable = nullptr;
    if (!ladder.empty()) {
        QList<QList<QWidget *>> rows;
        for (const Json &step : ladder) {
            const JsonValues at(step);
            const QString decided = at.text("decided_at");
            rows.append({text(QString::number(at.number("level")), nullptr),
                         twoLines(at.text("name").isEmpty() ? QStringLiteral("Unassigned") : at.text("name"),
                                  decided.isEmpty() ? QString() : approval_records::approvalDate(decided), nullptr),
                         new StatusBadge(at.text("status"), nullptr)});
        }
        // A stretch of 0 keeps the level column as narrow as its content; the approver and the
        // status share the rest 3 to 2.
        ladderTable = section(QStringLiteral("Approval flow"), std::nullopt,
                              table({QStringLiteral("Level"), QStringLiteral("Approver"), QStringLiteral("Status")}, {0, 3, 2},
                                    rows, {}, nullptr),
                              _details);
        ladderTable->setObjectName(QStringLiteral("ladderTable"));
    }
    if (lineTable || ladderTable) {
        // One layout serves both arrangements. Side by side, the lines take about two thirds of
        // the width and the approval flow one third.
        auto *tables = new QBoxLayout(_sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        tables->setSpacing(16);
        if (lineTable) tables->addWidget(lineTable, 2);
        if (ladderTable) tables->addWidget(ladderTable, 1);
        column->addLayout(tables);
    }

    // What other parts of the module show: comments, then the approver's preparation.
    const QPointer<Resource> resource = _resource;
    const auto reload = [resource] {
        if (resource) async::spawn(resource->reload());
    };
    addComments(column, item);
    if (sections().preparation) {
        if (QWidget *preparation = sections().preparation(*_session, item, reload, canAct())) column->addWidget(preparation);
    }

    formSections(column, item, true);
    column->addStretch();
}

// Both layouts share this method: the desktop puts the answers in one description table, the phone
// stacks them as label and value pairs. Each form section gets its own card, called "Form details"
// when it has no title.
void ApprovalScreen::formSections(QVBoxLayout *column, const Json &item, bool desktop) {
    for (const Json &formSection : JsonValues(item).list("form_sections")) {
        const JsonValues at(formSection);
        auto *body = new QWidget;
        auto *bodyColumn = new QVBoxLayout(body);
        bodyColumn->setContentsMargins(0, 0, 0, 0);
        if (!at.text("description").isEmpty()) bodyColumn->addWidget(text(at.text("description"), body, 13, 400, true));
        if (desktop) {
            QList<OrvelDescription> answers;
            for (const Json &field : at.list("fields"))
                answers.append({JsonValues(field).text("label"), text(formAnswer(item, field), nullptr)});
            bodyColumn->addWidget(new OrvelDescriptions(answers, body));
        } else {
            for (const Json &field : at.list("fields"))
                bodyColumn->addWidget(fact(JsonValues(field).text("label"), formAnswer(item, field), body));
        }
        column->addWidget(section(at.text("title").isEmpty() ? QStringLiteral("Form details") : at.text("title"), std::nullopt,
                                  body, _details));
    }
}

// Builds the same request as the desktop part of rebuild() in one column and another order:
// preparation and form answers come before the lines and the approval flow, and the comments go
// last. A new field of the request has to be added in both places.
void ApprovalScreen::phoneDetails(QVBoxLayout *column, const Json &item) {
    const JsonValues values(item);
    const auto colored = [](QLabel *label, qreal size, int weight, QRgb color) {
        theme::styleLabel(label, [size, weight, color](const theme::Theme &theme) {
            return theme.text.bodyMedium.withSize(size).withWeight(weight).withColor(QColor::fromRgba(color));
        });
        return label;
    };

    // The request at a glance.
    auto *head = new QWidget;
    auto *headColumn = new QVBoxLayout(head);
    headColumn->setContentsMargins(0, 0, 0, 0);
    headColumn->setSpacing(8);
    auto *kind = new QHBoxLayout;
    kind->setSpacing(6);
    const QString type = values.text("type");
    kind->addWidget(new IconView(approval_records::approvalTypeIcon(type), 18, QColor::fromRgba(kRed), head));
    kind->addWidget(text(approval_records::approvalTypeName(type), head, 12));
    if (values.number("level") >= 1) kind->addWidget(text(QStringLiteral("Level ") + QString::number(values.number("level")), head, 12));
    kind->addStretch();
    if (!values.text("status").isEmpty()) kind->addWidget(new StatusBadge(values.text("status"), head));
    headColumn->addLayout(kind);
    headColumn->addWidget(text(values.text("title"), head, 18, 600));
    if (!values.text("amount").isEmpty()) {
        QLabel *amount = colored(text(money::formatMoney(values.value("amount"), values.text("currency")), head), 22, 600, kRed);
        amount->setObjectName(QStringLiteral("approvalAmount"));
        headColumn->addWidget(amount);
    }
    const Json requesterRecord = values.obj("requester"); // JsonValues only refers to its record
    const JsonValues requester(requesterRecord);
    auto *person = new QHBoxLayout;
    person->setSpacing(8);
    person->addWidget(new OrvelAvatar(requester.text("name"), requester.text("avatar_url"), {.size = 26}, head));
    person->addWidget(text(requester.text("name").isEmpty() ? QStringLiteral("Unassigned") : requester.text("name"), head), 1);
    headColumn->addLayout(person);
    if (!values.text("submitted_at").isEmpty())
        headColumn->addWidget(text(QStringLiteral("Submitted ") + approval_records::approvalDate(values.text("submitted_at")), head, 12, 400, true));
    column->addWidget(new ContentCard(head, {.margin = QMargins(0, 0, 0, 0)}, _details));

    // The requester's facts.
    const Json fields = values.list("fields");
    const QString description = values.text("description");
    // The card appears only if there is a field or a description, so a request with neither leaves
    // no empty heading.
    if (!fields.empty() || !description.isEmpty()) {
        auto *body = new QWidget;
        auto *bodyColumn = new QVBoxLayout(body);
        bodyColumn->setContentsMargins(0, 0, 0, 0);
        bodyColumn->setSpacing(10);
        for (const Json &field : fields) {
            const JsonValues at(field);
            bodyColumn->addWidget(fact(at.text("label"), money::formatLegacyMoneyText(at.text("value")), body));
        }
        if (!description.isEmpty()) bodyColumn->addWidget(fact(QStringLiteral("Description"), description, body));
        column->addWidget(section(QStringLiteral("Request details"), std::nullopt, body, _details));
    }

    const QPointer<Resource> resource = _resource;
    const auto reload = [resource] {
        if (resource) async::spawn(resource->reload());
    };
    if (sections().preparation) {
        if (QWidget *preparation = sections().preparation(*_session, item, reload, canAct())) column->addWidget(preparation);
    }
    formSections(column, item, false);

    // The lines, one under the other.
    const Json lines = values.list("lines");
    if (!lines.empty()) {
        auto *body = new QWidget;
        auto *bodyColumn = new QVBoxLayout(body);
        bodyColumn->setContentsMargins(0, 0, 0, 0);
        bodyColumn->setSpacing(8);
        // Puts dividers between the lines only, none before the first or after the last: three
        // lines get two dividers.
        bool first = true;
        for (const Json &line : lines) {
            if (!first) bodyColumn->addWidget(divider(body));
            first = false;
            const JsonValues at(line);
            auto *top = new QHBoxLayout;
            top->addWidget(text(at.text("title"), body, 13, 600), 1);
            const QString amount = money::formatLegacyMoneyText(at.text("amount"));
            // A line without an amount leaves the whole width to its title, where the desktop
            // table shows a dash to fill the cell.
            if (!amount.isEmpty()) {
                QLabel *shown = text(amount, body);
                shown->setAlignment(Qt::AlignRight | Qt::AlignTop);
                top->addWidget(shown);
            }
            bodyColumn->addLayout(top);
            const QString subtitle = money::formatLegacyMoneyText(at.text("subtitle"));
            if (!subtitle.isEmpty()) bodyColumn->addWidget(text(subtitle, body));
            if (!at.text("meta").isEmpty()) bodyColumn->addWidget(text(at.text("meta"), body, 12, 400, true));
            if (sections().attachment) {
                for (const Json &attachment : at.list("attachments")) {
                    if (QWidget *tile = sections().attachment(*_session, attachment)) bodyColumn->addWidget(tile);
                }
            }
        }
        const QString title = _type == QLatin1String("expense_claim") ? QStringLiteral("Expense items") : QStringLiteral("Line items");
        QWidget *card = section(title, int(lines.size()), body, _details);
        // The desktop table has the same object name, as has the approval flow below, so both can
        // be found by name in either layout.
        card->setObjectName(QStringLiteral("lineTable"));
        column->addWidget(card);
    }

    // The approval ladder, a row per step.
    const Json ladder = values.list("ladder");
    if (!ladder.empty()) {
        auto *body = new QWidget;
        auto *bodyColumn = new QVBoxLayout(body);
        bodyColumn->setContentsMargins(0, 0, 0, 0);
        bodyColumn->setSpacing(10);
        for (const Json &step : ladder) {
            const JsonValues at(step);
            const QString status = at.text("status");
            auto *row = new QHBoxLayout;
            row->setSpacing(10);
            // Approved and rejected steps have a glyph each, and any other status shares the
            // third. Only approved is green, so a rejected and an open step differ by their glyph,
            // not by colour.
            const char32_t glyph = status == QLatin1String("approved") ? 0xF355 : status == QLatin1String("rejected") ? 0xF346 : 0xF349;
            auto *icon = new IconView(glyph, 18, QColor::fromRgba(status == QLatin1String("approved") ? kGreen : kRed), body);
            row->addWidget(icon, 0, Qt::AlignTop);
            auto *who = new QVBoxLayout;
            who->setSpacing(2);
            who->addWidget(text(at.text("name").isEmpty() ? QStringLiteral("Unassigned") : at.text("name"), body, 13, 500));
            who->addWidget(text(QStringLiteral("Level ") + QString::number(at.number("level")), body, 12));
            if (!at.text("decided_at").isEmpty())
                who->addWidget(text(approval_records::approvalDate(at.text("decided_at")), body, 11, 400, true));
            row->addLayout(who, 1);
            row->addWidget(new StatusBadge(status, body), 0, Qt::AlignTop);
            bodyColumn->addLayout(row);
        }
        QWidget *card = section(QStringLiteral("Approval flow"), std::nullopt, body, _details);
        card->setObjectName(QStringLiteral("ladderTable"));
        column->addWidget(card);
    }

    addComments(column, item);
}

// The callback gets the comments widget now in use and may return that same widget, a new one or
// null. Returning the same one is what keeps the reader's unsent text across a reload.
void ApprovalScreen::addComments(QVBoxLayout *column, const Json &item) {
    if (!sections().comments) return;
    const QPointer<Resource> resource = _resource;
    const auto reload = [resource] {
        if (resource) async::spawn(resource->reload());
    };
    // _resource needs no check here: this method is called only for a record that is not empty,
    // and record() gives one only when the resource has data.
    const bool enabled = _resource->error().isEmpty() && !_session->isClosed();
    QWidget *comments = sections().comments(*_session, item, reload, enabled, _comments);
    // A widget that was not returned again is deleted here, also when the callback returned null.
    // The member is overwritten straight after, before anything else can use the old pointer.
    if (_comments && comments != _comments) delete _comments;
    _comments = comments;
    if (comments) column->addWidget(comments);
}

QCoro::Task<> ApprovalScreen::decide(bool approve) {
    // The screen may be destroyed while the decision or the reload is awaited. After each wait
    // self is checked before a member is touched, and the session and the resource are copied into
    // locals beforehand.
    QPointer self(this);
    if (!canAct()) co_return;
    // Set before the first wait, so a second click finds canAct() false and returns. The update()
    // below then disables the buttons and, on a phone, changes the Approve button to "Checking…".
    _busy = true;
    _message->setMessage(QString());
    update();
    Session *session = _session;
    const QPointer<Resource> resource = _resource;
    std::optional<QString> feedback;
    try {
        feedback = co_await approval_flow::decide(this, *session, _type, _id, approve);
    } catch (...) {
        // The error is shown in the notice and feedback stays empty, so the screen is not closed
        // and the user can try again after the reload.
        if (self) _message->setMessage(api::errorText(std::current_exception()));
    }
    if (self && feedback) {
        // The owner's callback takes precedence over closing the page. Without feedback neither
        // happens, and the screen stays where it is.
        if (_options.onDecided) {
            _options.onDecided(*feedback);
        } else if (Navigator *navigator = Navigator::of(this)) {
            navigator->pop(*feedback);
        }
    }
    // Reloads whatever the outcome was, also after an error, so that the record shown matches the
    // server. The screen stays busy until this is done, which keeps the buttons from acting on the
    // old record.
    if (resource) co_await resource->reload();
    if (!self) co_return;
    _busy = false;
    update();
}
