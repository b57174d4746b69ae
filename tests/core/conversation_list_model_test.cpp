/*
 * Checks how a model of conversations takes in JSON documents and what a sorted, filtered view
 * over it then shows. Small builders make the documents; a typical test loads one, attaches a
 * recorder or signal spy, loads a second, and compares both the announced changes and the values
 * the rows now read. Recorders are attached after the first load, so that load stays out of their
 * lists. The source model keeps the order of the document, while sorting and filtering belong to
 * the view on top. Later tests cover temporary overrides with roll-back, pictures that arrive
 * late, and accessible names.
 */
#include "core/chat/conversation_filter_model.h"
#include "core/chat/conversation_list_model.h"
#include "test_registry.h"

#include <QAbstractItemModelTester>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <memory>

namespace {

using Filter = conversation_inbox::Filter;
using Model = ConversationListModel;

// The given values are written after the defaults, so they can add a field or replace one: row(3,
// {{"title", "Renamed"}}) keeps id 3 and type "direct" but loses the title "Row 3".
Json row(int64_t id, std::initializer_list<std::pair<const char *, Json>> values) {
    Json conversation = {{"id", id}, {"type", "direct"}, {"title", "Row " + std::to_string(id)}};
    for (const auto &[key, value] : values) conversation[key] = value;
    return conversation;
}

Json rows(std::initializer_list<int64_t> ids) {
    Json list = Json::array();
    for (const int64_t id : ids) list.push_back(row(id, {}));
    return list;
}

// Reads the ids in the order the model shows them, so one comparison checks both which rows are
// there and their order. A row without an id reads as 0.
QList<qint64> idsOf(const QAbstractItemModel &model) {
    QList<qint64> ids;
    for (int i = 0; i < model.rowCount(); ++i) ids << model.index(i, 0).data(Model::IdRole).toLongLong();
    return ids;
}

// What a model announced, one line per signal: "insert 0..1", "remove 2..2", "move 3 to 0",
// "change <id>: <role names, sorted>", "reset", "layout".
struct Announcements {
    QStringList lines;
    QHash<int, QByteArray> names;

    // The handlers capture this and stay connected for as long as the model lives, so a recorder
    // must not be copied or moved, and must exist whenever the model changes. The two
    // accessibility roles are named by hand so that they show as words in the expected lines.
    explicit Announcements(const QAbstractItemModel &model) : names(model.roleNames()) {
        names.insert(Qt::AccessibleTextRole, "accessibleText");
        names.insert(Qt::AccessibleDescriptionRole, "accessibleDescription");
        auto *m = const_cast<QAbstractItemModel *>(&model);
        QObject::connect(m, &QAbstractItemModel::rowsInserted, m, [this](const QModelIndex &, int first, int last) {
            lines << QStringLiteral("insert %1..%2").arg(first).arg(last);
        });
        QObject::connect(m, &QAbstractItemModel::rowsRemoved, m, [this](const QModelIndex &, int first, int last) {
            lines << QStringLiteral("remove %1..%2").arg(first).arg(last);
        });
        // Qt counts the destination before the move takes place: it is the row in front of which
        // the moved one lands. Moving the first of three rows to the end is therefore "move 0 to
        // 3", not "0 to 2". The last moved row is ignored, so a block move would show its first
        // row only.
        QObject::connect(m, &QAbstractItemModel::rowsMoved, m,
                         [this](const QModelIndex &, int first, int, const QModelIndex &, int to) {
                             lines << QStringLiteral("move %1 to %2").arg(first).arg(to);
                         });
        QObject::connect(m, &QAbstractItemModel::dataChanged, m,
                         [this](const QModelIndex &top, const QModelIndex &bottom, const QList<int> &roles) {
                             QStringList shown;
                             // A role without a name is shown as its number, so an unexpected one
                             // still turns up in a failed comparison.
                             for (const int role : roles) shown << QString::fromLatin1(names.value(role, QByteArray::number(role)));
                             // Sorting makes the line independent of the order in which the model
                             // lists its roles; expected strings must list them alphabetically.
                             shown.sort();
                             // The range is inclusive and is split into one line per row, so a
                             // change reported for rows 0..1 at once reads the same as two
                             // separate reports. The id is looked up while the signal is handled,
                             // when the row number is still right.
                             for (int r = top.row(); r <= bottom.row(); ++r) {
                                 lines << QStringLiteral("change %1: %2")
                                              .arg(top.model()->index(r, 0).data(Model::IdRole).toLongLong())
                                              .arg(shown.join(QLatin1Char(' ')));
                             }
                         });
        // None of the expected lists contains "reset" or "layout", so a merge that falls back on
        // either fails its comparison.
        QObject::connect(m, &QAbstractItemModel::modelReset, m, [this] { lines << QStringLiteral("reset"); });
        QObject::connect(m, &QAbstractItemModel::layoutChanged, m, [this] { lines << QStringLiteral("layout"); });
    }
};

// Every role a view reads, for comparing two rows.
const QList<int> kShownRoles{Qt::DisplayRole,     Qt::AccessibleTextRole, Qt::AccessibleDescriptionRole,
                             Model::IdRole,       Model::TitleRole,       Model::PreviewRole,
                             Model::DateRole,     Model::LastMessageAtRole, Model::UnreadRole,
                             Model::MentionsRole, Model::MarkedUnreadRole, Model::FavoriteRole,
                             Model::MutedRole,    Model::SelfNoteRole,    Model::GroupRole,
                             Model::PeerRole,     Model::AvatarUrlRole,   Model::MembersRole};

// A model and its filtered view, both under the model tester.
struct Models {
    // The order of these members matters: the view and the testers are built from the ones above
    // them and are destroyed before them. The testers check the models' signals and indexes on
    // every change and report a violation as a test failure.
    Model model;
    ConversationFilterModel shown{model};
    QAbstractItemModelTester modelTester{&model, QAbstractItemModelTester::FailureReportingMode::QtTest};
    QAbstractItemModelTester shownTester{&shown, QAbstractItemModelTester::FailureReportingMode::QtTest};
};

} // namespace

// The macro has to stand outside any namespace and before the test tables use these types as
// columns.
Q_DECLARE_METATYPE(Json)
Q_DECLARE_METATYPE(Filter)

class ConversationListModelTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before the test functions, so text formatted through the default locale does not depend
    // on the settings of the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void mergesANewDocument_data() {
        QTest::addColumn<Json>("before");
        QTest::addColumn<Json>("after");
        QTest::addColumn<QStringList>("announced");
        QTest::newRow("an equal document announces nothing") << rows({1, 2, 3}) << rows({1, 2, 3}) << QStringList{};
        // The unread count is part of the accessible name, so two roles change for this one field.
        // Rows 1 and 3 must stay silent.
        QTest::newRow("one count changed")
            << rows({1, 2, 3}) << Json::array({row(1, {}), row(2, {{"unread", 4}}), row(3, {})})
            << QStringList{"change 2: accessibleText unread"};
        // Only the sort key changes here and no move is announced, because this model leaves
        // sorting to the view.
        QTest::newRow("a new time resorts and redates")
            << rows({1, 2}) << Json::array({row(1, {}), row(2, {{"last_message_at", "2025-03-04T10:00:00Z"}})})
            << QStringList{"change 2: date lastMessageAt sortKey"};
        QTest::newRow("a new conversation first") << rows({1, 2}) << rows({3, 1, 2}) << QStringList{"insert 0..0"};
        // Ids 2 and 3 sit in neighbouring rows 1 and 2, so they must leave as one range and not as
        // two signals.
        QTest::newRow("two left together") << rows({1, 2, 3, 4}) << rows({1, 4}) << QStringList{"remove 1..2"};
        QTest::newRow("the last one to the top") << rows({1, 2, 3}) << rows({3, 1, 2}) << QStringList{"move 2 to 0"};
        // Traced: 1 2 3, then row 1 goes behind the last and gives 1 3 2, then row 0 goes behind
        // the last and gives 3 2 1. Id 3 never moves itself.
        QTest::newRow("reversed: each row but one moves once")
            << rows({1, 2, 3}) << rows({3, 2, 1}) << QStringList{"move 1 to 3", "move 0 to 3"};
        // Each line counts rows as the step before left them: removing row 1 gives 1 3 4, moving
        // row 2 to the top gives 4 1 3, inserting at 2 gives 4 1 5 3, and only then is the new
        // title of 3 announced.
        QTest::newRow("left, moved, new and renamed at once")
            << rows({1, 2, 3, 4}) << Json::array({row(4, {}), row(1, {}), row(5, {}), row(3, {{"title", "Renamed"}})})
            << QStringList{"remove 1..1", "move 2 to 0", "insert 2..2", "change 3: accessibleText display title"};
        // Four entries make three rows: the second entry with id 1 adds none, while "x" still
        // takes a place of its own.
        QTest::newRow("a repeated id counts once, a non-map is an empty row")
            << Json::array() << Json::array({row(1, {}), row(1, {{"title", "Again"}}), "x", row(2, {})})
            << QStringList{"insert 0..2"};
        QTest::newRow("everything left") << rows({1, 2}) << Json::array() << QStringList{"remove 0..1"};
        // Each address or member list feeds two roles, the raw data and the picture made from it,
        // and both must be announced or a view would keep the old image.
        QTest::newRow("a new picture and a new member")
            << rows({1, 2})
            << Json::array({row(1, {{"avatar_url", "/a.png"}}),
                            row(2, {{"member_avatars", Json::array({{{"avatar_initials", "K"}}})}})})
            << QStringList{"change 1: avatarUrl picture", "change 2: memberPictures members"};
    }
    void mergesANewDocument() {
        QFETCH(Json, before);
        QFETCH(Json, after);
        QFETCH(QStringList, announced);
        Models m;
        m.model.setConversations(before);
        Announcements seen(m.model);
        m.model.setConversations(after);
        QCOMPARE(seen.lines, announced);

        // The rows are what a model given the new document at once holds.
        Model fresh;
        fresh.setConversations(after);
        // Equal ids also mean equal row counts, so the loop below reads valid rows in both models.
        QCOMPARE(idsOf(m.model), idsOf(fresh));
        for (int r = 0; r < fresh.rowCount(); ++r) {
            for (const int role : kShownRoles) {
                QCOMPARE(m.model.index(r).data(role), fresh.index(r).data(role));
            }
            // Compares the stored documents too, which catches a field that none of the roles
            // above shows.
            QVERIFY(json::same(m.model.conversation(r), fresh.conversation(r)));
        }
    }

    void movedRowsKeepTheirIndexes() {
        Model model;
        model.setConversations(rows({1, 2, 3, 4, 5}));
        // Qt carries a persistent index along when its row moves but invalidates it when the row
        // is removed. A merge that removed and reinserted rows would leave these reading 0 instead
        // of their id.
        QList<QPersistentModelIndex> held;
        for (int r = 0; r < 5; ++r) held << QPersistentModelIndex(model.index(r));
        model.setConversations(rows({5, 3, 1, 4, 2}));
        // Each held index still points at its conversation: rows moved, none was made anew.
        for (int r = 0; r < 5; ++r) QCOMPARE(held[r].data(Model::IdRole).toLongLong(), qint64(r + 1));
    }

    // The order and filter rules of the inbox, as the filtered model applies them.
    void order_data() {
        QTest::addColumn<Json>("conversations");
        QTest::addColumn<Filter>("filter");
        QTest::addColumn<QList<qint64>>("expected");
        const Json mixed = Json::array({
            row(1, {{"last_message_at", "2025-03-01T10:00:00Z"}}),
            row(2, {{"last_message_at", "2025-03-04T10:00:00Z"}}),
            row(3, {{"favorite", true}, {"last_message_at", "2025-01-01T10:00:00Z"}}),
            row(4, {{"is_self_note", true}}),
            row(5, {}),
            row(6, {{"type", "channel"}, {"unread", 3}, {"last_message_at", "2025-03-02T10:00:00Z"}}),
            row(7, {{"marked_unread", true}, {"last_message_at", "yesterday"}}),
        });
        // Row 4 leads without any time, and favourite 3 beats newer rows despite its January date.
        // The unreadable time "yesterday" puts row 7 ahead of the dated rows, and row 5, with no
        // time, comes last.
        QTest::newRow("self note, favourite, newest first, no time last")
            << mixed << Filter::all << QList<qint64>{4, 3, 7, 2, 6, 1, 5};
        // Row 7 has no count, only the mark, and still passes; the usual order applies within the
        // filter.
        QTest::newRow("unread counts marked rows") << mixed << Filter::unread << QList<qint64>{7, 6};
        QTest::newRow("favourites") << mixed << Filter::favourites << QList<qint64>{3};
        QTest::newRow("groups") << mixed << Filter::groups << QList<qint64>{6};
        QTest::newRow("no group at all") << Json::array({row(1, {})}) << Filter::groups << QList<qint64>{};
        QTest::newRow("equal keys keep the server's order")
            << Json::array({row(9, {}), row(8, {}), row(10, {})}) << Filter::all << QList<qint64>{9, 8, 10};
        QTest::newRow("rows that are not maps read as empty rows")
            << Json::array({1, row(2, {{"last_message_at", "2025-03-04T10:00:00Z"}})}) << Filter::all
            << QList<qint64>{2, 0};
    }
    void order() {
        QFETCH(Json, conversations);
        QFETCH(Filter, filter);
        QFETCH(QList<qint64>, expected);
        Models m;
        // With the filter set on an empty model, rows are judged as they are inserted; the second
        // half makes the view judge rows it already holds.
        m.shown.setFilter(filter);
        m.model.setConversations(conversations);
        QCOMPARE(idsOf(m.shown), expected);
        // The same when the filter is chosen after the rows came.
        Models later;
        later.model.setConversations(conversations);
        later.shown.setFilter(filter);
        QCOMPARE(idsOf(later.shown), expected);
    }

    void theShownRowsFollowChangesWithoutAReset() {
        Models m;
        m.model.setConversations(Json::array({row(1, {{"last_message_at", "2025-03-03T10:00:00Z"}}),
                                              row(2, {{"last_message_at", "2025-03-02T10:00:00Z"}, {"unread", 2}}),
                                              row(3, {{"last_message_at", "2025-03-01T10:00:00Z"}})}));
        QCOMPARE(idsOf(m.shown), (QList<qint64>{1, 2, 3}));
        // Counts from here to the end of the test, so the reordering, the filter change and the
        // rows leaving and returning must all do without a reset.
        QSignalSpy resets(&m.shown, &QAbstractItemModel::modelReset);

        // A new message in the oldest conversation brings it to the top.
        m.model.setConversations(Json::array({row(1, {{"last_message_at", "2025-03-03T10:00:00Z"}}),
                                              row(2, {{"last_message_at", "2025-03-02T10:00:00Z"}, {"unread", 2}}),
                                              row(3, {{"last_message_at", "2025-03-05T10:00:00Z"}})}));
        QCOMPARE(idsOf(m.shown), (QList<qint64>{3, 1, 2}));
        // A favourite shown at once goes above the rest.
        QVERIFY(m.model.setOverride(2, conversation_inbox::optimistic(m.model.conversation(1), QStringLiteral("favorite"))));
        QCOMPARE(idsOf(m.shown), (QList<qint64>{2, 3, 1}));

        // Under "Unread" a row read elsewhere leaves, and comes back when it is unread again.
        m.shown.setFilter(Filter::unread);
        QCOMPARE(idsOf(m.shown), (QList<qint64>{2}));
        // Created after the filter was set, so the rows that the filter itself hid are not
        // counted.
        QSignalSpy removed(&m.shown, &QAbstractItemModel::rowsRemoved);
        // The new document carries neither the unread count nor the favourite, so it also ends the
        // override set on conversation 2.
        m.model.setConversations(rows({1, 2, 3}));
        QCOMPARE(idsOf(m.shown), QList<qint64>{});
        QCOMPARE(removed.size(), 1);
        QSignalSpy inserted(&m.shown, &QAbstractItemModel::rowsInserted);
        m.model.setConversations(Json::array({row(1, {}), row(2, {}), row(3, {{"marked_unread", true}})}));
        QCOMPARE(idsOf(m.shown), QList<qint64>{3});
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(resets.size(), 0);
    }

    void anOverrideShowsUntilTheNextDocument() {
        Models m;
        m.model.setConversations(Json::array({row(1, {}), row(2, {{"unread", 3}})}));
        Announcements seen(m.model);
        // The first argument is a conversation id, but conversation() takes a row: id 2 sits in
        // row 1. The result is tested for success and kept, as it is what rollBack needs later.
        const auto muted = m.model.setOverride(2, conversation_inbox::optimistic(m.model.conversation(1), QStringLiteral("mute")));
        QVERIFY(muted);
        QVERIFY(!m.model.setOverride(9, row(9, {}))); // no such row
        // A single line also shows that the refused override for id 9 announced nothing.
        QCOMPARE(seen.lines, QStringList{"change 2: muted"});
        QVERIFY(m.model.index(1).data(Model::MutedRole).toBool());
        QVERIFY(m.model.conversation(1)["muted"].get<bool>());

        // A second action over the first; its roll-back shows the first again.
        const auto read = m.model.setOverride(2, conversation_inbox::optimistic(m.model.conversation(1), QStringLiteral("read")));
        QCOMPARE(m.model.index(1).data(Model::UnreadRole).toLongLong(), qint64(0));
        m.model.rollBack(*read);
        QCOMPARE(m.model.index(1).data(Model::UnreadRole).toLongLong(), qint64(3));
        QVERIFY(m.model.index(1).data(Model::MutedRole).toBool());
        m.model.rollBack(*muted);
        QVERIFY(!m.model.index(1).data(Model::MutedRole).toBool());

        // New data replaces what an action showed, and a late roll-back does not undo it.
        const auto favourite =
            m.model.setOverride(2, conversation_inbox::optimistic(m.model.conversation(1), QStringLiteral("favorite")));
        seen.lines.clear();
        m.model.setConversations(Json::array({row(1, {}), row(2, {{"unread", 3}, {"title", "Newer"}})}));
        // The difference is taken against what was shown, not against the last document: favorite
        // and sortKey change because the override ends, the other three because of the new title.
        QCOMPARE(seen.lines, QStringList{"change 2: accessibleText display favorite sortKey title"});
        m.model.setOverride(2, conversation_inbox::optimistic(m.model.conversation(1), QStringLiteral("mute")));
        // This handle dates from before the new document. Using it must neither remove the newer
        // mute nor bring back the old title.
        m.model.rollBack(*favourite);
        QVERIFY(m.model.index(1).data(Model::MutedRole).toBool());
        QCOMPARE(m.model.index(1).data(Model::TitleRole).toString(), QStringLiteral("Newer"));
    }

    void aLoadedPictureChangesTheRowsShowingIt() {
        Model model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        std::map<QString, QImage> loaded;
        QStringList asked;
        // An invalid QVariant stands for a picture that has not been loaded yet. Addresses are
        // noted so the test can tell when the model asks.
        model.setPictureSource([&](const QString &address) -> QVariant {
            asked << address;
            const auto found = loaded.find(address);
            return found == loaded.end() ? QVariant() : QVariant(found->second);
        });
        model.setConversations(Json::array({
            row(1, {{"avatar_url", "/p/kim.png"}}),
            row(2, {{"type", "channel"},
                    {"member_avatars", Json::array({{{"avatar_url", "/p/lee.png"}}, {{"avatar_url", "/p/kim.png"}}})}}),
            row(3, {{"avatar_url", "/p/other.png"}}),
        }));
        QVERIFY(!model.index(0).data(Model::PictureRole).isValid());
        // Three rows name pictures, yet only the one whose role was read has been asked for:
        // loading a document requests none.
        QCOMPARE(asked, QStringList{"/p/kim.png"});

        Announcements seen(model);
        QImage picture(8, 8, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        loaded[QStringLiteral("/p/kim.png")] = picture;
        // Rows are found by address: row 1 uses it as its own picture, row 2 for its second
        // member, and row 3 not at all, so it stays silent.
        model.pictureArrived(QStringLiteral("/p/kim.png"));
        QCOMPARE(seen.lines, (QStringList{"change 1: picture", "change 2: memberPictures"}));
        QCOMPARE(model.index(0).data(Model::PictureRole).value<QImage>(), picture);
        const QVariantList members = model.index(1).data(Model::MemberPicturesRole).toList();
        // The list keeps a place for every member, with an invalid value where the picture is
        // still missing, so positions match the member list.
        QCOMPARE(members.size(), 2);
        QVERIFY(!members[0].isValid());
        QCOMPARE(members[1].value<QImage>(), picture);
    }

    void rowsNameThemselvesForAssistiveTechnology_data() {
        QTest::addColumn<Json>("conversation");
        QTest::addColumn<QString>("name");
        QTest::newRow("read") << row(1, {{"title", "Lina"}}) << "Lina";
        // The count is added to the name only when something is unread; the row above expects the
        // bare title.
        QTest::newRow("unread") << row(1, {{"title", "Product"}, {"unread", 5}}) << "Product, 5 unread";
    }
    void rowsNameThemselvesForAssistiveTechnology() {
        QFETCH(Json, conversation);
        QFETCH(QString, name);
        Model model;
        model.setConversations(Json::array({conversation}));
        QCOMPARE(model.index(0).data(Qt::AccessibleTextRole).toString(), name);
    }
};

ORVEL_TEST(ConversationListModelTest)
#include "conversation_list_model_test.moc"
