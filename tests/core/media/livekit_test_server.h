#pragma once
// The LiveKit-speaking test server (tests/reference/livekit_test_server.mjs, run with Node.js) as a
// test fixture: starts it on a free loopback port, sends it commands and waits for the events it
// prints. Tokens are made here the way the workspace issues them (a JWT whose "sub" is the identity);
// the test server reads the claims and does not check the signature.
//
// Where Node.js or the server's npm packages are missing the server is not started: a test skips
// with the reason (ORVEL_REQUIRE_LIVEKIT_SERVER); a server that is there but does not come up fails
// the test. Either way the test stops before it talks to a server that is not listening.

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTest>

// Skips the test when the server cannot run here, fails it when it did not start.
#define ORVEL_REQUIRE_LIVEKIT_SERVER(server)                                                                 \
    do {                                                                                                       \
        if (!(server).running()) {                                                                             \
            if (!(server).missing().isEmpty()) QSKIP(qPrintable((server).missing()));                          \
            QFAIL(qPrintable((server).failure()));                                                             \
        }                                                                                                      \
    } while (false)

class LiveKitTestServer {
public:
    explicit LiveKitTestServer(QStringList arguments = {}) {
        _missing = unavailable();
        if (!_missing.isEmpty()) return;
        const QString dir = qEnvironmentVariable("ORVEL_REFERENCE_DIR");
        _process.setWorkingDirectory(dir);
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start(qEnvironmentVariable("ORVEL_NODE_EXECUTABLE"),
                       QStringList{dir + QStringLiteral("/livekit_test_server.mjs")} + arguments);
        const QJsonObject listening = waitFor(QStringLiteral("listening"), 20'000);
        _port = listening.value(QStringLiteral("port")).toInt();
    }
    ~LiveKitTestServer() {
        if (_process.state() == QProcess::NotRunning) return;
        _process.closeWriteChannel();
        if (!_process.waitForFinished(3000)) {
            _process.kill();
            _process.waitForFinished(3000);
        }
    }

    // Why the server cannot run on this machine (Node.js or an npm package it imports is missing),
    // or empty.
    static QString unavailable() {
        const QString node = qEnvironmentVariable("ORVEL_NODE_EXECUTABLE");
        const QString dir = qEnvironmentVariable("ORVEL_REFERENCE_DIR");
        if (node.isEmpty() || dir.isEmpty())
            return QStringLiteral("ORVEL_NODE_EXECUTABLE and ORVEL_REFERENCE_DIR are not set: run this test through ctest");
        if (!QFileInfo(node).isExecutable()) return QStringLiteral("Node.js was not found (%1): run scripts/setup").arg(node);
        QStringList absent;
        for (const char *package : {"ws", "@livekit/protocol", "werift"}) {
            const QString name = QString::fromLatin1(package);
            if (!QDir(dir).exists(QStringLiteral("node_modules/%1/package.json").arg(name))) absent << name;
        }
        if (!absent.isEmpty())
            return QStringLiteral("the LiveKit test server's npm packages are not installed in %1/node_modules (%2): run scripts/setup")
                .arg(dir, absent.join(QStringLiteral(", ")));
        return {};
    }

    QString missing() const { return _missing; }
    // Why a server that could run did not start.
    QString failure() const {
        if (running()) return {};
        if (_process.error() == QProcess::FailedToStart) return QStringLiteral("cannot start Node.js: ") + _process.errorString();
        if (_process.state() == QProcess::NotRunning)
            return QStringLiteral("the LiveKit test server exited with code %1 before it listened (its output is above)")
                .arg(_process.exitCode());
        return QStringLiteral("the LiveKit test server did not say it listens within 20 s");
    }

    bool running() const { return _port > 0; }
    QString url() const { return QStringLiteral("ws://127.0.0.1:%1").arg(_port); }

    static QString token(const QString &identity, const QString &name) {
        const auto part = [](const QJsonObject &object) {
            return QJsonDocument(object).toJson(QJsonDocument::Compact).toBase64(
                QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        };
        const QByteArray header = part({{QStringLiteral("alg"), QStringLiteral("HS256")}, {QStringLiteral("typ"), QStringLiteral("JWT")}});
        const QByteArray claims = part({{QStringLiteral("sub"), identity}, {QStringLiteral("name"), name},
                                        {QStringLiteral("video"), QJsonObject{{QStringLiteral("roomJoin"), true}}}});
        return QString::fromLatin1(header + '.' + claims + ".c2lnbmF0dXJl");
    }

    void command(QJsonObject command) {
        _process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
        waitFor(QStringLiteral("done"), 10'000);
    }

    // The next event of the name (earlier events of other names are kept for later waits); an empty
    // object after the timeout.
    QJsonObject waitFor(const QString &event, int timeoutMs = 15'000) {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            for (qsizetype i = 0; i < _events.size(); ++i) {
                if (_events[i].value(QStringLiteral("event")).toString() == event) return _events.takeAt(i);
            }
            if (timer.elapsed() > timeoutMs || _process.state() == QProcess::NotRunning) return {};
            readLines();
            QTest::qWait(5); // the child process's next lines, while the event loop runs
        }
    }

    // Whether an event of the name has arrived (without waiting).
    bool seen(const QString &event) {
        readLines();
        for (const QJsonObject &each : _events)
            if (each.value(QStringLiteral("event")).toString() == event) return true;
        return false;
    }

    QJsonObject stats() {
        _process.write(QByteArrayLiteral("{\"do\":\"stats\"}\n"));
        return waitFor(QStringLiteral("stats"), 10'000);
    }

private:
    void readLines() {
        while (_process.canReadLine()) {
            const QByteArray line = _process.readLine().trimmed();
            const QJsonObject event = QJsonDocument::fromJson(line).object();
            if (!event.isEmpty()) _events.push_back(event);
        }
    }

    QProcess _process;
    QList<QJsonObject> _events;
    int _port = 0;
    QString _missing;
};
