/*
 * Checks how a RequestInput turns a Json value into text, reports user edits through onChanged and
 * passes its options on to the input it wraps. The tests put inputs into a themed Window and then
 * compare the shown text, the inner line edit or the wrapped options. In the editing test, data
 * goes full circle: simulated keys change the field, onChanged stores the text, and setValue hands
 * the stored value back.
 */
#include "core/base/json.h"
#include "test_registry.h"
#include "ui/orvel_input.h"
#include "ui/request_input.h"
#include "ui/theme.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

namespace {

// The inputs are created with new and never deleted by the tests: addWidget makes them children of
// the window, so they go when the Window leaves the test's scope.
struct Window {
    QWidget window;
    QVBoxLayout *layout;
    Window() {
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        layout = new QVBoxLayout(&window);
    }
    RequestInput *add(RequestInput *input) {
        layout->addWidget(input);
        return input;
    }
};

} // namespace

class RequestInputTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void showsTheValueAsText_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("shown");
        // Null and the empty string both show as an empty field. Text appears without its JSON
        // quotes.
        QTest::newRow("null") << QByteArray("null") << "";
        QTest::newRow("empty text") << QByteArray(R"("")") << "";
        QTest::newRow("whole number") << QByteArray("3") << "3";
        QTest::newRow("real number") << QByteArray("1200.5") << "1200.5";
        QTest::newRow("text") << QByteArray(R"("Replacement")") << "Replacement";
    }

    void showsTheValueAsText() {
        QFETCH(QByteArray, value);
        QFETCH(QString, shown);
        Window w;
        const Json json = Json::parse(value.toStdString());
        auto *input = w.add(new RequestInput({.value = json}));
        QCOMPARE(input->text(), shown);
        // Set again from outside after other text, the field follows the value.
        input->setValue("other");
        // For the rows that show nothing, this proves that setValue really clears "other" instead
        // of skipping an empty value.
        input->setValue(json);
        QCOMPARE(input->text(), shown);
    }

    // Each edit reports the whole text; the form stores it and sets the same value back, which
    // leaves the cursor and the selection where the user put them. A value changed from outside
    // shows, and is not reported as an edit.
    void followsItsValueWithoutMovingTheCursor() {
        Window w;
        QStringList reported;
        Json stored = "1200";
        // Declared before the widget exists because the callback captures it by reference. It
        // stays null until add returns, so onChanged must not run during construction.
        RequestInput *input = nullptr;
        input = w.add(new RequestInput({.label = QStringLiteral("Bonus amount"),
                                        .value = stored,
                                        .required = true,
                                        .onChanged = [&](const QString &text) {
                                            reported << text;
                                            stored = text.toStdString();
                                            input->setValue(stored);
                                        }}));
        w.window.show();
        QLineEdit *line = input->input()->lineEdit();
        QVERIFY(line);
        line->setFocus();
        // The cursor stands after "12", so typing 5 gives "12500" and leaves the cursor at 3. A
        // plain setText in the echo would move it to the end.
        line->setCursorPosition(2);
        QTest::keyClicks(line, QStringLiteral("5"));
        QCOMPARE(reported, QStringList{QStringLiteral("12500")});
        QCOMPARE(line->cursorPosition(), 3);
        // Two characters from index 1 of "12500" are "25". Setting the equal value again must
        // leave them selected.
        line->setSelection(1, 2);
        input->setValue(stored);
        QCOMPARE(line->selectionStart(), 1);
        QCOMPARE(line->selectedText(), QStringLiteral("25"));

        input->setValue(Json(900));
        QCOMPARE(input->text(), QStringLiteral("900"));
        input->setValue(nullptr);
        QCOMPARE(input->text(), QString());
        // The single report is the typed 5. Neither 900 nor null may add another, or outside
        // changes would loop back as edits.
        QCOMPARE(reported.size(), qsizetype(1));
    }

    void multilineTakesUpToFourLines() {
        Window w;
        auto *input = w.add(new RequestInput({.label = QStringLiteral("Notes"), .multiline = true}));
        QVERIFY(qobject_cast<QPlainTextEdit *>(input->input()->field()));
        QCOMPARE(input->input()->options().maxLines, 4);
        QCOMPARE(input->input()->options().capitalization, OrvelInput::Capitalization::Sentences);
        // Without a label the input hides its label line, and without multiline it keeps a line
        // edit, which must take over the disabled state.
        auto *single = w.add(new RequestInput({.enabled = false}));
        QVERIFY(single->input()->lineEdit());
        QVERIFY(!single->input()->lineEdit()->isEnabled());
        QVERIFY(!single->input()->options().showLabel);
    }
};

ORVEL_TEST(RequestInputTest)
#include "request_input_test.moc"
