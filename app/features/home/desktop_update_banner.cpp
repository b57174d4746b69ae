/*
 * Presents the state of DesktopUpdates in two widgets, a strip over the application content and a
 * settings row, and starts update requests from their buttons. The widgets hold a reference to the
 * shared DesktopUpdates, which must outlive them, and keep no copy of its state: its changed
 * signal leads to refresh(), which reads the phase, the error and the busy flag again and derives
 * visibility, texts and button state from them. Two free functions choose the wording. Colours
 * take a separate path, from a palette change through restyle().
 */
#include "features/home/desktop_update_banner.h"

#include "core/base/async.h"
#include "core/platform/desktop_updates.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr char32_t kUpdateGlyph = icons::kDownload;

// Checking, downloading and verifying are left out, so that work shows only in the settings row.
// An error does not open the strip by itself; the phase alone decides.
bool showsBanner(DesktopUpdatePhase phase) {
    return phase == DesktopUpdatePhase::ready || phase == DesktopUpdatePhase::available ||
           phase == DesktopUpdatePhase::restarting;
}

// A plain strip in a colour of the theme.
class Fill : public QWidget {
public:
    enum class Role { Surface, Divider };
    Fill(Role role, QWidget *parent) : QWidget(parent), _role(role) {}

protected:
    void paintEvent(QPaintEvent *) override {
        const auto &t = theme::of(this);
        // The colour is looked up at each paint, so a theme change needs only a repaint here,
        // unlike the labels, which restyle() has to style again.
        QPainter(this).fillRect(rect(), _role == Role::Surface ? t.color(t.colors.surface) : t.divider.color);
    }

private:
    Role _role;
};

// Runs an update request from a button; the request never fails (DesktopUpdates turns a failure
// into its error text), so nothing is reported here.
void run(QCoro::Task<> task) { async::spawn(std::move(task)); }

} // namespace

namespace desktop_update_banner {

QString bannerMessage(const DesktopUpdates &updates) {
    // The error goes before the phase: with phase ready and an error set, the strip stays visible
    // but shows the error in place of the "is ready to install" text.
    if (!updates.error().isEmpty()) return updates.error();
    switch (updates.phase()) {
    case DesktopUpdatePhase::restarting: return QStringLiteral("Saving your work…");
    case DesktopUpdatePhase::ready:
        return QStringLiteral("Orvel ") + updates.version() + QStringLiteral(" is ready to install");
    case DesktopUpdatePhase::available:
        return QStringLiteral("Orvel ") + updates.version() + QStringLiteral(" is available");
    // These phases keep the strip hidden, so the empty text is not seen.
    default: return {};
    }
}

QString settingsSubtitle(const DesktopUpdates &updates) {
    if (!updates.error().isEmpty()) return updates.error();
    const QString version = updates.version();
    switch (updates.phase()) {
    case DesktopUpdatePhase::checking: return QStringLiteral("Checking for updates…");
    case DesktopUpdatePhase::downloading:
        return QStringLiteral("Downloading Orvel ") + version + QStringLiteral(" in the background…");
    case DesktopUpdatePhase::verifying: return QStringLiteral("Verifying the downloaded update…");
    case DesktopUpdatePhase::ready: return QStringLiteral("Orvel ") + version + QStringLiteral(" is ready to install.");
    case DesktopUpdatePhase::available: return QStringLiteral("Orvel ") + version + QStringLiteral(" is available.");
    case DesktopUpdatePhase::restarting: return QStringLiteral("Saving your work…");
    case DesktopUpdatePhase::current: return QStringLiteral("You’re up to date.");
    // Naming the remaining phases instead of using a default lets a compiler with switch warnings
    // point out a phase that is added later.
    case DesktopUpdatePhase::unavailable:
    case DesktopUpdatePhase::idle:
    case DesktopUpdatePhase::error: break;
    }
    // Reached when idle, and in the error phase when the error text is empty.
    return QStringLiteral("Updates download automatically. Restart when you’re ready.");
}

} // namespace desktop_update_banner

// ---------------------------------------------------------------- banner

DesktopUpdateBanner::DesktopUpdateBanner(DesktopUpdates &updates, QWidget *content, QWidget *parent)
    : QWidget(parent), _updates(updates), _content(content) {
    setObjectName(QStringLiteral("desktopUpdateBanner"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    _strip = new Fill(Fill::Role::Surface, this);
    _strip->setObjectName(QStringLiteral("desktopUpdateStrip"));
    auto *row = new QHBoxLayout(_strip);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(12);
    _icon = new IconView(kUpdateGlyph, 18, std::nullopt, _strip);
    row->addWidget(_icon, 0, Qt::AlignVCenter);
    _message = new QLabel(_strip);
    _message->setObjectName(QStringLiteral("desktopUpdateMessage"));
    // The message can hold an error text or a version; as plain text, markup in it is shown
    // literally, whereas a QLabel would otherwise detect and interpret it.
    _message->setTextFormat(Qt::PlainText);
    _message->setWordWrap(true);
    row->addWidget(_message, 1);
    _button = new OrvelButton(OrvelButton::Kind::Filled, QString(), _strip);
    _button->setObjectName(QStringLiteral("desktopUpdateButton"));
    // One request serves both labels of this button: "Review update" and "Restart to Update" each
    // call restart(), and DesktopUpdates acts by its own phase.
    connect(_button, &QAbstractButton::clicked, this, [this] { run(_updates.restart()); });
    row->addWidget(_button, 0, Qt::AlignVCenter);
    column->addWidget(_strip);

    _divider = new Fill(Fill::Role::Divider, this);
    _divider->setFixedHeight(1);
    column->addWidget(_divider);

    // The content may be null. Otherwise it gets the only stretch in the column, so it fills the
    // height that the strip and divider leave, or all of it while they are hidden.
    if (_content) {
        _content->setParent(this);
        column->addWidget(_content, 1);
    }
    connect(&_updates, &DesktopUpdates::changed, this, &DesktopUpdateBanner::refresh);
    // The changed signal reports later changes only, so both calls are needed to give the empty
    // label and button their first style and text.
    restyle();
    refresh();
}

// isEnabled() is the effective state in Qt: it is also false when the banner or one of its
// ancestors is disabled, not just when refresh() disabled the content.
bool DesktopUpdateBanner::contentBlocked() const { return _content && !_content->isEnabled(); }

void DesktopUpdateBanner::refresh() {
    const DesktopUpdatePhase phase = _updates.phase();
    const bool shown = showsBanner(phase);
    _strip->setVisible(shown);
    _divider->setVisible(shown);
    _message->setText(desktop_update_banner::bannerMessage(_updates));
    // Only the available phase has its own label. The other one also covers restarting, and the
    // phases in which the strip is hidden.
    const QString label =
        phase == DesktopUpdatePhase::available ? QStringLiteral("Review update") : QStringLiteral("Restart to Update");
    _button->setText(label);
    _button->setAccessibleName(label);
    _button->updateGeometry();
    // While a request is busy the button is off, so a second click cannot start another one.
    _button->setEnabled(!_updates.busy());
    // While the application saves its work for the restart nothing in it may change: a disabled
    // content takes no pointer input and none of its controls can hold the keyboard focus.
    if (_content) _content->setEnabled(phase != DesktopUpdatePhase::restarting);
}

void DesktopUpdateBanner::restyle() {
    const auto &t = theme::of(this);
    theme::styleLabel(_message, t.text.bodyMedium.withColor(t.color(t.colors.onSurface)));
}

// Labels keep the colour they were last styled with, so they are styled again when the palette
// changes. The base class gets the event in either case.
void DesktopUpdateBanner::changeEvent(QEvent *event) {
    if (event->type() == QEvent::PaletteChange) restyle();
    QWidget::changeEvent(event);
}

// ---------------------------------------------------------------- settings row

DesktopUpdateSettings::DesktopUpdateSettings(DesktopUpdates &updates, QWidget *parent)
    : QWidget(parent), _updates(updates) {
    setObjectName(QStringLiteral("desktopUpdateSettings"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 12, 10);
    row->setSpacing(16);
    _icon = new IconView(kUpdateGlyph, 0, std::nullopt, this);
    row->addWidget(_icon, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    _title = new QLabel(QStringLiteral("Desktop updates"), this);
    _title->setObjectName(QStringLiteral("desktopUpdatesTitle"));
    texts->addWidget(_title);
    _subtitle = new QLabel(this);
    _subtitle->setObjectName(QStringLiteral("desktopUpdatesSubtitle"));
    _subtitle->setTextFormat(Qt::PlainText);
    _subtitle->setWordWrap(true);
    texts->addWidget(_subtitle);
    row->addLayout(texts, 1);
    _button = new OrvelButton(OrvelButton::Kind::Text, QString(), this);
    _button->setObjectName(QStringLiteral("desktopUpdatesButton"));
    connect(_button, &QAbstractButton::clicked, this, [this] {
        // The phase is read at the click, not when the connection is made, so the action follows
        // the current state.
        const DesktopUpdatePhase phase = _updates.phase();
        const bool waiting = phase == DesktopUpdatePhase::ready || phase == DesktopUpdatePhase::available;
        // With phase ready or available the click calls restart(); with current, idle or error it
        // calls check().
        run(waiting ? _updates.restart() : _updates.check());
    });
    row->addWidget(_button, 0, Qt::AlignVCenter);
    connect(&_updates, &DesktopUpdates::changed, this, &DesktopUpdateSettings::refresh);
    restyle();
    refresh();
}

void DesktopUpdateSettings::refresh() {
    const DesktopUpdatePhase phase = _updates.phase();
    // The whole row disappears when the phase is unavailable; the lines below still update the
    // hidden widgets, so it is correct when it comes back.
    setVisible(phase != DesktopUpdatePhase::unavailable);
    _subtitle->setText(desktop_update_banner::settingsSubtitle(_updates));
    QString label = QStringLiteral("Check for updates");
    if (phase == DesktopUpdatePhase::ready) label = QStringLiteral("Restart to Update");
    else if (phase == DesktopUpdatePhase::available) label = QStringLiteral("Review update");
    _button->setText(label);
    _button->setAccessibleName(label);
    _button->updateGeometry();
    _button->setEnabled(!_updates.busy());
}

void DesktopUpdateSettings::restyle() {
    const auto &t = theme::of(this);
    theme::styleLabel(_title, t.listTile.title.withColor(t.color(t.colors.onSurface)));
    theme::styleLabel(_subtitle, t.listTile.subtitle.withColor(t.muted()));
}

void DesktopUpdateSettings::changeEvent(QEvent *event) {
    if (event->type() == QEvent::PaletteChange) restyle();
    QWidget::changeEvent(event);
}
