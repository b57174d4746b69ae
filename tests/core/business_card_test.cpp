/*
 * Checks the text made from a contact: a vCard built from a decoded JSON person, the folding of
 * its long lines, the escaping of values, and a file name derived from the person's name. Qt Test
 * calls the function ending in _data first, then runs its namesake once per row, and QFETCH picks
 * up that row's columns by name. Expected texts are compared in full, so a change in line order,
 * escaping or line endings fails a row.
 */
#include "core/people/business_card.h"
#include "test_registry.h"

#include <QTest>

namespace {

// The physical lines of a vCard text, which must end with CR LF.
QList<QByteArray> physicalLines(const QString &vcard) {
    const QByteArray bytes = vcard.toUtf8();
    // An empty list stands for a text without the closing CR LF; folding() fails on it before
    // reading a line.
    if (!bytes.endsWith("\r\n")) return {};
    // Dropping the closing CR LF first avoids an empty last element. The last line then has no CR
    // left, while earlier ones keep theirs after the split at LF, so the CR is removed only where
    // present.
    QList<QByteArray> lines = bytes.chopped(2).split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r')) line.chop(1);
    }
    return lines;
}

} // namespace

class BusinessCardTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void vcard_data() {
        QTest::addColumn<QByteArray>("card");
        QTest::addColumn<QString>("expected");
        // The trimmed name goes whole into the second field of N and is not split at the space.
        // The card is wrapped in QByteArray because Qt Test stores a bare literal as a QString,
        // which fits only the other column.
        QTest::newRow("name only: the five fixed lines") << QByteArray(R"({"name":"  Jane Roe "})")
            << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;Jane Roe;;;\r\nFN:Jane Roe\r\nEND:VCARD\r\n";
        QTest::newRow("every line, in order")
            << QByteArray(R"({"email":"j@x.example","phone":"+60 3-1234","name":"Jane",)"
                          R"("org":{"business_unit":"Sales","position":"Lead"}})")
            << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;Jane;;;\r\nFN:Jane\r\nTITLE:Lead\r\nORG:Sales\r\n"
               "TEL;TYPE=WORK,VOICE:+60 3-1234\r\nEMAIL;TYPE=WORK,INTERNET:j@x.example\r\nEND:VCARD\r\n";
        QTest::newRow("comma escaped in both name lines") << QByteArray(R"({"name":"Doe, Jane"})")
            << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;Doe\\, Jane;;;\r\nFN:Doe\\, Jane\r\nEND:VCARD\r\n";
        // Inside the raw literal \r\n is a JSON escape, so decoding yields a real CR LF. The card
        // must carry a backslash and an n instead, since a real break would end the ORG line
        // early.
        QTest::newRow("line break stays on one logical line")
            << QByteArray(R"({"name":"A","org":{"business_unit":"R&D\r\nLab"}})")
            << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;A;;;\r\nFN:A\r\nORG:R&D\\nLab\r\nEND:VCARD\r\n";
        // Unlike the name, the position is not trimmed: its two spaces reach the TITLE line
        // unchanged.
        QTest::newRow("spaces alone still give a title, empty gives none")
            << QByteArray(R"({"name":"A","org":{"position":"  ","business_unit":""}})")
            << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;A;;;\r\nFN:A\r\nTITLE:  \r\nEND:VCARD\r\n";
        QTest::newRow("empty name keeps the name lines")
            << QByteArray(R"({"name":""})") << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;;;;\r\nFN:\r\nEND:VCARD\r\n";
        QTest::newRow("not a map reads as empty")
            << QByteArray(R"([1,2])") << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;;;;\r\nFN:\r\nEND:VCARD\r\n";
        QTest::newRow("org not a map, phone a number") << QByteArray(R"({"name":"A","org":"Sales","phone":601234})")
            << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;A;;;\r\nFN:A\r\nTEL;TYPE=WORK,VOICE:601234\r\nEND:VCARD\r\n";
    }
    void vcard() {
        QFETCH(QByteArray, card);
        QFETCH(QString, expected);
        const auto value = json::decode(card);
        // QVERIFY leaves the function on failure, so the dereference below needs a decoded value
        // to be reached.
        QVERIFY(value);
        QCOMPARE(business_card::businessVcard(*value), expected);
    }

    // Each physical line of the folded value line, in UTF-8 bytes, after the "FN:" prefix.
    void folding_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<int>>("lineBytes");
        // "FN:" + 77 letters = 80 bytes: 75, then a space and 5.
        QTest::newRow("80 ASCII bytes") << QString(77, u'a') << QList<int>{75, 6};
        QTest::newRow("exactly 75 bytes stays whole") << QString(72, u'a') << QList<int>{75};
        // 3 + 2 * 36 = 75, the 37th two-byte letter starts a new line.
        QTest::newRow("two-byte letters") << QString(40, QChar(0xE9)) << QList<int>{75, 1 + 4 * 2};
        // 3 + 1 + 2 * 35 = 74: the next two-byte letter would make 76, so it moves on.
        QTest::newRow("break before crossing 75")
            << QStringLiteral("a") + QString(36, QChar(0xE9)) << QList<int>{74, 1 + 2};
        // 3 + 4 * 18 = 75, then each continuation holds 18 four-byte characters after its space.
        QTest::newRow("surrogate pairs never split")
            << QString::fromUcs4(std::u32string(40, U'\U0001F600').c_str(), 40) << QList<int>{75, 73, 17};
        // 3 + 3 * 24 = 75 exactly.
        QTest::newRow("three-byte characters") << QString(25, QChar(0x4E2D)) << QList<int>{75, 4};
    }
    void folding() {
        QFETCH(QString, name);
        QFETCH(QList<int>, lineBytes);
        Json person = Json::object();
        person["name"] = name.toStdString();
        const QList<QByteArray> lines = physicalLines(business_card::businessVcard(person));
        QVERIFY(!lines.isEmpty());
        // A long name folds the N line too. Its continuation lines begin with a space, so they
        // cannot be mistaken for the FN line.
        qsizetype first = 0;
        while (first < lines.size() && !lines[first].startsWith("FN:"))
            ++first;
        QVERIFY(first < lines.size());
        QList<int> measured;
        QByteArray joined;
        // The run ends at the first line without a leading space, here END:VCARD. For 77 letters
        // this measures 75 and 6.
        for (qsizetype i = first; i < lines.size() && (i == first || lines[i].startsWith(' ')); ++i) {
            measured << int(lines[i].size());
            // A cut sequence would decode to U+FFFD, whose bytes differ from the fragment, so the
            // round trip would not match.
            QVERIFY(QString::fromUtf8(lines[i]).toUtf8() == lines[i]); // no code point cut in two
            joined += i == first ? lines[i] : lines[i].mid(1);
        }
        QCOMPARE(measured, lineBytes);
        QCOMPARE(QString::fromUtf8(joined), QStringLiteral("FN:") + name);
    }

    void escape_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The input a\;b becomes a\\\;b. Escaping the semicolon first would let the backslash step
        // double the new backslash as well, leaving four of them before a bare semicolon.
        QTest::newRow("backslash first, so escapes are not doubled") << "a\\;b" << "a\\\\\\;b";
        QTest::newRow("CR LF is one break") << "a\r\nb" << "a\\nb";
        QTest::newRow("lone CR and LF") << "a\rb\nc" << "a\\nb\\nc";
        QTest::newRow("LF CR is two breaks") << "a\n\rb" << "a\\n\\nb";
        QTest::newRow("semicolon and comma") << "x;y,z" << "x\\;y\\,z";
        QTest::newRow("colon kept") << "mailto:a" << "mailto:a";
    }
    void escape() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(business_card::vcardEscape(text), expected);
    }

    // Rows pin the order of steps: lower-case, turn each run outside a-z and 0-9 into one dash,
    // strip dashes at the ends, cut to 120 characters, then add the extension. A name with nothing
    // left becomes "contact".
    void filename_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("accents become separators") << "Ana María López" << "ana-mar-a-l-pez.vcf";
        QTest::newRow("trimmed, runs collapse, ends stripped") << "  --Jane   O'Roe!! " << "jane-o-roe.vcf";
        QTest::newRow("digits kept") << "Agent 007" << "agent-007.vcf";
        QTest::newRow("only non-Latin letters") << "张伟" << "contact.vcf";
        QTest::newRow("empty") << "" << "contact.vcf";
        QTest::newRow("no path survives") << "../../etc/passwd" << "etc-passwd.vcf";
        QTest::newRow("cut at 120") << QString(130, u'b') << QString(120, u'b') + ".vcf";
        // The 119 letters, a dash and the d make 121 characters. The cut drops the d, and the dash
        // stays because stripping comes before cutting.
        QTest::newRow("a dash left by the cut stays") << QString(119, u'c') + " d" << QString(119, u'c') + "-.vcf";
    }
    void filename() {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(business_card::businessCardFilename(name), expected);
    }
};

ORVEL_TEST(BusinessCardTest)
#include "business_card_test.moc"
