#include "features/home/mobile_tab_bar.h"

#include "core/workspace/app_hub.h"
#include "ui/count_badge.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {

struct TabInfo {
    const char *id;
    const char *label;
    char32_t glyph;
};

constexpr TabInfo kTabs[] = {
    {"chat", "Chat", icons::kChat},          {"mail", "Mail", icons::kMail},
    {"calendar", "Calendar", icons::kCalendar}, {"files", "Files", icons::kFolder},
    {"workspace", "Workspace", icons::kApps},
};

const TabInfo &infoOf(const QString &id) {
    for (const TabInfo &info : kTabs) {
        if (id == QLatin1String(info.id)) return info;
    }
    return kTabs[4];
}

constexpr qreal kGlyphSize = 23;
constexpr qreal kLabelSize = 11;

// One tab: glyph with its badge over a one-line label that shrinks to fit. Announced as a button
// with its selected state and one label; clicking never changes the selection by itself.
class TabButton : public QAbstractButton {
public:
    TabButton(const QString &id, QWidget *parent) : QAbstractButton(parent), _id(id) {
        setObjectName(QStringLiteral("mobile-tab-") + id);
        setCheckable(true);
        setToolTip(QString::fromUtf8(infoOf(id).label));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(50);
        _badge = new CountBadge(this);
    }

    void setState(bool selected, int64_t count) {
        setChecked(selected);
        _badge->setCount(count);
        setAccessibleName(mobile_tab_bar::accessibleLabel(_id, count));
        placeBadge();
        update();
    }

    const CountBadge *badge() const { return _badge; }

protected:
    void nextCheckState() override {} // the main window decides what is selected

    void resizeEvent(QResizeEvent *event) override {
        placeBadge();
        QAbstractButton::resizeEvent(event);
    }

    void paintEvent(QPaintEvent *) override {
        const auto &t = theme::of(this);
        const QColor color = isChecked() ? QColor::fromRgba(theme::kBrand) : t.muted();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF inner = QRectF(rect()).adjusted(4, 0, -4, 0);
        const QFont font = labelFont(1.0);
        const qreal lineHeight = kLabelSize * 1.2;
        const qreal total = kGlyphSize + 2 + lineHeight;
        const qreal top = (height() - total) / 2;
        icons::paint(painter, infoOf(_id).glyph, QRectF((width() - kGlyphSize) / 2, top, kGlyphSize, kGlyphSize), color);
        // Shrunk to fit when the label is wider than the tab.
        const QString label = QString::fromUtf8(infoOf(_id).label);
        const qreal advance = QFontMetricsF(font).horizontalAdvance(label);
        const qreal scale = advance > inner.width() && advance > 0 ? inner.width() / advance : 1.0;
        painter.setFont(labelFont(scale));
        painter.setPen(color);
        painter.drawText(QRectF(inner.left(), top + kGlyphSize + 2, inner.width(), lineHeight), Qt::AlignCenter, label);
    }

private:
    QFont labelFont(qreal scale) const {
        return theme::font(theme::TextStyle{.size = kLabelSize * scale, .weight = 500, .height = 1.2}, 1.0);
    }

    void placeBadge() {
        const QSize size = _badge->sizeHint();
        _badge->resize(size);
        const qreal glyphLeft = (width() - kGlyphSize) / 2;
        const qreal top = (height() - (kGlyphSize + 2 + kLabelSize * 1.2)) / 2;
        _badge->move(qRound(glyphLeft + kGlyphSize - size.width() / 2.0), qRound(top - size.height() / 2.0));
    }

    QString _id;
    CountBadge *_badge;
};

} // namespace

namespace mobile_tab_bar {

const QStringList &tabs() {
    static const QStringList all = [] {
        QStringList ids;
        for (const TabInfo &info : kTabs) ids << QString::fromUtf8(info.id);
        return ids;
    }();
    return all;
}

QStringList visibleTabs(const Json &me) {
    QStringList visible;
    for (const QString &id : tabs()) {
        if (id == QLatin1String("mail") || id == QLatin1String("workspace")) {
            visible << id;
            continue;
        }
        const auto app = app_hub::find(id);
        if (app && app->allowed(me)) visible << id;
    }
    return visible;
}

QString selectedTab(const QString &current, const QStringList &visible) {
    static const QStringList chatFamily{QStringLiteral("chat"), QStringLiteral("moments"), QStringLiteral("discussions"),
                                        QStringLiteral("contacts"), QStringLiteral("saved")};
    QString mapped = QStringLiteral("workspace");
    if (chatFamily.contains(current)) {
        mapped = QStringLiteral("chat");
    } else if (current == QLatin1String("mail") || current == QLatin1String("calendar") ||
               current == QLatin1String("files")) {
        mapped = current;
    }
    return visible.contains(mapped) ? mapped : QStringLiteral("workspace");
}

QString accessibleLabel(const QString &tab, int64_t count) {
    const QString label = QString::fromUtf8(infoOf(tab).label);
    if (count <= 0) return label;
    QString kind;
    if (tab == QLatin1String("chat")) kind = QStringLiteral("messages");
    if (tab == QLatin1String("mail")) kind = QStringLiteral("Focused emails");
    return label + QStringLiteral(", ") + QString::number(count) + QStringLiteral(" unread ") + kind;
}

} // namespace mobile_tab_bar

MobileTabBar::MobileTabBar(Options options, QWidget *parent) : QWidget(parent), _options(std::move(options)) {
    setObjectName(QStringLiteral("mobileTabBar"));
    auto *outer = new QVBoxLayout(this);
    // The top border, then the row of tabs, then 8 px of padding; the system safe area is the
    // window's own on the desktop.
    outer->setContentsMargins(0, 1, 0, 8);
    outer->setSpacing(0);
    _row = new QHBoxLayout;
    _row->setContentsMargins(0, 0, 0, 0);
    _row->setSpacing(0);
    outer->addLayout(_row);
    for (const QString &id : mobile_tab_bar::tabs()) {
        auto *button = new TabButton(id, this);
        connect(button, &QAbstractButton::clicked, this, [this, id] {
            if (_options.onSelect) _options.onSelect(id);
        });
        _row->addWidget(button);
        _tabs.insert(id, button);
    }
    apply();
}

void MobileTabBar::setOptions(Options options) {
    _options = std::move(options);
    apply();
}

QStringList MobileTabBar::visibleTabs() const { return mobile_tab_bar::visibleTabs(_options.me); }

QString MobileTabBar::selectedTab() const { return mobile_tab_bar::selectedTab(_options.current, visibleTabs()); }

QAbstractButton *MobileTabBar::tab(const QString &id) const {
    QAbstractButton *button = _tabs.value(id);
    return button && visibleTabs().contains(id) ? button : nullptr;
}

void MobileTabBar::apply() {
    const QStringList visible = visibleTabs();
    const QString selected = selectedTab();
    for (auto it = _tabs.begin(); it != _tabs.end(); ++it) {
        auto *button = static_cast<TabButton *>(it.value());
        const QString &id = it.key();
        // Hidden tabs leave no gap: the visible ones share the width.
        button->setVisible(visible.contains(id));
        const int64_t count = id == QLatin1String("chat") ? _options.chatUnread : _options.badges.value(id);
        button->setState(id == selected, count);
    }
}

void MobileTabBar::paintEvent(QPaintEvent *) {
    const auto &t = theme::of(this);
    QPainter painter(this);
    painter.fillRect(rect(), t.color(t.colors.surface));
    painter.fillRect(QRect(0, 0, width(), 1), t.outline());
}
