#include "features/approvals/approval_screen.h"

#include "core/account/refresh.h"
#include "core/account/session.h"
#include "core/approvals/approval_records.h"
#include "core/approvals/approvals_api.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/business/money.h"
#include "features/approvals/approval_flow.h"
#include "ui/app_navigation.h"
#include "ui/avatar.h"
#include "ui/buttons.h"
#include "ui/content_card.h"
#include "ui/descriptions.h"
#include "ui/label_style.h"
#include "ui/navigator.h"
#include "ui/notice.h"
#include "ui/theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr QRgb kGreen = 0xFF28867B;
constexpr QRgb kBlue = 0xFF3268C6;
constexpr int kMaxWidth = 1248;

ApprovalScreen::Sections &sections() {
    static ApprovalScreen::Sections installed;
    return installed;
}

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
    StatusBadge(const QString &status, QWidget *parent) : QLabel(parent), _status(status) {
        setText(label(status));
        setAccessibleName(text());
        setContentsMargins(6, 1, 6, 1);
        theme::styleLabel(this, [this](const theme::Theme &theme) { return theme.text.bodySmall.withSize(11).withColor(color(theme)); });
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }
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
        QColor fill = color(theme::of(this));
        QColor border = fill;
        fill.setAlphaF(0.07);
        border.setAlphaF(0.2);
        painter.setPen(border);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        painter.end();
        QLabel::paintEvent(event);
    }

private:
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
    body->setParent(holder);
    column->addWidget(body);
    return new ContentCard(holder, {.margin = QMargins(0, 0, 0, 0)}, parent);
}

// A bordered table of text cells; the header row tinted.
QWidget *table(const QStringList &headers, const QList<int> &stretch, const QList<QList<QWidget *>> &rows,
               const QSet<int> &rightAligned, QWidget *parent) {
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
        layout->setColumnStretch(column, stretch.value(column));
    }
    for (int row = 0; row < rows.size(); ++row) {
        for (int column = 0; column < rows[row].size(); ++column) {
            QWidget *cell = rows[row][column];
            cell->setParent(grid);
            cell->setContentsMargins(10, 10, 10, 10);
            if (auto *label = qobject_cast<QLabel *>(cell))
                label->setAlignment((rightAligned.contains(column) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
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
    if (!second.isEmpty()) column->addWidget(text(second, cell, 11, 400, true));
    return cell;
}

} // namespace

void ApprovalScreen::setSections(Sections installed) { sections() = std::move(installed); }

ApprovalScreen::ApprovalScreen(Session &session, QString type, int64_t id, Options options, QWidget *parent)
    : QWidget(parent), _session(&session), _type(std::move(type)), _id(id), _options(std::move(options)) {
    setObjectName(QStringLiteral("approvalScreen"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _titleLabel = new QLabel(QStringLiteral("Review request"), this);
    if (!_options.embedded) {
        column->addWidget(navigation::orvelPageBar(this, _titleLabel, {.ancestors = _options.ancestors}));
    } else {
        _titleLabel->hide();
    }
    _message = new Notice(QString(), {}, std::nullopt, this);
    _error = new Notice(QString(), [this] {
        if (_resource) async::spawn(_resource->reload());
    }, std::nullopt, this);
    _progress = new QProgressBar(this);
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setFixedHeight(2);
    _scroll = new QScrollArea(this);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    column->addWidget(_message);
    column->addWidget(_error);
    column->addWidget(_progress);
    column->addWidget(_scroll, 1);

    _bar = new QWidget(this);
    _bar->setObjectName(QStringLiteral("decisionBar"));
    auto *bar = new QHBoxLayout(_bar);
    bar->setContentsMargins(16, 10, 16, 10);
    bar->addWidget(text(QStringLiteral("Your decision is required"), _bar, 13, 400, true), 1);
    _reject = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Reject"), _bar);
    _approve = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Approve"), _bar);
    bar->addWidget(_reject);
    bar->addWidget(_approve);
    column->addWidget(_bar);
    connect(_reject, &QAbstractButton::clicked, this, [this] { async::spawn(decide(false)); });
    connect(_approve, &QAbstractButton::clicked, this, [this] { async::spawn(decide(true)); });

    try {
        const QPointer<ApprovalScreen> self(this);
        _resource = new Resource(session, approvals_api::requestPath(_type, _id),
                                 {.visibleWhen = [self] { return self && app_navigation::appPageVisible(self); }}, this);
        connect(_resource, &Notifier::changed, this, &ApprovalScreen::update);
    } catch (const FormatException &error) {
        _pathError = error.message();
    }
    update();
}

ApprovalScreen::~ApprovalScreen() {
    if (_resource) _resource->dispose();
}

Json ApprovalScreen::record() const {
    if (!_resource || !_resource->data()) return Json::object();
    return api::object(JsonValues(*_resource->data()).value("item"));
}

QString ApprovalScreen::title() const { return _titleLabel->text(); }

QString ApprovalScreen::message() const { return _message->message(); }

bool ApprovalScreen::canAct() const {
    return !_busy && _resource && !_resource->loading() && _resource->error().isEmpty() && !_session->isClosed();
}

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
    if (shown != _shown || !_details) {
        _shown = shown;
        rebuild();
    }
    _bar->setVisible(!item.empty() && JsonValues(item).flag("can_decide") && error.isEmpty());
    _reject->setEnabled(canAct());
    _approve->setEnabled(canAct());
}

bool ApprovalScreen::wantsSideBySide() const {
    const int width = std::min(_scroll->viewport()->width(), kMaxWidth);
    return width >= 1040 && 13 * theme::textScale(this) <= 17;
}

void ApprovalScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (wantsSideBySide() != _sideBySide && _details) rebuild();
}

void ApprovalScreen::rebuild() {
    // Later: the old details may hold the control whose signal led here.
    if (QWidget *old = _scroll->takeWidget()) old->deleteLater();
    _details = new QWidget;
    _details->setObjectName(QStringLiteral("approvalDetails"));
    _details->setMaximumWidth(kMaxWidth);
    auto *column = new QVBoxLayout(_details);
    const int padding = _options.embedded ? 12 : 24;
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(16);
    _scroll->setWidget(_details);
    const Json item = record();
    if (item.empty()) {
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
            if (sections().attachment) {
                for (const Json &attachment : at.list("attachments")) {
                    if (QWidget *tile = sections().attachment(*_session, attachment)) firstColumn->addWidget(tile);
                }
            }
            rows.append({first, twoLines(money::formatLegacyMoneyText(shownOrDash(at.text("subtitle"))), at.text("meta"), nullptr),
                         text(money::formatLegacyMoneyText(shownOrDash(at.text("amount"))), nullptr)});
        }
        const QString title = _type == QLatin1String("expense_claim") ? QStringLiteral("Expense items") : QStringLiteral("Line items");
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
        ladderTable = section(QStringLiteral("Approval flow"), std::nullopt,
                              table({QStringLiteral("Level"), QStringLiteral("Approver"), QStringLiteral("Status")}, {0, 3, 2},
                                    rows, {}, nullptr),
                              _details);
        ladderTable->setObjectName(QStringLiteral("ladderTable"));
    }
    if (lineTable || ladderTable) {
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
    const bool enabled = _resource->error().isEmpty() && !_session->isClosed();
    if (sections().comments) {
        if (QWidget *comments = sections().comments(*_session, item, reload, enabled)) column->addWidget(comments);
    }
    if (sections().preparation) {
        if (QWidget *preparation = sections().preparation(*_session, item, reload, canAct())) column->addWidget(preparation);
    }

    // Form sections.
    for (const Json &formSection : values.list("form_sections")) {
        const JsonValues at(formSection);
        auto *body = new QWidget;
        auto *bodyColumn = new QVBoxLayout(body);
        bodyColumn->setContentsMargins(0, 0, 0, 0);
        if (!at.text("description").isEmpty()) bodyColumn->addWidget(text(at.text("description"), body, 13, 400, true));
        QList<OrvelDescription> answers;
        for (const Json &field : at.list("fields"))
            answers.append({JsonValues(field).text("label"), text(formAnswer(item, field), nullptr)});
        bodyColumn->addWidget(new OrvelDescriptions(answers, body));
        column->addWidget(section(at.text("title").isEmpty() ? QStringLiteral("Form details") : at.text("title"), std::nullopt,
                                  body, _details));
    }
    column->addStretch();
}

QCoro::Task<> ApprovalScreen::decide(bool approve) {
    QPointer self(this);
    if (!canAct()) co_return;
    _busy = true;
    _message->setMessage(QString());
    update();
    Session *session = _session;
    const QPointer<Resource> resource = _resource;
    std::optional<QString> feedback;
    try {
        feedback = co_await approval_flow::decide(this, *session, _type, _id, approve);
    } catch (...) {
        if (self) _message->setMessage(api::errorText(std::current_exception()));
    }
    if (self && feedback) {
        if (_options.onDecided) {
            _options.onDecided(*feedback);
        } else if (Navigator *navigator = Navigator::of(this)) {
            navigator->pop(*feedback);
        }
    }
    if (resource) co_await resource->reload();
    if (!self) co_return;
    _busy = false;
    update();
}
