/*
 * Checks the text functions behind the composer: finding the mention being typed, putting markers
 * around a selection, inserting at the cursor, deleting a chosen mention in one go and finding the
 * names a text mentions. Each works on an EditingValue, a text with its selection and composing
 * range, and where one is returned it is compared whole, so a wrong cursor fails as surely as
 * wrong text. Functions with many cases take their rows from the _data slot of the same name,
 * whose column names and types must match the QFETCH lines. Positions are UTF-16 code units, as
 * QString counts them.
 */
#include "core/base/composer_editing.h"
#include "test_registry.h"

#include <QTest>

using composer_editing::EditingValue;
using composer_editing::MentionMatch;

// QTest carries column values in QVariant, so both types must be declared at global scope before a
// table uses them.
Q_DECLARE_METATYPE(EditingValue)
Q_DECLARE_METATYPE(std::optional<MentionMatch>)

namespace {
// The size counts code units, so an emoji before the cursor moves it by two.
EditingValue cursorAtEnd(const QString &text) { return EditingValue::at(text, static_cast<int>(text.size())); }
} // namespace

class ComposerEditingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void mentionAt_data() {
        QTest::addColumn<EditingValue>("value");
        QTest::addColumn<std::optional<MentionMatch>>("match");
        // A match holds the cursor, the query in lower case and the position of the @: here 3,
        // "an" and 0.
        QTest::newRow("start of text") << cursorAtEnd(QStringLiteral("@An"))
                                       << std::optional(MentionMatch{3, QStringLiteral("an"), 0});
        // A space does not end the query, so a full name can be typed; the @ sits at 3 and the
        // cursor at 10.
        QTest::newRow("after a space, first and last name")
            << cursorAtEnd(QStringLiteral("hi @Ann Sm")) << std::optional(MentionMatch{10, QStringLiteral("ann sm"), 3});
        QTest::newRow("accented query") << cursorAtEnd(QStringLiteral("@\u00c9lo"))
                                        << std::optional(MentionMatch{4, QStringLiteral("\u00e9lo"), 0});
        // An @ right after a letter or digit starts no mention, which keeps mail addresses from
        // opening one.
        QTest::newRow("after a letter") << cursorAtEnd(QStringLiteral("mail@host")) << std::optional<MentionMatch>();
        QTest::newRow("after a digit") << cursorAtEnd(QStringLiteral("1@a")) << std::optional<MentionMatch>();
        QTest::newRow("across a line break") << cursorAtEnd(QStringLiteral("@Ann\nx")) << std::optional<MentionMatch>();
        QTest::newRow("right after a line break ends nothing") << cursorAtEnd(QStringLiteral("@Ann\n"))
                                                               << std::optional<MentionMatch>();
        // The query may hold 50 characters: with the @ before them the cursor stands at 51. One
        // more and there is no match.
        QTest::newRow("50 characters") << cursorAtEnd(QStringLiteral("@") + QString(50, QLatin1Char('a')))
                                       << std::optional(MentionMatch{51, QString(50, QLatin1Char('a')), 0});
        QTest::newRow("51 characters") << cursorAtEnd(QStringLiteral("@") + QString(51, QLatin1Char('a')))
                                       << std::optional<MentionMatch>();
        // Each emoji takes two code units, so the cursor is at 1 + 100 = 101, yet the limit counts
        // 50 characters.
        QTest::newRow("50 emoji count as 50") << cursorAtEnd(QStringLiteral("@") + QStringLiteral("\U0001F600").repeated(50))
                                              << std::optional(MentionMatch{101, QStringLiteral("\U0001F600").repeated(50), 0});
        // What follows the cursor is ignored: at 2 the query is "a", although the word goes on.
        QTest::newRow("cursor in the middle") << EditingValue::at(QStringLiteral("@Ann tail"), 2)
                                              << std::optional(MentionMatch{2, QStringLiteral("a"), 0});
        QTest::newRow("a selection") << EditingValue{QStringLiteral("@Ann"), 1, 3} << std::optional<MentionMatch>();
        // A value without positions has no cursor, which is not the same as a cursor at the end;
        // here it yields no match.
        QTest::newRow("no selection") << EditingValue{QStringLiteral("@Ann")} << std::optional<MentionMatch>();
        QTest::newRow("composing") << EditingValue{QStringLiteral("@Ann"), 4, 4, 1, 4} << std::optional<MentionMatch>();
    }
    void mentionAt() {
        QFETCH(EditingValue, value);
        QFETCH(std::optional<MentionMatch>, match);
        QCOMPARE(composer_editing::mentionAt(value), match);
    }

    void formatSelection_data() {
        QTest::addColumn<EditingValue>("value");
        QTest::addColumn<QString>("marker");
        QTest::addColumn<bool>("block");
        QTest::addColumn<EditingValue>("result");
        // With nothing selected the markers go in as a pair and the cursor lands between them: 1 +
        // 2 = 3.
        QTest::newRow("bold, empty selection") << EditingValue::at(QStringLiteral("ab"), 1) << QStringLiteral("**") << false
                                               << EditingValue{QStringLiteral("a****b"), 3, 3};
        QTest::newRow("italic around a word") << EditingValue{QStringLiteral("say hi"), 4, 6} << QStringLiteral("_") << false
                                              << EditingValue{QStringLiteral("say _hi_"), 5, 7};
        // Without a selection the pair goes to the end of the text, and the cursor to 2 + 2 = 4.
        QTest::newRow("no selection: the end") << EditingValue{QStringLiteral("ab")} << QStringLiteral("**") << false
                                               << EditingValue{QStringLiteral("ab****"), 4, 4};
        // A block marker must begin a line, so a line break goes in at 4 and each selected line
        // gets its own "> ". The selection then starts at 4 + 1 + 2 = 7 and keeps its length of 3.
        QTest::newRow("quote mid-line starts a new line")
            << EditingValue{QStringLiteral("see a\nb"), 4, 7} << QStringLiteral("> ") << true
            << EditingValue{QStringLiteral("see \n> a\n> b"), 7, 10};
        // Position 2 already begins a line, so no break is added and the selection moves by the
        // two characters of the marker.
        QTest::newRow("quote at a line start") << EditingValue{QStringLiteral("x\nab"), 2, 4} << QStringLiteral("> ") << true
                                               << EditingValue{QStringLiteral("x\n> ab"), 4, 6};
        // The fence is also closed after the selection, on a line of its own; the selection moves
        // by the four characters of the opening marker.
        QTest::newRow("code block") << EditingValue{QStringLiteral("f()"), 0, 3} << QStringLiteral("```\n") << true
                                    << EditingValue{QStringLiteral("```\nf()\n```"), 4, 7};
    }
    void formatSelection() {
        QFETCH(EditingValue, value);
        QFETCH(QString, marker);
        QFETCH(bool, block);
        QFETCH(EditingValue, result);
        QCOMPARE(composer_editing::formatSelection(value, marker, block), result);
    }

    void insertAtSelection() {
        // The selected "ell" is replaced and the cursor follows the new text: 1 + 3 = 4.
        QCOMPARE(composer_editing::insertAtSelection({QStringLiteral("hello"), 1, 4}, QStringLiteral("ipp")),
                 EditingValue::at(QStringLiteral("hippo"), 4));
        QCOMPARE(composer_editing::insertAtSelection({QStringLiteral("ab")}, QStringLiteral("c")),
                 EditingValue::at(QStringLiteral("abc"), 3));
        // The last argument moves the start of the replaced part back to 2, so the typed "@an"
        // gives way to the full name. The cursor ends at 2 + 11 = 13, and the space already there
        // stays, hence two in a row.
        QCOMPARE(composer_editing::insertAtSelection(EditingValue::at(QStringLiteral("x @an y"), 5),
                                                     QStringLiteral("@Ann Smith "), 2),
                 EditingValue::at(QStringLiteral("x @Ann Smith  y"), 13));
    }

    // One character deleted inside a chosen person's mention takes the whole mention.
    void atomicMentionDeletion_data() {
        QTest::addColumn<EditingValue>("previous");
        QTest::addColumn<EditingValue>("next");
        QTest::addColumn<EditingValue>("result");
        // The mention covers positions 3 to 12; the comma stands at 13.
        const QString text = QStringLiteral("hi @Ann Smith, ok");
        QTest::newRow("backspace on the last letter") << EditingValue::at(text, 13)
                                                      << EditingValue::at(QStringLiteral("hi @Ann Smit, ok"), 12)
                                                      << EditingValue::at(QStringLiteral("hi , ok"), 3);
        QTest::newRow("delete on the @") << EditingValue::at(text, 3)
                                         << EditingValue::at(QStringLiteral("hi Ann Smith, ok"), 3)
                                         << EditingValue::at(QStringLiteral("hi , ok"), 3);
        // The comma is the first character past the mention, so the deletion stands as made.
        QTest::newRow("backspace after the mention only removes that")
            << EditingValue::at(text, 14) << EditingValue::at(QStringLiteral("hi @Ann Smith ok"), 13)
            << EditingValue::at(QStringLiteral("hi @Ann Smith ok"), 13);
        QTest::newRow("accented name") << EditingValue::at(QStringLiteral("@Zo\u00eb x"), 4)
                                       << EditingValue::at(QStringLiteral("@Zo x"), 3) << EditingValue::at(QStringLiteral(" x"), 0);
        // Losing two characters in one step is left as it is, even inside a mention.
        QTest::newRow("two characters at once") << EditingValue::at(text, 13)
                                                << EditingValue::at(QStringLiteral("hi @Ann Smi, ok"), 11)
                                                << EditingValue::at(QStringLiteral("hi @Ann Smi, ok"), 11);
        QTest::newRow("typed, not deleted") << EditingValue::at(text, 13)
                                            << EditingValue::at(QStringLiteral("hi @Ann Smithx, ok"), 14)
                                            << EditingValue::at(QStringLiteral("hi @Ann Smithx, ok"), 14);
        // Bob is not among the chosen names below, so his mention is edited like ordinary text.
        QTest::newRow("a name not chosen") << EditingValue::at(QStringLiteral("@Bob x"), 4)
                                           << EditingValue::at(QStringLiteral("@Bo x"), 3) << EditingValue::at(QStringLiteral("@Bo x"), 3);
        // The previous value has a composing range, 0 to 2, and that alone keeps the deletion from
        // growing.
        QTest::newRow("while composing") << EditingValue{text, 13, 13, 0, 2} << EditingValue::at(QStringLiteral("hi @Ann Smit, ok"), 12)
                                         << EditingValue::at(QStringLiteral("hi @Ann Smit, ok"), 12);
    }
    void atomicMentionDeletion() {
        QFETCH(EditingValue, previous);
        QFETCH(EditingValue, next);
        QFETCH(EditingValue, result);
        // The empty name must not match a bare @. If it did, deleting the @ at 3 could pass for a
        // whole mention and leave "Ann Smith" behind.
        const QStringList names{QString(), QStringLiteral("Ann Smith"), QStringLiteral("Zo\u00eb")};
        QCOMPARE(composer_editing::atomicMentionDeletion(previous, next, names), result);
    }

    void presentMentions() {
        const Json members = Json::array({{{"user_id", 1}, {"name", "Ann Smith"}}, {{"user_id", 2}, {"name", "\u00c9lodie"}},
                                           {{"user_id", 3}, {"name", "Bob"}}});
        // Case is ignored, for accented letters too. Bob (3) is picked but not written, and 4 has
        // no member entry, so both drop out.
        QCOMPARE(composer_editing::presentMentions(QStringLiteral("ping @ann smith and @\u00e9LODIE"), {1, 2, 3, 4}, members),
                 (QList<int64_t>{1, 2}));
    }

    void mentionRanges() {
        using composer_editing::Range;
        // The empty name and the second spelling of Ann must add no ranges of their own.
        const QStringList names{QStringLiteral("everyone"), QStringLiteral("Ann"), QString(), QStringLiteral("ann")};
        // A range is a start and a length, the @ included: "@ANN" is {14, 4}. "x@ann" follows a
        // letter and "@Anna" runs on past the name, so neither counts.
        QCOMPARE(composer_editing::mentionRanges(cursorAtEnd(QStringLiteral("@everyone and @ANN, x@ann @Anna")), names),
                 (std::vector<Range>{{0, 9}, {14, 4}}));
        // A text still being composed reports no ranges, even where a name is complete.
        QVERIFY(composer_editing::mentionRanges({QStringLiteral("@Ann"), 4, 4, 0, 2}, names).empty());
        QVERIFY(composer_editing::mentionRanges(cursorAtEnd(QStringLiteral("@Ann")), {}).empty());
    }
};

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// here, after the class.
ORVEL_TEST(ComposerEditingTest)
#include "composer_editing_test.moc"
