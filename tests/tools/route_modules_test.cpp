#include "route_modules.h"
#include "test_registry.h"

#include <QTest>

namespace {

// "name<earlier,earlier" → a module that follows the named ones.
std::vector<RouteModule> modulesOf(const QStringList &rows) {
    std::vector<RouteModule> modules;
    for (const QString &row : rows) {
        const QStringList parts = row.split(u'<');
        modules.push_back({.name = parts.first(),
                           .after = parts.size() > 1 ? parts.at(1).split(u',') : QStringList()});
    }
    return modules;
}

QStringList namesOf(const std::vector<RouteModule> &modules) {
    QStringList names;
    for (const RouteModule &module : modules) names.append(module.name);
    return names;
}

} // namespace

class RouteModulesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A module goes in after every module it follows and otherwise where it was found; an order
    // that cannot hold is refused whole, naming the modules at fault.
    void ordersModules_data() {
        QTest::addColumn<QStringList>("modules");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QString>("error");
        QTest::newRow("found order kept") << QStringList{"b", "a", "c"} << QStringList{"b", "a", "c"} << QString();
        QTest::newRow("follows one found later")
            << QStringList{"b<c", "a", "c"} << QStringList{"a", "c", "b"} << QString();
        QTest::newRow("chain listed backwards")
            << QStringList{"c<b", "b<a", "a"} << QStringList{"a", "b", "c"} << QString();
        // The shape of the workspace's own: a second part of one module after another module.
        QTest::newRow("part after another module")
            << QStringList{"activity", "chat", "chat.actions<chat,people", "files", "people<chat"}
            << QStringList{"activity", "chat", "files", "people", "chat.actions"} << QString();
        QTest::newRow("unknown name") << QStringList{"a", "b<mail"} << QStringList{} << QStringLiteral("mail");
        QTest::newRow("same name twice") << QStringList{"a", "b", "a"} << QStringList{} << QStringLiteral("named a");
        QTest::newRow("waiting for each other")
            << QStringList{"a", "b<c", "c<b"} << QStringList{} << QStringLiteral("b, c wait");
        QTest::newRow("waiting for itself") << QStringList{"a<a"} << QStringList{} << QStringLiteral("a wait");
    }
    void ordersModules() {
        QFETCH(QStringList, modules);
        QFETCH(QStringList, order);
        QFETCH(QString, error);
        const route_modules::InstallOrder ordered = route_modules::ordered(modulesOf(modules));
        QCOMPARE(namesOf(ordered.modules), order);
        if (error.isEmpty()) QCOMPARE(ordered.error, QString());
        else QVERIFY2(ordered.error.contains(error), qPrintable(ordered.error));
    }
};

ORVEL_TEST(RouteModulesTest)
#include "route_modules_test.moc"
