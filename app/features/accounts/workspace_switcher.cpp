#include "features/accounts/workspace_switcher.h"

#include "core/account/auth.h"
#include "core/account/session.h"
#include "core/activity/activity_inbox.h"
#include "core/approvals/pending_approvals.h"
#include "core/base/api.h"
#include "core/mail/mail_summary.h"
#include "core/net/api_client.h"
#include "features/accounts/workspace_shortcuts.h"
#include "features/login/login_screen.h"
#include "ui/avatar.h"
#include "ui/corner_badge.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <any>

namespace accounts {

namespace {

QString counted(int64_t count, const char *noun) {
    return QStringLiteral("%1 %2%3").arg(count).arg(QLatin1String(noun), count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

Attention attentionOf(const WorkspaceAccount &account) {
    Attention attention;
    attention.unread = account.unread();
    if (!account.session) return attention;
    attention.approvals = approvals::pendingCount(*account.session);
    attention.notifications = ActivityInbox::of(*account.session).unread();
    attention.mail = mail::focusedUnread(*account.session);
    return attention;
}

QString attentionSummary(const Attention &attention) {
    QStringList parts;
    if (attention.unread > 0) parts << counted(attention.unread, "unread message");
    if (attention.approvals > 0) parts << counted(attention.approvals, "pending approval");
    if (attention.approvals == 0 && attention.notifications > 0) parts << counted(attention.notifications, "new notification");
    if (attention.mail > 0) parts << counted(attention.mail, "unread email");
    return parts.join(QStringLiteral(" · "));
}

QString attentionSummary(const WorkspaceAccount &account) { return attentionSummary(attentionOf(account)); }

QString brandOf(const WorkspaceAccount &account) {
    return account.session ? account.session->brand() : QString::fromLatin1(session::kDefaultBrand);
}

} // namespace accounts

namespace {

// One line of text cut with an ellipsis when it does not fit.
class ElidedText : public QWidget {
public:
    ElidedText(const QString &text, QFont font, QColor color, QWidget *parent)
        : QWidget(parent), _text(text), _font(std::move(font)), _color(std::move(color)) {
        setAccessibleName(text);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFixedHeight(QFontMetrics(_font).height());
    }
    const QString &text() const { return _text; }
    QSize sizeHint() const override { return {QFontMetrics(_font).horizontalAdvance(_text), QFontMetrics(_font).height()}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setFont(_font);
        painter.setPen(_color);
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(_font).elidedText(_text, Qt::ElideRight, width()));
    }

private:
    QString _text;
    QFont _font;
    QColor _color;
};

QString hostOf(const WorkspaceAccount &account) {
    if (!account.session) return {};
    return QUrl(account.session->client().base()).host();
}

// One account of the switcher: avatar, brand, identity and host, shortcut, attention badge, mark.
class SwitcherItem : public QAbstractButton {
public:
    SwitcherItem(const WorkspaceAccount &account, int index, bool active, QWidget *parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("switch-workspace-") + account.id);
        setFixedHeight(48);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
        // The active account is announced as the selected one.
        setCheckable(true);
        setChecked(active);
        _active = active;
        const auto &t = theme::of(parent);
        const qreal scale = theme::textScale(parent);
        const QFont small = theme::font(t.text.bodySmall.withSize(11.5), scale);

        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 4, 16, 4);
        row->setSpacing(10);
        const Json userRecord = account.session ? JsonValues(account.session->me()).obj("user") : Json::object();
        const JsonValues user(userRecord);
        auto *avatar = new OrvelAvatar(user.text("name"), user.text("avatar_url"), {.size = 36}, this);
        avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(avatar);

        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        const QString brand = accounts::brandOf(account);
        texts->addWidget(new ElidedText(brand, theme::font(t.text.bodyMedium.withSize(13).withWeight(600), scale),
                                        t.color(t.colors.onSurface), this));
        texts->addWidget(new ElidedText(account.identityLabel(), small, t.muted(), this));
        texts->addWidget(new ElidedText(hostOf(account), small, t.muted(), this));
        row->addLayout(texts, 1);

        if (const auto shortcut = workspace_shortcuts::workspaceShortcutLabel(index)) {
            auto *label = new QLabel(*shortcut, this);
            label->setObjectName(QStringLiteral("shortcutLabel"));
            label->setFont(small);
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, t.muted());
            label->setPalette(palette);
            row->addWidget(label);
        }
        const accounts::Attention attention = accounts::attentionOf(account);
        if (attention.total() > 0) {
            auto *badge = new CornerBadge(nullptr, this);
            badge->setObjectName(QStringLiteral("attentionBadge"));
            badge->setCount(attention.total());
            badge->setDescription(accounts::attentionSummary(attention));
            row->addWidget(badge);
        }
        if (active) {
            auto *mark = new IconView(icons::kCheckmark, 18, t.color(t.colors.primary), this);
            mark->setObjectName(QStringLiteral("activeMark"));
            row->addWidget(mark);
        }
        QStringList spoken{brand, account.identityLabel()};
        if (attention.total() > 0) spoken << accounts::attentionSummary(attention);
        setAccessibleName(spoken.join(QStringLiteral(", ")));
    }

protected:
    // The selected state follows the registry, never the click.
    void nextCheckState() override {}
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto &t = theme::of(this);
        const QRectF box = QRectF(rect()).adjusted(8, 1, -8, -1);
        QColor tint = t.color(t.colors.primary);
        if (_active) {
            tint.setAlphaF(0.07);
        } else if (isEnabled() && (underMouse() || hasFocus())) {
            tint = t.color(t.colors.onSurface);
            tint.setAlphaF(0.05);
        } else {
            return;
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawRoundedRect(box, 10, 10);
    }
    void changeEvent(QEvent *event) override {
        if (event->type() == QEvent::EnabledChange) {
            for (QWidget *child : findChildren<QWidget *>()) child->setEnabled(isEnabled());
        }
        QAbstractButton::changeEvent(event);
    }

private:
    bool _active = false;
};

// One of the three action buttons: an icon above a small centred label.
class SwitcherAction : public QAbstractButton {
public:
    SwitcherAction(char32_t glyph, const QString &label, QWidget *parent) : QAbstractButton(parent), _glyph(glyph) {
        setText(label);
        setAccessibleName(label);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
        setMinimumHeight(56);
    }
    QSize sizeHint() const override { return {90, 58}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto &t = theme::of(this);
        if (isEnabled() && (underMouse() || hasFocus())) {
            QColor tint = t.color(t.colors.onSurface);
            tint.setAlphaF(0.05);
            painter.setPen(Qt::NoPen);
            painter.setBrush(tint);
            painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 10, 10);
        }
        QColor disabled = t.color(t.colors.onSurface);
        disabled.setAlphaF(0.38);
        const QColor iconColor = isEnabled() ? t.color(t.colors.onSurface) : disabled;
        icons::paint(painter, _glyph, QRectF((width() - 20) / 2.0, 8, 20, 20), iconColor);
        painter.setFont(theme::font(t.text.labelSmall.withSize(11), theme::textScale(this)));
        painter.setPen(isEnabled() ? t.muted() : disabled);
        painter.drawText(QRect(2, 30, width() - 4, height() - 32), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text());
    }

private:
    char32_t _glyph;
};

// Closes the add-account page it belongs to.
void closePage(QWidget *page) {
    if (!page) return;
    if (Navigator *navigator = Navigator::of(page); navigator && navigator->top() == page) navigator->pop();
}

} // namespace

WorkspaceSwitcherMenu::WorkspaceSwitcherMenu(AuthController &auth, QWidget *window)
    : QFrame(window, Qt::Popup | Qt::FramelessWindowHint), _auth(&auth) {
    setObjectName(QStringLiteral("workspaceSwitcher"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_TranslucentBackground);
    _items = new QVBoxLayout(this);
    _items->setContentsMargins(0, 8, 0, 8);
    _items->setSpacing(0);
    connect(&auth, &Notifier::changed, this, &WorkspaceSwitcherMenu::rebuild);
    rebuild();
}

void WorkspaceSwitcherMenu::rebuild() {
    if (!_auth) return;
    QWidget *focused = focusWidget();
    const QString focusedName = focused ? focused->objectName() : QString();
    while (QLayoutItem *item = _items->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto &t = theme::of(parentWidget());
    const bool busy = _auth->busy();

    auto *title = new QLabel(QStringLiteral("Workspaces"), this);
    title->setObjectName(QStringLiteral("workspace-switcher-title"));
    title->setFixedHeight(36);
    title->setContentsMargins(16, 0, 16, 0);
    title->setFont(theme::font(t.text.titleSmall.withWeight(600), theme::textScale(parentWidget())));
    _items->addWidget(title);

    const QList<WorkspaceAccount> accounts = _auth->accounts();
    for (int i = 0; i < accounts.size(); ++i) {
        const WorkspaceAccount &account = accounts.at(i);
        auto *item = new SwitcherItem(account, i, _auth->activeId() == account.id, this);
        item->setEnabled(!busy);
        connect(item, &QAbstractButton::clicked, this,
                [this, id = account.id] { choose(QString::fromLatin1(accounts::kAccountValuePrefix) + id); });
        _items->addWidget(item);
    }

    auto *divider = new QWidget(this);
    divider->setFixedHeight(16);
    auto *line = new QFrame(divider);
    line->setFrameShape(QFrame::HLine);
    auto *dividerLayout = new QVBoxLayout(divider);
    dividerLayout->setContentsMargins(0, 7, 0, 7);
    dividerLayout->addWidget(line);
    _items->addWidget(divider);

    auto *actions = new QWidget(this);
    actions->setObjectName(QStringLiteral("workspace-switcher-actions"));
    auto *row = new QHBoxLayout(actions);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(4);
    const auto addAction = [&](char32_t glyph, const QString &label, const QString &value) {
        auto *button = new SwitcherAction(glyph, label, actions);
        button->setObjectName(QStringLiteral("workspace-action-") + value);
        button->setEnabled(!busy);
        connect(button, &QAbstractButton::clicked, this, [this, value] { choose(value); });
        row->addWidget(button, 1);
    };
    addAction(icons::kAdd, QStringLiteral("Add account"), QStringLiteral("add"));
    addAction(icons::kGroup, QStringLiteral("Manage accounts"), QStringLiteral("manage"));
    addAction(icons::kSettings, QStringLiteral("Account and settings"), QStringLiteral("settings"));
    _items->addWidget(actions);

    if (!focusedName.isEmpty()) {
        if (auto *again = findChild<QWidget *>(focusedName); again && again->isEnabled()) again->setFocus();
    }
    adjustSize();
}

void WorkspaceSwitcherMenu::place(const QRect &opener, const QRect &overlay) {
    const int width = qMax(0, qMin(360, overlay.width() - 24));
    setFixedWidth(width);
    adjustSize();
    move(opener.left(), opener.bottom() + 1 + 6);
}

void WorkspaceSwitcherMenu::choose(std::optional<QString> value) {
    if (_result.isCompleted()) return;
    _result.complete(std::move(value));
    close();
}

void WorkspaceSwitcherMenu::hideEvent(QHideEvent *event) {
    QFrame::hideEvent(event);
    // Dismissed (a click outside, Escape): no value.
    if (!_result.isCompleted()) _result.complete(std::nullopt);
}

void WorkspaceSwitcherMenu::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        choose(std::nullopt);
        return;
    case Qt::Key_Down:
        focusNextChild();
        return;
    case Qt::Key_Up:
        focusPreviousChild();
        return;
    default:
        QFrame::keyPressEvent(event);
    }
}

void WorkspaceSwitcherMenu::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto &t = theme::of(parentWidget());
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A soft edge standing in for the elevation's shadow.
    painter.setPen(QPen(t.isDark() ? QColor(255, 255, 255, 28) : QColor(0, 0, 0, 36), 1));
    painter.setBrush(t.color(t.colors.surface));
    painter.drawRoundedRect(box, 16, 16);
}

namespace accounts {

QCoro::Task<> showWorkspaceSwitcher(QWidget *opener, AuthController &auth, std::function<void()> manage,
                                    std::function<void()> settings) {
    if (!opener) co_return;
    QPointer<QWidget> openerRef(opener);
    QPointer<AuthController> authRef(&auth);
    Navigator *root = Navigator::rootOf(opener);
    QWidget *overlay = root ? static_cast<QWidget *>(root) : opener->window();
    // Noted before anything moves, in global coordinates.
    const QRect openerRect(opener->mapToGlobal(QPoint(0, 0)), opener->size());
    const QRect overlayRect(overlay->mapToGlobal(QPoint(0, 0)), overlay->size());
    if (QWidget *focused = QApplication::focusWidget()) focused->clearFocus();

    auto *menu = new WorkspaceSwitcherMenu(auth, opener->window());
    menu->place(openerRect, overlayRect);
    menu->show();
    menu->setFocus();
    const std::optional<QString> value = co_await menu->result();
    if (!value || !openerRef || !openerRef->isVisible() || !authRef) co_return;

    if (*value == QLatin1String("add")) {
        QPointer<Navigator> navigator = Navigator::rootOf(openerRef);
        if (!navigator) co_return;
        auto page = std::make_shared<QPointer<QWidget>>();
        auto *login = new LoginScreen(*authRef, LoginScreen::Options{.onCancel = [page] { closePage(*page); }});
        *page = login;
        QCoro::Task<std::any> shown = navigator->pushPage(login);
        co_await std::move(shown);
    } else if (*value == QLatin1String("manage")) {
        if (manage) manage();
    } else if (*value == QLatin1String("settings")) {
        if (settings) settings();
    } else if (value->startsWith(QLatin1String(kAccountValuePrefix))) {
        const QString id = value->mid(static_cast<int>(qstrlen(kAccountValuePrefix)));
        try {
            QCoro::Task<> switching = authRef->switchAccount(id);
            co_await std::move(switching);
        } catch (...) {
            if (openerRef && openerRef->isVisible()) theme::showError(openerRef, std::current_exception());
        }
    }
}

} // namespace accounts
