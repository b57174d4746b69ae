/*
 * Builds the signed-in account's own page, from identity and settings down to sign-out, together
 * with the switch and row widgets it is made of. The constructor lays the rows out once;
 * afterwards the sync methods copy the current state of the notification hub, the chat display
 * preference and the sign-out into the controls. A change to a notification or chat setting
 * travels the other way, through a coroutine that waits for the setting and then syncs again, so a
 * refused change falls back by itself. The page can be destroyed while a coroutine waits, so each
 * one tests a QPointer before it touches the page again.
 */
#include "features/home/me_page.h"

#include "core/account/account_api.h"
#include "core/account/account_registry.h"
#include "core/account/session.h"
#include "core/account/workspace_address.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/chat/display_preference.h"
#include "core/chat/outbox.h"
#include "core/platform/notification_settings.h"
#include "features/home/desktop_update_banner.h"
#include "ui/avatar.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/content_card.h"
#include "ui/icons.h"
#include "ui/hover_card.h"
#include "ui/label_style.h"
#include "ui/scope.h"

#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace me_page {

// Splits at the first plus sign, so "1.4.0+27" becomes "1.4.0 (27)" and "1.4.0+27+x" becomes
// "1.4.0 (27+x)". Text without a plus is only trimmed, "1.4.0+" gives "1.4.0", and "+27" gives an
// empty string because a build number alone names no version.
QString versionText(const QString &packageVersion) {
    const QString trimmed = packageVersion.trimmed();
    const qsizetype plus = trimmed.indexOf(QLatin1Char('+'));
    if (plus < 0) return trimmed;
    const QString version = trimmed.left(plus);
    const QString build = trimmed.mid(plus + 1);
    if (version.isEmpty()) return {};
    if (build.isEmpty()) return version;
    return version + QStringLiteral(" (") + build + QLatin1Char(')');
}

// ORVEL_VERSION has to be defined as a string literal, since QStringLiteral takes nothing else. A
// build without it returns an empty string, and the about dialog then leaves its version line out.
QString applicationVersion() {
#ifdef ORVEL_VERSION
    return versionText(QStringLiteral(ORVEL_VERSION));
#else
    return {};
#endif
}

// Zero and negative counts get the general warning; from 1 upwards the count opens the sentence,
// so 3 gives "3 unsent messages are still on this device."
QString signOutText(int queued) {
    if (queued < 1) return QStringLiteral("Your saved workspace data will be removed from this device.");
    return QString::number(queued) + QStringLiteral(" unsent messages are still on this device. Signing out will remove them.");
}

} // namespace me_page

namespace {

// In device-independent pixels; applied to the column in the desktop layout only.
constexpr int kMaxDesktopWidth = 760;

QColor accent() { return QColor::fromRgba(theme::kBrand); }

// Names, addresses and error texts come from outside the code. A QLabel guesses the format by
// default and would render such text as rich text when it contains tags; the plain format shows it
// literally.
QLabel *plainLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A window-modal dialog of the page's window; completes with its result, or 0 when it is closed,
// dismissed or destroyed with its window.
QCoro::Task<int> runDialog(QDialog *dialog) {
    // Both handlers hold a copy of the completer, so it outlives this function. Since the dialog
    // deletes itself on close, an ordinary close raises finished with the real result first and
    // destroyed with 0 afterwards; a dialog that dies with its window raises only destroyed, and
    // the waiting coroutine still resumes.
    async::Completer<int> done;
    QObject::connect(dialog, &QDialog::finished, dialog, [done](int result) mutable { done.complete(result); });
    QObject::connect(dialog, &QObject::destroyed, [done]() mutable { done.complete(0); });
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // Unlike exec(), open() returns at once and runs no nested event loop; the caller waits on the
    // future instead. After that wait the dialog pointer must not be used again.
    dialog->open();
    return done.future();
}

// The user's picture as the button that opens the workspace switcher.
class AvatarButton : public HoverCard {
public:
    AvatarButton(const Json &user, qreal size, QWidget *parent) : HoverCard(parent) {
        const JsonValues values(user);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(4, 4, 4, 4);
        auto *avatar = new OrvelAvatar(values.text("name"), values.text("avatar_url"), {.size = size}, this);
        // Clicks and hovering over the picture pass through to the button, which otherwise would
        // only react on the 4 pixel margin around it.
        avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(avatar);
        setToolTip(QStringLiteral("Switch workspace"));
        setAccessibleName(QStringLiteral("Switch workspace"));
    }

protected:
    // Draws only the highlight, a faint ellipse over the whole button; the avatar is a child
    // widget and is painted on top of it.
    void paintEvent(QPaintEvent *) override {
        if (!highlighted()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor hover = accent();
        hover.setAlphaF(0.08);
        painter.setPen(Qt::NoPen);
        painter.setBrush(hover);
        painter.drawEllipse(QRectF(rect()));
    }
};

// The name serves both as the object name and as what screen readers announce, because the visible
// title belongs to the row and not to the box.
QComboBox *dropdown(QWidget *parent, const QString &name) {
    auto *box = new QComboBox(parent);
    box->setObjectName(name);
    box->setAccessibleName(name);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return box;
}

// Lets the mouse through, so a click on the arrow counts as a click on the row. It may be made
// without a parent: SettingsRow adopts its trailing widget.
QWidget *chevron(QWidget *parent) {
    auto *view = new IconView(icons::kChevronRight, 18, std::nullopt, parent);
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    return view;
}

} // namespace

// --- the switch and the rows ---------------------------------------------------------------------

OrvelSwitch::OrvelSwitch(const QString &name, QWidget *parent) : QAbstractButton(parent) {
    setCheckable(true);
    setAccessibleName(name);
    setObjectName(name);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

// The track is 40 by 22; the 2 pixels left on each side are where the focus ring is drawn.
QSize OrvelSwitch::sizeHint() const { return QSize(44, 26); }

void OrvelSwitch::paintEvent(QPaintEvent *) {
    const auto &t = theme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centred in whatever size the layout gives. At the hinted 44 by 26 the track runs from x 2 to
    // 42 and from y 2 to 24.
    const QRectF track = QRectF(0, 0, 40, 22).translated((width() - 40) / 2.0, (height() - 22) / 2.0);
    QColor fill = isChecked() ? accent() : t.color(t.colors.surfaceContainerHighest);
    QColor knob = isChecked() ? QColor(Qt::white) : t.color(t.colors.outline);
    if (!isEnabled()) {
        fill.setAlphaF(0.38);
        knob.setAlphaF(0.6);
    }
    painter.setPen(isChecked() ? Qt::NoPen : QPen(t.color(t.colors.outline), 1.5));
    painter.setBrush(fill);
    // The inset is half of the 1.5 pen width, which keeps the outline inside the track instead of
    // straddling its edge.
    painter.drawRoundedRect(track.adjusted(0.75, 0.75, -0.75, -0.75), 11, 11);
    const qreal diameter = isChecked() ? 16 : 12;
    // With the track from x 2 to 42, a checked knob of 16 starts at 42 - 3 - 16 = 23 and ends 3
    // before the right edge; an unchecked one of 12 starts at 7. The position jumps with the
    // state, without animation.
    const qreal x = isChecked() ? track.right() - 3 - diameter : track.left() + 5;
    painter.setPen(Qt::NoPen);
    painter.setBrush(knob);
    painter.drawEllipse(QRectF(x, track.center().y() - diameter / 2, diameter, diameter));
    if (hasFocus()) {
        painter.setPen(QPen(accent(), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(-2, -2, 2, 2), 13, 13);
    }
}

// QAbstractButton clicks on Space by itself; Enter is tried first through the shared helper, and
// any key it does not take goes on to the base class.
void OrvelSwitch::keyPressEvent(QKeyEvent *event) {
    if (!buttons::clickOnEnter(this, event)) QAbstractButton::keyPressEvent(event);
}

// The trailing widget may be null; otherwise the row becomes its parent and so its owner. The
// title doubles as the object name until a caller sets another one. The labels ignore the mouse so
// that the whole row acts as one target.
SettingsRow::SettingsRow(const QString &title, QWidget *trailing, bool tappable, QWidget *parent)
    : HoverCard(parent, tappable), _trailing(trailing) {
    setObjectName(title);
    setAccessibleName(title);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 12, 10);
    row->setSpacing(16);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    _title = plainLabel(title, this);
    _title->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(_title);
    _subtitle = plainLabel(QString(), this);
    _subtitle->setWordWrap(true);
    _subtitle->setTextInteractionFlags(Qt::NoTextInteraction);
    _subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    _subtitle->hide();
    texts->addWidget(_subtitle);
    row->addLayout(texts, 1);
    if (_trailing) {
        _trailing->setParent(this);
        row->addWidget(_trailing, 0, Qt::AlignVCenter);
    }
    restyle();
}

// An empty subtitle hides its label, so the row shrinks to the title alone and keeps no blank
// line. The accessible description follows the same text.
void SettingsRow::setSubtitle(const QString &subtitle) {
    _subtitle->setText(subtitle);
    _subtitle->setVisible(!subtitle.isEmpty());
    setAccessibleDescription(subtitle);
}

QString SettingsRow::title() const { return _title->text(); }
QString SettingsRow::subtitle() const { return _subtitle->text(); }

// A list tile style with a size of 0 counts as not set by the theme, and the general body style is
// used in its place. The subtitle is muted in either case.
void SettingsRow::restyle() {
    const auto &t = theme::of(this);
    theme::styleLabel(_title, t.listTile.title.size > 0 ? t.listTile.title : t.text.bodyLarge);
    theme::styleLabel(_subtitle, (t.listTile.subtitle.size > 0 ? t.listTile.subtitle : t.text.bodyMedium).withColor(t.muted()));
}

void SettingsRow::paintEvent(QPaintEvent *) {
    if (!highlighted()) return;
    QPainter painter(this);
    QColor hover = theme::of(this).color(theme::of(this).colors.onSurface);
    // Keyboard focus gets twice the tint of plain hovering, so the focused row stands out while
    // the pointer rests on another.
    hover.setAlphaF(hasFocus() ? 0.08 : 0.04);
    painter.fillRect(rect(), hover);
}

void SettingsRow::changeEvent(QEvent *event) {
    // The label styles are computed from the theme at the time of the call, so they have to be
    // computed again when the palette changes.
    if (event->type() == QEvent::PaletteChange) restyle();
    HoverCard::changeEvent(event);
}

// --- the page ------------------------------------------------------------------------------------

MePage::MePage(Options options, QWidget *parent) : QWidget(parent), _options(std::move(options)) {
    setObjectName(QStringLiteral("mePage"));
    _session = _options.session;
    Session &session = *_options.session;
    // Read once: the margins, the column width and the message layout row follow the layout at
    // construction, and nothing here rebuilds them when it changes later.
    const bool desktop = theme::desktopLayout(this);
    const Json userRecord = session.user();
    const JsonValues user(userRecord);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("meScroll"));
    // The entries are the Tab stops, not the area around them.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);

    auto *canvas = new QWidget(scroll);
    auto *canvasRow = new QHBoxLayout(canvas);
    canvasRow->setContentsMargins(desktop ? 28 : 16, desktop ? 24 : 16, desktop ? 28 : 16, 24);
    auto *columnHost = new QWidget(canvas);
    if (desktop) columnHost->setMaximumWidth(kMaxDesktopWidth);
    auto *column = new QVBoxLayout(columnHost);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // On the desktop the column stops growing at its maximum width and the rest stays empty.
    canvasRow->addWidget(columnHost, 1);
    if (desktop) canvasRow->addStretch(0);
    scroll->setWidget(canvas);

    // 1. The title.
    _title = plainLabel(QStringLiteral("Me"), columnHost);
    _title->setObjectName(QStringLiteral("meTitle"));
    column->addWidget(_title);
    column->addSpacing(16);

    // 2. The header card.
    auto *header = new QWidget;
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(14);
    auto *avatar = new AvatarButton(session.user(), desktop ? 36 : 62, header);
    avatar->setObjectName(QStringLiteral("switchWorkspace"));
    connect(avatar, &QAbstractButton::clicked, this, [this, avatar] {
        // The button hands itself over as the widget the switcher belongs to.
        if (_options.accounts) _options.accounts(avatar);
    });
    headerRow->addWidget(avatar, 0, Qt::AlignVCenter);
    auto *identity = new QVBoxLayout;
    identity->setSpacing(1);
    _name = plainLabel(user.text("name"), header);
    _name->setObjectName(QStringLiteral("meName"));
    identity->addWidget(_name);
    _email = plainLabel(user.text("email"), header);
    _email->setObjectName(QStringLiteral("meEmail"));
    // With the Ignored policy a long address does not widen the card or push the scan button out;
    // the label takes the width that is left and cuts the text off.
    _email->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    identity->addWidget(_email);
    _brand = plainLabel(session.brand(), header);
    _brand->setObjectName(QStringLiteral("meBrand"));
    identity->addWidget(_brand);
    headerRow->addLayout(identity, 1);
    if (_options.scanCode) {
        auto *scan = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Scan QR code"), header);
        scan->setObjectName(QStringLiteral("scanQrCode"));
        scan->setGlyph(icons::kQrCode);
        // Called without a check because the button exists only when the callback was given; the
        // profile and presence rows rely on the same rule.
        connect(scan, &QAbstractButton::clicked, this, [this] { _options.scanCode(); });
        headerRow->addWidget(scan, 0, Qt::AlignVCenter);
    }
    column->addWidget(new ContentCard(header, {.padding = QMargins(16, 14, 16, 14)}, columnHost));

    // 3. The settings card.
    auto *settings = new QWidget;
    auto *rows = new QVBoxLayout(settings);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    if (_options.profile) {
        auto *profile = new SettingsRow(QStringLiteral("My profile and business card"), chevron(nullptr), true, settings);
        profile->setObjectName(QStringLiteral("myProfile"));
        connect(profile, &QAbstractButton::clicked, this, [this] { _options.profile(); });
        rows->addWidget(profile);
    }
    if (_options.presence) {
        auto *presence = new SettingsRow(QStringLiteral("Availability and status"), chevron(nullptr), true, settings);
        presence->setObjectName(QStringLiteral("availability"));
        connect(presence, &QAbstractButton::clicked, this, [this] { _options.presence(); });
        rows->addWidget(presence);
    }

    _theme = dropdown(settings, QStringLiteral("Appearance"));
    for (const auto &[mode, label] : {std::pair{theme::ThemeMode::system, "System"}, std::pair{theme::ThemeMode::light, "Light"},
                                      std::pair{theme::ThemeMode::dark, "Dark"}}) {
        // The item data carries the enum value, so reading and selecting go by value and do not
        // depend on the order of the entries.
        _theme->addItem(QString::fromLatin1(label), static_cast<int>(mode));
    }
    _theme->setCurrentIndex(_theme->findData(static_cast<int>(_options.themeMode)));
    // activated fires only for a choice the user makes, not for setCurrentIndex. With
    // currentIndexChanged, setThemeMode would report the mode it was just given back through
    // onThemeMode.
    connect(_theme, &QComboBox::activated, this, [this](int index) {
        const auto mode = static_cast<theme::ThemeMode>(_theme->itemData(index).toInt());
        if (_options.onThemeMode) _options.onThemeMode(mode);
    });
    rows->addWidget(new SettingsRow(QStringLiteral("Appearance"), _theme, false, settings));

    // Without the desktop layout _layout and _layoutRow are not created, which is why
    // syncChatDisplay tests for them.
    if (desktop) {
        _layout = dropdown(settings, QStringLiteral("Message layout"));
        for (const auto mode : chat_display::kModes) _layout->addItem(chat_display::label(mode), static_cast<int>(mode));
        _layoutRow = new SettingsRow(QStringLiteral("Message layout"), _layout, false, settings);
        rows->addWidget(_layoutRow);
        ChatDisplayPreference &preference = ChatDisplayPreference::of(session);
        connect(&preference, &ChatDisplayPreference::changed, this, &MePage::syncChatDisplay);
        connect(_layout, &QComboBox::activated, this, [this](int index) {
            if (!_session) return;
            const auto mode = static_cast<ChatDisplayMode>(_layout->itemData(index).toInt());
            async::spawn(settingCall(ChatDisplayPreference::of(*_session).setMode(mode)));
        });
        // Has to come after both the dropdown and its row exist, because it selects the entry and
        // writes the mode's description under the title.
        syncChatDisplay();
    }

    _notifications = new OrvelSwitch(QStringLiteral("Notifications"));
    _notificationsRow = new SettingsRow(QStringLiteral("Notifications"), _notifications, false, settings);
    // clicked comes from the user and not from setChecked, so syncHub can set the switch without
    // starting another change. The hub is read at the time of the click because findHub may set or
    // replace it after the row is built.
    connect(_notifications, &QAbstractButton::clicked, this, [this](bool on) {
        if (_hub) async::spawn(settingCall(_hub->setEnabled(on)));
    });
    _sound = new OrvelSwitch(QStringLiteral("Notification sounds"));
    _soundRow = new SettingsRow(QStringLiteral("Notification sounds"), _sound, false, settings);
    connect(_sound, &QAbstractButton::clicked, this, [this](bool on) {
        if (_hub) async::spawn(settingCall(_hub->setSound(on)));
    });
    _preview = new OrvelSwitch(QStringLiteral("Show message previews"));
    _previewRow = new SettingsRow(QStringLiteral("Show message previews"), _preview, false, settings);
    connect(_preview, &QAbstractButton::clicked, this, [this](bool on) {
        if (_hub) async::spawn(settingCall(_hub->setPreview(on)));
    });
    auto *retry = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Retry"));
    retry->setObjectName(QStringLiteral("retryNotifications"));
    connect(retry, &QAbstractButton::clicked, this, [this] {
        // Runs the hub's initialization again; like the switches it goes through settingCall, so a
        // failure is shown and the rows are refreshed.
        if (_hub) async::spawn(settingCall(_hub->initialize()));
    });
    _statusRow = new SettingsRow(QStringLiteral("Notification status"), retry, false, settings);
    for (auto *row : {_notificationsRow, _soundRow, _previewRow, _statusRow}) rows->addWidget(row);

    auto *about = new SettingsRow(QStringLiteral("About and connection test"), chevron(nullptr), true, settings);
    connect(about, &QAbstractButton::clicked, this, [this] { async::spawn(connectionInfo()); });
    rows->addWidget(about);

    // The updater is optional; without one the card has no update row.
    if (_options.updates) rows->addWidget(new DesktopUpdateSettings(*_options.updates, settings));

    auto *workspace = new SettingsRow(QStringLiteral("Workspace"), nullptr, false, settings);
    // Set once, as an account's page belongs to one session. The row has no trailing control and
    // cannot be tapped.
    workspace->setSubtitle(workspace_address::of(session));
    rows->addWidget(workspace);

    auto *accounts = new SettingsRow(QStringLiteral("Accounts and workspaces"), chevron(nullptr), true, settings);
    connect(accounts, &QAbstractButton::clicked, this, [this] {
        if (_options.manageAccounts) _options.manageAccounts();
    });
    rows->addWidget(accounts);

    const Json &watermark = JsonValues(JsonValues(session.me()).value("settings")).value("watermark");
    auto *watermarkRow = new SettingsRow(QStringLiteral("Watermark"), nullptr, false, settings);
    watermarkRow->setSubtitle(JsonValues(watermark).flag("enabled") ? QStringLiteral("Enabled by your workspace")
                                                                    : QStringLiteral("Not enabled by your workspace"));
    rows->addWidget(watermarkRow);
    column->addWidget(new ContentCard(settings, {.padding = QMargins(0, 6, 0, 6)}, columnHost));

    // 4. Sign-out.
    _signOut = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Sign out"), columnHost);
    _signOut->setObjectName(QStringLiteral("signOut"));
    _signOut->setGlyph(icons::kSignOut, 18);
    connect(_signOut, &QAbstractButton::clicked, this, [this] { async::spawn(signOut()); });
    // On the desktop the button keeps its own width at the left; the empty alignment of the phone
    // layout lets it fill the whole column.
    column->addWidget(_signOut, 0, desktop ? Qt::AlignLeft : Qt::Alignment());
    column->addStretch();

    restyle();
    // Without a hub this hides the notification rows; findHub shows them once the page sits under
    // a widget that provides one.
    syncHub();
    syncSignOut();
}

MePage::~MePage() = default;

NotificationSettings *MePage::notificationHub() const { return _hub; }

// For changes made elsewhere: moves the dropdown without calling onThemeMode. The mode is stored
// in the options too, so they keep matching what is shown.
void MePage::setThemeMode(theme::ThemeMode mode) {
    _options.themeMode = mode;
    const int index = _theme->findData(static_cast<int>(mode));
    if (index != _theme->currentIndex()) _theme->setCurrentIndex(index);
}

// Only looks at the events and still passes each of them to QWidget, which needs them for its own
// handling.
bool MePage::event(QEvent *event) {
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::ParentChange:
        // The hub is provided above the pages: looked for once the page sits in the window.
        findHub();
        break;
    case QEvent::PaletteChange:
        restyle();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

// Needed at construction and again after every palette change, because the colours are written
// into the labels as fixed values.
void MePage::restyle() {
    const auto &t = theme::of(this);
    theme::styleLabel(_title, t.text.headlineSmall.withWeight(700));
    theme::styleLabel(_name, t.text.titleMedium.withWeight(600));
    theme::styleLabel(_email, t.text.bodyMedium.withColor(t.muted()));
    theme::styleLabel(_brand, t.text.bodySmall.withWeight(600).withColor(accent()));
}

// Runs on every show and every change of parent, so the early return keeps a known hub from being
// connected twice. When the hub differs, the old connection is dropped first; otherwise the former
// hub would go on triggering syncs. Finding none is a valid result and hides the rows.
void MePage::findHub() {
    NotificationSettings *hub = scope::provided<NotificationSettings>(this);
    if (hub == _hub) return;
    disconnect(_hubConnection);
    _hub = hub;
    if (_hub) _hubConnection = connect(_hub, &NotificationSettings::changed, this, &MePage::syncHub);
    syncHub();
}

void MePage::syncHub() {
    const bool shown = _hub != nullptr;
    for (auto *row : {_notificationsRow, _soundRow, _previewRow}) row->setVisible(shown);
    if (!shown) {
        _statusRow->setVisible(false);
        return;
    }
    // The switches show the hub's flags, also right after a click that the hub has not taken yet.
    _notifications->setChecked(_hub->enabled());
    _sound->setChecked(_hub->sound());
    _preview->setChecked(_hub->preview());
    // Sound and previews depend on notifications being on. Turning those off greys the two
    // switches but leaves their own values showing, so a sound setting that was on is still seen
    // as on.
    _sound->setEnabled(_hub->enabled());
    _preview->setEnabled(_hub->enabled());
    // An error takes precedence over the push status. When both are empty the row disappears, and
    // the Retry button with it.
    const QString status = !_hub->error().isEmpty() ? _hub->error() : _hub->pushStatus();
    _statusRow->setSubtitle(status);
    _statusRow->setVisible(!status.isEmpty());
}

// Also runs when the preference reports a change, so a mode set elsewhere reaches the dropdown.
// Does nothing in the phone layout or once the session is gone.
void MePage::syncChatDisplay() {
    if (!_layout || !_session) return;
    const ChatDisplayMode mode = ChatDisplayPreference::of(*_session).mode();
    _layout->setCurrentIndex(_layout->findData(static_cast<int>(mode)));
    _layoutRow->setSubtitle(chat_display::description(mode));
}

void MePage::syncSignOut() {
    _signOut->setText(_signingOut ? QStringLiteral("Signing out\u2026") : QStringLiteral("Sign out"));
    _signOut->setEnabled(!_signingOut);
}

// Wraps a change to a setting for the switches, the layout dropdown and Retry. A click flips a
// switch at once; if the hub then refuses, say enabled stays true after a click to off, the error
// is shown and syncHub sets the switch back to on. The exception ends here, so the spawned task
// completes normally.
QCoro::Task<> MePage::settingCall(QCoro::Task<> call) {
    QPointer self(this);
    try {
        co_await std::move(call);
    } catch (...) {
        // When the page is gone the error is dropped, as there is no widget left to show it on.
        if (self) theme::showError(this, std::current_exception());
    }
    // The controls show what the setting holds now, whatever became of the change.
    if (!self) co_return;
    syncHub();
    syncChatDisplay();
}

// --- sign-out ------------------------------------------------------------------------------------

QCoro::Task<> MePage::signOut() {
    if (_signingOut || !_session || !_options.auth) co_return;
    QPointer self(this);
    AccountRegistry *auth = _options.auth;
    QPointer<Session> session = _session;
    try {
        // Read before asking, since the question states the number. If the outbox cannot be read,
        // the error is shown and neither the question nor the sign-out follows.
        const Json queued = co_await Outbox::of(*session).list();
        if (!self) co_return;

        // "Cancel" has the focus: Enter never signs out by accident.
        // Named: a braced options list inside the co_await would be destroyed twice (async.h).
        auto asking = confirmAction(this, {.title = QStringLiteral("Sign out of Orvel?"),
                                           .message = me_page::signOutText(queued.is_array() ? int(queued.size()) : 0),
                                           .confirmLabel = QStringLiteral("Sign out"),
                                           .name = QStringLiteral("signOutDialog")});
        const bool answer = co_await std::move(asking);
        if (!answer || !self || !session) co_return;

        // The page's own account: the question was about it, whichever account is active by now.
        std::optional<QString> id;
        for (const WorkspaceAccount &account : auth->accounts()) {
            // The registry signs out by id while the page only knows its session, so the account
            // is recognised by comparing the session pointers.
            if (account.session.get() == session.data()) id = account.id;
        }
        // The account can leave the registry while the question is open; then there is nothing to
        // sign out.
        if (!id) co_return;
        // Set only after the answer, so cancelling never shows "Signing out". From here the button
        // is disabled and another call returns at its first line.
        _signingOut = true;
        syncSignOut();
        co_await auth->signOut(*id);
    } catch (...) {
        if (self) theme::showError(this, std::current_exception());
    }
    if (!self) co_return;
    // Reached after success and after failure alike: if the page still exists, the button works
    // again and a failed sign-out can be repeated.
    _signingOut = false;
    syncSignOut();
}

// --- about and connection test ---------------------------------------------------------------------

QCoro::Task<> MePage::connectionInfo() {
    QPointer self(this);
    QPointer<Session> session = _session;
    if (!session) co_return;
    // Taken before the wait, because the session may no longer exist when the test returns.
    const QString base = workspace_address::of(*session);
    QString status;
    try {
        const qint64 elapsed = co_await account_api::connectionTest(*session);
        status = QStringLiteral("Connected \u00B7 ") + QString::number(elapsed) + QStringLiteral(" ms");
    } catch (...) {
        // A failed test is a result here: its text takes the place of "Connected" and the time,
        // and the dialog opens all the same.
        status = api::errorText(std::current_exception());
    }
    const QString version = me_page::applicationVersion();
    // The dialog needs the page as its parent, so it is not made when the page went away during
    // the test.
    if (!self) co_return;

    auto *dialog = new OrvelDialog(this, QStringLiteral("About Orvel"));
    dialog->setObjectName(QStringLiteral("aboutDialog"));
    dialog->setPanelWidth(380, 480);
    QVBoxLayout *content = dialog->content();
    const auto &t = theme::of(this);
    if (!version.isEmpty()) {
        auto *line = plainLabel(QStringLiteral("Version ") + version, dialog);
        line->setObjectName(QStringLiteral("aboutVersion"));
        content->addWidget(line);
    }
    auto *address = plainLabel(base, dialog);
    address->setObjectName(QStringLiteral("aboutAddress"));
    // Selectable, so the address can be copied with the mouse or the keyboard.
    address->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    content->addWidget(address);
    auto *statusLine = plainLabel(status, dialog);
    statusLine->setObjectName(QStringLiteral("aboutStatus"));
    // An error text can be much longer than the connected line and has to wrap within the panel's
    // width.
    statusLine->setWordWrap(true);
    theme::styleLabel(statusLine, t.dialog.content.withColor(t.muted()));
    content->addWidget(statusLine);
    auto *close = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Close"), dialog);
    close->setObjectName(QStringLiteral("close"));
    QObject::connect(close, &QAbstractButton::clicked, dialog, &QDialog::accept);
    dialog->buttons()->addWidget(close);
    // Gives the keyboard a starting point inside the dialog, on the button that closes it.
    close->setFocus();
    // The result is ignored, as closing is the only outcome. The dialog deletes itself on closing,
    // so nothing may use it or its labels after this wait.
    co_await runDialog(dialog);
}
