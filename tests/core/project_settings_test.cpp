// The whole-list bodies of a project's columns and tags: one change applied to a freshly read list
// by id, everything else sent as the server gave it; and the choices of a property's body.

#include "core/base/errors.h"
#include "core/projects/project_settings.h"
#include "json_compare.h"
#include "test_registry.h"

#include <QTest>

namespace ps = project_settings;

namespace {

// The entries differ on purpose: 31 is complete, 32 has no is_done and carries an unknown key, 33
// gives is_done as the number 1. Sent back, task_count and extra are gone, the missing is_done
// reads false and the 1 reads true, as the three constants below spell out.
const Json kColumns = Json::parse(R"([
    {"id": 31, "name": "Backlog", "color": "gray", "is_done": false, "task_count": 4},
    {"id": 32, "name": "To do", "color": "blue", "task_count": 0, "extra": "dropped"},
    {"id": 33, "name": "Done", "color": "green", "is_done": 1}])");

// Tag 42 has neither a colour nor a count, so a body that passes it on unchanged has to send the
// colour as null.
const Json kTags = Json::parse(R"([{"id": 41, "name": "frontend", "color": "red", "task_count": 3}, {"id": 42, "name": "seo"}])");

// The columns above as a body sends them.
const char *const kBacklog = R"({"id": 31, "name": "Backlog", "color": "gray", "is_done": false})";
const char *const kToDo = R"({"id": 32, "name": "To do", "color": "blue", "is_done": false})";
const char *const kDone = R"({"id": 33, "name": "Done", "color": "green", "is_done": true})";

// Arrays compare element by element, so the order of the arguments is part of what a row expects.
Json list(std::initializer_list<const char *> entries) {
    Json out = Json::array();
    for (const char *entry : entries) out.push_back(Json::parse(entry));
    return out;
}

} // namespace

class ProjectSettingsRulesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row is one change to the fixture list. The id and step columns matter only for moves
    // and removals, because a save takes its id from the entry itself.
    void oneChangeAppliesToTheList_data() {
        QTest::addColumn<QString>("section");
        QTest::addColumn<Json>("entries");
        QTest::addColumn<int>("kind");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<int>("step");
        QTest::addColumn<Json>("entry");
        QTest::addColumn<Json>("expected"); // null: nothing to send
        const int move = int(ps::ListChange::Kind::Move);
        const int save = int(ps::ListChange::Kind::Save);
        const int remove = int(ps::ListChange::Kind::Remove);
        const QString columns = QStringLiteral("columns");
        const QString tags = QStringLiteral("tags");
        // The step is an offset in the list: 32 stands at index 1, and -1 takes it to index 0,
        // before 31.
        QTest::newRow("second of three up") << columns << kColumns << move << qint64(32) << -1 << Json() << list({kToDo, kBacklog, kDone});
        QTest::newRow("first down") << columns << kColumns << move << qint64(31) << 1 << Json() << list({kToDo, kBacklog, kDone});
        // A step past either end gives no body, so no request is needed for a move that would
        // change nothing.
        QTest::newRow("first up: nothing") << columns << kColumns << move << qint64(31) << -1 << Json() << Json();
        QTest::newRow("last down: nothing") << columns << kColumns << move << qint64(33) << 1 << Json() << Json();
        // A null id matches no entry in the list, so the entry is appended instead of replacing
        // one.
        QTest::newRow("new column last, id null")
            << columns << kColumns << save << qint64(0) << 0 << Json::parse(R"({"id": null, "name": "QA", "color": "cyan", "is_done": true})")
            << list({kBacklog, kToDo, kDone, R"({"id": null, "name": "QA", "color": "cyan", "is_done": true})"});
        QTest::newRow("edited column keeps its place")
            << columns << kColumns << save << qint64(32) << 0 << Json::parse(R"({"id": 32, "name": "Next", "color": "gold", "is_done": false})")
            << list({kBacklog, R"({"id": 32, "name": "Next", "color": "gold", "is_done": false})", kDone});
        QTest::newRow("removed column") << columns << kColumns << remove << qint64(32) << 0 << Json() << list({kBacklog, kDone});
        // Removing an id that is not there has already reached its goal and gives no body. Moving
        // or saving such an id throws instead, as the next test shows.
        QTest::newRow("removed already: nothing") << columns << kColumns << remove << qint64(99) << 0 << Json() << Json();
        // The section decides the keys: the untouched tag 41 goes out with id, name and colour
        // only, where a column would gain is_done.
        QTest::newRow("tags carry no is_done")
            << tags << kTags << save << qint64(42) << 0 << Json::parse(R"({"id": 42, "name": "search", "color": "blue"})")
            << list({R"({"id": 41, "name": "frontend", "color": "red"})", R"({"id": 42, "name": "search", "color": "blue"})"});
        QTest::newRow("tag without colour sent as it came")
            << tags << kTags << move << qint64(42) << -1 << Json()
            << list({R"({"id": 42, "name": "seo", "color": null})", R"({"id": 41, "name": "frontend", "color": "red"})"});
    }
    void oneChangeAppliesToTheList() {
        QFETCH(QString, section);
        QFETCH(Json, entries);
        QFETCH(int, kind);
        QFETCH(qint64, id);
        QFETCH(int, step);
        QFETCH(Json, entry);
        QFETCH(Json, expected);
        // A save goes through its factory, which is given the whole entry; the other kinds are
        // filled in field by field from the row.
        const ps::ListChange change = ps::ListChange::Kind(kind) == ps::ListChange::Kind::Save ? ps::ListChange::save(entry)
                                                                                               : ps::ListChange{.kind = ps::ListChange::Kind(kind), .id = id, .step = step};
        const std::optional<Json> body = ps::applyChange(section, entries, change);
        // Whether there is a body at all is compared first, so a missing body fails here and the
        // one below is only read when it exists.
        QCOMPARE(body.has_value(), !expected.is_null());
        if (body) QCOMPARE_JSON(*body, expected);
    }

    // An entry that is gone by the time the list is read again cannot be moved or saved.
    void aChangeToAVanishedEntryIsRefused_data() {
        QTest::addColumn<QString>("section");
        QTest::addColumn<bool>("moving");
        QTest::addColumn<QString>("message");
        QTest::newRow("moved column") << "columns" << true << "This column was removed by someone else meanwhile.";
        QTest::newRow("edited tag") << "tags" << false << "This tag was removed by someone else meanwhile.";
    }
    void aChangeToAVanishedEntryIsRefused() {
        QFETCH(QString, section);
        QFETCH(bool, moving);
        QFETCH(QString, message);
        // Id 77 is in no fixture. The column list serves for the tag row as well, since only the
        // absence of the id counts and the section picks the noun in the message.
        const ps::ListChange change =
            moving ? ps::ListChange::move(77, 1) : ps::ListChange::save(Json::parse(R"({"id": 77, "name": "Gone", "color": "red"})"));
        try {
            ps::applyChange(section, kColumns, change);
            // Reached only when applyChange returns normally; QFAIL records the failure and leaves
            // the test function.
            QFAIL("applied");
        } catch (const FormatException &error) {
            QCOMPARE(error.message(), message);
        }
    }

    void propertyChoicesAreTrimmedLines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Json>("options");
        QTest::newRow("none") << "" << Json::array();
        // The third line holds only spaces and is dropped like an empty one, so trimming has to
        // come before the check for blank lines.
        QTest::newRow("blank lines and spaces") << "  Low \n\n Medium\n   \nHigh  \n" << Json::parse(R"(["Low", "Medium", "High"])");
        QTest::newRow("Windows line ends") << "a\r\nb\r\n" << Json::parse(R"(["a", "b"])");
    }
    void propertyChoicesAreTrimmedLines() {
        QFETCH(QString, text);
        QFETCH(Json, options);
        // The choices go in as one text and come out as a list under "options", in the order of
        // their lines.
        const Json body = ps::propertyBody(QStringLiteral("project"), QStringLiteral("Risk"), QStringLiteral("select"), true, text);
        QCOMPARE_JSON(body, Json({{"scope", "project"}, {"label", "Risk"}, {"type", "select"}, {"required", true}, {"options", options}}));
    }
};

ORVEL_TEST(ProjectSettingsRulesTest)
#include "project_settings_test.moc"
