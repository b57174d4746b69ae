// The request form's rules without a widget: the bonus totals and the next payment computed exactly
// at each currency's places, the values a changed employee, form or type starts from, what a select
// stores, the read-only texts and summary, which custom fields show, and the file limits.

#include "core/base/json.h"
#include "core/device_drafts/pending_action.h"
#include "core/requester/request_form_rules.h"
#include "json_compare.h"
#include "test_registry.h"

#include <QTest>

namespace {

// The messages in request_form are UTF-8 C strings, while the comparisons below need a QString.
QString text(const char *value) { return QString::fromUtf8(value); }

// A recipient with its award and its payments' amounts.
Json recipient(const char *currency, const Json &amount, const QStringList &payments) {
    Json disbursements = Json::array();
    for (const QString &payment : payments) {
        // The amount is stored as text, the way a form field holds it, so cases such as "1,200.00"
        // or an empty string reach the rules unchanged. Date and descriptor are fixed because the
        // totals depend on the amounts.
        disbursements.push_back({{"scheduled_date", "2026-01-31"}, {"amount", payment.toStdString()}, {"descriptor", ""}});
    }
    return {{"user_id", 5}, {"name", "Aisha"}, {"currency", currency}, {"amount", amount}, {"disbursements", disbursements}};
}

// The text must be valid JSON, since the decoded result is dereferenced without a check.
Json parsed(const char *text) { return *json::decode(std::string_view(text)); }

} // namespace

class RequestFormRulesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The award is given as raw JSON so that a row can choose its type as well: text, a number or
    // null. The payments are plain texts.
    void bonusTotals_data() {
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QByteArray>("amount"); // JSON
        QTest::addColumn<QStringList>("payments");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("over");

        // 400.50 + 599.50 is exactly 1000, and an award that is fully used does not count as over.
        // The line shows two places and groups the thousands although the input has neither.
        QTest::newRow("ringgit fully scheduled") << "MYR" << QByteArray(R"("1000")") << QStringList{"400.50", "599.50"}
                                                 << "Scheduled: MYR 1,000.00 · Remaining: MYR 0.00" << false;
        // In binary floating point 0.1 + 0.2 is above 0.3: an exact schedule would show red.
        QTest::newRow("tenths add up exactly") << "MYR" << QByteArray(R"("0.30")") << QStringList{"0.10", "0.20"}
                                               << "Scheduled: MYR 0.30 · Remaining: MYR 0.00" << false;
        // 30000 + 50000 = 80,000, which leaves 20,000. The currency decides the places, so no
        // ".00" is added.
        QTest::newRow("yen: no decimals") << "JPY" << QByteArray(R"("100000")") << QStringList{"30000", "50000"}
                                          << "Scheduled: JPY 80,000 · Remaining: JPY 20,000" << false;
        // 100,000 - 110,000 = -10,000: the remainder is shown as a negative amount, with the sign
        // after the currency code, and is not cut off at zero.
        QTest::newRow("yen over the award") << "JPY" << QByteArray(R"("100000")") << QStringList{"30000", "80000"}
                                            << "Scheduled: JPY 110,000 · Remaining: JPY -10,000" << true;
        // 0.125 + 0.375 = 0.500 and 1.5 - 0.5 = 1.000. Rounding each payment to two places first
        // would give 0.13 + 0.38 = 0.51.
        QTest::newRow("dinar: three decimals") << "KWD" << QByteArray(R"("1.5")") << QStringList{"0.125", "0.375"}
                                               << "Scheduled: KWD 0.500 · Remaining: KWD 1.000" << false;
        // 0.501 + 0.5 = 1.001, over by the smallest amount that three places can show. At two
        // places the excess would vanish and the row would look fully scheduled.
        QTest::newRow("dinar over by a fils") << "KWD" << QByteArray(R"("1")") << QStringList{"0.501", "0.5"}
                                              << "Scheduled: KWD 1.001 · Remaining: KWD -0.001" << true;
        // The symbol is replaced by the code in the text, and the places follow that code as well:
        // 2.5 is shown as 2.50.
        QTest::newRow("symbol read as its code") << "RM" << QByteArray(R"("10")") << QStringList{"2.5"}
                                                 << "Scheduled: MYR 2.50 · Remaining: MYR 7.50" << false;
        // Without a currency nothing is rounded: the places are the largest typed.
        QTest::newRow("no currency: the typed scale") << "" << QByteArray(R"("10")") << QStringList{"2.125"}
                                                      << "Scheduled: 2.125 · Remaining: 7.875" << false;
        // Neither amount has decimals, so the largest typed scale is 0 and none are shown; there
        // is no code in front either.
        QTest::newRow("no currency, whole amounts") << "" << QByteArray(R"("1000")") << QStringList{"250"}
                                                    << "Scheduled: 250 · Remaining: 750" << false;
        // 1000 - 1200.50 = -200.50, so a single payment can exceed the award by itself.
        QTest::newRow("over the award in red") << "MYR" << QByteArray(R"("1000")") << QStringList{"1200.50"}
                                               << "Scheduled: MYR 1,200.50 · Remaining: MYR -200.50" << true;
        // The comma makes the award unreadable, so it is 0 and not 1200 or 1. The payment of 100
        // then exceeds it: 0 - 100 = -100.
        QTest::newRow("grouped award counts as 0") << "MYR" << QByteArray(R"("1,200.00")") << QStringList{"100"}
                                                   << "Scheduled: MYR 100.00 · Remaining: MYR -100.00" << true;
        // The same rule on the other side: the payment adds nothing, so the full 1,200.00 remains
        // and the row is not over.
        QTest::newRow("grouped payment counts as 0") << "MYR" << QByteArray(R"("1200")") << QStringList{"1,200.00"}
                                                     << "Scheduled: MYR 0.00 · Remaining: MYR 1,200.00" << false;
        // "1e3" is not read as 1000. If it were, the total would exceed the award of 0 and the row
        // would be over.
        QTest::newRow("unreadable and empty count as 0") << "MYR" << QByteArray(R"("abc")") << QStringList{"", "1e3"}
                                                         << "Scheduled: MYR 0.00 · Remaining: MYR 0.00" << false;
        // An award that arrives as a JSON number is read like text: 1000.5 - 0.5 = 1,000.00.
        QTest::newRow("award sent as a number") << "MYR" << QByteArray("1000.5") << QStringList{"0.5"}
                                                << "Scheduled: MYR 0.50 · Remaining: MYR 1,000.00" << false;
        // A null award counts as 0, and 0 scheduled against 0 is not over.
        QTest::newRow("no award, nothing scheduled") << "MYR" << QByteArray("null") << QStringList{}
                                                     << "Scheduled: MYR 0.00 · Remaining: MYR 0.00" << false;
    }
    void bonusTotals() {
        QFETCH(QString, currency);
        QFETCH(QByteArray, amount);
        QFETCH(QStringList, payments);
        QFETCH(QString, line);
        QFETCH(bool, over);
        const request_form::BonusTotals totals =
            request_form::bonusTotals(recipient(currency.toUtf8().constData(), parsed(amount.constData()), payments));
        QCOMPARE(totals.text, line);
        QCOMPARE(totals.over, over);
    }

    // The result is a plain amount without currency code or grouping, unlike the line of the
    // totals. A grouped result such as "1,000.00" would count as 0 when read back.
    void nextPaymentAmount_data() {
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QStringList>("payments");
        QTest::addColumn<QString>("next");

        // With no payments the next one is the whole award, written at the currency's places:
        // "1000" becomes "1000.00" here, "1000" for yen and "1000.000" for dinar.
        QTest::newRow("ringgit, nothing scheduled") << "MYR" << "1000" << QStringList{} << "1000.00";
        QTest::newRow("yen, nothing scheduled") << "JPY" << "1000" << QStringList{} << "1000";
        QTest::newRow("dinar, nothing scheduled") << "KWD" << "1000" << QStringList{} << "1000.000";
        // 1000 - 400.25 = 599.75.
        QTest::newRow("the rest of the award") << "MYR" << "1000" << QStringList{"400.25"} << "599.75";
        // The remainder is -200.50, but a payment is not proposed as a negative amount, so it
        // stops at zero.
        QTest::newRow("over the award: zero") << "MYR" << "1000" << QStringList{"1200.50"} << "0.00";
        // 0.10 + 0.20 uses up 0.30 exactly. A leftover from binary fractions must not show up as
        // an amount here.
        QTest::newRow("exactly scheduled in tenths") << "MYR" << "0.30" << QStringList{"0.10", "0.20"} << "0.00";
        // The award has one decimal and the payment three, so three are kept: 12.5 - 2.125 =
        // 10.375.
        QTest::newRow("no currency keeps the typed scale") << "" << "12.5" << QStringList{"2.125"} << "10.375";
        QTest::newRow("no currency, whole") << "" << "1000" << QStringList{} << "1000";
        // The award counts as 0, so there is nothing left to propose, and the zero still has the
        // two places of its currency.
        QTest::newRow("grouped award counts as 0") << "MYR" << "1,000" << QStringList{} << "0.00";
    }
    void nextPaymentAmount() {
        QFETCH(QString, currency);
        QFETCH(QString, amount);
        QFETCH(QStringList, payments);
        QFETCH(QString, next);
        const Json row = recipient(currency.toUtf8().constData(), Json(amount.toStdString()), payments);
        QCOMPARE(request_form::nextPaymentAmount(row), next);
    }

    // The values are changed in place. No result means the recipient was added; otherwise the
    // result is the message to show.
    void addRecipient() {
        Json values = {{"notes", "Q4"}};
        const Json aisha = {{"id", 12}, {"name", "Aisha"}, {"email", "aisha@example.com"}, {"currency", "MYR"}};
        // There is no "items" list yet, so the first recipient has to create it, next to the notes
        // that are already there.
        QVERIFY(!request_form::addRecipient(values, aisha));
        // The employee's id becomes "user_id" and the email is not taken over. Amount, notes and
        // payments start empty so that the row can be filled in.
        QCOMPARE_JSON(values, parsed(R"({"notes": "Q4", "items": [{"user_id": 12, "name": "Aisha", "currency": "MYR",
                                        "amount": "", "notes": "", "disbursements": []}]})"));
        // The same person, whatever form the id comes in, is refused and nothing changes.
        const Json before = values;
        // The stored id is the number 12 and the new one is the text "12". They have to compare as
        // equal, or the same person would appear twice.
        QCOMPARE(request_form::addRecipient(values, Json{{"id", "12"}, {"name", "Aisha again"}}).value_or(QString()),
                 text(request_form::kAlreadyIncluded));
        QCOMPARE_JSON(values, before);
        QVERIFY(!request_form::addRecipient(values, Json{{"id", 13}, {"name", "Ben"}}));
        QCOMPARE(values["items"].size(), size_t(2));
        // Ben came without a currency, and the row still gets the key, as an empty text.
        QCOMPARE_JSON(values["items"][1]["currency"], Json(""));
    }

    // The user is asked when two things hold together: the context has changed, and there are
    // recipients or answers that the change could cost.
    void contextNeedsConfirmation_data() {
        QTest::addColumn<bool>("changed");
        QTest::addColumn<QByteArray>("values");
        QTest::addColumn<QByteArray>("answers");
        QTest::addColumn<bool>("asks");
        // Recipients alone are no reason to ask while the context is as it was.
        QTest::newRow("unchanged draft with recipients") << false << QByteArray(R"({"items": [{"user_id": 1}]})")
                                                         << QByteArray("{}") << false;
        // Notes do not count as something to lose, so a draft with nothing else goes on without a
        // question.
        QTest::newRow("changed, nothing to lose") << true << QByteArray(R"({"notes": "x"})") << QByteArray("{}") << false;
        QTest::newRow("changed, empty recipients") << true << QByteArray(R"({"items": []})") << QByteArray("{}") << false;
        QTest::newRow("changed with recipients") << true << QByteArray(R"({"items": [{"user_id": 1}]})")
                                                 << QByteArray("{}") << true;
        // Answers are enough by themselves; the values are empty here.
        QTest::newRow("changed with answers") << true << QByteArray("{}") << QByteArray(R"({"reason": "x"})") << true;
    }
    void contextNeedsConfirmation() {
        QFETCH(bool, changed);
        QFETCH(QByteArray, values);
        QFETCH(QByteArray, answers);
        QFETCH(bool, asks);
        QCOMPARE(request_form::contextNeedsConfirmation(changed, parsed(values.constData()), parsed(answers.constData())),
                 asks);
    }

    // The cases start from the same values and change one key. What else changes depends on which
    // key that is.
    void contextValues_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QByteArray>("expected");
        // The form id belonged to the previous employee, so its key is removed altogether, not set
        // to null. The bonus type and the recipients stay.
        QTest::newRow("another employee drops the form")
            << "user_id" << "12"
            << QByteArray(R"({"user_id": 12, "bonus_request_type_id": 2, "items": [{"user_id": 1}]})");
        // The recipients become an empty list and the key stays; employee and form are not
        // touched.
        QTest::newRow("another bonus type empties the recipients")
            << "bonus_request_type_id" << "4"
            << QByteArray(R"({"user_id": 3, "increment_form_id": 7, "bonus_request_type_id": 4, "items": []})");
        QTest::newRow("another form keeps the rest")
            << "increment_form_id" << "9"
            << QByteArray(R"({"user_id": 3, "increment_form_id": 9, "bonus_request_type_id": 2, "items": [{"user_id": 1}]})");
        // An empty choice is stored as null under its key, so the key remains, unlike the form id
        // that another employee removes.
        QTest::newRow("no choice stores none")
            << "increment_form_id" << ""
            << QByteArray(R"({"user_id": 3, "increment_form_id": null, "bonus_request_type_id": 2, "items": [{"user_id": 1}]})");
        // Unreadable text becomes null, and it still counts as a change of employee: the form id
        // goes here too.
        QTest::newRow("not a whole number stores none")
            << "user_id" << "abc"
            << QByteArray(R"({"user_id": null, "bonus_request_type_id": 2, "items": [{"user_id": 1}]})");
    }
    void contextValues() {
        QFETCH(QString, key);
        QFETCH(QString, chosen);
        QFETCH(QByteArray, expected);
        const Json before =
            parsed(R"({"user_id": 3, "increment_form_id": 7, "bonus_request_type_id": 2, "items": [{"user_id": 1}]})");
        // The starting values are const and the result is a new object, so a caller has to store
        // what is returned.
        QCOMPARE_JSON(request_form::contextValues(before, key, chosen), parsed(expected.constData()));
    }

    void selectedId_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QByteArray>("stored");
        // The id is stored as a JSON number although the select delivers text.
        QTest::newRow("an id") << "12" << QByteArray("12");
        QTest::newRow("not a number") << "x" << QByteArray("null");
        QTest::newRow("the empty choice") << "" << QByteArray("null");
        // Not cut down to 1, which would be the id of something else.
        QTest::newRow("a fraction") << "1.5" << QByteArray("null");
        // The prefix is not interpreted, so this does not become 16.
        QTest::newRow("hexadecimal") << "0x10" << QByteArray("null");
        // Twenty digits exceed the largest signed 64-bit value, 9223372036854775807. The result is
        // null and not a clamped or wrapped id.
        QTest::newRow("beyond 64 bits") << "99999999999999999999" << QByteArray("null");
    }
    void selectedId() {
        QFETCH(QString, chosen);
        QFETCH(QByteArray, stored);
        QCOMPARE_JSON(request_form::selectedId(chosen), parsed(stored.constData()));
    }

    void manpowerSelects() {
        // The entries are uneven on purpose: ids as numbers and as text, names and codes missing,
        // and one entry that is no object. The selects have to cope with all of these.
        const Json options = parsed(R"({
            "types": [{"id": 1, "name": "Growth", "default_employment_type": "full_time"}, {"id": 2, "name": "Temp"}],
            "currencies": [{"id": 4, "code": "MYR"}, {"id": "5"}, "junk"],
            "business_units": [{"id": 10, "name": "Sales", "reporting_unit_id": 3}, {"id": 11, "reporting_unit_id": 4},
                               {"id": 12, "name": "Ops", "reporting_unit_id": "3"}]})");
        // Entries are converted one for one: a numeric id becomes text, a missing code an empty
        // label, and "junk" a pair of empty texts. The list keeps its length, so positions still
        // match those in the options.
        QCOMPARE(request_form::selectOptions(options["currencies"], QStringLiteral("code")),
                 (QList<QPair<QString, QString>>{{"4", "MYR"}, {"5", ""}, {"", ""}}));
        QCOMPARE(request_form::selectOptions(Json("not a list")), (QList<QPair<QString, QString>>{}));

        // Unit 3 matches both the number 3 and the text "3", so the first and third entries are
        // kept, in their order and unchanged. The second belongs to unit 4.
        QCOMPARE_JSON(request_form::unitEntries(options["business_units"], Json{{"reporting_unit_id", 3}}),
                      Json::array({options["business_units"][0], options["business_units"][2]}));
        // No unit chosen: only entries without a unit.
        QCOMPARE_JSON(request_form::unitEntries(options["business_units"], Json::object()), Json::array());

        Json values = {{"employment_type", "contract"}};
        // The default of type 1 overwrites the "contract" that was already chosen, and the id goes
        // in as a number.
        request_form::chooseRequestType(values, options, QStringLiteral("1"));
        QCOMPARE_JSON(values, parsed(R"({"employment_type": "full_time", "manpower_request_type_id": 1})"));
        // A known type sets its default, none when it has none; an unknown type and the empty choice
        // leave the employment type.
        request_form::chooseRequestType(values, options, QStringLiteral("2"));
        QCOMPARE_JSON(values, parsed(R"({"employment_type": null, "manpower_request_type_id": 2})"));
        // Set again so that the next two steps have a value that could be lost.
        values["employment_type"] = "contract";
        request_form::chooseRequestType(values, options, QStringLiteral("99"));
        // The id 99 is stored although the options do not list it; what an unknown type cannot do
        // is supply a default.
        QCOMPARE_JSON(values, parsed(R"({"employment_type": "contract", "manpower_request_type_id": 99})"));
        request_form::chooseRequestType(values, options, QString());
        QCOMPARE_JSON(values, parsed(R"({"employment_type": "contract", "manpower_request_type_id": null})"));
    }

    // Null, empty text and an empty list are all shown as a dash, so an unanswered field never
    // appears as a blank.
    void answerText_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("shown");
        QTest::newRow("missing") << QByteArray("null") << "—";
        QTest::newRow("empty text") << QByteArray(R"("")") << "—";
        QTest::newRow("a list") << QByteArray(R"(["a", "b"])") << "a, b";
        QTest::newRow("an empty list") << QByteArray("[]") << "—";
        // Booleans are turned into words before any option is looked up, as the options here have
        // no entry for true or false.
        QTest::newRow("true") << QByteArray("true") << "Yes";
        QTest::newRow("false") << QByteArray("false") << "No";
        QTest::newRow("an option's value shows its label") << QByteArray(R"("hr")") << "Human resources";
        // The answer is the number 2 and the option's value the text "2", so the two are compared
        // as text.
        QTest::newRow("a numeric answer matching a value") << QByteArray("2") << "Two";
        // Without a matching option the stored answer itself is shown, so it does not disappear
        // when it is missing from the options.
        QTest::newRow("no matching option") << QByteArray(R"("other")") << "other";
        QTest::newRow("a number") << QByteArray("3.5") << "3.5";
    }
    void answerText() {
        QFETCH(QByteArray, answer);
        QFETCH(QString, shown);
        const Json field = parsed(R"({"key": "k", "type": "select",
            "options": [{"value": "hr", "label": "Human resources"}, {"value": "2", "label": "Two"}]})");
        QCOMPARE(request_form::answerText(field, parsed(answer.constData())), shown);
    }

    // An empty input is stored as null, meaning no answer. A single space is kept as typed, since
    // this step does not trim.
    void typedValue() {
        QCOMPARE_JSON(request_form::typedValue(QString()), Json());
        QCOMPARE_JSON(request_form::typedValue(QStringLiteral(" ")), Json(" "));
    }

    // Fields show and hide as the answers change, grouped in order of first appearance; hiding a
    // field leaves its answer alone.
    void visibleGroups_data() {
        QTest::addColumn<QByteArray>("answers");
        QTest::addColumn<QStringList>("shown"); // "group: key, key"
        // "reason" has no group label and "notes" has null; both fall into the default group. That
        // group comes first because "reason" does, and "notes" joins it although "city" stands
        // between them in the list.
        QTest::newRow("condition met") << QByteArray(R"({"reason": "relocation"})")
                                       << QStringList{"Request information: reason, notes", "Move: city"};
        QTest::newRow("condition no longer met, answer kept")
            << QByteArray(R"({"reason": "other", "city": "Ipoh"})") << QStringList{"Request information: reason, notes"};
        // A missing answer does not equal "relocation", so the condition fails and "city" stays
        // hidden, along with its then empty group.
        QTest::newRow("no answers") << QByteArray("{}") << QStringList{"Request information: reason, notes"};
    }
    void visibleGroups() {
        QFETCH(QByteArray, answers);
        QFETCH(QStringList, shown);
        const Json preparation = parsed(R"({"fields": [
            {"key": "reason", "type": "select"},
            {"key": "city", "type": "text", "group_label": "Move",
             "conditional_logic": {"match": "all", "conditions": [
                 {"field_key": "reason", "operator": "equals", "value": "relocation"}]}},
            {"key": "notes", "type": "textarea", "group_label": null}]})");
        const Json given = parsed(answers.constData());
        QStringList groups;
        for (const request_form::FieldGroup &group : request_form::visibleGroups(preparation, given)) {
            QStringList keys;
            for (const Json &field : group.fields) keys << json::toQString(field["key"].get<std::string>());
            groups << group.label + QStringLiteral(": ") + keys.join(QStringLiteral(", "));
        }
        QCOMPARE(groups, shown);
        // The answers are the same after grouping. In the second row "city" is hidden while its
        // "Ipoh" is still there, ready if the condition is met again.
        QCOMPARE_JSON(given, parsed(answers.constData()));
    }

    void fieldErrorsText() {
        // A field's errors come as a list or as a single text. A list is joined with spaces, and
        // each field gets its own line.
        const Json errors = parsed(R"({"amount": ["Too large.", "Use digits."], "title": "Required."})");
        QCOMPARE(request_form::fieldErrorsText(errors), QStringLiteral("amount: Too large. Use digits.\ntitle: Required."));
        QCOMPARE(request_form::fieldErrorsText(Json::object()), QString());
        // Errors that are not an object give an empty text, the same as no errors, so a malformed
        // reply shows nothing.
        QCOMPARE(request_form::fieldErrorsText(Json("junk")), QString());
    }

    // The pairs are compared as a list, so their order matters as much as their content.
    void summaryPairs_data() {
        QTest::addColumn<int>("area");
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<QStringList>("pairs"); // "label=value"
        // The submission date is kept with a dash even when it is missing, while an empty proposed
        // salary and a null effective date leave out their lines entirely.
        QTest::newRow("never submitted increment") << int(RequesterArea::Increments)
                                                   << QByteArray(R"({"number": "INC-7", "subject_name": "Aisha",
                                                        "current": "MYR 5,000.00", "proposed": "", "effective_date": null})")
                                                   << QStringList{"Request=INC-7", "Submitted=—", "Employee=Aisha",
                                                                  "Current salary=MYR 5,000.00"};
        // The notes come from the nested "data" and the rest from the item itself. The date is
        // rewritten for reading, the total is shown as the server formatted it, and the recipient
        // count becomes text.
        QTest::newRow("bonus notes from its data")
            << int(RequesterArea::Bonuses)
            << QByteArray(R"({"number": "BON-42", "submitted_at": "2026-03-07", "total": "MYR 3,000.00",
                              "recipients": 3, "data": {"notes": "Year end"}})")
            << QStringList{"Request=BON-42", "Submitted=7 Mar 2026", "Total=MYR 3,000.00", "Recipients=3",
                           "Notes=Year end"};
        // The minimum salary is raw text, formatted here with its currency: yen has no decimals,
        // so 300000.4 becomes 300,000. The empty maximum and the empty notes are left out.
        QTest::newRow("manpower from its data, salaries in their currency")
            << int(RequesterArea::Manpower)
            << QByteArray(R"({"number": "MP-3", "data": {"title": "Engineer", "headcount": 2,
                              "employment_type": "full_time", "request_kind": "replacement", "replacement_for": "Ben",
                              "salary_currency": "JPY", "salary_range_min": "300000.4", "salary_range_max": "",
                              "notes": ""}})")
            << QStringList{"Request=MP-3", "Submitted=—", "Position=Engineer", "Headcount=2",
                           "Employment type=full_time", "Request kind=replacement", "Replacing=Ben",
                           "Minimum salary=JPY 300,000"};
        // This area adds no lines of its own, so the number and the submission date are all that
        // is shown.
        QTest::newRow("profile change") << int(RequesterArea::Profile) << QByteArray(R"({"number": "PC-1"})")
                                        << QStringList{"Request=PC-1", "Submitted=—"};
    }
    void summaryPairs() {
        QFETCH(int, area);
        QFETCH(QByteArray, item);
        QFETCH(QStringList, pairs);
        QStringList shown;
        for (const auto &[label, value] : request_form::summaryPairs(RequesterArea(area), parsed(item.constData()))) {
            shown << label + QLatin1Char('=') + value;
        }
        QCOMPARE(shown, pairs);
    }

    // The flag decides first: without an id the title says "New ..." for its area. With an id it
    // is the request's number, or the area's title when there is no number.
    void titles_data() {
        QTest::addColumn<int>("area");
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<bool>("hasId");
        QTest::addColumn<QString>("title");
        QTest::newRow("new bonus") << int(RequesterArea::Bonuses) << QByteArray("{}") << false << "New bonus request";
        QTest::newRow("new increment") << int(RequesterArea::Increments) << QByteArray("{}") << false
                                       << "New salary increment";
        QTest::newRow("new manpower") << int(RequesterArea::Manpower) << QByteArray("{}") << false
                                      << "New manpower request";
        QTest::newRow("new profile change") << int(RequesterArea::Profile) << QByteArray("{}") << false
                                            << "New profile change";
        QTest::newRow("saved: its number") << int(RequesterArea::Bonuses) << QByteArray(R"({"number": "BON-42"})")
                                           << true << "BON-42";
        // The expected text comes from requester::title itself, so the row keeps passing if the
        // area is renamed.
        QTest::newRow("saved without a number: the area") << int(RequesterArea::Manpower) << QByteArray("{}") << true
                                                          << requester::title(RequesterArea::Manpower);
    }
    void titles() {
        QFETCH(int, area);
        QFETCH(QByteArray, item);
        QFETCH(bool, hasId);
        QFETCH(QString, title);
        QCOMPARE(request_form::title(RequesterArea(area), parsed(item.constData()), hasId), title);
    }

    // One table serves three checks. The kind selects the function, and the column that the
    // function does not take is left empty or 0.
    void photoAndFileLimits_data() {
        QTest::addColumn<QString>("kind"); // "photo name", "photo size", "file size"
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("fault"); // empty: accepted
        const QString notImage = text(request_form::kPhotoNotImage);
        const QString photoSize = text(request_form::kPhotoTooLarge);
        const QString fileSize = text(request_form::kFileTooLarge);
        // The extension is compared without regard to case.
        QTest::newRow("upper-case JPEG") << "photo name" << "Portrait.JPEG" << qint64(0) << "";
        // A name with several extensions is judged by its last one, here "webp".
        QTest::newRow("jpg, png, webp") << "photo name" << "a.jpg.png.webp" << qint64(0) << "";
        QTest::newRow("gif refused by its name") << "photo name" << "portrait.gif" << qint64(0) << notImage;
        // The last extension is "txt", so the "jpeg" before it does not help.
        QTest::newRow("extension only inside") << "photo name" << "photo.jpeg.txt" << qint64(0) << notImage;
        // The whole name is "jpeg" with no dot, so it has no extension, and a check on how the
        // name ends would wrongly accept it.
        QTest::newRow("no extension") << "photo name" << "jpeg" << qint64(0) << notImage;
        // The limit is 5 × 1024 × 1024 = 5242880 bytes and is itself allowed; one byte more is
        // refused.
        QTest::newRow("photo at the limit") << "photo size" << "" << qint64(5242880) << "";
        QTest::newRow("photo a byte over") << "photo size" << "" << qint64(5242881) << photoSize;
        // An empty photo is refused with the same message as one that is too large, so the
        // accepted range starts at 1 byte.
        QTest::newRow("empty photo") << "photo size" << "" << qint64(0) << photoSize;
        // Files may be larger than photos: 20 × 1024 × 1024 = 20971520 bytes, again including the
        // limit itself.
        QTest::newRow("file at the limit") << "file size" << "" << qint64(20971520) << "";
        QTest::newRow("file a byte over") << "file size" << "" << qint64(20971521) << fileSize;
        QTest::newRow("empty file") << "file size" << "" << qint64(0) << fileSize;
        // A negative size means the length is not known. It is refused like an empty file, so an
        // unknown length cannot slip in under the upper limit.
        QTest::newRow("unknown length") << "file size" << "" << qint64(-1) << fileSize;
    }
    void photoAndFileLimits() {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(QString, fault);
        std::optional<QString> found;
        if (kind == QLatin1String("photo name")) found = request_form::photoNameFault(name);
        else if (kind == QLatin1String("photo size")) found = request_form::photoSizeFault(size);
        else found = request_form::fileSizeFault(size);
        // No fault and an empty text count as the same here, which lets the table write "accepted"
        // as an empty string.
        QCOMPARE(found.value_or(QString()), fault);
    }

    // One path segment for any key, which the stored removal's path check takes back.
    void keySegment_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("segment");
        QTest::newRow("plain") << "cv_file" << "cv_file";
        // A dot needs no encoding and stays as it is.
        QTest::newRow("with a dot") << "cv.pdf" << "cv.pdf";
        // A space becomes %20. The "+" used in form data would mean a literal plus sign in a path.
        QTest::newRow("with spaces") << "proof of address" << "proof%20of%20address";
        // Left as they are, the slash would split the key into two segments, and "?" or "#" would
        // end the path early.
        QTest::newRow("slash and query signs") << "a/b?c#d" << "a%2Fb%3Fc%23d";
        // A URL path would allow these characters, but they are encoded too, so the segment
        // contains nothing beyond plain characters and percent codes.
        QTest::newRow("parentheses and quote") << "x(1)'s" << "x%281%29%27s";
        // The encoding works on UTF-8 bytes: "é" is the two bytes C3 A9, so it becomes two percent
        // codes.
        QTest::newRow("non-ASCII") << "café" << "caf%C3%A9";
    }
    void keySegment() {
        QFETCH(QString, key);
        QFETCH(QString, segment);
        QCOMPARE(request_form::keySegment(key), segment);
        // Ties the two modules together: if the encoding here or the check in pending_action
        // changed alone, a removal stored for such a key could be rejected when it is read back.
        QVERIFY(pending_action::isPathSegment(segment));
    }
};

ORVEL_TEST(RequestFormRulesTest)
#include "request_form_rules_test.moc"
