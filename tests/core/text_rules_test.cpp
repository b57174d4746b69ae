/*
 * Checks the text_rules functions on text where simple per-unit or ASCII handling would go wrong:
 * surrogate pairs, combining marks, ZWJ sequences, non-Latin letters and regex characters. QTest
 * runs a "_data" slot first and then calls the slot of the same name once per row, so a row's
 * values reach the checks through QFETCH. The name and type there have to match the addColumn
 * call. capitalizeAndEscape has no table and runs once.
 */
#include "core/base/text_rules.h"
#include "test_registry.h"

#include <QTest>

// Keeps no fields, so rows and tests don't depend on each other or on their order. QTest finds the
// tests through the meta-object, which is why they must stay private slots.
class TextRulesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The three lengths of the same text: what a user counts, what a limit counts, what Qt indexes.
    void lengths_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("graphemes");
        QTest::addColumn<int>("codePoints");
        QTest::addColumn<int>("utf16");
        QTest::newRow("ascii") << QStringLiteral("abc") << 3 << 3 << 3;
        QTest::newRow("empty") << QString() << 0 << 0 << 0;
        QTest::newRow("precomposed é") << QStringLiteral("caf\u00e9") << 4 << 4 << 4;
        // The accent is a code point of its own but joins the "e" before it: 4 graphemes from 5
        // code points.
        QTest::newRow("e and combining accent") << QStringLiteral("cafe\u0301") << 4 << 5 << 5;
        QTest::newRow("emoji outside the BMP") << QStringLiteral("\U0001F600") << 1 << 1 << 2;
        // Three emoji of 2 units each and two joiners of 1 unit: 5 code points, 3 * 2 + 2 = 8
        // units, shown as one character.
        QTest::newRow("family (ZWJ sequence)") << QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467") << 1 << 5 << 8;
        QTest::newRow("flag") << QStringLiteral("\U0001F1EB\U0001F1F7") << 1 << 2 << 4;
        QTest::newRow("lone high surrogate") << QString(QChar(0xD83D)) << 1 << 1 << 1;
    }
    void lengths() {
        QFETCH(QString, text);
        QFETCH(int, graphemes);
        QFETCH(int, codePoints);
        QFETCH(int, utf16);
        QCOMPARE(text_rules::graphemes(text), graphemes);
        QCOMPARE(text_rules::codePoints(text), codePoints);
        QCOMPARE(text_rules::utf16Units(text), utf16);
        // Boundaries include both the start and the end of the text, so "abc" has 4 and empty text
        // still has 1.
        QCOMPARE(text_rules::graphemeBoundaries(text).size(), graphemes + 1);
    }

    void lowerCaseAndFind_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("at");
        QTest::newRow("ascii") << QStringLiteral("Hello World") << QStringLiteral("world") << 6;
        QTest::newRow("accented upper") << QStringLiteral("Chez \u00c9LODIE") << QStringLiteral("\u00e9lodie") << 5;
        QTest::newRow("greek") << QStringLiteral("\u039a\u0391\u039b\u0397") << QStringLiteral("\u03b1\u03bb") << 1;
        QTest::newRow("regex characters are literal") << QStringLiteral("a.b(c)") << QStringLiteral("(c)") << 3;
        QTest::newRow("dot is no wildcard") << QStringLiteral("axb") << QStringLiteral("a.b") << -1;
        // Differs from QString::indexOf, which finds an empty string at 0.
        QTest::newRow("empty query") << QStringLiteral("abc") << QString() << -1;
    }
    void lowerCaseAndFind() {
        QFETCH(QString, text);
        QFETCH(QString, query);
        QFETCH(int, at);
        QCOMPARE(int(text_rules::find(text, query)), at);
        // The position is an index in UTF-16 units, so it can go straight to mid(). The slice must
        // equal the query once both are lowered; rows without a match have no slice to compare.
        if (at >= 0) QCOMPARE(text_rules::lower(text.mid(at, query.size())), text_rules::lower(query));
    }

    // \w in every mention pattern is Unicode: accented and non-Latin names are whole words.
    void mentionPatternIsUnicode_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("found");
        const QStringList names{QStringLiteral("Zo\u00eb"), QStringLiteral("Ann"), QStringLiteral("Ann Smith"),
                                QStringLiteral("\u0410\u043d\u043d\u0430")};
        QTest::newRow("accented name") << names << QStringLiteral("hi @zo\u00cb!") << QStringLiteral("zo\u00cb");
        // With an ASCII-only \w the "é" would end the word and "Ann" would match.
        QTest::newRow("accent after the name is part of the word")
            << names << QStringLiteral("@Ann\u00e9e") << QString();
        QTest::newRow("cyrillic") << names << QStringLiteral("@\u0430\u043d\u043d\u0430 hi") << QStringLiteral("\u0430\u043d\u043d\u0430");
        // "Ann" stands before "Ann Smith" in the list, and a regex alternation takes the first
        // alternative that fits, so list order alone would give "ann".
        QTest::newRow("longest name wins") << names << QStringLiteral("@ann smith said") << QStringLiteral("ann smith");
        QTest::newRow("after a letter") << names << QStringLiteral("x@Ann") << QString();
        QTest::newRow("after an accented letter") << names << QStringLiteral("\u00e9@Ann") << QString();
        // An unescaped dot would already match at "@axb" and capture "axb".
        QTest::newRow("regex characters in a name") << QStringList{QStringLiteral("a.b")} << QStringLiteral("@axb @a.b")
                                                    << QStringLiteral("a.b");
        QTest::newRow("no names") << QStringList() << QStringLiteral("@Ann") << QString();
    }
    void mentionPatternIsUnicode() {
        QFETCH(QStringList, names);
        QFETCH(QString, text);
        QFETCH(QString, found);
        const QRegularExpressionMatch match = text_rules::mentionPattern(names).match(text);
        // Group 1 is the name without the "@", spelled as in the text and not as in the list:
        // "zoË" for the name "Zoë".
        QCOMPARE(match.hasMatch() ? match.captured(1) : QString(), found);
    }

    void capitalizeAndEscape() {
        QCOMPARE(text_rules::capitalizeFirst(QStringLiteral("\u00e9t\u00e9")), QStringLiteral("\u00c9t\u00e9"));
        // This letter takes two UTF-16 units, so upper-casing just the first QChar would leave it
        // unchanged.
        QCOMPARE(text_rules::capitalizeFirst(QStringLiteral("\U00010428x")), QStringLiteral("\U00010400x"));
        QCOMPARE(text_rules::escapeMarkdown(QStringLiteral("a](b) ![c]")), QStringLiteral("a\\]\\(b\\) \\!\\[c\\]"));
    }

    void oneCharacter_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("one");
        QTest::newRow("letter") << QStringLiteral("a") << true;
        QTest::newRow("surrogate pair") << QStringLiteral("\U0001F600") << true;
        // Three code points in five units, yet one grapheme: neither size() nor a code point count
        // could decide this.
        QTest::newRow("ZWJ sequence") << QStringLiteral("\U0001F468\u200D\U0001F469") << true;
        QTest::newRow("two letters") << QStringLiteral("ab") << false;
        QTest::newRow("nothing") << QString() << false;
    }
    void oneCharacter() {
        QFETCH(QString, text);
        QFETCH(bool, one);
        QCOMPARE(text_rules::isOneCharacter(text), one);
    }
};

// Q_OBJECT in a .cpp file needs its moc output included here, after the class is complete.
ORVEL_TEST(TextRulesTest)
#include "text_rules_test.moc"
