/*
 * Exercises the request form against a fake server, from the JSON that describes its fields to the
 * values and answers its controls write into the draft. A page helper registers the replies, loads
 * a draft, then builds the form with hooks that stand in for the confirmation, the file dialog and
 * the link launcher. Tests find controls by names such as "select/values/…", act on them as a user
 * would and compare the draft's JSON. Some edits build the form anew a little later, so controls
 * are looked up again and awaited after such an edit.
 */
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/requester/request_file_upload.h"
#include "core/requester/request_form_rules.h"
#include "core/requester/requester_draft.h"
#include "features/requester/request_form_fields.h"
#include "features/requester/request_person_picker.h"
#include "fake_clock.h"
#include "json_compare.h"
#include "requester_fixture.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/orvel_input.h"
#include "ui/orvel_select.h"
#include "ui/overlay.h"
#include "ui/request_input.h"
#include "wait.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using requester_testing::SignedInRequester;
using testing_support::wait;

namespace {

// A request form over a draft loaded from the fake server: options for a new request, or the
// request 42 (editable) with its options. The person search answers on the options path too.
struct FormPage {
    // Declared first because the draft and the upload are made from its session; members are
    // destroyed in reverse, so both go before it.
    SignedInRequester app;
    std::unique_ptr<RequesterDraft> draft;
    std::unique_ptr<RequestFileUpload> upload;
    RequestFormFields *form = nullptr;
    // The reply to each confirmation, read when the form asks, so a test can change it after the
    // page is built. The titles asked are collected in confirmations.
    bool confirmAnswer = true;
    QStringList confirmations;
    // The path the pickFile hook returns in place of a file dialog.
    QString picked;
    QList<QUrl> opened;
    // Read when a search request comes in, so a test can fill it after the constructor has run.
    Json people = Json::array();

    // The steps depend on each other: the routes must exist before the draft loads, and the draft
    // must be loaded before the form is built from it. Passing an item opens request 42; without
    // one the draft is a new request.
    FormPage(RequesterArea area, Json options, std::optional<Json> item = std::nullopt, bool editing = true) {
        const QString path = requester::path(area);
        // The profile area's form comes from its "/fields" reply.
        const QString optionsPath = path + (area == RequesterArea::Profile ? QStringLiteral("/fields") : QStringLiteral("/options"));
        // Answers two questions on one path: a query beginning with "search=" gets the people,
        // others the options. The options are captured by value because the handler outlives the
        // constructor's parameter.
        app.workspace.server.route("GET", optionsPath, [this, options](const FakeRequest &request) {
            if (request.query.startsWith(QLatin1String("search="))) return FakeReply::json({{"people", people}});
            return FakeReply::json(options);
        });
        if (item) app.workspace.server.route("GET", path + QStringLiteral("/42"), FakeReply::json({{"item", *item}}));
        draft = std::make_unique<RequesterDraft>(*app.session, area, item ? std::optional<int64_t>(42) : std::nullopt);
        wait(draft->load());
        upload = std::make_unique<RequestFileUpload>(*app.session, *draft);
        RequestFormHooks hooks{.confirm = [this](QString title, QString, QString) -> QCoro::Task<bool> {
                                   confirmations << title;
                                   co_return confirmAnswer;
                               },
                               .pickFile = [this](QWidget *) { return picked; },
                               .openLink = [this](const QUrl &link) {
                                   opened << link;
                                   return true;
                               }};
        form = app.show(new RequestFormFields(*app.session, *draft, *upload, std::move(hooks)));
        form->setEditing(editing);
    }
    // The form holds references to the draft and the upload, which would be destroyed before the
    // app's widgets, so the widget tree is deleted first. Clearing the pointer keeps the app's own
    // teardown from meeting a deleted widget.
    ~FormPage() {
        delete app.root;
        app.root = nullptr;
    }

    // Values are the request's built-in entries, answers those of its custom fields; the places
    // "values/…" and "answers/…" follow the same split.
    Json value(const char *key) const { return JsonValues(draft->values()).value(key); }
    Json answer(const char *key) const { return JsonValues(draft->answers()).value(key); }
    // Looked up on each call, since building the form anew may replace the control. Null when the
    // form shows no such select.
    OrvelSelect *select(const QString &place) const {
        QWidget *control = form->control(QStringLiteral("select/") + place);
        return control ? control->findChild<OrvelSelect *>() : nullptr;
    }
    // Picks the option with that label as a user does: typing it and pressing Return.
    void choose(const QString &place, const QString &label) const {
        OrvelSelect *chosen = select(place);
        // A failed check returns from this helper alone, so the test that called it continues.
        QVERIFY2(chosen, qPrintable(place));
        QLineEdit *line = chosen->input()->lineEdit();
        // A select shows its current label, so the typed text has to replace it and not be added
        // to it.
        line->selectAll();
        QTest::keyClicks(line, label);
        QTest::keyClick(line, Qt::Key_Return);
    }
    // The options the select offers for an empty search.
    QStringList offered(const QString &place) const {
        OrvelSelect *shown = select(place);
        if (!shown) return {};
        // Emptying the text takes away the filter, so the list shows what the form put in, with
        // "Choose an option" first.
        shown->input()->setText(QString());
        QStringList labels;
        for (int row = 0; row < shown->suggestionList()->count(); ++row) labels << shown->suggestionList()->item(row)->text();
        return labels;
    }
    QString snackBar() const { return OverlayLayer::of(&app.window)->snackBarText(); }
    void press(const QString &name) const {
        auto *button = qobject_cast<QAbstractButton *>(form->control(name));
        // A click on a disabled button would do nothing without a word, so a button that is
        // missing or disabled fails here under its name.
        QVERIFY2(button && button->isEnabled(), qPrintable(name));
        QTest::mouseClick(button, Qt::LeftButton);
    }
};

// The key serves as the label too. Further entries, such as options or conditions, are added by
// the tests that need them.
Json field(const char *key, const char *type, bool editable = true) {
    return {{"key", key}, {"type", type}, {"label", key}, {"editable", editable}};
}

// The reply for a new bonus request. Two types are offered so that a test can change from one to
// the other; custom fields sit under "preparation".
Json bonusOptions(Json fields = Json::array()) {
    return {{"can_create", true},
            {"types", Json::array({{{"id", 1}, {"name", "Spot award"}}, {{"id", 2}, {"name", "Annual award"}}})},
            {"accounts", Json::array({{{"id", 7}, {"name", "Payroll"}}})},
            {"defaults", Json::object()},
            {"preparation", {{"fields", fields}}}};
}

// The reply for saved request 42: built-in values go under "data", answers to custom fields under
// "preparation" beside the fields. It carries no submission date.
Json bonusItem(Json data, Json fields = Json::array(), Json answers = Json::object()) {
    return {{"id", 42}, {"number", "BON-42"}, {"title", "Spot award"}, {"status", "draft"}, {"revision", "r1"},
            {"can_edit", true}, {"data", data}, {"preparation", {{"fields", fields}, {"values", answers}}}};
}

// Amounts are strings, as in the draft, so "1200.50" keeps its final zero.
Json recipient(int64_t id, const char *name, const char *amount, Json payments = Json::array()) {
    return {{"user_id", id}, {"name", name}, {"currency", "MYR"}, {"amount", amount}, {"notes", ""},
            {"expense_account_id", nullptr}, {"disbursements", payments}};
}

// Each reporting unit owns one business unit and one rank: 10 and 11 for North, 20 and 21 for
// South. A filtered list therefore shows by a single name which unit it was filtered for.
Json manpowerOptions(Json defaults) {
    return {{"can_create", true},
            {"types", Json::array({{{"id", 3}, {"name", "Contract hire"}, {"default_employment_type", "full_time"}}})},
            {"employment_types", Json::array({"full_time", "part_time"})},
            {"reporting_units", Json::array({{{"id", 1}, {"name", "North"}}, {{"id", 2}, {"name", "South"}}})},
            {"business_units", Json::array({{{"id", 10}, {"name", "North sales"}, {"reporting_unit_id", 1}},
                                            {{"id", 20}, {"name", "South sales"}, {"reporting_unit_id", 2}}})},
            {"ranks", Json::array({{{"id", 11}, {"name", "North lead"}, {"reporting_unit_id", 1}},
                                   {{"id", 21}, {"name", "South lead"}, {"reporting_unit_id", 2}}})},
            {"currencies", Json::array({{{"id", 5}, {"code", "MYR"}}})},
            {"defaults", defaults},
            {"preparation", {{"fields", Json::array()}}}};
}

} // namespace

class RequestFormFieldsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each custom field type gets its control; a field that is not editable shows its answer.
    void customControlsByType_data() {
        // The control column holds either a control's name in the form or one of the words "input"
        // and "multiline", which stand for a text input of one or several lines found by its
        // place.
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("editable");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("hint");
        QTest::newRow("text") << "text" << true << "input" << "";
        QTest::newRow("date") << "date" << true << "input" << "YYYY-MM-DD";
        QTest::newRow("number") << "number" << true << "input" << "Number without grouping separators";
        QTest::newRow("currency amount") << "currency_amount" << true << "input" << "Number without grouping separators";
        QTest::newRow("textarea") << "textarea" << true << "multiline" << "";
        QTest::newRow("checkbox") << "checkbox" << true << "check/answers/f" << "";
        QTest::newRow("select") << "select" << true << "select/answers/f" << "";
        QTest::newRow("radio") << "radio" << true << "select/answers/f" << "";
        QTest::newRow("multi select") << "multi_select" << true << "chip/answers/f/a" << "";
        // Marked as not editable and still expected to offer the attach control, in contrast to
        // the text field in the last row.
        QTest::newRow("file, whatever the flag") << "file" << false << "attach/f" << "";
        QTest::newRow("not editable") << "text" << false << "readOnly/f" << "";
    }

    void customControlsByType() {
        QFETCH(QString, type);
        QFETCH(bool, editable);
        QFETCH(QString, control);
        QFETCH(QString, hint);
        Json f = field("f", type.toUtf8().constData(), editable);
        // Given to each type for simplicity; the text inputs in the table are expected the same
        // with or without a choice.
        f["options"] = Json::array({{{"value", "a"}, {"label", "Alpha"}}, {{"value", "b"}, {"label", "Beta"}}});
        FormPage page(RequesterArea::Bonuses, bonusOptions(Json::array({f})));
        RequestInput *input = page.form->inputAt(QStringLiteral("answers/f"));
        if (control == QLatin1String("input") || control == QLatin1String("multiline")) {
            QVERIFY(input);
            QCOMPARE(input->input()->options().hint, hint);
            // One comparison covers both words: the cast gives a QPlainTextEdit for "multiline"
            // and null for "input".
            QCOMPARE(bool(qobject_cast<QPlainTextEdit *>(input->input()->field())), control == QLatin1String("multiline"));
        } else {
            // Other controls must not be reachable as text inputs either.
            QVERIFY(!input);
            QVERIFY2(page.form->control(control), qPrintable(control));
        }
    }

    // What each control stores in the answers: typed text (none when emptied), a select's value
    // as text, a checkbox's flag, the chips' values in the order chosen.
    void customControlsStoreTheirAnswers() {
        Json choice = field("choice", "select");
        // The option's value is the number 12, while the stored answer below is the string "12".
        choice["options"] = Json::array({{{"value", 12}, {"label", "Twelve"}}});
        Json tags = field("tags", "multi_select");
        tags["options"] = Json::array({{{"value", "a"}, {"label", "Alpha"}}, {{"value", "b"}, {"label", "Beta"}}});
        FormPage page(RequesterArea::Bonuses,
                      bonusOptions(Json::array({field("note", "text"), choice, field("agree", "checkbox"), tags})));
        QLineEdit *note = page.form->inputAt(QStringLiteral("answers/note"))->input()->lineEdit();
        QTest::keyClicks(note, QStringLiteral("ok"));
        QCOMPARE_JSON(page.answer("note"), Json("ok"));
        // Emptying the field has to leave null, not an empty string.
        note->clear();
        QCOMPARE_JSON(page.answer("note"), Json());
        page.choose(QStringLiteral("answers/choice"), QStringLiteral("Twelve"));
        QCOMPARE_JSON(page.answer("choice"), Json("12"));
        qobject_cast<QCheckBox *>(page.form->control(QStringLiteral("check/answers/agree")))->click();
        QCOMPARE_JSON(page.answer("agree"), Json(true));
        // Pressed in the opposite order to the options, so ["b","a"] shows that the order of
        // choice is kept. Pressing b again takes it out and leaves ["a"].
        page.press(QStringLiteral("chip/answers/tags/b"));
        page.press(QStringLiteral("chip/answers/tags/a"));
        QCOMPARE_JSON(page.answer("tags"), Json::parse(R"(["b","a"])"));
        page.press(QStringLiteral("chip/answers/tags/b"));
        QCOMPARE_JSON(page.answer("tags"), Json::parse(R"(["a"])"));
    }

    // The read-only view: answers as text, and a request never submitted reads "—".
    void readOnlyTexts_data() {
        QTest::addColumn<Json>("field");
        QTest::addColumn<Json>("answer");
        QTest::addColumn<QString>("shown");
        const Json options = Json::array({{{"value", "a"}, {"label", "Alpha"}}, {{"value", "b"}, {"label", "Beta"}}});
        // This field has no options to take labels from, so its raw values are joined; the select
        // in the next row has them and shows "Beta" for "b".
        QTest::newRow("a list") << Json({{"key", "f"}, {"type", "multi_select"}, {"label", "F"}}) << Json::parse(R"(["a","b"])")
                                << "a, b";
        QTest::newRow("an option's label") << Json({{"key", "f"}, {"type", "select"}, {"label", "F"}, {"options", options}})
                                           << Json("b") << "Beta";
        QTest::newRow("a checkbox") << Json({{"key", "f"}, {"type", "checkbox"}, {"label", "F"}}) << Json(true) << "Yes";
        QTest::newRow("missing") << Json({{"key", "f"}, {"type", "text"}, {"label", "F"}}) << Json() << "—";
    }

    void readOnlyTexts() {
        QFETCH(Json, field);
        QFETCH(Json, answer);
        QFETCH(QString, shown);
        Json answers = Json::object();
        // A null answer is left out of the reply, so the row tests a missing key.
        if (!answer.is_null()) answers["f"] = answer;
        FormPage page(RequesterArea::Bonuses, bonusOptions(),
                      bonusItem({{"notes", "Quarter"}}, Json::array({field}), answers), false);
        auto *text = qobject_cast<QLabel *>(page.form->control(QStringLiteral("readOnly/f")));
        QVERIFY(text);
        QCOMPARE(text->text(), shown);
        auto *submitted = page.form->findChild<QLabel *>(QStringLiteral("summary-Submitted"));
        QVERIFY(submitted);
        QCOMPARE(submitted->text(), QStringLiteral("—"));
        // The notes have a value here, so the missing input is due to the form not being in
        // editing mode.
        QVERIFY(!page.form->inputAt(QStringLiteral("values/notes")));
    }

    // Choosing a reporting unit empties the business unit and the rank, whose lists then hold
    // only that unit's entries.
    void aReportingUnitResetsAndFiltersItsUnitsAndRanks() {
        FormPage page(RequesterArea::Manpower,
                      manpowerOptions({{"reporting_unit_id", 1}, {"business_unit_id", 10}, {"rank_id", 11}}));
        // Shows that the filter works from the defaults on, before a unit has been chosen by hand.
        QCOMPARE(page.offered(QStringLiteral("values/business_unit_id")),
                 (QStringList{QStringLiteral("Choose an option"), QStringLiteral("North sales")}));
        page.choose(QStringLiteral("values/reporting_unit_id"), QStringLiteral("South"));
        QCOMPARE_JSON(page.value("reporting_unit_id"), Json(2));
        QCOMPARE_JSON(page.value("business_unit_id"), Json());
        QCOMPARE_JSON(page.value("rank_id"), Json());
        // Awaited because the lists follow the draft with a delay, whereas the draft's own values
        // above are compared at once. Once this list is right the rank's is compared without
        // waiting.
        QTRY_COMPARE(page.offered(QStringLiteral("values/business_unit_id")),
                     (QStringList{QStringLiteral("Choose an option"), QStringLiteral("South sales")}));
        QCOMPARE(page.offered(QStringLiteral("values/rank_id")),
                 (QStringList{QStringLiteral("Choose an option"), QStringLiteral("South lead")}));
    }

    // Switching the request kind drops the replaced employee's id but keeps the stored name; the
    // request type brings its default employment type, shown as its label.
    void requestKindAndTypeReshapeTheValues() {
        FormPage page(RequesterArea::Manpower, manpowerOptions({{"request_kind", "replacement"},
                                                                {"replacement_for_user_id", 7},
                                                                {"replacement_for", "Sam Lee"}}));
        QCOMPARE(qobject_cast<QAbstractButton *>(page.form->control(QStringLiteral("replacement")))->text(),
                 QStringLiteral("Sam Lee"));
        page.choose(QStringLiteral("values/request_kind"), QStringLiteral("New position"));
        QCOMPARE_JSON(page.value("request_kind"), Json("new_position"));
        QCOMPARE_JSON(page.value("replacement_for_user_id"), Json());
        QCOMPARE_JSON(page.value("replacement_for"), Json("Sam Lee"));
        // The control goes with the kind it belongs to, although the stored name stays in the
        // draft.
        QTRY_VERIFY(!page.form->control(QStringLiteral("replacement")));

        page.choose(QStringLiteral("values/manpower_request_type_id"), QStringLiteral("Contract hire"));
        QCOMPARE_JSON(page.value("manpower_request_type_id"), Json(3));
        // Comes from default_employment_type of the chosen type; the test never picks it.
        QCOMPARE_JSON(page.value("employment_type"), Json("full_time"));
        QTRY_COMPARE(page.select(QStringLiteral("values/employment_type"))->input()->text(), QStringLiteral("full time"));
    }

    // A field whose condition stops matching disappears; its answer stays.
    void aConditionalFieldAppearsAndHides() {
        Json gate = field("gate", "select");
        gate["options"] = Json::array({{{"value", "yes"}, {"label", "Yes please"}}, {{"value", "no"}, {"label", "No thanks"}}});
        Json detail = field("detail", "text");
        // The condition compares the stored value "yes", not the label "Yes please". With one
        // condition, "all" means that this one has to hold.
        detail["conditional_logic"] = {{"match", "all"},
                                       {"conditions", Json::array({{{"field_key", "gate"}, {"operator", "equals"}, {"value", "yes"}}})}};
        FormPage page(RequesterArea::Bonuses, bonusOptions(Json::array({gate, detail})));
        // No answer to the gate yet, so the condition does not match and the field starts out
        // hidden.
        QVERIFY(!page.form->inputAt(QStringLiteral("answers/detail")));
        page.choose(QStringLiteral("answers/gate"), QStringLiteral("Yes please"));
        RequestInput *shown = nullptr;
        // The assignment is repeated on each try, so the pointer ends up at the input that finally
        // appeared.
        QTRY_VERIFY((shown = page.form->inputAt(QStringLiteral("answers/detail"))));
        QTest::keyClicks(shown->input()->lineEdit(), QStringLiteral("why"));
        page.choose(QStringLiteral("answers/gate"), QStringLiteral("No thanks"));
        QTRY_VERIFY(!page.form->inputAt(QStringLiteral("answers/detail")));
        // Read from the draft, as there is no input left to ask.
        QCOMPARE_JSON(page.answer("detail"), Json("why"));
    }

    // A keystroke in an amount updates its card's totals line without building the form anew and
    // keeps the cursor; adding a payment builds it anew with the remaining amount.
    void aRecipientsAmountsAndPayments() {
        // Mia starts with a payment of 1200.50 against an amount of 1000; Bo has an amount of 10
        // and no payments yet.
        FormPage page(RequesterArea::Bonuses, bonusOptions(),
                      bonusItem({{"items", Json::array({recipient(5, "Mia", "1000",
                                                                  Json::array({{{"scheduled_date", "2025-01-01"},
                                                                                {"amount", "1200.50"},
                                                                                {"descriptor", "Q1"}}})),
                                                        recipient(6, "Bo", "10")})}}));
        auto *totals = qobject_cast<QLabel *>(page.form->control(QStringLiteral("totals/0")));
        QVERIFY(totals);
        // The expected text comes from the shared rule, so this checks that the label follows the
        // draft and not how the totals are worded.
        QCOMPARE(totals->text(), request_form::bonusTotals(page.draft->values()["items"][0]).text);
        const int builds = page.form->builds();
        QLineEdit *amount = page.form->inputAt(QStringLiteral("values/items/0/amount"))->input()->lineEdit();
        // Behind the first digit: typing 5 turns "1000" into "15000" and leaves the cursor at 2.
        // Setting the text anew would usually throw the cursor to the end.
        amount->setCursorPosition(1);
        QTest::keyClicks(amount, QStringLiteral("5"));
        QCOMPARE_JSON(page.value("items")[0]["amount"], Json("15000"));
        QCOMPARE(amount->cursorPosition(), 2);
        QCOMPARE(totals->text(), request_form::bonusTotals(page.draft->values()["items"][0]).text);
        // 15000 covers the payment of 1200.50, which the former 1000 did not.
        QVERIFY(!request_form::bonusTotals(page.draft->values()["items"][0]).over);
        // A rebuild may be queued, so pending events run before the count is compared.
        drainEvents();
        QCOMPARE(page.form->builds(), builds);

        page.press(QStringLiteral("addPayment/1"));
        // Nothing is scheduled for Bo, so the new payment takes the whole 10, written with two
        // decimals as "10.00".
        QCOMPARE_JSON(page.value("items")[1]["disbursements"],
                 Json::parse(R"([{"scheduled_date":"","amount":"10.00","descriptor":""}])"));
        QTRY_VERIFY(page.form->inputAt(QStringLiteral("values/items/1/disbursements/0/amount")));
        // Exactly one build for one added payment.
        QCOMPARE(page.form->builds(), builds + 1);
        // Removing the first card moves Bo to index 0, so the id is checked as well as the size.
        page.press(QStringLiteral("removeRecipient/0"));
        QCOMPARE(page.value("items").size(), size_t(1));
        QCOMPARE_JSON(page.value("items")[0]["user_id"], Json(6));
    }

    // A person already listed is not added twice: the toast says so and nothing changes.
    void addingAListedRecipientToastsAndChangesNothing() {
        FormPage page(RequesterArea::Bonuses, bonusOptions(), bonusItem({{"items", Json::array({recipient(5, "Mia", "1")})}}));
        // Mia's id is the string "5" here and the number 5 in the draft; the two must count as the
        // same person.
        page.people = Json::array({{{"id", "5"}, {"name", "Mia"}, {"currency", "MYR"}}, {{"id", 8}, {"name", "Kai"}, {"currency", "JPY"}}});
        const Json before = page.draft->values();
        page.press(QStringLiteral("addRecipient"));
        RequestPersonPicker *picker = nullptr;
        // The picker opens and searches asynchronously, so choosing has to wait until it has
        // loaded its rows.
        QTRY_VERIFY((picker = page.app.window.findChild<RequestPersonPicker *>()) && !picker->loading());
        picker->choose(0);
        QTRY_COMPARE(page.snackBar(), QString::fromLatin1(request_form::kAlreadyIncluded));
        QCOMPARE_JSON(page.draft->values(), before);
        QVERIFY(!page.draft->isChanged());

        page.press(QStringLiteral("addRecipient"));
        // Visibility is checked too, since the picker from the first attempt may still exist.
        QTRY_VERIFY((picker = page.app.window.findChild<RequestPersonPicker *>()) && picker->isVisible() && !picker->loading());
        picker->choose(1);
        QTRY_COMPARE(page.value("items").size(), size_t(2));
        // A new recipient takes id, name and currency from the search and starts with empty amount
        // and notes and no payments.
        QCOMPARE_JSON(page.value("items")[1],
                      Json::parse(R"({"user_id":8,"name":"Kai","currency":"JPY","amount":"","notes":"","disbursements":[]})"));
    }

    // Changing the bonus type of a changed draft with recipients asks first; "Go back" keeps
    // everything and asks the server nothing.
    void changingTheTypeAsksFirst() {
        Json options = bonusOptions();
        // The recipient comes with the defaults, so the draft has one from the start and still
        // counts as unchanged.
        options["defaults"] = {{"bonus_request_type_id", 1}, {"items", Json::array({recipient(5, "Mia", "1")})}};
        FormPage page(RequesterArea::Bonuses, options);
        // One typed letter makes the draft changed, which is the condition for being asked.
        QTest::keyClicks(page.form->inputAt(QStringLiteral("values/notes"))->input()->field(), QStringLiteral("n"));
        const Json before = page.draft->values();
        // Forgets the load of the options at the start, so the check at the end sees just what the
        // change of type caused.
        page.app.workspace.server.clearRequests();
        page.confirmAnswer = false;
        page.choose(QStringLiteral("values/bonus_request_type_id"), QStringLiteral("Annual award"));
        QTRY_COMPARE(page.confirmations, QStringList{QStringLiteral("Change the request form?")});
        QCOMPARE_JSON(page.draft->values(), before);
        // The select already shows the newly typed label, so after the refusal it has to be set
        // back to the draft's type.
        QTRY_COMPARE(page.select(QStringLiteral("values/bonus_request_type_id"))->input()->text(), QStringLiteral("Spot award"));
        QVERIFY(page.app.received("GET", QStringLiteral("/options")).isEmpty());
    }

    // "Attach file" needs a saved request without unsaved changes.
    void attachingNeedsASavedRequest() {
        const Json files = Json::array({field("cv", "file"), field("notes", "text")});
        // Counts labels whose text is exactly the save-first line; findChildren looks through the
        // whole form.
        const auto notes = [](const FormPage &page) {
            int shown = 0;
            for (const QLabel *label : page.form->findChildren<QLabel *>()) shown += label->text() == QLatin1String(RequestFormFields::kSaveFirst);
            return shown;
        };
        // A new request has not been saved, so there is nothing yet that a file could be attached
        // to.
        FormPage fresh(RequesterArea::Bonuses, bonusOptions(files));
        QVERIFY(!fresh.form->control(QStringLiteral("attach/cv"))->isEnabled());
        QCOMPARE(notes(fresh), 1);

        FormPage saved(RequesterArea::Bonuses, bonusOptions(), bonusItem(Json::object(), files));
        QVERIFY(saved.form->control(QStringLiteral("attach/cv"))->isEnabled());
        // The line stays even while the button is enabled.
        QCOMPARE(notes(saved), 1);
        // One keystroke leaves the saved request with an unsaved change, which is enough to
        // disable the button.
        QTest::keyClicks(saved.form->inputAt(QStringLiteral("answers/notes"))->input()->lineEdit(), QStringLiteral("x"));
        QVERIFY(!saved.form->control(QStringLiteral("attach/cv"))->isEnabled());
    }

    // A file of the limit is sent; one byte more, or an empty file, is refused with one line.
    void fileSizes_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("sent");
        // 20 × 1024 × 1024 = 20971520 bytes; the limit itself is still accepted.
        QTest::newRow("the limit") << qint64(20971520) << true;
        QTest::newRow("one byte more") << qint64(20971521) << false;
        QTest::newRow("empty") << qint64(0) << false;
    }

    void fileSizes() {
        QFETCH(qint64, size);
        QFETCH(bool, sent);
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("cv.pdf")));
        // Sets the size without writing content, since the check needs no more than the length.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(size));
        file.close();
        FormPage page(RequesterArea::Bonuses, bonusOptions(), bonusItem(Json::object(), Json::array({field("cv", "file")})));
        page.app.workspace.server.route("POST", QStringLiteral("/api/v1/me/requests/bonus/42/fields/cv/file"),
                                        FakeReply::json({{"item", bonusItem(Json::object())}}));
        page.picked = file.fileName();
        // Goes through the form's own pick, which takes the path from the hook. The size is judged
        // there, so a refused file must cause no request.
        wait(page.form->pickFile(QStringLiteral("cv")));
        if (sent) {
            QTRY_COMPARE(page.app.received("POST", QStringLiteral("/fields/cv/file")).size(), qsizetype(1));
        } else {
            // The empty file gets the same message as the one that is too large.
            QCOMPARE(page.upload->error(), QString::fromLatin1(request_form::kFileTooLarge));
            QVERIFY(page.app.received("POST", QStringLiteral("/fields/cv/file")).isEmpty());
        }
    }

    // A photo is checked by its name before its size is read; a good one goes to the draft.
    void photoNamesAndSizes() {
        QTemporaryDir dir;
        // The upper-case ending has to pass, so the name check must ignore case.
        QFile portrait(dir.filePath(QStringLiteral("Portrait.JPEG")));
        // 5 × 1024 × 1024 bytes, a size that must be accepted.
        QVERIFY(portrait.open(QIODevice::WriteOnly) && portrait.resize(5242880));
        portrait.close();
        // The profile describes its photo by "kind", not by "type", and its fields lie at the top
        // of the reply.
        const Json fields{{"fields", Json::array({{{"key", "photo"}, {"kind", "image"}, {"label", "Photo"}, {"editable", true}}})}};
        FormPage page(RequesterArea::Profile, fields);
        QVERIFY(page.form->control(QStringLiteral("photo")));

        // Not there at all: only the name can have refused it.
        page.picked = dir.filePath(QStringLiteral("portrait.gif"));
        wait(page.form->pickPhoto());
        QCOMPARE(page.form->photoError(), QString::fromLatin1(request_form::kPhotoNotImage));
        QVERIFY(!page.draft->photo());

        page.picked = portrait.fileName();
        wait(page.form->pickPhoto());
        // A good photo has to clear the error left by the refused one before it.
        QCOMPARE(page.form->photoError(), QString());
        QVERIFY(page.draft->photo());
        QCOMPARE(page.draft->photo()->fileName, QStringLiteral("Portrait.JPEG"));
        // The draft holds the whole content, not just the path of the file.
        QCOMPARE(page.draft->photo()->bytes.size(), qsizetype(5242880));
        // The button's text changes once the draft has a photo; awaited, as the form updates
        // later.
        QTRY_COMPARE(qobject_cast<QAbstractButton *>(page.form->control(QStringLiteral("photo")))->text(), QStringLiteral("Replace"));
    }

    // A file's link opens through the launcher; a link that cannot be used toasts.
    void fileLinksOpenOrToast() {
        Json good = field("cv", "file");
        // A path without a host; the form has to make a full link of it before handing it to the
        // launcher.
        good["file"] = {{"name", "cv.pdf"}, {"url", "/files/cv.pdf"}};
        Json bad = field("id", "file");
        // A scheme that must not be handed to the launcher.
        bad["file"] = {{"name", "id.png"}, {"url", "javascript:alert(1)"}};
        FormPage page(RequesterArea::Bonuses, bonusOptions(), bonusItem(Json::object(), Json::array({good, bad})));
        page.press(QStringLiteral("link/cv"));
        QCOMPARE(page.opened.size(), qsizetype(1));
        // Compared by its end, because the part before it depends on the server.
        QVERIFY(page.opened[0].toString().endsWith(QLatin1String("/files/cv.pdf")));
        page.press(QStringLiteral("link/id"));
        // Still 1, so the second link was stopped before the hook and the toast does not come from
        // a failed launch.
        QCOMPARE(page.opened.size(), qsizetype(1));
        QTRY_COMPARE(page.snackBar(), QString::fromLatin1(RequestFormFields::kNotOpened));
    }
};

ORVEL_TEST(RequestFormFieldsTest)
#include "request_form_fields_test.moc"
