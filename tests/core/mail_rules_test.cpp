// Mail rules: the rule body the editor sends, how a stored or new rule opens, the save check, the
// order moves, and the dialog's state against the fake workspace (list actions and their failures,
// the last chosen mailbox winning, a create retried under the same key).

#include "core/mail/mail_rules.h"
#include "json_compare.h"
#include "session_fixture.h"
#include "test_registry.h"

#include <QAbstractItemModelTester>
#include <QTest>

using namespace session_testing;
using namespace std::chrono_literals;
using testing_support::wait;

// Registers Json with Qt's meta-type system, so the data tables below can use it as a column type.
Q_DECLARE_METATYPE(Json)

namespace {

// The first entry of each list matters: a new rule opens with "all", "from", "contains" and
// "move_to_folder". The 7 among the operators is there on purpose as an entry that is not text,
// which choices() has to skip.
const Json kVocabulary{{"match_types", {"all", "any"}},
                       {"fields", {"from", "subject"}},
                       {"operators", {"contains", 7, "equals"}},
                       {"actions", {"move_to_folder", "mark_read"}}};

// Builds a rule as the workspace would list it, with one condition and one action. The active flag
// is Json rather than bool, so a test can store true, 0, 1 or even text. The applied count is text
// too, and summary() must still read it.
Json rule(int64_t id, const char *name, Json active = true) {
    return {{"id", id}, {"name", name}, {"is_active", active}, {"applied_count", "3"}, {"match_type", "any"},
            {"stop_processing", false}, {"conditions", Json::array({Json{{"field", "from"}, {"operator", "contains"}, {"value", "x"}}})},
            {"actions", Json::array({Json{{"type", "mark_read"}, {"value", ""}}})}};
}

// One path serves two uses here: GET loads the rules and POST creates one.
QString rulesOf(int64_t mailbox) { return QStringLiteral("/api/v1/mail/mailboxes/%1/rules").arg(mailbox); }

// A session with mailbox 12 already loaded. The GET route reads `stored` anew for each request, so
// a test that changes `stored` inside another reply sees the change only once MailRules has
// reloaded. Members are destroyed in reverse order: the tester goes before the rules whose model
// it watches, and both go before the session in the base.
struct RulesFixture : Fixture {
    // Rule 2 is switched off with the number 0, not false; the toggle and the PATCH check below
    // start from that.
    Json stored = Json::array({rule(1, "One"), rule(2, "Two", 0), rule(3, "Three")});
    std::unique_ptr<MailRules> rules;
    std::unique_ptr<QAbstractItemModelTester> tester;
    RulesFixture() {
        // The handler captures `this`, so the fixture has to stay where it was built.
        server.route("GET", rulesOf(12), [this](const FakeRequest &) {
            return FakeReply::json({{"rules", stored}, {"vocabulary", kVocabulary}});
        });
        open();
        rules = std::make_unique<MailRules>(*session);
        // Attached before the first load, so the model's signals and indexes are checked from the
        // first change on. A broken model rule fails the running test.
        tester = std::make_unique<QAbstractItemModelTester>(&rules->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        wait(rules->setMailbox(12));
        // Drops the requests made by opening and by the first load, so a test counts only what it
        // causes itself.
        server.clearRequests();
    }
    // Reads the names through the model's default display role, as a view would, not from
    // `stored`.
    QStringList names() const {
        QStringList list;
        for (int row = 0; row < rules->model().rowCount(); ++row) list << rules->model().index(row).data().toString();
        return list;
    }
};

} // namespace

// Qt runs each private slot as a test and takes its rows from the slot of the same name ending in
// _data. body, storedFlagsOpenAsStored, reordered and choicesAndLabels call the mail_rules
// functions directly; the others go through MailRules or MailRuleEditor, each with a fresh
// RulesFixture.
class MailRulesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void body_data() {
        QTest::addColumn<Json>("rule");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<Json>("expected");
        // An empty object stands for a new rule. The form supplies one condition and one action
        // itself, and an empty action value does not make it incomplete.
        QTest::newRow("new rule: vocabulary's first choices, both flags on, trimmed texts")
            << Json::object() << "  Receipts " << QStringList{"  shop@x.io "}
            << Json{{"name", "Receipts"}, {"match_type", "all"}, {"is_active", true}, {"stop_processing", true},
                    {"conditions", Json::array({Json{{"field", "from"}, {"operator", "contains"}, {"value", "shop@x.io"}}})},
                    {"actions", Json::array({Json{{"type", "move_to_folder"}, {"value", ""}}})}};
        // The condition's number 5 goes out as the text "5", because the value comes from the
        // form's texts. The ids 77 and 78 stay on their condition and action, while the rule's own
        // id 9 is not part of the body.
        QTest::newRow("stored rule: its own keys travel back, flags as stored")
            << Json{{"id", 9}, {"name", "Old"}, {"is_active", 0}, {"stop_processing", 1}, {"match_type", "any"},
                    {"conditions", Json::array({Json{{"field", "subject"}, {"operator", "equals"}, {"value", 5}, {"id", 77}}})},
                    {"actions", Json::array({Json{{"type", "move_to_folder"}, {"value", "31"}, {"id", 78}}})}}
            << "Old" << QStringList{"5"}
            << Json{{"name", "Old"}, {"match_type", "any"}, {"is_active", false}, {"stop_processing", true},
                    {"conditions", Json::array({Json{{"field", "subject"}, {"operator", "equals"}, {"value", "5"}, {"id", 77}}})},
                    {"actions", Json::array({Json{{"type", "move_to_folder"}, {"value", "31"}, {"id", 78}}})}};
        // The stored condition has no value and gets "v" from the form. The action has none
        // either, and none is added to it.
        QTest::newRow("stored flags false, true and 1")
            << Json{{"id", 4}, {"is_active", false}, {"stop_processing", true}, {"match_type", "all"},
                    {"conditions", Json::array({Json{{"field", "from"}, {"operator", "contains"}}})},
                    {"actions", Json::array({Json{{"type", "mark_read"}}})}}
            << "N" << QStringList{"v"}
            << Json{{"name", "N"}, {"match_type", "all"}, {"is_active", false}, {"stop_processing", true},
                    {"conditions", Json::array({Json{{"field", "from"}, {"operator", "contains"}, {"value", "v"}}})},
                    {"actions", Json::array({Json{{"type", "mark_read"}}})}};
    }
    void body() {
        QFETCH(Json, rule);
        QFETCH(QString, name);
        QFETCH(QStringList, values);
        QFETCH(Json, expected);
        // Overwriting the name and values plays the part of the user typing. The values run
        // parallel to the conditions: the first text belongs to the first condition.
        mail_rules::RuleForm form = mail_rules::formOf(rule, kVocabulary);
        form.name = name;
        form.values = values;
        QVERIFY(mail_rules::complete(form));
        QCOMPARE_JSON(mail_rules::body(form), expected);
    }

    // A rule stored switched off opens switched off, and saving it keeps it off.
    void storedFlagsOpenAsStored_data() {
        QTest::addColumn<Json>("isActive");
        QTest::addColumn<bool>("active");
        QTest::newRow("0") << Json(0) << false;
        QTest::newRow("false") << Json(false) << false;
        QTest::newRow("1") << Json(1) << true;
        QTest::newRow("true") << Json(true) << true;
        QTest::newRow("text 1 is not a flag") << Json("1") << false;
    }
    void storedFlagsOpenAsStored() {
        QFETCH(Json, isActive);
        QFETCH(bool, active);
        Json stored = rule(5, "R");
        // Both flags get the same stored value, since both must be read by the same rule: true and
        // 1 are on, while false, 0 and the text "1" are off.
        stored["is_active"] = isActive;
        stored["stop_processing"] = isActive;
        const mail_rules::RuleForm form = mail_rules::formOf(stored, kVocabulary);
        QCOMPARE(form.active, active);
        QCOMPARE(form.stop, active);
    }

    // Each row spoils one part of an otherwise complete rule. The row without a condition also has
    // no values, so the two lists still match in length.
    void incomplete_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<bool>("dropCondition");
        QTest::addColumn<bool>("dropAction");
        QTest::newRow("no name") << "   " << QStringList{"x"} << false << false;
        QTest::newRow("blank value") << "R" << QStringList{" \t"} << false << false;
        QTest::newRow("no condition") << "R" << QStringList{} << true << false;
        QTest::newRow("no action") << "R" << QStringList{"x"} << false << true;
    }
    void incomplete() {
        QFETCH(QString, name);
        QFETCH(QStringList, values);
        QFETCH(bool, dropCondition);
        QFETCH(bool, dropAction);
        RulesFixture f;
        // The empty object opens a form that already has a condition and an action, so the two
        // drop flags must empty those arrays explicitly.
        MailRuleEditor editor(*f.session, 12, kVocabulary, Json::object());
        editor.form().name = name;
        editor.form().values = values;
        if (dropCondition) editor.form().conditions = Json::array();
        if (dropAction) editor.form().actions = Json::array();
        QVERIFY(!wait(editor.save()));
        QCOMPARE(editor.error(), mail_rules::incompleteMessage());
        // The fixture cleared its own requests, so an empty list shows that save() stopped before
        // sending anything.
        QVERIFY(f.server.requests().isEmpty());
    }

    // A null `expected` means no move: the rule is already at that end, or its id is not in the
    // list.
    void reordered_data() {
        QTest::addColumn<int64_t>("id");
        QTest::addColumn<int>("step");
        QTest::addColumn<Json>("expected");
        QTest::newRow("first up") << int64_t(1) << -1 << Json();
        QTest::newRow("last down") << int64_t(3) << 1 << Json();
        QTest::newRow("unknown") << int64_t(9) << 1 << Json();
        // From 1, 2, 3, moving 2 up swaps it with 1 and gives 2, 1, 3. Moving 1 down swaps the
        // same pair, hence the same result in the next row.
        QTest::newRow("middle up") << int64_t(2) << -1 << Json::array({2, 1, 3});
        QTest::newRow("first down") << int64_t(1) << 1 << Json::array({2, 1, 3});
    }
    void reordered() {
        QFETCH(int64_t, id);
        QFETCH(int, step);
        QFETCH(Json, expected);
        const auto ids = mail_rules::reordered(Json::array({rule(1, "a"), rule(2, "b"), rule(3, "c")}), id, step);
        // Turns an absent result into null, so one comparison covers both kinds of row.
        QCOMPARE_JSON(ids.value_or(Json()), expected);
    }

    void choicesAndLabels() {
        QCOMPARE(mail_rules::choices(kVocabulary, "operators"), (QStringList{"contains", "equals"}));
        // A key the vocabulary does not have gives an empty list, not an error.
        QCOMPARE(mail_rules::choices(kVocabulary, "missing"), QStringList());
        QCOMPARE(mail_rules::choiceLabel(QStringLiteral("move_to_folder")), QStringLiteral("move to folder"));
        QCOMPARE(mail_rules::summary(rule(1, "a", 1)), QStringLiteral("Active · Applied 3 times"));
        QCOMPARE(mail_rules::summary(rule(1, "a", 0)), QStringLiteral("Disabled · Applied 3 times"));
    }

    void listActions() {
        RulesFixture f;
        QCOMPARE(f.names(), (QStringList{"One", "Two", "Three"}));
        // The reply itself is empty and only `stored` changes, so the "Active" summary checked
        // below can come only from a reload after the toggle.
        f.server.route("POST", QStringLiteral("/api/v1/mail/rules/2/toggle"), [&f](const FakeRequest &) {
            f.stored[1]["is_active"] = true;
            return FakeReply::json(Json::object());
        });
        wait(f.rules->toggle(2));
        QCOMPARE_JSON(f.server.requests("POST", "/api/v1/mail/rules/2/toggle").value(0).json, Json::object());
        QCOMPARE(f.rules->model().index(1).data(MailRulesModel::SummaryRole).toString(), QStringLiteral("Active · Applied 3 times"));

        f.server.route("POST", QStringLiteral("/api/v1/mail/mailboxes/12/rules/reorder"), [&f](const FakeRequest &) {
            // Swapping the second and third rule is what moving rule 3 up by one means: 1, 2, 3
            // becomes 1, 3, 2, the same order as the ids expected in the request.
            std::swap(f.stored[1], f.stored[2]);
            return FakeReply::json(Json::object());
        });
        wait(f.rules->move(3, -1));
        QCOMPARE_JSON(f.server.requests("POST", "/api/v1/mail/mailboxes/12/rules/reorder").value(0).json,
                      (Json{{"ids", {1, 3, 2}}}));
        QCOMPARE(f.names(), (QStringList{"One", "Three", "Two"}));

        // The first rule's move up sends nothing, and reloads.
        f.server.clearRequests();
        wait(f.rules->move(1, -1));
        QCOMPARE(f.server.requests().size(), 1);
        QCOMPARE(f.server.requests().value(0).path, rulesOf(12));

        f.server.route("DELETE", QStringLiteral("/api/v1/mail/rules/1"), FakeReply::json({{"message", "Rule is locked."}}, 422));
        f.server.clearRequests();
        // A refused action shows the workspace's message and leaves the list as it was, unlike a
        // failed load, which empties it.
        wait(f.rules->remove(1));
        QCOMPARE(f.rules->error(), QStringLiteral("Rule is locked."));
        QCOMPARE(f.server.requests().size(), 1); // no reload after a failed request
        QCOMPARE(f.names(), (QStringList{"One", "Three", "Two"}));
        QVERIFY(!f.rules->busy());
    }

    // A load for an earlier mailbox never replaces the rules of the one chosen after it.
    void lastChosenMailboxWins() {
        RulesFixture f;
        // The delay makes the reply for mailbox 13 arrive after the one for 14, although it was
        // asked for first.
        f.server.route("GET", rulesOf(13),
                       FakeReply::json({{"rules", Json::array({rule(8, "Slow")})}, {"vocabulary", kVocabulary}}).delayed(300ms));
        f.server.route("GET", rulesOf(14),
                       FakeReply::json({{"rules", Json::array({rule(9, "Fast")})}, {"vocabulary", kVocabulary}}));
        // Started but not yet waited for, so the two loads overlap.
        auto slow = f.rules->setMailbox(13);
        wait(f.rules->setMailbox(14));
        // The late reply must have come in before the checks; without this wait they could pass
        // simply because it had not arrived yet.
        wait(std::move(slow));
        QCOMPARE(f.names(), QStringList{"Fast"});
        QCOMPARE(f.rules->mailbox(), int64_t(14));
        QVERIFY(!f.rules->busy());
    }

    // The route set here takes over from the fixture's for the same path. The list and the
    // vocabulary loaded earlier must both go, so no old rules stay on show beside the error.
    void failedLoadEmptiesTheList() {
        RulesFixture f;
        f.server.route("GET", rulesOf(12), FakeReply::json({{"message", "Rules are unavailable."}}, 500));
        wait(f.rules->load());
        QCOMPARE(f.rules->error(), QStringLiteral("Rules are unavailable."));
        QCOMPARE(f.rules->model().rowCount(), 0);
        QVERIFY(f.rules->vocabulary().empty());
    }

    // A create whose reply never came is sent again under the same key; a change goes as a PATCH.
    void createRetriedUnderTheSameKey() {
        RulesFixture f;
        int creates = 0;
        f.server.route("POST", rulesOf(12), [&creates](const FakeRequest &) {
            // The first create reaches the workspace but is never answered; the second gets a
            // normal 201.
            return ++creates == 1 ? FakeReply::hold() : FakeReply::json({{"rule", {{"id", 10}}}}, 201);
        });
        MailRuleEditor editor(*f.session, 12, kVocabulary, Json::object());
        editor.form().name = QStringLiteral("Receipts");
        editor.form().values = QStringList{"shop"};
        auto first = editor.save();
        // The request has to be at the server before the clock moves, so that the time-out hits a
        // create already sent.
        QTRY_COMPARE(creates, 1);
        f.clock.advance(30s); // no reply: the outcome is unknown
        QVERIFY(!wait(std::move(first)));
        QVERIFY(!editor.error().isEmpty());
        // The retry must use the same editor, which carries the key over from the failed attempt.
        QVERIFY(wait(editor.save()));
        const auto sent = f.server.requests("POST", rulesOf(12));
        // Two requests did go out; the equal keys are what lets a workspace recognise the second
        // as the same create.
        QCOMPARE(sent.size(), 2);
        QVERIFY(!sent[0].header("Idempotency-Key").isEmpty());
        QCOMPARE(sent[1].header("Idempotency-Key"), sent[0].header("Idempotency-Key"));

        f.server.route("PATCH", QStringLiteral("/api/v1/mail/rules/2"), FakeReply::json(Json::object()));
        // This rule has an id, so the editor treats it as a change and sends it to the rule's own
        // path.
        MailRuleEditor change(*f.session, 12, kVocabulary, f.stored[1]);
        QVERIFY(!change.isNew());
        QVERIFY(wait(change.save()));
        const Json patch = f.server.requests("PATCH", "/api/v1/mail/rules/2").value(0).json;
        // The default of true makes a missing flag fail as well: both flags must be in the body,
        // and the stored 0 must arrive as false.
        QCOMPARE(patch.value("is_active", true), false);
        QCOMPARE(patch.value("stop_processing", true), false);
    }
};

// The moc file is included below because a class with Q_OBJECT is defined in this .cpp file.
ORVEL_TEST(MailRulesTest)
#include "mail_rules_test.moc"
