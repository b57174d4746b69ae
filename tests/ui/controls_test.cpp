/*
 * Puts the toolkit's widgets through Qt Test cases: each is built, driven with synthetic mouse and
 * key events, and compared by its getters, its geometry or the pixels it paints. Most cases host
 * their widgets in a themed Window, which owns them once they are added, and slots ending in _data
 * feed rows to the slot of the same name. Layout, focus, image loads and dialogs settle only as
 * events run, so such results are polled with the QTRY macros or waited for before they are read.
 * Pictures and time come from fakes where a case depends on them, and the platform override, which
 * is global, is cleared after each row.
 */
#include "core/base/async.h"
#include "fake_clock.h"
#include "screenshot.h"
#include "test_registry.h"
#include "ui/accent_icon.h"
#include "ui/attachment_paste_region.h"
#include "ui/avatar.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/content_card.h"
#include "ui/descriptions.h"
#include "ui/empty_state.h"
#include "ui/icons.h"
#include "ui/image_loader.h"
#include "ui/login_backdrop.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/orvel_select.h"
#include "ui/overlay.h"
#include "ui/scope.h"
#include "ui/startup_splash.h"
#include "ui/theme.h"
#include "ui/watermark.h"
#include "wait.h"

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

// Serves pictures from memory; an address it does not know fails, as a broken link would.
class FakeImages : public ImageLoader {
public:
    // Looked up by the exact address, so a test fills this before it builds the widget that asks.
    std::map<QString, QImage> images;
    // Every address asked for, in call order and including those that fail, so a test can tell
    // that a load was tried at all.
    QStringList requested;
    // The address is taken by value because the coroutine reads it again after suspending, when a
    // reference to the caller's string could be gone. It is recorded before the suspension, so a
    // request counts as soon as it is made.
    QCoro::Task<QImage> load(QString address, int maxSide) override {
        requested << address;
        Q_UNUSED(maxSide);
        // Suspending here keeps the answer from arriving inside the caller's own call, so a widget
        // has to cope with a picture that comes later. Tests therefore poll for the result.
        co_await async::nextTurn();
        const auto found = images.find(address);
        // Thrown inside a coroutine, this is held by the task and rethrown to whoever awaits it,
        // not to the code that called load().
        if (found == images.end()) throw std::runtime_error("not found");
        co_return found->second;
    }
};

// A new QImage holds uninitialised pixels, so the fill is what makes the picture one known, opaque
// colour.
QImage square(QColor color) {
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// One group member in the JSON shape the avatar mosaic reads. The hue is in degrees:
// avatarImageAndFallback divides the same number by 360 to get the expected colour.
Json member(const char *initials, double hue) { return Json{{"avatar_initials", initials}, {"avatar_hue", hue}}; }

// A themed top-level widget with a column layout, kept on the stack by each test. What is added
// becomes a child of the window and is deleted with it, so anything such a widget points to, like
// an image loader, must be declared before the Window to outlive it.
struct Window {
    QWidget window;
    QVBoxLayout *layout;
    // The theme is installed before any control is added, so a control finds a scope above it as
    // soon as it joins the window.
    explicit Window(bool dark = false, QSize size = {800, 600}) {
        window.resize(size);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(dark ? theme::Brightness::Dark
                                                                                     : theme::Brightness::Light)));
        window.setAutoFillBackground(true);
        layout = new QVBoxLayout(&window);
    }
    // Hands back the same pointer with its concrete type, so a test can create, place and keep a
    // control in one expression. The caller must not delete it, as the layout makes it a child of
    // the window.
    template <typename W> W *add(W *widget) {
        layout->addWidget(widget);
        return widget;
    }
};

} // namespace

// Qt Test runs the private slots as test functions. A failed QCOMPARE or QVERIFY returns from the
// current slot, so later lines may rely on what earlier checks proved, such as a pointer not being
// null.
class ControlsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this after every test function and data row, also after a failed one, so the
    // Android override from accentIconSizes cannot leak into cases that expect desktop sizes.
    void cleanup() { theme::setPlatformForTesting(std::nullopt); }

    void initials_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initials");
        // Runs of spaces separate words just as one does, and only the first two words count: ada
        // and lovelace give AL, and byron is dropped.
        QTest::newRow("three words with spaces") << "  ada   lovelace  byron " << "AL";
        QTest::newRow("one word") << "ada" << "A";
        QTest::newRow("empty") << "" << "";
        // The first letter here is two code points, e and a combining acute. Taking a single code
        // unit would lose the accent, so the whole visible character is taken and then
        // upper-cased.
        QTest::newRow("combining mark stays whole") << QString::fromUtf8("e\u0301mile zola") << QString::fromUtf8("E\u0301Z");
    }
    void initials() {
        QFETCH(QString, name);
        QFETCH(QString, initials);
        QCOMPARE(avatar::initials(name), initials);
    }

    // The drawn size can differ from the one requested: on the desktop 46 becomes 32, while 24, 40
    // and 48 stay. The dot column is the dot's width in pixels, 11 at 24 and 32 and 13 at 48.
    void avatarSizesAndPresence_data() {
        QTest::addColumn<qreal>("requested");
        QTest::addColumn<QString>("presence");
        QTest::addColumn<qreal>("drawn");
        QTest::addColumn<int>("dot"); // 0: none
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("46 on the desktop") << 46.0 << "online" << 32.0 << 11 << "Online";
        QTest::newRow("48 stays") << 48.0 << "away" << 48.0 << 13 << "Away";
        // Presence is matched with its case, so an unknown spelling gives no dot instead of a
        // default one.
        QTest::newRow("capital Online shows nothing") << 40.0 << "Online" << 40.0 << 0 << "";
        QTest::newRow("offline") << 24.0 << "offline" << 24.0 << 11 << "Offline";
    }
    void avatarSizesAndPresence() {
        QFETCH(qreal, requested);
        QFETCH(QString, presence);
        QFETCH(qreal, drawn);
        QFETCH(int, dot);
        QFETCH(QString, tooltip);
        Window w;
        auto *avatar = w.add(new OrvelAvatar(QStringLiteral("Ada Lovelace"), {}, {.size = requested, .presence = presence}));
        w.window.show();
        QCOMPARE(avatar->diameter(), drawn);
        // Checked before the block below, so a missing dot ends the test here and is never
        // dereferenced.
        QCOMPARE(avatar->presenceDot() != nullptr, dot != 0);
        if (dot) {
            QCOMPARE(avatar->presenceDot()->width(), dot);
            QCOMPARE(avatar->presenceDot()->toolTip(), tooltip);
        }
    }

    void groupAvatars() {
        Window w;
        auto *noMembers = w.add(new OrvelAvatar(QStringLiteral("Design"), {}, {.group = true, .size = 40, .presence = QStringLiteral("online")}));
        QVERIFY(!noMembers->presenceDot()); // a group never shows a dot
        Json six = Json::array();
        // Six members with hues 0 to 250, more than the mosaic has room for: only four cells are
        // drawn.
        for (int i = 0; i < 6; ++i) six.push_back(member("m", i * 50));
        auto *mosaic = w.add(new OrvelAvatar(QStringLiteral("Launch"), {}, {.group = true, .members = six, .size = 48}));
        QCOMPARE(mosaic->mosaicCells(), 4);
        // The accent follows the sum of the name's code points modulo 4.
        uint sum = 0;
        // Counting code points, not QChars, makes a character outside the basic plane add once and
        // not as two surrogates.
        for (auto c : QStringLiteral("Launch").toUcs4()) sum += c;
        const QRgb accents[] = {0xFF3268C6, 0xFF28867B, 0xFF6565A8, 0xFFB58028};
        // For Launch the sum is 76 + 97 + 117 + 110 + 99 + 104 = 603, and 603 % 4 is 3, so the
        // last accent is expected. Reordering the colours would change the accent of existing
        // names.
        QCOMPARE(mosaic->accent().rgba(), accents[sum % 4]);
    }

    void avatarImageAndFallback() {
        // Declared before the Window so that it is destroyed after the avatars, which were given
        // its address.
        FakeImages images;
        images.images[QStringLiteral("https://cdn.test/ada.png")] = square(Qt::darkGreen);
        Window w;
        auto *shown = w.add(new OrvelAvatar(QStringLiteral("Ada"), QStringLiteral("https://cdn.test/ada.png"),
                                            {.size = 40, .loader = &images}));
        Json members = Json::array({member("A", 10), member("B", 200)});
        auto *broken = w.add(new OrvelAvatar(QStringLiteral("Team"), QStringLiteral("https://cdn.test/gone.png"),
                                             {.group = true, .members = members, .size = 40, .loader = &images}));
        w.window.show();
        QTRY_VERIFY(shown->showsImage());
        // Waits until the broken address has been asked for too. Without this, the check that no
        // image is shown could pass merely because nothing had been tried.
        QTRY_COMPARE(images.requested.size(), 2);
        QVERIFY(!broken->showsImage()); // the mosaic stands in
        // The sampled point is in the left half of the 40 px avatar at mid height, and it must
        // have the colour of the first member, whose hue is 10. QColor takes the hue as a fraction
        // of a turn, hence the division by 360.
        QCOMPARE(broken->grab().toImage().pixelColor(10, 20).rgb(), QColor::fromHslF(10 / 360.0, 0.55, 0.55).rgb());
    }

    void noticeAndEmptyState() {
        Window w;
        int retried = 0;
        auto *empty = w.add(new Notice(QString()));
        // The window is not shown yet, so isVisible() would be false for any child. isHidden() is
        // true only because the notice with no text hid itself.
        QVERIFY(empty->isHidden());
        auto *plain = w.add(new Notice(QStringLiteral("Could not load the list.")));
        // The button exists only when a retry callback is given.
        QVERIFY(!plain->retryButton());
        auto *notice = w.add(new Notice(QStringLiteral("Could not load the list."), [&] { ++retried; }));
        QCOMPARE(notice->retryButton()->toolTip(), QStringLiteral("Retry"));
        auto *state = w.add(new EmptyState(QStringLiteral("No results found"), QStringLiteral("Try another word."), icons::kSearch));
        QVERIFY(state->searchLike());
        auto *records = w.add(new EmptyState(QStringLiteral("No requests"), QStringLiteral("New requests appear here."), icons::kApproval));
        QVERIFY(!records->searchLike());
        w.window.show();
        QTest::mouseClick(notice->retryButton(), Qt::LeftButton);
        notice->retryButton()->setFocus();
        QTest::keyClick(notice->retryButton(), Qt::Key_Space);
        // One call comes from the mouse click and one from the Space key, so both ways of pressing
        // must reach the callback.
        QTRY_COMPARE(retried, 2);
    }

    // Desktop tile sizes: 40 is kept, while 44 and 46 both become 32.
    void accentIconSizes_data() {
        QTest::addColumn<qreal>("requested");
        QTest::addColumn<qreal>("tile");
        QTest::newRow("40") << 40.0 << 40.0;
        QTest::newRow("46") << 46.0 << 32.0;
        QTest::newRow("44") << 44.0 << 32.0;
    }
    void accentIconSizes() {
        QFETCH(qreal, requested);
        QFETCH(qreal, tile);
        AccentIcon icon(icons::kWallet, QColor::fromRgba(theme::kAmber), requested);
        QCOMPARE(icon.tileSize(), tile);
        // On the desktop the glyph is 18 for a tile of 32 as well as one of 40, so it does not
        // scale with the tile.
        QCOMPARE(icon.glyphSize(), 18.0);
        // The icon already exists when the platform changes, so its sizes must be worked out on
        // each call and not stored at construction. With 46 requested, the tile is now 46 and the
        // glyph 0.53 * 46 = 24.38.
        theme::setPlatformForTesting(theme::Platform::Android);
        QCOMPARE(icon.tileSize(), requested);
        QCOMPARE(icon.glyphSize(), 0.53 * requested);
    }

    void inputAsTheUserMeetsIt() {
        Window w;
        QStringList changes;
        auto *required = w.add(new OrvelInput({.label = QStringLiteral("Title"),
                                               .hint = QStringLiteral("Name the task"),
                                               .required = true,
                                               .maxLength = 120,
                                               .onChanged = [&](const QString &text) { changes << text; }}));
        // With no label there is no label row and no accessible name, even though the field is
        // required: the mark and the word "required" come only along with a label.
        auto *unlabelled = w.add(new OrvelInput({.required = true, .showCounter = false, .maxLength = 5}));
        w.window.show();
        QCOMPARE(required->field()->accessibleName(), QStringLiteral("Title, required"));
        QVERIFY(required->labelRow()->text().contains(QStringLiteral("* ")));
        QVERIFY(!unlabelled->labelRow());
        QVERIFY(unlabelled->field()->accessibleName().isEmpty());
        QVERIFY(!unlabelled->counter());
        // Qt gives keyboard focus only within the active window, so without this the setFocus()
        // below might not take effect.
        QApplication::setActiveWindow(&w.window);
        required->field()->setFocus();
        QTest::keyClicks(required->field(), QStringLiteral("ce"));
        required->lineEdit()->insert(QString::fromUtf8("\u0301lia")); // an accent typed through the input method
        // The text is now c, e, a combining accent, l, i, a: six code points but five visible
        // characters, and the counter shows the latter.
        QCOMPARE(required->counter()->text(), QStringLiteral("5 / 120"));
        QTRY_VERIFY(required->active());
        QTest::keyClicks(unlabelled->field(), QStringLiteral("abcdefgh"));
        QCOMPARE(unlabelled->text(), QStringLiteral("abcde")); // the limit holds without a counter
        // Only the first input has a change callback, so typing into the second adds nothing here
        // and the last entry is still the full text of the first, accent included.
        QCOMPARE(changes.last(), QString::fromUtf8("ce\u0301lia"));
        unlabelled->setEnabled(false);
        QVERIFY(!unlabelled->active());
    }

    // A one-line field is one field height (40 and the 4 px focus ring on the desktop) whatever
    // control it carries, and stays so when a "Clear" button appears or the column has room to spare.
    void inputIsOneFieldHeight_data() {
        // Each row picks the extras of the field by name: the search row gets a prefix icon and a
        // close button, the password row hidden text and an eye button, and the labelled row a
        // visible label.
        QTest::addColumn<QString>("kind");
        QTest::newRow("plain") << "plain";
        QTest::newRow("search with clear") << "search";
        QTest::newRow("password with show button") << "password";
        QTest::newRow("labelled") << "labelled";
    }
    void inputIsOneFieldHeight() {
        QFETCH(QString, kind);
        Window w(false, {600, 700});
        // The button is made before the input and handed over as its suffix. The plain and
        // labelled rows have none, so everything done with it below is guarded.
        auto *suffix = kind == QLatin1String("plain") || kind == QLatin1String("labelled")
                           ? nullptr
                           : new IconButton(kind == QLatin1String("search") ? icons::kClose : icons::kEye, QStringLiteral("x"));
        if (suffix && kind == QLatin1String("search")) suffix->setIconSize(16);
        auto *field = w.add(new OrvelInput({.label = QStringLiteral("Password"),
                                            .hint = QStringLiteral("Your password"),
                                            .obscure = kind == QLatin1String("password"),
                                            .showLabel = kind == QLatin1String("labelled"),
                                            .prefixIcon = kind == QLatin1String("search") ? std::optional(icons::kSearch) : std::nullopt,
                                            .suffix = suffix}));
        auto *neighbour = w.add(new OrvelInput({.hint = QStringLiteral("Your username")}));
        // Hidden before the window is shown, so the field is first measured without the button and
        // then again once it appears.
        if (suffix && kind == QLatin1String("search")) suffix->hide();
        w.window.show(); // the column has hundreds of pixels to spare and no stretch
        QTRY_VERIFY(field->isVisible());
        QCOMPARE(field->box()->height(), 44);
        QCOMPARE(neighbour->box()->height(), 44);
        // Equal to the size hint means the spare height of the column was not given to the field.
        QCOMPARE(field->height(), field->sizeHint().height());
        if (suffix) {
            suffix->show(); // "Clear" appears once something is typed
            // Showing a child only posts a layout request, so until events are processed the
            // heights below would still be the old ones.
            drainEvents(); // the field lays itself out again
            QCOMPARE(field->box()->height(), 44);
            QCOMPARE(field->height(), field->sizeHint().height());
            const QRect button(suffix->mapTo(field->box(), QPoint(0, 0)), suffix->size());
            // Centres are whole pixels, so a difference of one is allowed for rounding. A box 44
            // high has its centre at row 21, and the button's may lie at 20 to 22.
            QVERIFY(qAbs(button.center().y() - field->box()->rect().center().y()) <= 1);
        }
    }

    // The yes-or-no question: dims its window, takes the theme of the page it was asked from (not
    // the window's), and Enter answers "Cancel".
    void confirmDialog_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void confirmDialog() {
        QFETCH(bool, dark);
        // Only the page below carries a theme, so the dialog can get the expected colours only by
        // looking from the page it was asked from.
        QWidget window; // the host's window: no scope of its own
        window.resize(700, 500);
        auto *page = new QWidget(&window);
        page->setGeometry(window.rect());
        theme::ThemeScope::install(page, theme::desktopTheme(theme::orvelTheme(dark ? theme::Brightness::Dark
                                                                                   : theme::Brightness::Light)));
        const auto &t = theme::of(page);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The task stays pending until the question is answered. It is kept here because its
        // result is collected at the end of the test.
        auto asking = confirmAction(page, {.title = QStringLiteral("Sign out of Orvel?"),
                                           .message = QStringLiteral("Your saved workspace data will be removed from this device."),
                                           .confirmLabel = QStringLiteral("Sign out")});
        ConfirmDialog *dialog = nullptr;
        // The macro evaluates its expression again and again until it is true, so the assignment
        // leaves the open dialog in the pointer for the lines below.
        QTRY_VERIFY((dialog = ConfirmDialog::openIn(page)));
        QVERIFY(OverlayLayer::of(&window)->barrierShown());
        // The label is looked up by object name, and findChild gives null when no child matches,
        // so the name must stay in step with the dialog's own.
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("dialogText"))->palette().color(QPalette::WindowText),
                 t.color(t.colors.onSurface));
        QCOMPARE(dialog->titleLabel()->palette().color(QPalette::WindowText), t.color(t.colors.onSurface));
        const QImage image = dialog->grab().toImage();
        const QRect panel = dialog->panelRect();
        // Ten pixels in and six up from the bottom edge lies inside the panel and so shows its
        // fill, while the same column on the very top row is the border.
        QCOMPARE(image.pixelColor(panel.left() + 10, panel.bottom() - 6), t.color(t.colors.surface));
        QCOMPARE(image.pixelColor(panel.left() + 10, panel.top()), t.outline());
        // QRect's bottom() is the last row inside the panel, so three more is outside it. Some
        // opacity there means that something is painted beyond the panel.
        QVERIFY(image.pixelColor(panel.center().x(), panel.bottom() + 3).alpha() > 0); // the shadow
        testing_support::screenshotWithDialogs(&window, dark ? QStringLiteral("confirm-dialog-dark")
                                                             : QStringLiteral("confirm-dialog-light"));

        // The key goes to whichever widget has focus, so focus must have reached the Cancel button
        // before Return is sent.
        QTRY_COMPARE(QApplication::focusWidget(), dialog->cancelButton());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // The task is moved into the wait and must not be used afterwards. Its false result is the
        // answer for Cancel.
        QCOMPARE(testing_support::wait(std::move(asking)), false);
        QVERIFY(!OverlayLayer::of(&window)->barrierShown());
    }

    // A provider is found from every widget below its host (the nearest one wins), a later one on
    // the same host replaces it, and one that goes, alone or with its host, is found no more.
    void providersAreFoundBelowTheirHostUntilTheyGo() {
        // These are plain heap widgets, not a Window, because deleting the host by hand is part of
        // the test. The outer widget owns the other two.
        auto *outer = new QWidget;
        auto *inner = new QWidget(outer);
        auto *leaf = new QWidget(inner);
        // From here on the name theme also means this lambda, but a name before :: is looked up
        // among namespaces and types only, so theme:: still reaches the namespace.
        auto theme = [] { return theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)); };
        QVERIFY(!scope::provided<theme::ThemeScope>(leaf));
        // A QPointer turns null when its object is deleted, which is how the test later sees that
        // the scope was replaced and not merely hidden.
        QPointer<theme::ThemeScope> first = theme::ThemeScope::install(outer, theme());
        QCOMPARE(scope::provided<theme::ThemeScope>(leaf), first.data());
        QCOMPARE(scope::attached<theme::ThemeScope>(outer), first.data());
        // provided() searches upwards from the widget, while attached() looks at that one widget
        // only. The inner widget therefore has nothing attached, although its leaf finds the outer
        // scope.
        QVERIFY(!scope::attached<theme::ThemeScope>(inner));

        theme::ThemeScope *near = theme::ThemeScope::install(inner, theme());
        QCOMPARE(scope::provided<theme::ThemeScope>(leaf), near);
        QCOMPARE(scope::provided<theme::ThemeScope>(outer), first.data());
        delete near;
        // With the nearer scope gone, the lookup must fall back to the outer one and not return
        // the deleted pointer.
        QCOMPARE(scope::provided<theme::ThemeScope>(leaf), first.data());

        theme::ThemeScope *second = theme::ThemeScope::install(outer, theme());
        QVERIFY(!first); // replaced, and deleted
        QCOMPARE(scope::provided<theme::ThemeScope>(leaf), second);

        // The address is copied before the deletion and is never dereferenced afterwards.
        const QWidget *gone = outer;
        delete outer;
        // Only the address is looked up: a widget made later at the same place must find nothing.
        QVERIFY(!scope::attached<theme::ThemeScope>(gone));
    }

    // Controls that colour their own parts follow a theme switched at run time.
    void controlsFollowARunTimeSwitch() {
        // The window starts dark and the loop sets dark first, then light, so the second pass is
        // the real switch. Colours fixed at construction would pass the first and fail the second.
        Window w(true);
        auto *state = w.add(new EmptyState(QStringLiteral("No conversations"), QStringLiteral("Start a conversation."), icons::kChat));
        auto *card = w.add(new ContentCard(new QLabel(QStringLiteral("content")), {.title = QStringLiteral("Sharing")}));
        w.window.show();
        const auto light = theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light));
        theme::ThemeScope *scope = scope::provided<theme::ThemeScope>(&w.window);
        for (const auto &t : {theme::desktopTheme(theme::orvelTheme(theme::Brightness::Dark)), light}) {
            scope->setTheme(t);
            QCOMPARE(state->findChild<QLabel *>(QStringLiteral("emptyTitle"))->palette().color(QPalette::WindowText),
                     t.color(t.colors.onSurface));
            QCOMPARE(state->findChild<QLabel *>(QStringLiteral("emptyMessage"))->palette().color(QPalette::WindowText), t.muted());
            QCOMPARE(card->findChild<QLabel *>(QStringLiteral("cardTitle"))->palette().color(QPalette::WindowText),
                     t.color(t.colors.onSurface));
            const QImage picture = state->card()->grab().toImage();
            // Six pixels below the top edge at mid width, where the card's fill is expected and
            // not its text or icon.
            QCOMPARE(picture.pixelColor(picture.width() / 2, 6), t.color(t.colors.surface));
        }
    }

    // A button whose text turns bold is laid out again wide enough for it, not clipped.
    void aBolderButtonTextIsGivenItsWidth() {
        Window w;
        auto *row = new QHBoxLayout;
        w.layout->addLayout(row);
        auto *button = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Gantt Timeline Overview"));
        row->addWidget(button);
        // The stretch takes the spare width of the row, so the button is held to its own hint.
        // Without it the button could already be wide enough for the bold text and the test would
        // prove nothing.
        row->addStretch();
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        // Read only once the window is exposed, as a widget's width means nothing before its
        // layout has run.
        const int regular = button->width();
        button->setTextWeight(800);
        QVERIFY(button->sizeHint().width() > regular);
        QTRY_COMPARE(button->width(), button->sizeHint().width());
    }

    void selectFiltersAndPicks() {
        Window w;
        QVariant chosen;
        // Each item is a value, a label and whether it can be chosen. The third matches the search
        // typed below but is disabled, so it must never be offered.
        QList<SelectItem> items{{1, QStringLiteral("Sales EU"), true},
                                {2, QStringLiteral("Sales US"), true},
                                {3, QStringLiteral("eu sales archive"), false},
                                {4, QStringLiteral("Marketing EU Sales"), true}};
        auto *select = w.add(new OrvelSelect({.value = 2, .items = items, .onChanged = [&](const QVariant &v) { chosen = v; }}));
        auto *other = w.add(new QLineEdit);
        w.window.show();
        QCOMPARE(select->input()->text(), QStringLiteral("Sales US"));
        select->input()->field()->setFocus();
        QTRY_COMPARE(select->offered().size(), 3); // the selected label offers every enabled item
        // Selects the current label so that the typing replaces it and is not appended to it.
        QTest::keyClick(select->input()->field(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(select->input()->field(), QStringLiteral("  eu   SALES "));
        // These are positions in the item list, not values. Both words must occur, in any order
        // and case, with extra spaces ignored: Sales EU and Marketing EU Sales match, Sales US
        // lacks eu, and position 2 is disabled.
        QCOMPARE(select->offered(), (QList<int>{0, 3}));
        QTest::keyClick(select->input()->field(), Qt::Key_Down);
        QTest::keyClick(select->input()->field(), Qt::Key_Return);
        // One Down followed by Return picks the second suggestion, so the first was already
        // highlighted. Position 3 carries the value 4, and the value is what the callback
        // receives.
        QCOMPARE(chosen.toInt(), 4);
        select->setValue(4);
        QCOMPARE(select->input()->text(), QStringLiteral("Marketing EU Sales"));
        // Typed text that picks nothing gives way to the label when the field is left.
        select->input()->field()->setFocus();
        QTest::keyClicks(select->input()->field(), QStringLiteral("zzz"));
        other->setFocus();
        // Polled, because the label may come back only after the focus change has been handled.
        QTRY_COMPARE(select->input()->text(), QStringLiteral("Marketing EU Sales"));
        // Without a change callback the select is disabled and offers nothing.
        auto *disabled = w.add(new OrvelSelect({.items = items}));
        QVERIFY(!disabled->input()->field()->isEnabled());
        // The filter called on its own, with no search text, still leaves out the disabled item:
        // three of the four remain.
        QCOMPARE(orvel_select::suggestions(items, QString(), QString()).size(), 3);
    }

    // However long or broken its label, an option takes one line of the list, as wide as the
    // list, and the list never scrolls sideways.
    void selectListShowsEachOptionOnOneLine_data() {
        QTest::addColumn<QString>("label");
        QTest::newRow("short") << QStringLiteral("Sales");
        // Forty characters repeated six times make 240, far more than fits in the 320 px window
        // set by the test.
        QTest::newRow("longer than the list") << QStringLiteral("Regional sales and marketing operations ").repeated(6);
        QTest::newRow("with line breaks") << QStringLiteral("Sales\nEU\r\nnorth");
    }

    void selectListShowsEachOptionOnOneLine() {
        QFETCH(QString, label);
        Window w;
        // The first option has a short, one-line label and serves as the measure for the height of
        // the second.
        auto *select = w.add(new OrvelSelect({.items = {{1, QStringLiteral("Short"), true}, {2, label, true}},
                                              .onChanged = [](const QVariant &) {}}));
        w.window.resize(320, 200);
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        select->input()->field()->setFocus();
        QListWidget *list = select->suggestionList();
        // The rectangles read below exist only once the list has been laid out, so it must be
        // visible first.
        QTRY_VERIFY(list->isVisible());
        QCOMPARE(list->count(), 2);
        QVERIFY(!list->item(1)->text().contains(QLatin1Char('\n')));
        // The row's text has its line breaks removed, so the tooltip is where the label can be
        // read exactly as given.
        QCOMPARE(list->item(1)->toolTip(), label);
        QCOMPARE(list->visualItemRect(list->item(1)).height(), list->visualItemRect(list->item(0)).height());
        QVERIFY(list->visualItemRect(list->item(1)).width() <= list->viewport()->width());
        // A maximum of 0 means there is nothing to scroll to. Checking only that the bar is hidden
        // would miss a list that is too wide but has its bar switched off.
        QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
        QVERIFY(!list->horizontalScrollBar()->isVisible());
    }

    void selectFormFieldValidates() {
        Window w;
        auto *field = w.add(new OrvelSelectFormField({.items = {{1, QStringLiteral("Travel"), true}},
                                                      .onChanged = [](const QVariant &) {},
                                                      .label = QStringLiteral("Category"),
                                                      .validator = [](const QVariant &v) -> std::optional<QString> {
                                                          // With nothing chosen the value is an invalid
                                                          // QVariant, and this is how the validator recognises
                                                          // it. A returned text is the error, and nullopt
                                                          // means the value is accepted.
                                                          if (!v.isValid()) return QStringLiteral("Choose a category");
                                                          return std::nullopt;
                                                      }}));
        QCOMPARE(field->select()->input()->lineEdit()->placeholderText(), QStringLiteral("Search options"));
        // Validating both returns false and fills the error label checked next.
        QVERIFY(!field->validate());
        QCOMPARE(field->errorLabel()->text(), QStringLiteral("Choose a category"));
    }

    void descriptionColumnsAndRows() {
        QCOMPARE(descriptions::columns(700, 1), 2);
        QCOMPARE(descriptions::columns(950, 1), 3);
        QCOMPARE(descriptions::columns(250, 1), 1);
        // Three is the upper limit: 950 and 2000 give the same count. The second argument works
        // against the width, as 700 gives two columns at 1 but one at 1.4.
        QCOMPARE(descriptions::columns(2000, 1), 3);
        QCOMPARE(descriptions::columns(700, 1.4), 1);
        const auto entry = [](bool full) { return OrvelDescription{QStringLiteral("x"), nullptr, full}; };
        // Four ordinary entries in three columns fill one row and leave the fourth on the next.
        QCOMPARE(descriptions::rows({entry(false), entry(false), entry(false), entry(false)}, 3),
                 (QList<QList<int>>{{0, 1, 2}, {3}}));
        // A full entry takes a row to itself. The first row stays at one entry despite two free
        // places, and the entry after it starts a new row, so the order is kept.
        QCOMPARE(descriptions::rows({entry(false), entry(true), entry(false)}, 3), (QList<QList<int>>{{0}, {1}, {2}}));
        Window w(false, {1000, 400});
        auto *grid = w.add(new OrvelDescriptions({{QStringLiteral("Owner"), new QLabel(QStringLiteral("Ada"))},
                                                  {QStringLiteral("Due"), new QLabel(QStringLiteral("2 May"))},
                                                  {QStringLiteral("Status"), new QLabel(QStringLiteral("Open"))},
                                                  {QStringLiteral("Notes"), new QLabel(QStringLiteral("Spans the row"))}}));
        auto *empty = w.add(new OrvelDescriptions({}));
        // A label the server wrote shows as written, never as markup.
        auto *served = w.add(new OrvelDescriptions({{QStringLiteral("<b>Bonus</b>"), new QLabel(QStringLiteral("1"))}}));
        w.window.show();
        QTRY_COMPARE(grid->columnCount(), 3);
        QCOMPARE(grid->entryGeometry(3).width(), grid->width() - 2); // d spans the whole second row
        // With no entries the widget takes no room at all, so a page can add it without checking
        // first.
        QCOMPARE(empty->size(), QSize(0, 0));
        const auto *label = served->findChild<QLabel *>(QStringLiteral("descriptionLabel"));
        // QLabel guesses the format by default and would render this string as bold. text()
        // returns the raw string in either case, so only the format check proves that the tags are
        // shown.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), QStringLiteral("<b>Bonus</b>"));
    }

    void contentCardHeader() {
        Window w(false, {800, 600});
        auto *card = w.add(new ContentCard(new QLabel(QStringLiteral("content")),
                                           {.title = QStringLiteral("Sharing"),
                                            .icon = icons::kPerson,
                                            .action = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Add"))}));
        w.window.show();
        // The two widths are one pixel apart to pin the threshold: at 415 the action is not beside
        // the title, at 416 it is. The 36 is what the card needs on top of the 380 its header is
        // measured by.
        card->setFixedWidth(379 + 36);
        QTRY_VERIFY(!card->actionBesideTitle());
        card->setFixedWidth(380 + 36);
        QTRY_VERIFY(card->actionBesideTitle());
        // An icon without a title is not enough to get a header.
        ContentCard untitled(new QLabel(QStringLiteral("only content")), {.icon = icons::kPerson});
        QVERIFY(!untitled.header());
    }

    void pasteRegionAddsNothing() {
        int files = 0;
        auto *composer = new QLineEdit;
        {
            // The region becomes the parent of the composer and deletes it at the end of this
            // block, so the composer must be neither used nor deleted afterwards.
            AttachmentPasteRegion region(composer, true, [&](const QStringList &) { ++files; }, [](std::exception_ptr) {});
            // The region only wraps the composer, so it must not become a focus stop of its own.
            QCOMPARE(region.focusPolicy(), Qt::NoFocus);
            QCOMPARE(composer->parentWidget(), &region);
        }
        // Checked after the region is gone, so neither building it nor tearing it down may report
        // files.
        QCOMPARE(files, 0);
    }

    void watermarkLines_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QStringList>("lines");
        const QString ada = R"({"name":"Ada","email":"ada@example.com"})";
        QTest::newRow("off") << R"({"enabled":false,"text":"Secret"})" << ada << QStringList();
        // With no text set, the user's name alone becomes the line.
        QTest::newRow("number 1 counts") << R"({"enabled":1})" << ada << QStringList{"Ada"};
        QTest::newRow("text true does not") << R"({"enabled":"true"})" << ada << QStringList();
        // A text of spaces only counts as empty, and with a blank name and address there is
        // nothing left to draw even though the watermark is on.
        QTest::newRow("nothing to say") << R"({"enabled":true,"text":"  "})" << R"({"name":"","email":""})" << QStringList();
        // Without a name the address stands alone, with no separator before it.
        QTest::newRow("email alone") << R"({"enabled":true,"include_email":true})" << R"({"email":"x@example.com"})"
                                     << QStringList{"x@example.com"};
        // The text is trimmed at its ends but keeps the two spaces inside. Name and address share
        // one line, and the time drops its seconds: 09:07:30 shows as 09:07.
        QTest::newRow("everything") << R"({"enabled":true,"text":" Internal  only ","include_email":true,"include_datetime":true})"
                                    << ada
                                    << QStringList{"Internal  only", QString::fromUtf8("Ada \u00B7 ada@example.com"), "2024-03-05 09:07"};
    }
    void watermarkLines() {
        QFETCH(QString, settings);
        QFETCH(QString, user);
        QFETCH(QStringList, lines);
        const QDateTime time(QDate(2024, 3, 5), QTime(9, 7, 30));
        // Both decoded values are dereferenced without a check, so every row must hold valid JSON.
        QCOMPARE(watermark::watermarkLines(*json::decode(user.toUtf8()), *json::decode(settings.toUtf8()), time), lines);
    }

    void watermarkTilesAndTime() {
        QCOMPARE(WatermarkPainter::tiles(QSize(700, 400)).size(), 9);
        // Lines are 18 apart and centred as a block around 4: three lines sit at -14, 4 and 22,
        // and a single line sits at 4.
        QCOMPARE(WatermarkPainter::baseline(0, 3), -14.0);
        QCOMPARE(WatermarkPainter::baseline(2, 3), 22.0);
        QCOMPARE(WatermarkPainter::baseline(0, 1), 4.0);
        // The clock starts 30 seconds into a minute, so a refresh on the minute and one counted
        // from the start would give different results below. It is declared before the watermark
        // that refers to it, and so outlives it.
        FakeClock clock(QDateTime(QDate(2024, 3, 5), QTime(9, 7, 30)).toMSecsSinceEpoch());
        const Json user{{"name", "Ada"}};
        WorkspaceWatermark mark(user, Json{{"enabled", true}, {"include_datetime", true}}, clock);
        QVERIFY(mark.timerRunning());
        QCOMPARE(mark.lines().last(), QStringLiteral("2024-03-05 09:07"));
        // The clock now reads 09:08:29, yet the old minute still shows. One second later a full
        // minute has passed, and the line is refreshed at 09:08:30.
        clock.advance(59s);
        QCOMPARE(mark.lines().last(), QStringLiteral("2024-03-05 09:07")); // counted from configuring
        clock.advance(1s);
        QCOMPARE(mark.lines().last(), QStringLiteral("2024-03-05 09:08"));
        // Switching it off at run time must both stop the timer and clear the lines, so that
        // nothing keeps ticking for a mark that is not drawn.
        mark.setMaps(user, Json{{"enabled", false}});
        QVERIFY(!mark.timerRunning());
        QVERIFY(mark.lines().isEmpty());
    }

    // Every control of the toolkit, light and dark, as one picture to review.
    void gallery_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    // This makes no comparison of pixels: it fails only if a glyph is missing or the window is
    // never exposed. The picture itself is meant to be looked at.
    void gallery() {
        QFETCH(bool, dark);
        FakeImages images;
        Window w(dark, {1100, 1000});
        auto *grid = new QGridLayout;
        w.layout->addLayout(grid);
        auto *people = new QWidget;
        auto *row = new QHBoxLayout(people);
        Json members = Json::array({member("A", 10), member("B", 120), member("C", 240), member("D", 300)});
        row->addWidget(new OrvelAvatar(QStringLiteral("Ada Lovelace"), {}, {.size = 48, .presence = QStringLiteral("online")}));
        // Requested at 46 to sit beside a 48, so the picture also shows the smaller size the
        // desktop uses for it.
        row->addWidget(new OrvelAvatar(QStringLiteral("Grace Hopper"), {}, {.size = 46, .presence = QStringLiteral("busy")}));
        row->addWidget(new OrvelAvatar(QStringLiteral("Ops"), {}, {.group = true, .members = members, .size = 48}));
        row->addWidget(new OrvelAvatar(QStringLiteral("Two"), {}, {.group = true, .members = Json::array({member("X", 30), member("Y", 200)}), .size = 48}));
        row->addWidget(new OrvelAvatar(QStringLiteral("Team"), {}, {.group = true, .size = 40}));
        row->addWidget(new AccentIcon(icons::kWallet, QColor::fromRgba(theme::kAmber), 40));
        row->addWidget(new OrvelStickerIcon);
        row->addWidget(new OrvelMentionIcon(24));
        row->addWidget(new OrvelEndCallIcon(24, QColor::fromRgba(theme::kBrand)));
        row->addWidget(new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Save")));
        row->addWidget(new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Cancel")));
        row->addWidget(new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("More")));
        row->addWidget(new IconButton(icons::kRetry, QStringLiteral("Retry")));
        row->addStretch();
        grid->addWidget(people, 0, 0, 1, 2);
        // Every glyph the application bundles, in two rows, then the three drawn ones.
        auto *glyphs = new QWidget;
        auto *glyphGrid = new QGridLayout(glyphs);
        const QStringList bundled = QDir(QStringLiteral(":/icons")).entryList({QStringLiteral("*.svg")});
        // An absent resource directory gives an empty list, and the loop below would then pass
        // without drawing anything.
        QVERIFY(bundled.size() >= 50);
        // Rounded up so that two rows are always enough: 51 glyphs give 26 per row, 26 in the
        // first and 25 in the second.
        const int perRow = (static_cast<int>(bundled.size()) + 1) / 2;
        for (int i = 0; i < bundled.size(); ++i) {
            // The part of the file name before the first dot is the code point in hexadecimal, so
            // e001.svg would give 0xE001. A name that is not hexadecimal gives 0.
            const char32_t code = bundled[i].section(QLatin1Char('.'), 0, 0).toUInt(nullptr, 16);
            QVERIFY(icons::has(code));
            glyphGrid->addWidget(new IconView(code, 20), i / perRow, i % perRow);
        }
        // This column lies just past the last glyph and is empty. It takes the spare width, which
        // keeps the glyphs close together on the left.
        glyphGrid->setColumnStretch(perRow, 1);
        grid->addWidget(glyphs, 1, 0, 1, 2);
        grid->addWidget(new Notice(QStringLiteral("Could not load the requests."), [] {}), 2, 0);
        grid->addWidget(new OrvelInput({.label = QStringLiteral("Title"), .hint = QStringLiteral("Name the task"),
                                        .required = true, .maxLength = 120}),
                        3, 0);
        grid->addWidget(new OrvelInput({.hint = QStringLiteral("Search people"), .prefixIcon = icons::kSearch}), 3, 1);
        grid->addWidget(new OrvelSelect({.value = 1,
                                         .items = {{1, QStringLiteral("Sales EU"), true}, {2, QStringLiteral("Sales US"), true}},
                                         .onChanged = [](const QVariant &) {},
                                         .label = QStringLiteral("Team")}),
                        4, 0);
        grid->addWidget(new OrvelInput({.label = QStringLiteral("Comment"), .maxLines = 4, .maxLength = 500}), 4, 1);
        grid->addWidget(new OrvelDescriptions({{QStringLiteral("Owner"), new QLabel(QStringLiteral("Ada Lovelace"))},
                                               {QStringLiteral("Due"), new QLabel(QStringLiteral("2 May"))},
                                               {QStringLiteral("Notes"), new QLabel(QStringLiteral("Spans the row")), true}}),
                        5, 0, 1, 2);
        grid->addWidget(new ContentCard(new QLabel(QStringLiteral("Everyone in the workspace can open this file.")),
                                        {.title = QStringLiteral("Sharing"), .icon = icons::kPerson,
                                         .action = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Add people"))}),
                        6, 0);
        grid->addWidget(new EmptyState(QStringLiteral("No requests"), QStringLiteral("New requests appear here."), icons::kApproval), 6, 1);
        auto *splash = new OrvelStartupSplash;
        splash->setFixedSize(360, 300);
        grid->addWidget(splash, 7, 0);
        // The watermark is a child of the window but in no layout, since it has to lie over all
        // the other controls.
        auto *mark = new WorkspaceWatermark(Json{{"name", "Ada Lovelace"}}, Json{{"enabled", true}, {"text", "Internal"}}, Clock::system(), &w.window);
        w.window.show();
        // Set by hand, and only after show(), because the layout may make the window larger than
        // the size asked for to fit its controls.
        mark->setGeometry(w.window.rect());
        mark->raise();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        testing_support::screenshot(&w.window, dark ? QStringLiteral("gallery-dark") : QStringLiteral("gallery-light"));
    }
};

// The class has Q_OBJECT but is declared in a source file, so the code moc generates for it has to
// be included here, after the class. Without that include the slots could not be found or linked.
ORVEL_TEST(ControlsTest)
#include "controls_test.moc"
