// The local test workspace as the README has it tried: the built program started on its own, with
// its default arguments (but a free port), on a machine with no display, and the client signing
// the seeded user demo in to it over HTTP.

#include "build_paths.h"
#include "core/base/api.h"
#include "signed_in.h"
#include "test_registry.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

namespace {

// A port nothing listens on right now.
quint16 freePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    return probe.serverPort();
}

// The program, stopped (and reaped) when the test ends however it ends.
struct Program {
    QProcess process;
    QByteArray output;
    ~Program() {
        if (process.state() == QProcess::NotRunning) return;
        process.terminate();
        if (!process.waitForFinished(10'000)) {
            process.kill();
            process.waitForFinished(10'000);
        }
    }
    // Everything it printed so far.
    QByteArray printed() {
        output += process.readAllStandardOutput();
        return output;
    }
};

} // namespace

class WorkspaceProgramTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startsWithoutADisplayAndSignsDemoIn_data() {
        QTest::addColumn<bool>("realtime");
        QTest::newRow("polled") << false;
        // The account's realtime connection subscribes to demo's private channel, signed by the
        // workspace.
        QTest::newRow("with realtime") << true;
    }

    void startsWithoutADisplayAndSignsDemoIn() {
        QFETCH(bool, realtime);
        const quint16 port = freePort();
        QVERIFY(port != 0);
        Program program;
        // As from a terminal with no display: no platform chosen, none to connect to.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) environment.remove(QLatin1String(name));
        program.process.setProcessEnvironment(environment);
        QStringList arguments{QStringLiteral("--port"), QString::number(port)};
        if (realtime) arguments << QStringLiteral("--realtime");
        program.process.start(testing_support::buildPath("ORVEL_TEST_WORKSPACE"), arguments);
        QVERIFY2(program.process.waitForStarted(10'000), qPrintable(program.process.errorString()));

        static const QRegularExpression ready(QStringLiteral("^Orvel test workspace at (\\S+)$"),
                                              QRegularExpression::MultilineOption);
        QTRY_VERIFY_WITH_TIMEOUT(ready.match(QString::fromUtf8(program.printed())).hasMatch() ||
                                     program.process.state() == QProcess::NotRunning,
                                 60'000);
        const auto match = ready.match(QString::fromUtf8(program.printed()));
        QVERIFY2(match.hasMatch(), program.process.readAllStandardError().constData());
        const QString base = match.captured(1);
        QCOMPARE(base, QStringLiteral("http://127.0.0.1:%1").arg(port));

        testing_support::SignedIn signedIn;
        signedIn.restored();
        QVERIFY(testing_support::wait(signedIn.auth->signIn(base, QStringLiteral("demo"), QStringLiteral("demo"))));
        const Session *session = signedIn.auth->activeSession();
        QVERIFY(session);
        QCOMPARE(JsonValues(JsonValues(session->me()).obj("user")).text("username"), QStringLiteral("demo"));
        if (realtime) {
            QTRY_VERIFY_WITH_TIMEOUT(session->realtimeHealthy(), 30'000);
            QTRY_VERIFY(program.printed().contains("POST /api/v1/broadcasting/auth"));
        } else {
            QVERIFY(!session->realtime());
        }
        signedIn.shutDown();
        // Still serving after the sign-in, and every request it answered is on its log.
        QCOMPARE(program.process.state(), QProcess::Running);
        QTRY_VERIFY(program.printed().contains("POST /api/v1/auth/login"));
    }
};

ORVEL_TEST(WorkspaceProgramTest)
#include "workspace_program_test.moc"
