/*
 * Builds the workspace page once, in the constructor, in one of two forms: a bar fixed above the
 * scroll area on the desktop, or a header that scrolls with the content otherwise. Below either
 * header come the welcome card and the launcher, whose callbacks pass account and application
 * choices on to the HomeScreen. Text styling is kept apart in restyle, which ends the construction
 * and runs again when the palette changes. The date is filled by refreshDate from the session's
 * clock and stays as it is until that is called again.
 */
#include "features/home/workspace_page.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "features/app_hub/workspace_app_hub.h"
#include "features/home/home_screen.h"
#include "ui/label_style.h"
#include "ui/theme.h"
#include "ui/workspace_welcome.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The desktop page's top bar with its bottom border.
class TopBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        const auto &t = theme::of(this);
        QPainter painter(this);
        // The line takes the bottom pixel row, which the bar keeps free for it: the constructor
        // adds 1 to the toolbar height and gives the row a bottom margin of 1. With a toolbar
        // height of 56 the bar is 57 high and the line lies at y = 56.
        painter.fillRect(QRect(0, height() - 1, width(), 1), t.outline());
    }
};

} // namespace

// The layout is chosen once, from the home screen, and kept in _desktop so that restyle later
// picks the styles matching the labels made here. Changing the layout takes a new page.
WorkspacePage::WorkspacePage(HomeScreen &home, QWidget *parent)
    : QWidget(parent), _home(home), _desktop(theme::desktopLayout(&home)) {
    setObjectName(QStringLiteral("workspacePage"));
    Session &session = home.session();
    const Json userRecord = session.user();
    const JsonValues user(userRecord);
    const QString brand = session.brand();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *content = new QWidget;
    auto *list = new QVBoxLayout(content);
    // The scroll area stretches the content to fill the viewport; the alignment leaves spare
    // height below the list instead of spreading it between the items.
    list->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    if (_desktop) {
        auto *bar = new TopBar(this);
        bar->setFixedHeight(qRound(theme::of(&home).appBar.toolbarHeight) + 1);
        auto *row = new QHBoxLayout(bar);
        row->setContentsMargins(18, 0, 18, 1);
        row->setSpacing(10);
        _title = new QLabel(QStringLiteral("Workspace"), bar);
        _title->setAccessibleDescription(QStringLiteral("header"));
        row->addWidget(_title);
        _brand = new QLabel(brand, bar);
        // Plain text keeps QLabel from reading a brand that contains tags as rich text.
        _brand->setTextFormat(Qt::PlainText);
        row->addWidget(_brand);
        row->addStretch(1);
        _date = new QLabel(bar);
        _date->setObjectName(QStringLiteral("workspaceDate"));
        row->addWidget(_date);
        column->addWidget(bar);
        list->setContentsMargins(24, 20, 24, 24);
    } else {
        auto *header = new QHBoxLayout;
        header->setContentsMargins(0, 0, 0, 0);
        header->addWidget(home.makeMobileAccountButton());
        auto *titles = new QVBoxLayout;
        titles->setSpacing(0);
        _title = new QLabel(QStringLiteral("Workspace"), content);
        _title->setAccessibleDescription(QStringLiteral("header"));
        titles->addWidget(_title);
        _brand = new QLabel(brand, content);
        _brand->setTextFormat(Qt::PlainText);
        titles->addWidget(_brand);
        header->addLayout(titles, 1);
        header->addWidget(home.makeMobileActivityButton());
        list->addLayout(header);
        list->setContentsMargins(16, 12, 16, 24);
    }

    const Json &avatar = user.value("avatar_url");
    std::optional<QString> avatarUrl;
    // Only a JSON string counts as an address; a null or any other kind leaves the optional empty,
    // which the card can tell from an empty string.
    if (avatar.is_string()) avatarUrl = user.text("avatar_url");
    // Both callbacks below hold this guarded pointer, so one that runs after the home screen is
    // destroyed does nothing.
    QPointer<HomeScreen> owner(&home);
    _welcome = new WorkspaceWelcome(user.text("name"), user.text("email"), avatarUrl,
                                    [owner](QWidget *at) {
                                        if (owner) owner->accounts(at);
                                    },
                                    content);
    list->addWidget(_welcome);
    list->addSpacing(_desktop ? 28 : 20);
    _launcher = new WorkspaceAppHub(
        session,
        [owner](const WorkspaceApp &app) {
            if (owner) owner->openApplication(app);
        },
        content);
    list->addWidget(_launcher);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("workspaceScroll"));
    scroll->setFocusPolicy(Qt::NoFocus); // the launcher's controls are the Tab stops
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    // The scroll area takes ownership of the content, which was made without a parent. Its layout
    // must already be set at this point, or Qt would not show the content.
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    refreshDate();
    restyle();
}

void WorkspacePage::refreshDate() {
    // Only the desktop bar has a date label; without one there is nothing to refresh.
    if (!_date) return;
    // The clock's milliseconds since the epoch become a local date, so the day turns at local
    // midnight, not at midnight UTC.
    const QDate today = QDateTime::fromMSecsSinceEpoch(_home.session().clock().nowMs()).date();
    _date->setText(QLocale().toString(today, QStringLiteral("d MMM yyyy")));
}

// A palette change can arrive while the constructor is still running. The launcher is the last
// member it makes, so once that exists the labels styled here do too.
void WorkspacePage::restyle() {
    if (!_launcher) return; // still being made
    const auto &t = theme::of(this);
    const qreal scale = theme::textScale(this);
    const QColor text = t.color(t.colors.onSurface);
    if (_desktop) {
        theme::styleLabel(_title, t.text.titleMedium.withWeight(600).withColor(text), scale);
        theme::styleLabel(_date, t.text.bodySmall.withColor(t.muted()), scale);
    } else {
        theme::styleLabel(_title, t.text.headlineSmall.withWeight(600).withColor(text), scale);
    }
    theme::styleLabel(_brand, t.text.bodySmall.withColor(t.muted()), scale);
}

void WorkspacePage::changeEvent(QEvent *event) {
    // The labels carry colours worked out at the last restyle, so a new palette needs them worked
    // out again.
    if (event->type() == QEvent::PaletteChange) restyle();
    QWidget::changeEvent(event);
}
