/*
 * Drives a MentionField with real key events in a shown window and checks its suggestions, its
 * text and its callbacks. Each test builds its own window around one field, filled either from a
 * fixed list of people or from an asynchronous look-up. The look-up test moves a fake clock by
 * hand, so the exact millisecond of a request can be checked. Results that need the event loop are
 * awaited with the QTRY macros, the others are compared at once.
 */
#include "core/base/async.h"
#include "fake_clock.h"
#include "test_registry.h"
#include "ui/mention_field.h"
#include "ui/orvel_input.h"

#include <QListView>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

// Ids count from 1 and names from 0, so "Ann 1" has id 2.
Json people(int count) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i) list.push_back({{"id", i + 1}, {"name", "Ann " + std::to_string(i)}, {"avatar_url", nullptr}});
    return list;
}

// A window holding one field with the focus, so the list can show.
struct Shown {
    QWidget window;
    MentionField *field;
    explicit Shown(MentionField::Options options) {
        // Read before options is moved into the field.
        const bool enabled = options.enabled;
        window.resize(480, 600);
        auto *column = new QVBoxLayout(&window);
        // The stretch pushes the field to the bottom of the window, which leaves room for the list
        // above it.
        column->addStretch();
        field = new MentionField(std::move(options), &window);
        column->addWidget(field);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (!enabled) return;
        field->editor()->setFocus();
        QTRY_VERIFY(field->editor()->hasFocus());
    }
    QPlainTextEdit *editor() const { return qobject_cast<QPlainTextEdit *>(field->editor()); }
};

QStringList names(const Json &rows) {
    QStringList out;
    for (const Json &row : rows) out << QString::fromStdString(row.value("name", std::string()));
    return out;
}

} // namespace

class MentionFieldTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void localPeopleFirstEight() {
        // All 20 names match "an", so the 8 rows come from the field's limit and not from the
        // filter.
        Shown shown({.people = people(20), .maxLines = 4});
        QTest::keyClicks(shown.editor(), QStringLiteral("hi @an"));
        QCOMPARE(shown.field->suggestions().size(), size_t(8));
        QVERIFY(shown.field->suggestionsShown());
        QCOMPARE(shown.field->suggestionList()->model()->rowCount(), 8);
        QCOMPARE(shown.field->suggestionList()->model()->index(0, 0).data().toString(), QStringLiteral("Ann 0"));
        // Above the input.
        const QPoint inputTop = shown.field->mapTo(&shown.window, QPoint(0, 0));
        // geometry() is relative to the parent, so comparing it with inputTop assumes the popup is
        // a direct child of the window.
        const QRect list = shown.field->suggestionList()->parentWidget()->geometry();
        QVERIFY2(list.bottom() < inputTop.y(), qPrintable(QStringLiteral("%1 %2 %3").arg(list.top()).arg(list.bottom()).arg(inputTop.y())));
    }

    void keysMoveWrapChooseAndDismiss() {
        // Declared before the window, so the variables captured by reference outlive the field
        // that calls back.
        Json chosen;
        QString changed;
        Shown shown({.people = people(3), .onMention = [&](const Json &p) { chosen = p; },
                     .onChanged = [&](const QString &text) { changed = text; }, .maxLines = 4});
        QTest::keyClicks(shown.editor(), QStringLiteral("@a"));
        QCOMPARE(shown.field->highlighted(), 0);
        QTest::keyClick(shown.editor(), Qt::Key_Up);
        QCOMPARE(shown.field->highlighted(), 2); // wraps to the last row
        QTest::keyClick(shown.editor(), Qt::Key_Down);
        QCOMPARE(shown.field->highlighted(), 0);
        QTest::keyClick(shown.editor(), Qt::Key_Escape);
        QVERIFY(!shown.field->suggestionsShown());
        // Escape closes the list only for now: the next letter makes the query "an" and opens it
        // again.
        QTest::keyClicks(shown.editor(), QStringLiteral("n"));
        QVERIFY(shown.field->suggestionsShown());
        QTest::keyClick(shown.editor(), Qt::Key_Down);
        QTest::keyClick(shown.editor(), Qt::Key_Return);
        QCOMPARE(shown.field->text(), QStringLiteral("@Ann 1 "));
        QCOMPARE(changed, QStringLiteral("@Ann 1 "));
        // Down went from row 0 to row 1, which is "Ann 1" with id 2.
        QCOMPARE(chosen.value("id", 0), 2);
        QVERIFY(!shown.field->suggestionsShown());
        QVERIFY(shown.editor()->hasFocus());
        // The chosen mention is painted and goes as one unit.
        QTest::keyClick(shown.editor(), Qt::Key_Backspace); // the space
        QCOMPARE(shown.field->text(), QStringLiteral("@Ann 1"));
        // These are the formats laid over the text layout, not character formats stored in the
        // document.
        const auto formats = shown.editor()->document()->firstBlock().layout()->formats();
        QVERIFY(!formats.isEmpty());
        QCOMPARE(formats.first().start, 0);
        // "@Ann 1" is six characters, counting the @ and the inner space.
        QCOMPARE(formats.first().length, 6);
        QTest::keyClick(shown.editor(), Qt::Key_Backspace);
        QCOMPARE(shown.field->text(), QString());
    }

    void noSpaceBeforePunctuation() {
        Shown shown({.people = people(1), .maxLines = 4});
        shown.editor()->setPlainText(QStringLiteral("hey @a, ok"));
        QTextCursor cursor = shown.editor()->textCursor();
        // Position 6 is between "@a" and the comma; setPlainText leaves the cursor at the start.
        cursor.setPosition(6);
        shown.editor()->setTextCursor(cursor);
        QTRY_VERIFY(shown.field->suggestionsShown());
        QTest::keyClick(shown.editor(), Qt::Key_Tab);
        QCOMPARE(shown.field->text(), QStringLiteral("hey @Ann 0, ok"));
    }

    void disabledShowsNothing() {
        Shown shown({.people = people(3), .enabled = false, .maxLines = 4});
        shown.field->setText(QStringLiteral("@a"));
        QVERIFY(shown.field->suggestions().empty());
    }

    // Two letters within the wait ask once; an answer to an older query is dropped; a failure
    // asks again.
    void lookUpIsDebounced() {
        // The field keeps a pointer to the clock, so the clock must be destroyed after it.
        FakeClock clock;
        QStringList asked;
        bool fail = false;
        // The query is taken by value, so it lives in the coroutine's frame across the suspension.
        Shown shown({.lookUp = [&](QString query) -> QCoro::Task<Json> {
                         asked << query;
                         co_await async::nextTurn();
                         // Read after the suspension: what counts is the flag when the look-up
                         // resumes, so a running look-up must end before the test changes it.
                         if (fail) throw std::runtime_error("offline");
                         co_return people(12);
                     },
                     .maxLines = 4, .clock = &clock});
        QTest::keyClicks(shown.editor(), QStringLiteral("@a"));
        clock.advance(100ms);
        QTest::keyClicks(shown.editor(), QStringLiteral("n"));
        // The second letter restarts the wait. This is 279 ms after "a" but only 179 ms after "n",
        // so nothing has been asked; one more millisecond completes the 180.
        clock.advance(179ms);
        QVERIFY(asked.isEmpty());
        clock.advance(1ms);
        QCOMPARE(asked, QStringList{QStringLiteral("an")});
        // The look-up returns 12 people and the field keeps 8.
        QTRY_COMPARE(shown.field->suggestions().size(), size_t(8));
        fail = true;
        QTest::keyClicks(shown.editor(), QStringLiteral("n"));
        QVERIFY(shown.field->suggestions().empty()); // pending for the new query
        clock.advance(180ms);
        QTRY_COMPARE(asked.size(), 2);
        drainEvents(); // the look-up fails on the next turn
        QVERIFY(shown.field->suggestions().empty());
        fail = false;
        shown.field->setValue(shown.field->value()); // a rebuild asks again
        clock.advance(180ms);
        // The second "ann" shows that a failed query is not remembered as answered.
        QTRY_COMPARE(asked, (QStringList{QStringLiteral("an"), QStringLiteral("ann"), QStringLiteral("ann")}));
        QTRY_COMPARE(names(shown.field->suggestions()).size(), 8);
    }
};

ORVEL_TEST(MentionFieldTest)
#include "mention_field_test.moc"
