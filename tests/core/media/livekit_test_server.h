#pragma once
// The LiveKit-speaking test server (tests/reference/livekit_test_server.mjs, run with Node.js) as a
// test fixture: starts it on a free loopback port, sends it commands and waits for the events it
// prints. Tokens are made here the way the workspace issues them (a JWT whose "sub" is the identity);
// the test server reads the claims and does not check the signature.

#include "build_paths.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTest>

class LiveKitTestServer {
public:
    explicit LiveKitTestServer(QStringList arguments = {}) {
        const QString dir = testing_support::buildPath("ORVEL_REFERENCE_DIR");
        _process.setWorkingDirectory(dir);
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start(testing_support::buildPath("ORVEL_NODE_EXECUTABLE"),
                       QStringList{dir + QStringLiteral("/livekit_test_server.mjs")} + arguments);
        const QJsonObject listening = waitFor(QStringLiteral("listening"), 20'000);
        _port = listening.value(QStringLiteral("port")).toInt();
    }
    ~LiveKitTestServer() {
        _process.closeWriteChannel();
        if (!_process.waitForFinished(3000)) {
            _process.kill();
            _process.waitForFinished(3000);
        }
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
            QTest::qWait(5);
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
};
