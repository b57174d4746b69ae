// The leave form as an employee meets it, against the fake workspace: today in both dates and no
// end half day at first; the checks in the order the form names them, dates typed with spaces sent
// trimmed and a one-day request (compared trimmed) never sent with an end half day; the balance
// line of the chosen type; a submission in doubt locking the form on "Retry submission", kept when
// the form is closed and opened again and resent with the same body and key; a refusal keeping
// every field and the next try going out under a new key; and the modal refusing to close while
// it submits, then closing with the created request.

#include "core/employee/leave_submissions.h"
#include "features/business_widgets/business_widgets.h"
#include "features/leave/leave_form.h"
#include "json_compare.h"
#include "requester_fixture.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/navigation.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/orvel_select.h"
#include "wait.h"

#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using requester_testing::SignedInRequester;
using testing_support::waitUntil;

namespace {

const QString kLeave = QStringLiteral("/api/v1/me/leave");
const QString kNotReceived = QString::fromUtf8(leave_submissions::kNotReceived);

Json balances() {
    return Json::array({{{"type", {{"id", 3}, {"name", "Annual"}}}, {"remaining", 12.5}, {"used", 2}},
                        {{"type", {{"id", 5}, {"name", "Unpaid"}}}, {"remaining", nullptr}},
                        {{"type", {{"id", "x"}, {"name", "Broken"}}}}});
}

// Replaces what the field holds by typing, as the employee would.
void typeInto(QWidget *field, const QString &text) {
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

struct FormPage : SignedInRequester {
    LeaveForm *form = nullptr;

    FormPage() { form = show(new LeaveForm(*session, balances())); }

    // Fills the form as typed.
    void fill(std::optional<int64_t> type, const QString &start, const QString &end, bool startHalf = false,
              bool endHalf = false, const QString &reason = {}) {
        form->setLeaveType(type);
        typeInto(form->startDate()->field(), start);
        typeInto(form->endDate()->field(), end);
        form->startHalfDay()->setChecked(startHalf);
        if (form->endHalfDay()->isVisible()) form->endHalfDay()->setChecked(endHalf);
        if (!reason.isEmpty()) typeInto(form->reason()->field(), reason);
    }
    QList<FakeRequest> posted() const { return workspace.server.requests("POST", kLeave); }
    bool settled() {
        return waitUntil([&] { return !form->submitting(); }, "the submission's end");
    }
};

// The form of the modal sheet shown now, or null.
LeaveForm *shownForm() {
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        if (auto *form = top->findChild<LeaveForm *>()) return form;
    }
    return nullptr;
}

bool fieldsLocked(LeaveForm *form) {
    return !form->typeSelect()->isEnabled() && !form->startDate()->isEnabled() && !form->endDate()->isEnabled() &&
           !form->startHalfDay()->isEnabled() && !form->reason()->field()->isEnabled();
}

} // namespace

class LeaveFormTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void opensOnToday() {
        FormPage page;
        const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
        QCOMPARE(page.form->startDate()->text(), today);
        QCOMPARE(page.form->endDate()->text(), today);
        QVERIFY(!page.form->endHalfDay()->isVisible());
        QVERIFY(page.form->startHalfDay()->isVisible());
        QVERIFY(!page.form->balanceLine()->isVisible());
        QCOMPARE(page.form->submitButton()->text(), QStringLiteral("Submit request"));
        // The type is what the employee chooses first.
        QTRY_VERIFY(page.form->typeSelect()->isAncestorOf(QApplication::focusWidget()));
        QCOMPARE(page.form->typeSelect()->input()->options().label, QStringLiteral("Leave type"));

        // The chosen type's balance, or the untracked line.
        page.form->setLeaveType(3);
        QVERIFY(page.form->balanceLine()->isVisible());
        QCOMPARE(page.form->balanceLine()->text(), QStringLiteral("12.5 days available"));
        page.form->setLeaveType(5);
        QCOMPARE(page.form->balanceLine()->text(), QStringLiteral("This leave type has no tracked balance."));

        // The end half day shows only while the dates differ, compared as they will be sent.
        typeInto(page.form->endDate()->field(), QStringLiteral("2099-01-02"));
        QVERIFY(page.form->endHalfDay()->isVisible());
        typeInto(page.form->endDate()->field(), QStringLiteral(" ") + today + QStringLiteral(" "));
        QVERIFY(!page.form->endHalfDay()->isVisible());
    }

    // What a press of "Submit request" does with the fields as typed: the first problem shown and
    // nothing sent, or the body sent.
    void validation_data() {
        QTest::addColumn<qint64>("type"); // -1: none chosen
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("endHalf");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("sentStart");
        QTest::addColumn<QString>("sentEnd");
        QTest::addColumn<bool>("sentEndHalf");
        QTest::newRow("no type") << qint64(-1) << "2025-03-10" << "2025-03-11" << false << "Select a leave type." << "" << ""
                                 << false;
        QTest::newRow("a type without a readable id") << qint64(0) << "2025-03-10" << "2025-03-11"
                                                      << false << "Select a leave type." << "" << "" << false;
        QTest::newRow("no such day") << qint64(3) << "2025-02-30" << "2025-03-11" << false
                                     << "Enter valid dates in YYYY-MM-DD format." << "" << "" << false;
        QTest::newRow("not the format") << qint64(3) << "2025-3-10" << "2025-03-11" << false
                                        << "Enter valid dates in YYYY-MM-DD format." << "" << "" << false;
        QTest::newRow("end before start") << qint64(3) << "2025-03-10" << "2025-03-09" << false
                                          << "End date must be on or after the start date." << "" << "" << false;
        QTest::newRow("spaces around the dates") << qint64(3) << "  2025-03-10" << "2025-03-12 " << true
                                                 << "" << "2025-03-10" << "2025-03-12" << true;
        // Typed differently but the same day once trimmed: one day, never two half days.
        QTest::newRow("one day typed with a space") << qint64(3) << " 2025-03-10" << "2025-03-10"
                                                    << true << "" << "2025-03-10" << "2025-03-10" << false;
    }
    void validation() {
        QFETCH(qint64, type);
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(bool, endHalf);
        QFETCH(QString, problem);
        QFETCH(QString, sentStart);
        QFETCH(QString, sentEnd);
        QFETCH(bool, sentEndHalf);
        FormPage page;
        page.workspace.server.route("POST", kLeave, FakeReply::json({{"request", {{"id", 9}}}}, 201));
        // Ticked while the dates differed, before the start was retyped to the same day.
        page.fill(type < 0 ? std::nullopt : std::optional<int64_t>(type), start, QStringLiteral("2099-12-31"), true, endHalf);
        typeInto(page.form->endDate()->field(), end);
        QTest::mouseClick(page.form->submitButton(), Qt::LeftButton);
        QVERIFY(page.settled());
        if (!problem.isEmpty()) {
            QCOMPARE(page.form->notice()->message(), problem);
            QVERIFY(page.posted().isEmpty());
            QVERIFY(!fieldsLocked(page.form));
            return;
        }
        QVERIFY(waitUntil([&] { return page.posted().size() == 1; }, "the request"));
        QCOMPARE_JSON(page.posted()[0].json,
                      (Json{{"leave_type_id", 3}, {"start_date", sentStart.toStdString()}, {"end_date", sentEnd.toStdString()},
                            {"start_half_day", true}, {"end_half_day", sentEndHalf}, {"reason", ""}}));
    }

    // In doubt, the form locks on the body it sent; closed and opened again it shows that body,
    // still locked, and its retry sends that very body under the very same key.
    void uncertainLocksAndKeepsItsKey() {
        FormPage page;
        page.workspace.server.route("POST", kLeave, FakeReply::drop());
        page.fill(3, QStringLiteral("2025-03-10"), QStringLiteral("2025-03-12"), false, true);
        typeInto(page.form->reason()->field(), QStringLiteral("Family visit"));
        QTest::mouseClick(page.form->submitButton(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return page.form->submitButton()->text() == QStringLiteral("Retry submission"); },
                          "the retry"));
        QCOMPARE(page.form->notice()->message(), kNotReceived);
        QVERIFY(fieldsLocked(page.form));
        const Json first = page.posted()[0].json;

        // Closed; a new form of the same account.
        delete page.root;
        page.root = nullptr;
        LeaveForm *again = page.show(new LeaveForm(*page.session, balances()));
        QCOMPARE(again->submitButton()->text(), QStringLiteral("Retry submission"));
        QVERIFY(fieldsLocked(again));
        QCOMPARE(again->startDate()->text(), QStringLiteral("2025-03-10"));
        QCOMPARE(again->endDate()->text(), QStringLiteral("2025-03-12"));
        QVERIFY(again->endHalfDay()->isChecked());
        QCOMPARE(again->reason()->text(), QStringLiteral("Family visit"));
        QCOMPARE(again->leaveType(), std::optional<int64_t>(3));

        page.workspace.server.route("POST", kLeave, FakeReply::json({{"request", {{"id", 9}}}}, 201));
        QTest::mouseClick(again->submitButton(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return page.posted().size() == 2; }, "the retry"));
        QVERIFY(waitUntil([&] { return !LeaveSubmissions::of(*page.session).uncertain(); }, "the confirmation"));
        const QList<FakeRequest> sent = page.posted();
        QCOMPARE(sent[1].header("Idempotency-Key"), sent[0].header("Idempotency-Key"));
        QCOMPARE_JSON(sent[1].json, first);
    }

    // A refusal shows the server's message, keeps every field as typed and leaves the form
    // editable; the next press is a new request under a new key.
    void refusalKeepsFieldsAndNextIsNew() {
        FormPage page;
        page.workspace.server.route("POST", kLeave, FakeReply::json({{"message", "Not enough balance."}}, 422));
        page.fill(3, QStringLiteral("2025-03-10"), QStringLiteral("2025-03-12"), true, true);
        typeInto(page.form->reason()->field(), QStringLiteral("Trip"));
        QTest::mouseClick(page.form->submitButton(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return page.form->notice()->message() == QStringLiteral("Not enough balance."); },
                          "the refusal"));
        QVERIFY(!fieldsLocked(page.form));
        QCOMPARE(page.form->submitButton()->text(), QStringLiteral("Submit request"));
        QCOMPARE(page.form->startDate()->text(), QStringLiteral("2025-03-10"));
        QCOMPARE(page.form->endDate()->text(), QStringLiteral("2025-03-12"));
        QVERIFY(page.form->startHalfDay()->isChecked());
        QVERIFY(page.form->endHalfDay()->isChecked());
        QCOMPARE(page.form->reason()->text(), QStringLiteral("Trip"));
        QCOMPARE(page.form->leaveType(), std::optional<int64_t>(3));

        QTest::mouseClick(page.form->submitButton(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return page.posted().size() == 2; }, "the second request"));
        QVERIFY(page.settled());
        const QList<FakeRequest> sent = page.posted();
        QVERIFY(sent[1].header("Idempotency-Key") != sent[0].header("Idempotency-Key"));
    }

    // Opened as the modal: while it submits, Escape and "Close" are refused; a success closes it
    // with the created request, or an empty map when the reply holds none.
    void modalClosesWithTheRequest_data() {
        QTest::addColumn<Json>("reply");
        QTest::addColumn<Json>("created");
        QTest::newRow("with the request") << Json{{"request", {{"id", 9}, {"status", "pending_l1"}}}}
                                          << Json{{"id", 9}, {"status", "pending_l1"}};
        QTest::newRow("without") << Json{{"ok", true}} << Json::object();
    }
    void modalClosesWithTheRequest() {
        QFETCH(Json, reply);
        QFETCH(Json, created);
        SignedInRequester page;
        auto *host = page.show(new QWidget);
        page.workspace.server.route("POST", kLeave, FakeReply::json(reply).delayed(std::chrono::milliseconds(300)));
        std::optional<std::optional<Json>> result;
        auto opening = [](QWidget *host, Session &session, std::optional<std::optional<Json>> &result) -> QCoro::Task<> {
            QList<OrvelBreadcrumb> crumbs;
            auto opening = LeaveForm::open(host, session, balances(), std::move(crumbs));
            result = co_await std::move(opening);
        }(host, *page.session, result);
        LeaveForm *form = nullptr;
        QVERIFY(waitUntil([&] { return (form = shownForm()) != nullptr; }, "the form"));
        ModalSheet *sheet = ModalSheet::of(form);
        QVERIFY(sheet);
        form->setLeaveType(3);
        QTest::mouseClick(form->submitButton(), Qt::LeftButton);
        QVERIFY(form->submitting());
        QCOMPARE(form->submitButton()->text(), QStringLiteral("Submitting…"));
        QVERIFY(!form->submitButton()->isEnabled());
        QVERIFY(sheet->busy());
        sheet->reject();
        drainEvents();
        QVERIFY(!result);
        QVERIFY(sheet->isVisible());
        QVERIFY(waitUntil([&] { return result.has_value(); }, "the form's close"));
        QVERIFY(result->has_value());
        QCOMPARE_JSON(**result, created);
    }
};

ORVEL_TEST(LeaveFormTest)
#include "leave_form_test.moc"
