#include "features/activity/activity_screen.h"

#include "core/account/notification_target.h"
#include "core/account/session.h"
#include "core/activity/activity_inbox.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/net/api_client.h"
#include "ui/app_navigation.h"
#include "ui/buttons.h"
#include "ui/empty_state.h"
#include "ui/icons.h"
#include "ui/navigation.h"
#include "ui/notice.h"
#include "ui/theme.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QTextLayout>
#include <QVBoxLayout>

namespace {

const QString kAllTab = QStringLiteral("All activity");
const QString kUnreadTab = QStringLiteral("Unread");

QColor accent(qreal alpha = 1.0) {
    QColor color = QColor::fromRgba(theme::kBrand);
    color.setAlphaF(alpha);
    return color;
}

// The colour of `over` at its alpha laid over an opaque `under`.
QColor blended(const QColor &under, const QColor &over) {
    const qreal a = over.alphaF();
    return QColor::fromRgbF(over.redF() * a + under.redF() * (1 - a), over.greenF() * a + under.greenF() * (1 - a),
                            over.blueF() * a + under.blueF() * (1 - a));
}

void styleLabel(QLabel *label, const theme::TextStyle &style, std::optional<QColor> color = std::nullopt) {
    label->setFont(theme::font(style, theme::textScale(label)));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color.value_or(style.color));
    label->setPalette(palette);
}

QString headerText(int64_t unread) {
    return unread < 1 ? QStringLiteral("You\u2019re all caught up") : QString::number(unread) + QStringLiteral(" unread");
}

} // namespace

// Text of at most a given number of lines, the last one cut with an ellipsis.
class LineClampLabel : public QWidget {
public:
    LineClampLabel(int maxLines, QWidget *parent) : QWidget(parent), _maxLines(maxLines) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    void setText(const QString &text) {
        if (text == _text) return;
        _text = text;
        updateGeometry();
        update();
    }
    const QString &text() const { return _text; }
    void setColor(const QColor &color) {
        _color = color;
        update();
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return lines(width).size() * fontMetrics().lineSpacing(); }
    QSize sizeHint() const override { return QSize(320, heightForWidth(320)); }
    QSize minimumSizeHint() const override { return QSize(0, fontMetrics().lineSpacing()); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setPen(_color.isValid() ? _color : palette().color(QPalette::WindowText));
        painter.setFont(font());
        int y = 0;
        for (const QString &line : lines(width())) {
            painter.drawText(QRect(0, y, width(), fontMetrics().lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += fontMetrics().lineSpacing();
        }
    }
    void changeEvent(QEvent *event) override {
        if (event->type() == QEvent::FontChange) updateGeometry();
        QWidget::changeEvent(event);
    }

private:
    QStringList lines(int width) const {
        QStringList out;
        if (_text.isEmpty() || width <= 0) return out;
        // Line feeds in the text start new lines, as the text's author wrote them.
        QString text = _text;
        text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        QTextLayout layout(text, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            if (out.size() == _maxLines - 1) {
                // The last line takes the rest of the text, cut to fit.
                const QString rest = text.mid(line.textStart()).simplified();
                out << fontMetrics().elidedText(rest, Qt::ElideRight, width);
                break;
            }
            out << text.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        return out;
    }

    int _maxLines;
    QString _text;
    QColor _color;
};

namespace activity {

QString activityDate(const QString &text) {
    QString normalised = text.trimmed();
    // A space may stand between date and time; fractions finer than milliseconds are dropped.
    static const QRegularExpression spaced(QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}) (\\d)"));
    normalised.replace(spaced, QStringLiteral("\\1T\\2"));
    static const QRegularExpression fraction(QStringLiteral("(\\.\\d{3})\\d+"));
    normalised.replace(fraction, QStringLiteral("\\1"));
    const QDateTime parsed = QDateTime::fromString(normalised, Qt::ISODateWithMs);
    if (!parsed.isValid()) return {};
    return QLocale(QLocale::English, QLocale::UnitedStates)
        .toString(parsed.toLocalTime(), QStringLiteral("d MMM yyyy \u00B7 h:mm AP"));
}

QString itemTitle(const Json &item) {
    const Json &title = JsonValues(item).value("title");
    if (title.is_null()) return QStringLiteral("Workspace update");
    return JsonValues(item).text("title");
}

namespace {

// The page of the detail modal.
QWidget *detailPage(Session &session, const Json &item) {
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("activityDetail"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(navigation::orvelPageBar(page, QStringLiteral("Workspace update")));

    auto *scroll = new QScrollArea(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    auto *body = new QWidget(scroll);
    auto *content = new QVBoxLayout(body);
    content->setContentsMargins(24, 20, 24, 24);
    content->setSpacing(0);
    const auto &t = theme::of(page);

    auto *title = new QLabel(itemTitle(item), body);
    title->setObjectName(QStringLiteral("activityDetailTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    styleLabel(title, t.text.headlineSmall);
    content->addWidget(title);
    content->addSpacing(6);

    auto *date = new QLabel(activityDate(JsonValues(item).text("created_at")), body);
    date->setObjectName(QStringLiteral("activityDetailDate"));
    date->setTextFormat(Qt::PlainText);
    styleLabel(date, t.text.bodySmall, t.muted());
    content->addWidget(date);
    content->addSpacing(14);

    auto *divider = new QFrame(body);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, t.divider.color.isValid() ? t.divider.color : t.outline());
    divider->setPalette(dividerPalette);
    content->addWidget(divider);
    content->addSpacing(14);

    // Server text, escaped, so nothing in it is taken as markup or a link.
    const QString text = JsonValues(item).text("body");
    auto *bodyLabel = new QLabel(body);
    bodyLabel->setObjectName(QStringLiteral("activityDetailBody"));
    bodyLabel->setTextFormat(Qt::RichText);
    bodyLabel->setText(QStringLiteral("<div style=\"line-height:150%\">") +
                   text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")) + QStringLiteral("</div>"));
    bodyLabel->setAccessibleDescription(text);
    bodyLabel->setWordWrap(true);
    bodyLabel->setOpenExternalLinks(false);
    bodyLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    styleLabel(bodyLabel, t.text.bodyMedium);
    content->addWidget(bodyLabel);

    const auto web = notification_target::activityWebUri(session.client().base(), JsonValues(item).text("url"));
    if (web) {
        content->addSpacing(20);
        auto *open = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Open in Orvel web"), body);
        open->setObjectName(QStringLiteral("openInWeb"));
        open->setGlyph(icons::kOpenExternal, 18);
        QObject::connect(open, &QAbstractButton::clicked, page, [page, address = *web] {
            if (!QDesktopServices::openUrl(address)) theme::showError(page, QStringLiteral("Orvel web could not be opened."));
        });
        content->addWidget(open, 0, Qt::AlignLeft);
    }
    content->addStretch();
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
    return page;
}

} // namespace

QCoro::Task<> showActivityDetail(QWidget *context, Session &session, Json item) {
    QPointer<Session> owner(&session);
    auto showing = navigation::showOrvelModalAny(
        context, [owner, item = std::move(item)]() -> QWidget * {
            if (!owner) return new QWidget;
            return detailPage(*owner, item);
        },
        {.width = 620, .height = 440});
    co_await std::move(showing);
}

} // namespace activity

// --- the card ------------------------------------------------------------------------------------

namespace {

// The 40 x 40 tile: the accent at 9 % with the item's icon in the accent colour.
class IconTile : public QWidget {
public:
    explicit IconTile(QWidget *parent) : QWidget(parent) { setFixedSize(40, 40); }
    void setIcon(char32_t icon) {
        _icon = icon;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent(0.09));
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
        icons::paint(painter, _icon, QRectF(10, 10, 20, 20), accent());
    }

private:
    char32_t _icon = icons::kBell;
};

} // namespace

ActivityCard::ActivityCard(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("activityCard"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 10, 12);
    row->setSpacing(12);
    _tile = new IconTile(this);
    row->addWidget(_tile, 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setSpacing(3);
    _title = new QLabel(this);
    _title->setObjectName(QStringLiteral("activityTitle"));
    _title->setTextFormat(Qt::PlainText);
    _title->setWordWrap(true);
    column->addWidget(_title);
    _body = new LineClampLabel(3, this);
    _body->setObjectName(QStringLiteral("activityBody"));
    column->addWidget(_body);
    _time = new QLabel(this);
    _time->setObjectName(QStringLiteral("activityTime"));
    _time->setTextFormat(Qt::PlainText);
    column->addWidget(_time);
    row->addLayout(column, 1);

    _markRead = new IconButton(icons::kCheckCircle, QStringLiteral("Mark read"), this);
    _markRead->setObjectName(QStringLiteral("markRead"));
    connect(_markRead, &QAbstractButton::clicked, this, &ActivityCard::markReadPressed);
    row->addWidget(_markRead, 0, Qt::AlignTop);
    restyle();
}

void ActivityCard::setItem(Json item) {
    _item = std::move(item);
    const JsonValues values(_item);
    _unread = !activity::isRead(_item);
    _approval = notification_target::approvalRoute(values.text("url")).has_value();
    static_cast<IconTile *>(_tile)->setIcon(_approval ? icons::kApproval : icons::kBell);
    _title->setText(activity::itemTitle(_item));
    const QString body = values.text("body");
    _body->setText(body);
    _body->setVisible(!body.isEmpty());
    const QString time = activity::activityDate(values.text("created_at"));
    _time->setText(time);
    _time->setVisible(!time.isEmpty());
    _markRead->setVisible(_unread);
    setAccessibleName(_title->text());
    restyle();
    update();
}

void ActivityCard::setTapEnabled(bool enabled) {
    _tapEnabled = enabled;
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

QString ActivityCard::bodyText() const { return _body->isVisibleTo(this) ? _body->text() : QString(); }
QString ActivityCard::timeText() const { return _time->isVisibleTo(this) ? _time->text() : QString(); }

void ActivityCard::restyle() {
    const auto &t = theme::of(this);
    const qreal scale = theme::textScale(this);
    const auto title = t.text.titleSmall.withSize(14).withWeight(_unread ? 700 : 500);
    styleLabel(_title, title);
    _body->setFont(theme::font(t.text.bodyMedium, scale));
    _body->setColor(t.color(t.colors.onSurface));
    styleLabel(_time, t.text.bodySmall.withSize(12), t.muted());
}

void ActivityCard::paintEvent(QPaintEvent *) {
    const auto &t = theme::of(this);
    const QColor surface = t.color(t.colors.surface);
    QColor fill = _unread ? blended(surface, accent(0.045)) : surface;
    if (_hovered && _tapEnabled) fill = blended(fill, accent(0.03));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(t.outline(), 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    if (hasFocus()) {
        painter.setPen(QPen(accent(0.6), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    }
}

void ActivityCard::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _tapEnabled) {
        Q_EMIT tapped();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void ActivityCard::keyPressEvent(QKeyEvent *event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
        _tapEnabled) {
        Q_EMIT tapped();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ActivityCard::changeEvent(QEvent *event) {
    if (event->type() == QEvent::PaletteChange) restyle();
    QWidget::changeEvent(event);
}

void ActivityCard::enterEvent(QEnterEvent *event) {
    _hovered = true;
    update();
    QWidget::enterEvent(event);
}

void ActivityCard::leaveEvent(QEvent *event) {
    _hovered = false;
    update();
    QWidget::leaveEvent(event);
}

// --- the screen ----------------------------------------------------------------------------------

ActivityScreen::ActivityScreen(Session &session, OpenTarget onOpen, std::function<void()> onSettings, QWidget *parent)
    : QWidget(parent)
    , _session(&session)
    , _inbox(&ActivityInbox::of(session))
    , _onOpen(std::move(onOpen))
    , _onSettings(std::move(onSettings)) {
    setObjectName(QStringLiteral("activityScreen"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *settings = new IconButton(icons::kSettings, QStringLiteral("Notification settings"));
    settings->setObjectName(QStringLiteral("notificationSettings"));
    connect(settings, &QAbstractButton::clicked, this, [this] {
        if (_onSettings) _onSettings();
    });
    _refresh = new IconButton(icons::kRetry, QStringLiteral("Refresh activity"));
    _refresh->setObjectName(QStringLiteral("refreshActivity"));
    connect(_refresh, &QAbstractButton::clicked, this, [this] {
        if (_inbox) async::spawn(_inbox->reload());
    });
    column->addWidget(navigation::orvelPageBar(this, QStringLiteral("Activity"), {.actions = {settings, _refresh}}));

    auto *page = new QWidget(this);
    auto *content = new QVBoxLayout(page);
    content->setContentsMargins(24, 16, 24, 0);
    content->setSpacing(0);

    auto *header = new QHBoxLayout;
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    _count = new QLabel(page);
    _count->setObjectName(QStringLiteral("activityCount"));
    _count->setTextFormat(Qt::PlainText);
    texts->addWidget(_count);
    _subtitle = new QLabel(QStringLiteral("Updates from your workspace"), page);
    _subtitle->setTextFormat(Qt::PlainText);
    texts->addWidget(_subtitle);
    header->addLayout(texts, 1);
    _markAll = new IconButton(icons::kCheckAll, QStringLiteral("Mark all activity read"), page);
    _markAll->setObjectName(QStringLiteral("markAllRead"));
    connect(_markAll, &QAbstractButton::clicked, this, [this] { async::spawn(markRead()); });
    header->addWidget(_markAll, 0, Qt::AlignVCenter);
    content->addLayout(header);
    content->addSpacing(12);

    _tabs = new QTabBar(page);
    _tabs->setObjectName(QStringLiteral("activityTabs"));
    _tabs->addTab(kAllTab);
    _tabs->addTab(kUnreadTab);
    _tabs->setDrawBase(false);
    const bool desktop = theme::desktopLayout(this);
    _tabs->setExpanding(!desktop);
    _tabs->setUsesScrollButtons(desktop);
    // A click reloads even on the selected tab; the keyboard changes the tab without a click.
    connect(_tabs, &QTabBar::tabBarClicked, this, &ActivityScreen::tabChosen);
    connect(_tabs, &QTabBar::currentChanged, this, [this](int index) {
        if (_inbox && (index == 1) != _inbox->onlyUnread()) tabChosen(index);
    });
    content->addWidget(_tabs, 0, desktop ? Qt::AlignLeft : Qt::Alignment());

    _progress = new QProgressBar(page);
    _progress->setObjectName(QStringLiteral("activityProgress"));
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setFixedHeight(3);
    content->addWidget(_progress);
    content->addSpacing(8);

    _notice = new Notice(QString(), [this] {
        if (_inbox) async::spawn(_inbox->reload());
    }, QMargins(0, 0, 0, 8), page);
    content->addWidget(_notice);

    _staleButton = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Activity has changed \u00B7 Refresh"), page);
    _staleButton->setObjectName(QStringLiteral("activityChanged"));
    _staleButton->setGlyph(icons::kRetry, 18);
    connect(_staleButton, &QAbstractButton::clicked, this, [this] {
        if (_inbox) async::spawn(_inbox->reload());
    });
    content->addWidget(_staleButton, 0, Qt::AlignLeft);

    _body = new QStackedWidget(page);
    auto *scroll = new QScrollArea(_body);
    scroll->setObjectName(QStringLiteral("activityList"));
    scroll->setFocusPolicy(Qt::NoFocus); // the cards are the Tab stops
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    _listPage = new QWidget(scroll);
    auto *list = new QVBoxLayout(_listPage);
    list->setContentsMargins(0, 4, 0, 16);
    list->setSpacing(8);
    _cardColumn = new QVBoxLayout;
    _cardColumn->setSpacing(8);
    list->addLayout(_cardColumn);
    _loadMore = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Load more activity"), _listPage);
    _loadMore->setObjectName(QStringLiteral("loadMoreActivity"));
    connect(_loadMore, &QAbstractButton::clicked, this, [this] {
        if (_inbox) async::spawn(_inbox->more());
    });
    list->addWidget(_loadMore, 0, Qt::AlignHCenter);
    list->addStretch();
    scroll->setWidget(_listPage);
    _body->addWidget(scroll);
    _emptyPage = new QWidget(_body);
    auto *emptyColumn = new QVBoxLayout(_emptyPage);
    emptyColumn->setContentsMargins(0, 0, 0, 0);
    _body->addWidget(_emptyPage);
    content->addWidget(_body, 1);
    column->addWidget(page, 1);

    // The hub asks whether the list is on screen before it raises a toast for new activity.
    _inbox->setVisibility(this, [this] { return isVisible() && app_navigation::appPageVisible(this); });
    connect(_inbox, &ActivityInbox::changed, this, &ActivityScreen::sync);
    _tabs->setCurrentIndex(_inbox->onlyUnread() ? 1 : 0);
    restyle();
    sync();
    async::spawn(loadAfterFirstFrame(QPointer<ActivityScreen>(this)));
}

ActivityScreen::~ActivityScreen() {
    if (_inbox) _inbox->setVisibility(this, {});
}

QCoro::Task<> ActivityScreen::loadAfterFirstFrame(QPointer<ActivityScreen> self) {
    co_await async::nextTurn();
    // Coming back to the page shows what the inbox kept; only a list never loaded is fetched.
    if (!self || !self->_inbox || self->_inbox->listLoaded()) co_return;
    co_await self->_inbox->reload();
}

void ActivityScreen::tabChosen(int index) {
    if (!_inbox || index < 0) return;
    async::spawn(_inbox->reload(index == 1));
}

std::vector<ActivityCard *> ActivityScreen::cards() const { return _cards; }

void ActivityScreen::restyle() {
    const auto &t = theme::of(this);
    styleLabel(_count, t.text.headlineSmall.withWeight(700));
    styleLabel(_subtitle, t.text.bodyMedium, t.muted());
    QPalette palette = _progress->palette();
    palette.setColor(QPalette::Highlight, accent());
    _progress->setPalette(palette);
    // Tabs underlined in the accent colour when selected.
    const QFont tabFont = theme::font(t.text.labelLarge.withSize(13).withWeight(600), theme::textScale(this));
    _tabs->setFont(tabFont);
    _tabs->setStyleSheet(QStringLiteral("QTabBar::tab { background: transparent; border: none; border-bottom: 2px solid "
                                        "transparent; padding: 7px 14px; margin-right: 4px; color: %1; }"
                                        "QTabBar::tab:hover { color: %2; }"
                                        "QTabBar::tab:selected { color: %3; border-bottom-color: %3; }")
                             .arg(t.muted().name(), t.color(t.colors.onSurface).name(), accent().name()));
}

void ActivityScreen::changeEvent(QEvent *event) {
    if (event->type() == QEvent::PaletteChange) restyle();
    QWidget::changeEvent(event);
}

void ActivityScreen::sync() {
    if (!_inbox) return;
    const ActivityInbox &inbox = *_inbox;
    _refresh->setEnabled(!inbox.loading());
    _count->setText(headerText(inbox.unread()));
    _markAll->setEnabled(inbox.unread() != 0 && !inbox.marking());
    const int tab = inbox.onlyUnread() ? 1 : 0;
    if (_tabs->currentIndex() != tab) _tabs->setCurrentIndex(tab);
    _progress->setVisible(inbox.loading() || _opening);
    _notice->setMessage(inbox.error());
    _staleButton->setVisible(inbox.listStale());
    syncList();
}

void ActivityScreen::syncList() {
    const ActivityInbox &inbox = *_inbox;
    Json shown = Json::array();
    for (const Json &item : inbox.items()) {
        if (!inbox.onlyUnread() || !activity::isRead(item)) shown.push_back(item);
    }

    // Cards are kept and given their new item by position; only the surplus goes.
    while (_cards.size() > shown.size()) {
        ActivityCard *card = _cards.back();
        _cards.pop_back();
        _cardColumn->removeWidget(card);
        card->deleteLater();
        card->hide();
    }
    while (_cards.size() < shown.size()) {
        auto *card = new ActivityCard(_listPage);
        connect(card, &ActivityCard::tapped, this, [this, card] { async::spawn(open(card->item())); });
        connect(card, &ActivityCard::markReadPressed, this, [this, card] {
            const int64_t id = api::numberOf(JsonValues(card->item()).value("id"));
            async::spawn(markRead(id));
        });
        _cardColumn->addWidget(card);
        _cards.push_back(card);
    }
    const bool busy = _opening || inbox.marking();
    for (size_t i = 0; i < shown.size(); ++i) {
        if (_cards[i]->item() != shown[i]) _cards[i]->setItem(shown[i]);
        _cards[i]->setTapEnabled(!busy);
        _cards[i]->markReadButton()->setEnabled(!inbox.marking());
    }

    _loadMore->setVisible(inbox.hasMore());
    _loadMore->setText(inbox.loadingMore() ? QStringLiteral("Loading\u2026") : QStringLiteral("Load more activity"));
    _loadMore->setEnabled(!inbox.loadingMore() && !inbox.loading());

    const bool empty = shown.empty() && !inbox.loading() && inbox.error().isEmpty();
    if (empty) {
        const QString title =
            inbox.onlyUnread() ? QStringLiteral("No unread activity") : QStringLiteral("Your updates will appear here");
        if (!_empty || _emptyTitle != title) {
            if (_empty) _empty->deleteLater();
            _empty = new EmptyState(title, QStringLiteral("Approval requests, mentions and other workspace updates."),
                                    icons::kBell, false, nullptr, _emptyPage);
            _empty->setObjectName(QStringLiteral("activityEmpty"));
            _emptyPage->layout()->addWidget(_empty);
            _emptyTitle = title;
        }
        _body->setCurrentWidget(_emptyPage);
    } else {
        _body->setCurrentIndex(0);
    }
}

QCoro::Task<> ActivityScreen::markRead(std::optional<int64_t> id) {
    if (!_inbox) return []() -> QCoro::Task<> { co_return; }();
    return markRun(QPointer<ActivityScreen>(this), _inbox->markRead(id));
}

QCoro::Task<> ActivityScreen::markRun(QPointer<ActivityScreen> self, QCoro::Task<> marking) {
    try {
        co_await std::move(marking);
    } catch (...) {
        if (self) theme::showError(self, std::current_exception());
    }
}

QCoro::Task<> ActivityScreen::open(Json item) {
    if (_opening || !_inbox || _inbox->marking()) return []() -> QCoro::Task<> { co_return; }();
    _opening = true;
    sync();
    return openRun(QPointer<ActivityScreen>(this), std::move(item));
}

QCoro::Task<> ActivityScreen::openRun(QPointer<ActivityScreen> self, Json item) {
    try {
        if (!activity::isRead(item) && self->_inbox) {
            auto marking = self->_inbox->markRead(api::numberOf(JsonValues(item).value("id")));
            co_await std::move(marking);
        }
        // Nothing opens for a page that has gone meanwhile.
        if (self && self->_session) {
            Session &session = *self->_session;
            Json payload = api::object(item);
            payload["type"] = "erp_notification";
            payload["workspace_id"] = JsonValues(session.me()).value("workspace_id");
            payload["to_user_id"] = session.userId();
            const auto target = NotificationTarget::parse(payload);
            if (target && target->app() == QStringLiteral("activity")) {
                auto showing = activity::showActivityDetail(self, session, item);
                co_await std::move(showing);
            } else if (target && self->_onOpen) {
                auto opening = self->_onOpen(*target);
                co_await std::move(opening);
            }
        }
    } catch (...) {
        if (self) theme::showError(self, std::current_exception());
    }
    if (self) {
        self->_opening = false;
        self->sync();
    }
}
