// Which fields of a server-described form show, given the answers so far: the conditions'
// operators, "any" against "all", how answers of each type compare, and conditional logic of any
// shape (it must answer true or false, never fail).

#include "core/approvals/approval_preparation.h"
#include "test_registry.h"

#include <QTest>

namespace {

// A field shown under one condition on the answer "a".
Json when(const char *op, Json value) {
    // Json::array is spelled out so that a single condition still arrives as a list. There is no
    // match key, and with one condition "any" and "all" would give the same result anyway.
    return {{"conditional_logic",
             {{"conditions", Json::array({{{"field_key", "a"}, {"operator", op}, {"value", std::move(value)}}})}}}};
}

} // namespace

class ApprovalPreparationTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Expected value and answer travel as JSON text because the rows depend on differences a plain
    // string would lose: null, "", false and 0 are four different answers here, and 5 is not 5.0.
    void oneCondition_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("expected"); // JSON
        QTest::addColumn<QString>("answer");   // JSON; "missing": no entry
        QTest::addColumn<bool>("visible");
        // The typed parameters keep the cells in line with the columns: QTest turns a const char *
        // into the QString the column declares, and the flag has to be exactly a bool.
        const auto row = [](const char *name, const char *op, const char *expected, const char *answer, bool visible) {
            QTest::newRow(name) << op << expected << answer << visible;
        };
        // Being filled is not the same as being truthy. false and 0 count as answers, while empty
        // text, an empty list, null and an absent key do not.
        row("filled: text", "is_filled", "null", R"("x")", true);
        row("filled: false is an answer", "is_filled", "null", "false", true);
        row("filled: 0 is an answer", "is_filled", "null", "0", true);
        row("filled: empty text", "is_filled", "null", R"("")", false);
        row("filled: empty list", "is_filled", "null", "[]", false);
        row("filled: unanswered checkbox", "is_filled", "null", "null", false);
        row("filled: key missing", "is_filled", "null", "missing", false);
        row("empty: none", "is_empty", "null", "null", true);
        row("empty: a list with one", "is_empty", "null", R"(["x"])", false);
        row("equals: text", "equals", R"("laptop")", R"("laptop")", true);
        // A checkbox compares by the texts listed in scalarTexts_data: true reads "1", so it
        // equals both 1 and "1"; false reads as empty text, so it equals false and null.
        row("equals: checkbox true and 1", "equals", "1", "true", true);
        row("equals: checkbox true and \"1\"", "equals", R"("1")", "true", true);
        row("equals: checkbox false and false", "equals", "false", "false", true);
        row("equals: checkbox false and none", "equals", "null", "false", true);
        // The text on both sides is the same here, yet the result is false: an answer of "", null
        // or [] equals nothing, not even an expected value that is just as empty. A checkbox at
        // false is an answer and is not caught by this.
        row("equals: unanswered, expected empty", "equals", R"("")", R"("")", false);
        row("equals: unanswered, expected false", "equals", "false", "null", false);
        row("equals: empty list", "equals", "[]", "[]", false);
        // Whole and real numbers stay apart, as their texts do: "5" against "5.0".
        row("equals: whole 5 against real 5.0", "equals", "5.0", "5", false);
        row("equals: real against the same real", "equals", "2.5", "2.5", true);
        // Two lists need one shared entry, not the same content: ["a", "c"] and ["b", "c"] meet in
        // "c".
        row("equals: multiple choice, one in common", "equals", R"(["b", "c"])", R"(["a", "c"])", true);
        row("equals: multiple choice, none in common", "equals", R"(["b"])", R"(["a", "c"])", false);
        row("equals: case counts", "equals", R"("Laptop")", R"("laptop")", false);
        // not_equals is not plain negation. null against null, null against "" and "" against
        // false all count as the same nothing, so the field stays hidden, although equals refuses
        // unanswered values too. An empty list is the exception and differs even from "".
        row("not equals: none against none", "not_equals", "null", "null", false);
        row("not equals: none against empty text", "not_equals", R"("")", "null", false);
        row("not equals: empty text against false", "not_equals", "false", R"("")", false);
        row("not equals: none against a value", "not_equals", R"("x")", "null", true);
        row("not equals: empty list matches nothing", "not_equals", R"("")", "[]", true);
        row("not equals: different texts", "not_equals", R"("a")", R"("b")", true);
        // Ordering is numeric whatever the JSON types are. "10" is greater than "9" although it
        // sorts before it as text, and 5 is greater than 4.5 across whole and real.
        row("greater: whole against real", "greater_than", "4.5", "5", true);
        row("greater: digits in a text against a number", "greater_than", "9", R"("10")", true);
        row("greater: digits in a text against a text", "greater_than", R"("9")", R"("10")", true);
        row("greater: equal is not greater", "greater_than", "10", "10", false);
        // Whatever is not a finite number makes the comparison false instead of raising an error.
        // "nan" and "inf" have rows of their own because common text-to-number conversions accept
        // both words.
        row("greater: a word", "greater_than", "1", R"("ten")", false);
        row("greater: a boolean", "greater_than", "0", "true", false);
        row("greater: a list", "greater_than", "0", "[5]", false);
        row("greater: none", "greater_than", "0", "null", false);
        row("greater: nan is no number", "greater_than", "0", R"("nan")", false);
        row("greater: inf is no number", "greater_than", "0", R"("inf")", false);
        row("greater: expected not a number", "greater_than", R"("x")", "5", false);
        row("less: negative decimal text", "less_than", "0", R"("-0.5")", true);
        row("less: not less", "less_than", "3", "3.5", false);
        // Operators match exactly. "EQUALS" on two identical texts would hold if case were
        // ignored, so its false shows that it is handled like an unknown operator, which hides the
        // field.
        row("operator in capitals", "EQUALS", R"("a")", R"("a")", false);
        row("unknown operator", "contains", R"("a")", R"("a")", false);
    }
    void oneCondition() {
        QFETCH(QString, op);
        QFETCH(QString, expected);
        QFETCH(QString, answer);
        QFETCH(bool, visible);
        // The temporary string behind c_str() lives until the end of this statement, and by then
        // when() has copied the operator into the Json it returns.
        const Json field = when(op.toStdString().c_str(), Json::parse(expected.toStdString()));
        Json answers = Json::object();
        // "missing" leaves the object without the key, whereas "null" stores the key with a null
        // value. Both have to count as unanswered.
        if (answer != QLatin1String("missing")) answers["a"] = Json::parse(answer.toStdString());
        QCOMPARE(approval_preparation::approvalFieldVisible(field, answers), visible);
    }

    void logicShapes_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("visible");
        // The answers: a = "x", b = 3.
        const auto row = [](const char *name, const char *field, bool visible) {
            QTest::newRow(name) << field << visible;
        };
        // With a = "x" the first condition holds; with b = 3 the second fails, since 3 is not
        // greater than 5. Together they separate "any" from "all".
        const char *holds = R"({"field_key": "a", "operator": "equals", "value": "x"})";
        const char *fails = R"({"field_key": "b", "operator": "greater_than", "value": 5})";
        // A null match leaves the key out instead of writing an empty one. For example,
        // logic("any", X) gives {"conditional_logic": {"match": "any", "conditions": [X]}}.
        const auto logic = [](const char *match, QString conditions) {
            return QStringLiteral(R"({"conditional_logic": {%1"conditions": [%2]}})")
                .arg(match ? QStringLiteral(R"("match": "%1", )").arg(QLatin1String(match)) : QString(), conditions)
                .toStdString();
        };
        const QString both = QStringLiteral("%1, %2").arg(QLatin1String(holds), QLatin1String(fails));
        static std::vector<std::string> texts;
        texts = {logic("any", both), logic("all", both), logic(nullptr, both), logic("ANY", both),
                 logic("any", QLatin1String(fails))};
        // One condition holds and one fails, so "any" shows the field and "all" hides it. A
        // missing match and "ANY" both come out false, which shows that they fall back to "all".
        row("any: one of two holds", texts[0].c_str(), true);
        row("all: one of two fails", texts[1].c_str(), false);
        row("no match: all", texts[2].c_str(), false);
        row("ANY in capitals: all", texts[3].c_str(), false);
        row("any: none holds", texts[4].c_str(), false);
        // Logic that cannot be read as a non-empty list of conditions places no restriction, so
        // the field shows. This covers a wrong type at either level as well as an empty list.
        row("no logic", R"({"label": "Amount"})", true);
        row("logic not a map", R"({"conditional_logic": "yes"})", true);
        row("no conditions", R"({"conditional_logic": {"match": "any"}})", true);
        row("empty conditions", R"({"conditional_logic": {"conditions": []}})", true);
        row("conditions not a list", R"({"conditional_logic": {"conditions": {"field_key": "a"}}})", true);
        // Inside a valid list a malformed condition is still evaluated, and the outcome depends on
        // its operator. The entry 7 never holds; a condition with no key has no answer, so
        // is_empty holds; a key of 5 finds no answer, so is_filled fails.
        row("a condition that is not a map", R"({"conditional_logic": {"conditions": [7]}})", false);
        row("a condition without a key: its answer is none", R"({"conditional_logic": {"conditions": [
              {"operator": "is_empty"}]}})", true);
        row("a field that is not a map", R"([1, 2])", true);
        row("a key of another type", R"({"conditional_logic": {"conditions": [
              {"field_key": 5, "operator": "is_filled"}]}})", false);
    }
    void logicShapes() {
        QFETCH(QString, field);
        QFETCH(bool, visible);
        const Json answers = {{"a", "x"}, {"b", 3}};
        QCOMPARE(approval_preparation::approvalFieldVisible(Json::parse(field.toStdString()), answers), visible);
    }

    void scalarTexts_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("text");
        // These texts are what the equality rows above lean on: true becomes "1", while false and
        // null both become empty text.
        QTest::newRow("true") << "true" << "1";
        QTest::newRow("false") << "false" << "";
        QTest::newRow("none") << "null" << "";
        QTest::newRow("text") << R"("a b")" << "a b";
        QTest::newRow("whole number") << "42" << "42";
        QTest::newRow("negative") << "-7" << "-7";
        // The fraction is kept even when it is zero. Without the ".0" a real 5.0 would read the
        // same as a whole 5, and the equals row for that pair would change.
        QTest::newRow("real five") << "5.0" << "5.0";
        QTest::newRow("real") << "0.1" << "0.1";
    }
    void scalarTexts() {
        QFETCH(QString, value);
        QFETCH(QString, text);
        QCOMPARE(approval_preparation::scalar(Json::parse(value.toStdString())), text);
    }
};

ORVEL_TEST(ApprovalPreparationTest)
#include "approval_preparation_test.moc"
