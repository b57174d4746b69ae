/*
 * Builds the accounts page and keeps it in step with the account registry. The constructor lays
 * out the fixed parts once, then rebuild runs on each change the registry signals: it reuses one
 * card per account, drops the cards of accounts that are gone, and starts a new read of the
 * recovery record. A click on a card goes through switchTo, its sign-out button through remove.
 * These and the record read are coroutines, so after a wait they check that the page still exists
 * before they touch it.
 */
#include "features/accounts/accounts_screen.h"

#include "core/account/session.h"
#include "core/account/upgrade.h"
#include "core/account/workspace_address.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/store/storage.h"
#include "features/accounts/workspace_switcher.h"
#include "features/login/deferred_restore_notice.h"
#include "features/login/login_screen.h"
#include "features/upgrade_recovery/upgrade_recovery_screen.h"
#include "ui/accessibility.h"
#include "ui/avatar.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/corner_badge.h"
#include "ui/hover_card.h"
#include "ui/icons.h"
#include "ui/notice.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Texts on a card must let the mouse through, or a click on them would not reach the card button
// beneath. Plain text keeps a string with markup characters from being rendered as HTML.
QLabel *plainLabel(QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// Lines of text each cut with an ellipsis when the row is narrower, so a long name never pushes
// the row's badge and buttons out of sight.
class ElidedLines : public QLabel {
public:
    explicit ElidedLines(QWidget *parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // The layout may ignore the text's natural width, and minimumSizeHint reports 0 for it;
        // together they let the row shrink below the longest line. The height still comes from
        // QLabel, which leaves room for the text's lines.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::WindowText));
        const QRect box = contentsRect();
        const QFontMetrics metrics = fontMetrics();
        int y = box.top();
        // Each line is cut on its own: with an identity and an address in the text, a long
        // identity gets its ellipsis while a short address below it stays whole.
        for (const QString &line : text().split(QLatin1Char('\n'))) {
            painter.drawText(QRect(box.left(), y, box.width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                             metrics.elidedText(line, Qt::ElideRight, box.width()));
            y += metrics.lineSpacing();
        }
    }
};

ElidedLines *elidedLabel(QWidget *parent) { return new ElidedLines(parent); }

void setColor(QLabel *label, const QColor &color) {
    // Without a colour group, setColor changes the role for active, inactive and disabled alike,
    // so the texts keep their colour while a busy registry has the cards disabled.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    // Inside a card button a label would take the button's text role and draw in its colour.
    label->setForegroundRole(QPalette::WindowText);
}

// A tappable card of the list.
class CardButton : public HoverCard {
public:
    explicit CardButton(QWidget *parent) : HoverCard(parent) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto &t = theme::of(this);
        // The outline is 1 wide and centred on its path, so the path moves in by half of that: a
        // card 100 wide is stroked from 0.5 to 99.5, and the line covers whole pixels at both
        // edges.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(t.card.border ? t.outline() : Qt::transparent, 1));
        painter.setBrush(t.color(t.colors.surface));
        painter.drawRoundedRect(box, t.card.radius, t.card.radius);
        QColor tint = t.color(t.colors.primary);
        // Selection wins over hover: a selected card gets 0.08 whether highlighted or not, an
        // unselected one 0.04 while highlighted. At 0 the second fill is skipped.
        tint.setAlphaF(accessibility::selected(this) ? 0.08 : (highlighted() ? 0.04 : 0));
        if (tint.alphaF() > 0) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(tint);
            painter.drawRoundedRect(box, t.card.radius, t.card.radius);
        }
    }
    void changeEvent(QEvent *event) override {
        if (event->type() == QEvent::PaletteChange) restyleTexts();
        HoverCard::changeEvent(event);
    }

    // Titles in the text colour, subtitles muted, as list tiles are: from the theme in force, again
    // whenever the theme changes.
    void addTexts(QLabel *title, QLabel *subtitle) {
        _titleText = title;
        _subtitleText = subtitle;
        restyleTexts();
    }

private:
    void restyleTexts() {
        const auto &t = theme::of(this);
        if (_titleText) setColor(_titleText, t.color(t.colors.onSurface));
        if (_subtitleText) setColor(_subtitleText, t.muted());
    }

    QLabel *_titleText = nullptr;
    QLabel *_subtitleText = nullptr;
};

// One signed-in account: avatar, brand, identity and address, attention, active mark, sign-out.
class AccountCard : public CardButton {
public:
    // Makes the parts that stay for the card's life. Brand, identity, badge, mark and enabled
    // state are left to showAccount, which has to follow before the card is of use; rebuild calls
    // it right after.
    AccountCard(const WorkspaceAccount &account, std::function<void()> onSignOut, QWidget *parent) : CardButton(parent) {
        setObjectName(QStringLiteral("account-") + account.id);
        // The active account's row is read as selected.
        accessibility::selectableButton(this);
        const auto &t = theme::of(parent);
        const qreal scale = theme::textScale(parent);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 12, 10, 12);
        row->setSpacing(14);
        // An account can be without a session; an empty object then stands in for the user, so the
        // avatar is still built.
        const Json user = account.session ? JsonValues(account.session->me()).obj("user") : Json::object();
        const JsonValues values(user);
        auto *avatar = new OrvelAvatar(values.text("name"), values.text("avatar_url"), {.size = 36}, this);
        avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        accessibility::hide(avatar);
        row->addWidget(avatar, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        _title = elidedLabel(this);
        _title->setObjectName(QStringLiteral("accountBrand"));
        _title->setFont(theme::font(t.text.titleSmall.withWeight(600), scale));
        texts->addWidget(_title);
        _subtitle = elidedLabel(this);
        _subtitle->setObjectName(QStringLiteral("accountIdentity"));
        _subtitle->setFont(theme::font(t.text.bodySmall.withSize(12.5), scale));
        addTexts(_title, _subtitle);
        texts->addWidget(_subtitle);
        row->addLayout(texts, 1);
        _badge = new CornerBadge(nullptr, this);
        _badge->setObjectName(QStringLiteral("attentionBadge"));
        row->addWidget(_badge, 0, Qt::AlignVCenter);
        _mark = new IconView(icons::kCheckmark, 18, QColor::fromRgba(theme::kBrand), this);
        _mark->setObjectName(QStringLiteral("activeMark"));
        row->addWidget(_mark, 0, Qt::AlignVCenter);
        _signOut = new IconButton(icons::kSignOut, QString(), this);
        _signOut->setObjectName(QStringLiteral("signOut"));
        // A button of its own on top of the card: its click signs out and does not also count as a
        // click on the card, which would switch accounts.
        connect(_signOut, &QAbstractButton::clicked, this, std::move(onSignOut));
        row->addWidget(_signOut, 0, Qt::AlignVCenter);
    }

    void showAccount(const WorkspaceAccount &account, bool active, bool busy) {
        const QString brand = accounts::brandOf(account);
        _title->setText(brand);
        const QString address = account.session ? workspace_address::of(*account.session) : QString();
        _subtitle->setText(account.identityLabel() + QLatin1Char('\n') + address);
        const accounts::Attention attention = accounts::attentionOf(account);
        // Written out in full here: this page is where the exact number is read.
        _badge->setLabel(attention.total() > 0 ? std::optional(QString::number(attention.total())) : std::nullopt);
        _badge->setDescription(accounts::attentionSummary(attention));
        _badge->setVisible(attention.total() > 0);
        _mark->setVisible(active);
        const bool named = account.session && JsonValues(account.session->me()).value("brand").is_string();
        _signOut->setToolTip(QStringLiteral("Sign out of ") + (named ? brand : QStringLiteral("workspace")));
        _signOut->setAccessibleName(_signOut->toolTip());
        accessibility::setSelected(this, active);
        setEnabled(!busy);
        _signOut->setEnabled(!busy);
        setAccessibleName(brand + QStringLiteral(", ") + account.identityLabel());
    }

private:
    QLabel *_title;
    QLabel *_subtitle;
    CornerBadge *_badge;
    IconView *_mark;
    IconButton *_signOut;
};

// The entry to the data the previous desktop client left behind.
class PreviousClientCard : public CardButton {
public:
    explicit PreviousClientCard(QWidget *parent) : CardButton(parent) {
        setObjectName(QStringLiteral("previousClientCard"));
        const auto &t = theme::of(parent);
        const qreal scale = theme::textScale(parent);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 12, 14, 12);
        row->setSpacing(14);
        row->addWidget(new IconView(icons::kFolder, 22, QColor::fromRgba(theme::kAmber), this));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *title = plainLabel(this);
        title->setText(QStringLiteral("Data from your previous app"));
        title->setFont(theme::font(t.text.titleSmall.withWeight(600), scale));
        texts->addWidget(title);
        auto *subtitle = plainLabel(this);
        subtitle->setText(QStringLiteral("Review saved drafts and pending actions"));
        subtitle->setFont(theme::font(t.text.bodySmall.withSize(12.5), scale));
        addTexts(title, subtitle);
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);
        row->addWidget(new IconView(icons::kChevronRight, 18, t.muted(), this));
        setAccessibleName(title->text());
    }
};

// Whether the recovery record names the account. A record that is not JSON, or whose "accountIds"
// is not a list, names nobody.
bool recoveryNames(const std::optional<QString> &stored, const QString &accountId) {
    if (!stored) return false;
    const std::optional<Json> record = json::decode(stored->toUtf8());
    if (!record) return false;
    const Json &ids = JsonValues(*record).value("accountIds");
    if (!ids.is_array()) return false;
    const std::string wanted = accountId.toStdString();
    // Entries that are not strings are passed over, not converted: with ["a1", 7] the account a1
    // is named and an account 7 is not.
    for (const Json &id : ids) {
        if (id.is_string() && id.get<std::string>() == wanted) return true;
    }
    return false;
}

} // namespace

// The order of the addWidget calls is the order on the page. rebuild uses the notice, the add
// button, the card layout and the previous client's card, so its first call has to come last.
AccountsScreen::AccountsScreen(AccountRegistry &auth, QList<OrvelBreadcrumb> ancestors, std::function<void()> onSettings,
                               QWidget *parent)
    : QWidget(parent), _auth(&auth), _onSettings(std::move(onSettings)) {
    setObjectName(QStringLiteral("accountsScreen"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *settings = new IconButton(icons::kSettings, QStringLiteral("Account and settings"));
    settings->setObjectName(QStringLiteral("accountSettings"));
    connect(settings, &QAbstractButton::clicked, this, &AccountsScreen::openSettings);
    column->addWidget(navigation::orvelPageBar(this, QStringLiteral("Accounts and workspaces"),
                                               {.actions = {settings}, .ancestors = std::move(ancestors)}));

    auto *scroll = new QScrollArea(this);
    // The cards are the Tab stops; rows shrink to the width instead of scrolling sideways.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("accountsBody"));
    auto *outer = new QHBoxLayout(body);
    const int inset = theme::desktopLayout(this) ? 20 : 16;
    outer->setContentsMargins(inset, inset, inset, inset);
    auto *listHost = new QWidget(body);
    listHost->setMaximumWidth(760);
    _list = new QVBoxLayout(listHost);
    _list->setContentsMargins(0, 0, 0, 0);
    _list->setSpacing(10);
    // At most 760 wide, at the left; the rest of a wide window stays empty.
    outer->addWidget(listHost, 1);
    outer->addStretch(0);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);

    _notice = new Notice(QString(), {}, QMargins(0, 0, 0, 0), listHost);
    _list->addWidget(_notice);
    _deferredRestore = new DeferredRestoreNotice(auth, listHost);
    _list->addWidget(_deferredRestore);
    _previousClient = new PreviousClientCard(listHost);
    _previousClient->hide();
    // The member is a plain QWidget pointer, which has no clicked signal; the cast holds because
    // the object made above is a card button.
    connect(static_cast<QAbstractButton *>(_previousClient), &QAbstractButton::clicked, this, &AccountsScreen::openRecovery);
    _list->addWidget(_previousClient);
    // The account cards have a layout of their own, so rebuild can use an account's index as the
    // card's position without counting the widgets above.
    _cards = new QVBoxLayout;
    _cards->setSpacing(10);
    _list->addLayout(_cards);
    // 16 px above the button: the list's own spacing and the rest here.
    auto *addRow = new QWidget(listHost);
    auto *addLayout = new QHBoxLayout(addRow);
    addLayout->setContentsMargins(0, 16 - _list->spacing(), 0, 0);
    _add = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Add account"), addRow);
    _add->setObjectName(QStringLiteral("addAccount"));
    _add->setGlyph(icons::kAdd, 18);
    connect(_add, &QAbstractButton::clicked, this, &AccountsScreen::addAccount);
    addLayout->addWidget(_add, 0, Qt::AlignLeft);
    addLayout->addStretch();
    _list->addWidget(addRow);
    _list->addStretch();

    connect(&auth, &Notifier::changed, this, &AccountsScreen::rebuild);
    rebuild();
}

QWidget *AccountsScreen::cardFor(const QString &accountId) const {
    // The map is keyed by the bare account id; the "account-" prefix is part of the card's object
    // name. An id without a card gives null.
    const auto found = _accountCards.find(accountId);
    return found == _accountCards.end() ? nullptr : found->second;
}

// Matches the cards to the registry's accounts. Cards of known accounts move from _accountCards to
// kept, new accounts get a card, and what is left behind in _accountCards belongs to accounts that
// are gone. With cards a, b, c and accounts c, a, the loop takes out c and a, and b is deleted
// afterwards. Reusing a card keeps its widget state, such as keyboard focus, through a change.
void AccountsScreen::rebuild() {
    if (!_auth) return;
    const bool busy = _auth->busy();
    _notice->setMessage(_auth->notice());
    _add->setEnabled(!busy);

    const QList<WorkspaceAccount> accounts = _auth->accounts();
    std::map<QString, QWidget *> kept;
    for (int i = 0; i < accounts.size(); ++i) {
        const WorkspaceAccount &account = accounts.at(i);
        AccountCard *card = nullptr;
        if (const auto found = _accountCards.find(account.id); found != _accountCards.end()) {
            card = static_cast<AccountCard *>(found->second);
            _accountCards.erase(found);
        } else {
            QPointer<AccountsScreen> self(this);
            const QString id = account.id;
            // The account is looked up again at the click, because its data may have changed since
            // the card was made; an account that has gone by then starts nothing.
            card = new AccountCard(account, [self, id] {
                if (!self || !self->_auth) return;
                for (const WorkspaceAccount &current : self->_auth->accounts()) {
                    if (current.id == id) async::spawn(self->remove(current));
                }
            }, _list->parentWidget());
            connect(card, &QAbstractButton::clicked, this, [this, id] {
                async::spawn(switchTo(id));
            });
        }
        card->showAccount(account, _auth->activeId() == account.id, busy);
        // Taken out and put back at i, so the order on the page follows the registry. From a, b to
        // b, a: b goes to 0, then a to 1.
        _cards->removeWidget(card);
        _cards->insertWidget(i, card);
        card->show();
        kept.emplace(account.id, card);
    }
    for (const auto &[id, card] : _accountCards) delete card;
    _accountCards = std::move(kept);

    async::spawn(readRecoveryRecord(++_recoveryReads));
}

// Of several reads under way, only the latest may decide. If reads 1 and 2 overlap and 1 finishes
// last, it finds _recoveryReads at 2 and leaves the card as read 2 set it.
QCoro::Task<> AccountsScreen::readRecoveryRecord(uint64_t generation) {
    if (!_auth) co_return;
    QPointer self(this);
    // The shared pointer keeps the store alive during the wait, even if the registry goes away
    // meanwhile.
    const std::shared_ptr<Store> store = _auth->store();
    std::optional<QString> stored;
    try {
        stored = co_await store->read(QString::fromLatin1(upgrade::kRecoveryKey));
    } catch (...) {
        stored.reset(); // an unreadable record shows no card
    }
    // self has to be tested first: _auth and _recoveryReads are members of the page and cannot be
    // read once it is destroyed.
    if (!self || !_auth || generation != _recoveryReads) co_return;
    const std::optional<QString> &active = _auth->activeId();
    _previousClient->setVisible(active && recoveryNames(stored, *active));
}

void AccountsScreen::closeSelf() {
    // Pops only while this page is on top; otherwise the pop would close whichever page lies above
    // it.
    if (Navigator *navigator = Navigator::of(this); navigator && navigator->top() == this) navigator->pop();
}

void AccountsScreen::openSettings() {
    QPointer<AccountsScreen> self(this);
    // Copied before closing, because the page and its members may not outlive closeSelf.
    const auto settings = _onSettings;
    closeSelf();
    if (settings) settings();
}

void AccountsScreen::addAccount() {
    if (!_auth || _auth->busy()) return;
    Navigator *navigator = Navigator::of(this);
    if (!navigator) return;
    // The cancel callback needs the login page, which does not exist until its constructor
    // returns. Both share this holder, filled in right after; as a QPointer it turns null when the
    // page is deleted, and a late cancel then does nothing.
    auto page = std::make_shared<QPointer<QWidget>>();
    auto *login = new LoginScreen(*_auth, LoginScreen::Options{.onCancel = [page] {
        QWidget *shown = *page;
        if (!shown) return;
        if (Navigator *owner = Navigator::of(shown); owner && owner->top() == shown) owner->pop();
    }});
    *page = login;
    async::spawn(navigator->pushPage(login));
}

void AccountsScreen::openRecovery() {
    if (!_auth) return;
    if (Navigator *navigator = Navigator::of(this)) async::spawn(navigator->pushPage(new UpgradeRecoveryScreen(_auth->store())));
}

// The id comes by value: the coroutine holds its own copy through the wait, whatever becomes of
// the caller's string.
QCoro::Task<> AccountsScreen::switchTo(QString id) {
    if (!_auth) co_return;
    QPointer self(this);
    try {
        co_await _auth->switchAccount(id);
    } catch (...) {
        // The page stays open after a failed switch.
        if (self && isVisible()) theme::showError(this, std::current_exception());
        co_return;
    }
    if (self && isVisible()) closeSelf();
}

// The account is a copy, since the question can stay open while the registry changes its list and
// the card that asked is deleted.
QCoro::Task<> AccountsScreen::remove(WorkspaceAccount account) {
    if (!_auth) co_return;
    QPointer self(this);
    const QString address = account.session ? workspace_address::of(*account.session) : QString();
    const QString message = account.identityLabel() + QStringLiteral(" · ") + address + QStringLiteral("\n\n") +
                            QString::fromLatin1(kSignOutMessage);
    // Named: a braced options list inside the co_await would be destroyed twice (async.h).
    QCoro::Task<bool> asking = confirmAction(this, {.title = QStringLiteral("Sign out of this account?"),
                                                    .message = message,
                                                    .confirmLabel = QStringLiteral("Sign out")});
    const bool yes = co_await std::move(asking);
    // A yes is not enough: page or registry may have gone while the dialog was open. In that case
    // nothing is signed out.
    if (!yes || !self || !_auth) co_return;
    try {
        co_await _auth->signOut(account.id);
    } catch (...) {
        if (self && isVisible()) theme::showError(this, std::current_exception());
    }
}
