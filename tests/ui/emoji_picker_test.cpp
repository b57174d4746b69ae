/*
 * Tests the emoji catalogue, the functions that filter it and keep recents, and the picker that
 * joins them. The data functions are called directly, while the picker tests run emoji::pickEmoji
 * over a real window with an in-memory store. Opened holds that window, the pending task and the
 * picker. A picker test waits for loaded(), acts on the picker, and then takes the answer with
 * result(). A FakeSession that outlives several openings carries the recents from one to the next.
 */
#include "memory_store.h"
#include "screenshot.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/emoji_picker.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/theme.h"
#include "wait.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

// QTest stores column values by meta type, so std::optional<QString> is declared for the
// decodesRecents data. The macro must stand outside any namespace.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// What pickEmoji needs of a session: the account's store and key prefix.
struct FakeSession {
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    QString prefix;
    std::shared_ptr<Store> sharedStore() const { return store; }
    const QString &keyPrefix() const { return prefix; }
    // The same key the picker reads and writes, so tests can plant or inspect its value; with the
    // prefix "p:" it is p:emoji-recents.
    QString recentsKey() const { return prefix + QStringLiteral("emoji-recents"); }
    std::optional<QString> recents() const { return store->value(recentsKey()); }
};

QString recentsJson(const QStringList &emoji) {
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(emoji)).toJson(QJsonDocument::Compact));
}

// A small catalogue: two categories, an entry with a keyword between emoji and name, one with a
// single text, and garbage the reader must step over.
emoji::Catalogue smallCatalogue() {
    // The bare string still takes a place, as a category with an empty key and no entries, so four
    // categories come out. The last object has no "s": its key is empty too, but its cat entry is
    // kept and can be found by a search.
    return emoji::parseCatalogue(R"([
        {"s": "Smileys_&_Emotion", "e": [["😀", "face smiling", "grinning face"], ["🙃"], ["😉", "winking face"]]},
        {"s": "Animals", "e": [["🐶", "dog face"], [1, "not an entry"], "nor this"]},
        "not a category",
        {"e": [["🐱", "cat face"]]}
    ])");
}

QStringList emojiOf(const QList<emoji::Entry> &entries) {
    QStringList out;
    for (const auto &entry : entries) out << entry.emoji;
    return out;
}

// The picker opened over a themed window, and the task that completes with its answer.
struct Opened {
    QWidget window;
    std::optional<QCoro::Task<std::optional<QString>>> answer;
    QPointer<EmojiPicker> picker;

    explicit Opened(FakeSession &session, bool dark = false) {
        window.resize(700, 600);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(dark ? theme::Brightness::Dark
                                                                                     : theme::Brightness::Light)));
        window.show();
        // pickEmoji runs until its first wait right here, and the picker is already a child of the
        // window when it returns; the findChild call depends on that.
        answer.emplace(emoji::pickEmoji(&window, session));
        picker = window.findChild<EmojiPicker *>();
    }
    // Waits until the catalogue and the recents are in.
    bool loaded() {
        // An error text ends the wait as well as rows do, so a picker with unreadable recents
        // counts as loaded. Returns false when neither appears before the time limit.
        return QTest::qWaitFor([&] { return picker && (picker->model()->rowCount() > 0 || !picker->errorText().isEmpty()); });
    }
    // Moves the task out, so call it once for each Opened, after the action that closes the
    // picker; before that it would wait for an answer that nothing brings.
    std::optional<QString> result() { return testing_support::wait(std::move(*answer)); }
    // Searches the rows shown now, not the whole catalogue: an emoji that is not among them gives
    // an invalid index, which callers must check.
    QModelIndex cellOf(const QString &emoji) const {
        for (int row = 0; row < picker->model()->rowCount(); ++row) {
            if (picker->model()->entry(row).emoji == emoji) return picker->model()->index(row);
        }
        return {};
    }
    void click(const QModelIndex &index) {
        QListView *grid = picker->grid();
        // A cell scrolled out of view has its rectangle outside the viewport, so it is brought in
        // before the click position is computed. The viewport is the widget that receives an item
        // view's mouse events.
        grid->scrollTo(index);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
    }
};

} // namespace

class EmojiPickerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The catalogue written at build time from Unicode's data: every category keyed without spaces,
    // every entry an emoji with a name, the skin-tone variants left out, keywords searchable.
    void bundledCatalogue() {
        const auto catalogue = testing_support::wait(emoji::bundledCatalogue());
        QVERIFY(catalogue);
        QVERIFY(catalogue->size() >= 8);
        QCOMPARE(catalogue->first().key, QStringLiteral("Smileys_&_Emotion"));
        int entries = 0;
        for (const auto &category : *catalogue) {
            QVERIFY2(!category.key.contains(QLatin1Char(' ')), qPrintable(category.key));
            QVERIFY(category.key != QStringLiteral("Component"));
            for (const auto &entry : category.entries) {
                ++entries;
                QVERIFY(!entry.emoji.isEmpty() && !entry.name.isEmpty());
                // The five skin-tone modifiers are U+1F3FB to U+1F3FF. They lie above U+FFFF and
                // take two QChars each, hence the comparison on UCS-4 code points.
                for (char32_t code : entry.emoji.toUcs4()) QVERIFY2(code < 0x1F3FB || code > 0x1F3FF, qPrintable(entry.name));
            }
        }
        QVERIFY2(entries > 1500, qPrintable(QString::number(entries)));
        // Read once: a second caller gets the very same catalogue.
        QCOMPARE(testing_support::wait(emoji::bundledCatalogue()).get(), catalogue.get());
        // A kind of emoji (the subgroup's words) finds every emoji of the kind.
        const QStringList cats = emojiOf(emoji::shownEntries(*catalogue, {}, QStringLiteral("cat face"), {}));
        QVERIFY(cats.contains(QString::fromUtf8("🐱")));
        QVERIFY(emojiOf(emoji::shownEntries(*catalogue, {}, QStringLiteral("thumbs up"), {})).contains(QString::fromUtf8("👍")));
    }

    void parsesLeniently() {
        const emoji::Catalogue catalogue = smallCatalogue();
        // Damaged categories are not dropped, so the positions match the source: index 2 is the
        // bare string, index 3 the object without a key.
        QCOMPARE(catalogue.size(), 4);
        QCOMPARE(catalogue[0].entries.size(), 3);
        QCOMPARE(catalogue[0].entries[1].name, QString::fromUtf8("🙃")); // one text: emoji and name
        // The search text joins the entry's texts with spaces, emoji included; the name is just
        // the last of them, here "grinning face".
        QCOMPARE(catalogue[0].entries[0].search, QString::fromUtf8("😀 face smiling grinning face"));
        QCOMPARE(emojiOf(catalogue[1].entries), QStringList{QString::fromUtf8("🐶")});
        QVERIFY(catalogue[2].key.isEmpty() && catalogue[2].entries.isEmpty());
        QVERIFY(catalogue[3].key.isEmpty());
        QVERIFY(emoji::parseCatalogue(R"({"s": "x"})").isEmpty());
        QVERIFY(emoji::parseCatalogue("not json").isEmpty());
    }

    void shownEntries_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QStringList>("shown");
        const QStringList recents{QString::fromUtf8("🐶"), QString::fromUtf8("😉")};
        // The query is trimmed and matched without regard to case: "  SMILING " finds the middle
        // text of 😀. The selected Animals category is ignored while there is a query.
        QTest::newRow("keyword between first and last") << "  SMILING " << "Animals" << QStringList{QString::fromUtf8("😀")};
        // 🙃 is missing because its one text is the emoji itself, without the word face. The cat
        // from the category without a key is found, and the order is that of the catalogue.
        QTest::newRow("name, across categories") << "face" << "recent"
                                                 << QStringList{QString::fromUtf8("😀"), QString::fromUtf8("😉"),
                                                                QString::fromUtf8("🐶"), QString::fromUtf8("🐱")};
        QTest::newRow("no match") << "zebra" << "recent" << QStringList{};
        // The dog comes before the wink here, the reverse of the catalogue, so the row would fail
        // if recents were sorted by catalogue position.
        QTest::newRow("recents in their order") << "" << "recent" << recents;
        QTest::newRow("a category") << "" << "Animals" << QStringList{QString::fromUtf8("🐶")};
        QTest::newRow("an unknown category") << "" << "Flags" << QStringList{};
    }
    void shownEntries() {
        QFETCH(QString, query);
        QFETCH(QString, selected);
        QFETCH(QStringList, shown);
        const QStringList recents{QString::fromUtf8("🐶"), QString::fromUtf8("😉")};
        const auto entries = emoji::shownEntries(smallCatalogue(), recents, query, selected);
        QCOMPARE(emojiOf(entries), shown);
        // An entry made from a recent has the emoji as its name; the catalogue's "dog face" is not
        // used.
        if (selected == QLatin1String("recent") && query.isEmpty()) QCOMPARE(entries.first().name, recents.first());
    }

    // More than 300 matches: the first 300 in catalogue order.
    void matchesStopAt300() {
        emoji::Category many{.key = QStringLiteral("Many")};
        // The emoji is the index, so a result tells its position in the input. With "x 0" to "x
        // 399" as search texts all 400 entries match "x", and the cut leaves 0 to 299.
        for (int i = 0; i < 400; ++i) many.entries << emoji::Entry{QString::number(i), QStringLiteral("n"), QStringLiteral("x %1").arg(i)};
        const auto entries = emoji::shownEntries({many}, {}, QStringLiteral("x"), {});
        QCOMPARE(entries.size(), 300);
        QCOMPARE(entries.first().emoji, QStringLiteral("0"));
        QCOMPARE(entries.last().emoji, QStringLiteral("299"));
    }

    void recentsKeepTheLast32() {
        QStringList recents;
        // The newest goes to the front, so choosing 0 to 31 in turn leaves 31 first and 0 last.
        for (int i = 0; i < 32; ++i) recents = emoji::withChosen(recents, QString::number(i));
        QCOMPARE(recents.size(), 32);
        QCOMPARE(recents.first(), QStringLiteral("31"));
        QCOMPARE(recents.last(), QStringLiteral("0"));
        // Chosen again: to the front, once.
        recents = emoji::withChosen(recents, QStringLiteral("5"));
        QCOMPARE(recents.size(), 32);
        QCOMPARE(recents.first(), QStringLiteral("5"));
        QCOMPARE(recents.count(QStringLiteral("5")), 1);
        QCOMPARE(recents.last(), QStringLiteral("0"));
        // The 33rd distinct emoji drops the oldest.
        recents = emoji::withChosen(recents, QStringLiteral("new"));
        // The list was already full with 32, and 0 has been at its end since the loop, so 0 is the
        // one to go.
        QCOMPARE(recents.size(), 32);
        QVERIFY(!recents.contains(QStringLiteral("0")));
    }

    void decodesRecents_data() {
        // An empty optional means that the store has no value, which is valid and gives no
        // recents; a stored value that cannot be read is an error instead.
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QStringList>("recents");
        QTest::newRow("nothing stored") << std::optional<QString>() << true << QStringList{};
        QTest::newRow("a list") << std::optional<QString>(QStringLiteral(R"(["a","b"])")) << true << QStringList{"a", "b"};
        QTest::newRow("not JSON") << std::optional<QString>(QStringLiteral("[\"a\"")) << false << QStringList{};
        QTest::newRow("not a list") << std::optional<QString>(QStringLiteral(R"({"a":1})")) << false << QStringList{};
        QTest::newRow("not texts") << std::optional<QString>(QStringLiteral("[1]")) << false << QStringList{};
    }
    void decodesRecents() {
        QFETCH(std::optional<QString>, stored);
        QFETCH(bool, valid);
        QFETCH(QStringList, recents);
        if (valid) {
            QCOMPARE(emoji::decodeRecents(stored), recents);
        } else {
            // Throwing, and not returning an empty list, keeps damage apart from nothing stored;
            // brokenRecentsShowTheNoticeUntilRetried shows the user's side of it.
            QVERIFY_THROWS_EXCEPTION(FormatException, emoji::decodeRecents(stored));
        }
    }

    // First opening: the first category, the focus in the search field, every cell named. A click
    // answers with the emoji and keeps it; the next opening starts on "recent" with it first.
    void choosingRemembersPerAccount() {
        FakeSession ada{.prefix = QStringLiteral("orvel:ada:1:")};
        FakeSession bob{.prefix = QStringLiteral("orvel:bob:2:")};
        {
            Opened opened(ada);
            QVERIFY(opened.picker);
            QVERIFY(opened.loaded());
            EmojiPicker *picker = opened.picker;
            // Stays attached until the end of the block and reports a breach of the model rules as
            // a test failure while the picker is in use.
            QAbstractItemModelTester tester(picker->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
            QCOMPARE(picker->titleLabel()->text(), QStringLiteral("Emoji"));
            QCOMPARE(picker->selectedCategory(), QStringLiteral("Smileys_&_Emotion"));
            QCOMPARE(picker->categoryButtons().first()->text(), QStringLiteral("recent"));
            QCOMPARE(picker->categoryButtons().at(1)->text(), QStringLiteral("Smileys & Emotion"));
            QTRY_VERIFY(picker->searchInput()->lineEdit()->hasFocus());
            for (int row = 0; row < picker->model()->rowCount(); ++row) {
                QVERIFY(!picker->model()->index(row).data(Qt::AccessibleTextRole).toString().isEmpty());
            }
            const QModelIndex wink = opened.cellOf(QString::fromUtf8("😉"));
            QVERIFY(wink.isValid());
            QCOMPARE(wink.data(Qt::ToolTipRole).toString(), QStringLiteral("winking face"));
            testing_support::screenshot(picker, QStringLiteral("emoji-picker"));
            opened.click(wink);
            QCOMPARE(opened.result(), std::optional(QString::fromUtf8("😉")));
            // Read without waiting, so the recents must have been written before the task gives
            // its answer.
            QCOMPARE(ada.recents(), std::optional(recentsJson({QString::fromUtf8("😉")})));
        }
        {
            Opened opened(ada, true);
            QVERIFY(opened.loaded());
            QCOMPARE(opened.picker->selectedCategory(), QStringLiteral("recent"));
            QCOMPARE(opened.picker->model()->entry(0).emoji, QString::fromUtf8("😉"));
            testing_support::screenshot(opened.picker, QStringLiteral("emoji-picker-dark"));
            opened.picker->cancelButton()->click();
            QCOMPARE(opened.result(), std::nullopt);
        }
        // Another account knows nothing of the first one's recents.
        Opened other(bob);
        QVERIFY(other.loaded());
        QCOMPARE(other.picker->selectedCategory(), QStringLiteral("Smileys_&_Emotion"));
        QTest::keyClick(other.picker, Qt::Key_Escape);
        QCOMPARE(other.result(), std::nullopt);
        // Closing without a choice writes nothing: the key is still absent, not an empty list.
        QVERIFY(!bob.recents());
    }

    // Typing hides the categories and searches the whole catalogue; Enter picks the first match,
    // the arrows move through the grid first. Clearing brings back the category chosen before.
    void searchAndKeyboard() {
        FakeSession ada{.prefix = QStringLiteral("p:")};
        Opened opened(ada);
        QVERIFY(opened.loaded());
        EmojiPicker *picker = opened.picker;
        const QString animals = QStringLiteral("Animals_&_Nature");
        for (OrvelButton *button : picker->categoryButtons()) {
            if (button->text() == QStringLiteral("Animals & Nature")) button->click();
        }
        QCOMPARE(picker->selectedCategory(), animals);
        QCOMPARE(picker->model()->entry(0).emoji, QString::fromUtf8("🐵"));
        QTRY_VERIFY(picker->searchInput()->lineEdit()->hasFocus());
        QTest::keyClicks(picker->searchInput()->lineEdit(), QStringLiteral("e"));
        QVERIFY(picker->categoryRow()->isHidden());
        // More entries match "e" than the limit allows, so the row count is the limit itself. The
        // first row is 😀 although Animals was selected, because the search starts from the top of
        // the catalogue.
        QCOMPARE(picker->model()->rowCount(), emoji::kMaxMatches);
        QCOMPARE(picker->model()->entry(0).emoji, QString::fromUtf8("😀"));
        picker->searchInput()->setText(QString());
        QVERIFY(!picker->categoryRow()->isHidden());
        QCOMPARE(picker->selectedCategory(), animals);

        QTest::keyClicks(picker->searchInput()->lineEdit(), QStringLiteral("grinning"));
        // Whole cells that fit in a row. At the largest width allowed below, 42, eight columns
        // need a viewport of at least 336 pixels.
        const int columns = picker->grid()->viewport()->width() / picker->grid()->gridSize().width();
        QVERIFY(columns >= 8);
        QVERIFY(picker->grid()->gridSize().width() <= 42);
        QVERIFY(picker->model()->rowCount() > 1);
        // The keys are sent to the search field, and yet they move the grid's current cell. Down
        // and Up cancel out, so Return picks row 0.
        QTest::keyClick(picker->searchInput()->lineEdit(), Qt::Key_Down);
        QTest::keyClick(picker->searchInput()->lineEdit(), Qt::Key_Up);
        QCOMPARE(picker->grid()->currentIndex().row(), 0);
        QTest::keyClick(picker->searchInput()->lineEdit(), Qt::Key_Return);
        QCOMPARE(opened.result(), std::optional(QString::fromUtf8("😀")));
    }

    // Keys in the grid itself: an arrow moves the current cell, Enter picks it.
    void gridTakesArrowsAndEnter() {
        FakeSession ada{.prefix = QStringLiteral("p:")};
        Opened opened(ada);
        QVERIFY(opened.loaded());
        QListView *grid = opened.picker->grid();
        grid->setFocus();
        QTRY_VERIFY(grid->hasFocus());
        QTest::keyClick(grid, Qt::Key_Right);
        QCOMPARE(grid->currentIndex().row(), 1);
        // Read before Enter, because the picker may be gone once it has answered.
        const QString second = opened.picker->model()->entry(1).emoji;
        QTest::keyClick(grid, Qt::Key_Return);
        QCOMPARE(opened.result(), std::optional(second));
    }

    // Recents that are not valid JSON: the notice, the catalogue still browsable; "Retry" reads
    // again and, once the value is sound, the notice goes.
    void brokenRecentsShowTheNoticeUntilRetried() {
        FakeSession ada{.prefix = QStringLiteral("p:")};
        ada.store->values[ada.recentsKey()] = QStringLiteral("[\"😉\"");
        Opened opened(ada);
        QVERIFY(opened.loaded());
        EmojiPicker *picker = opened.picker;
        QVERIFY(!picker->errorText().isEmpty());
        QCOMPARE(picker->notice()->message(), picker->errorText());
        QVERIFY(picker->notice()->retryButton());
        ada.store->values[ada.recentsKey()] = recentsJson({QString::fromUtf8("🐶")});
        // Created before the click, so the signal is counted even if the reload finishes during
        // the click itself.
        QSignalSpy loaded(picker, &EmojiPicker::loaded);
        picker->notice()->retryButton()->click();
        QTRY_COMPARE(loaded.count(), 1);
        QVERIFY(picker->errorText().isEmpty());
        QVERIFY(picker->notice()->message().isEmpty());
        QCOMPARE(picker->selectedCategory(), QStringLiteral("recent"));
        QCOMPARE(picker->model()->entry(0).emoji, QString::fromUtf8("🐶"));
        picker->reject();
        QCOMPARE(opened.result(), std::nullopt);
    }

    // A store that cannot write still lets the user pick: the emoji is the answer.
    void failedWriteStillAnswers() {
        FakeSession ada{.prefix = QStringLiteral("p:")};
        ada.store->failWrites = QStringLiteral("Unable to save data on this device.");
        Opened opened(ada);
        QVERIFY(opened.loaded());
        const QString first = opened.picker->model()->entry(0).emoji;
        opened.click(opened.picker->model()->index(0));
        QCOMPARE(opened.result(), std::optional(first));
        // The answer came although nothing was stored, so the next opening would again find no
        // recents.
        QVERIFY(!ada.recents());
    }
};

ORVEL_TEST(EmojiPickerTest)
#include "emoji_picker_test.moc"
