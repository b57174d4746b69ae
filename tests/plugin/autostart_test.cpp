#include "os/autostart_linux.h"
#include "os/native_services.h"
#include "test_registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

namespace {

// Reads an Exec value the way launchers do: the key file's escapes first, then the field codes,
// then the quoting. Nothing when the value breaks a rule of the Desktop Entry format.
std::optional<QStringList> launcherArguments(const QByteArray &value) {
    QByteArray unescaped;
    for (int i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            unescaped += value[i];
            continue;
        }
        if (++i == value.size()) return std::nullopt;
        switch (value[i]) {
        case 's': unescaped += ' '; break;
        case 'n': unescaped += '\n'; break;
        case 't': unescaped += '\t'; break;
        case 'r': unescaped += '\r'; break;
        case '\\': unescaped += '\\'; break;
        default: return std::nullopt;
        }
    }
    QByteArray expanded;
    for (int i = 0; i < unescaped.size(); ++i) {
        if (unescaped[i] != '%') {
            expanded += unescaped[i];
            continue;
        }
        if (++i == unescaped.size() || unescaped[i] != '%') return std::nullopt; // no field code is ours
        expanded += '%';
    }
    QStringList arguments;
    QByteArray current;
    bool quoted = false;
    bool inArgument = false;
    for (int i = 0; i < expanded.size(); ++i) {
        const char c = expanded[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\') {
                if (++i == expanded.size() || !QByteArray("\"`$\\").contains(expanded[i])) return std::nullopt;
                current += expanded[i];
            } else {
                current += c;
            }
        } else if (c == '"') {
            quoted = inArgument = true;
        } else if (c == ' ') {
            if (inArgument) arguments << QString::fromUtf8(current);
            current.clear();
            inArgument = false;
        } else if (QByteArray("\t\n'\\><~|&;$*?#()`").contains(c)) {
            return std::nullopt; // reserved outside quotes
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (quoted) return std::nullopt;
    if (inArgument) arguments << QString::fromUtf8(current);
    return arguments;
}

QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class AutostartTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        QVERIFY(_config.isValid());
        _savedConfigHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", _config.path().toUtf8());
    }
    void cleanup() {
        qputenv("XDG_CONFIG_HOME", _savedConfigHome);
        QDir(_config.path() + "/autostart").removeRecursively();
    }

    void execArgument_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("exec"); // as it stands in the file
        QTest::newRow("plain") << QByteArray("/usr/bin/orvel_clients") << QByteArray("\"/usr/bin/orvel_clients\"");
        QTest::newRow("spaces") << QByteArray("/home/a b/Orvel app/orvel_clients")
                                << QByteArray("\"/home/a b/Orvel app/orvel_clients\"");
        QTest::newRow("double quotes") << QByteArray("/opt/say \"hi\"/orvel") << QByteArray("\"/opt/say \\\\\"hi\\\\\"/orvel\"");
        QTest::newRow("single quote") << QByteArray("/opt/it's/orvel") << QByteArray("\"/opt/it's/orvel\"");
        QTest::newRow("dollar") << QByteArray("/opt/$HOME/orvel") << QByteArray("\"/opt/\\\\$HOME/orvel\"");
        QTest::newRow("backtick") << QByteArray("/opt/`id`/orvel") << QByteArray("\"/opt/\\\\`id\\\\`/orvel\"");
        QTest::newRow("backslash") << QByteArray("/opt/back\\slash") << QByteArray("\"/opt/back\\\\\\\\slash\"");
        QTest::newRow("percent") << QByteArray("/opt/100%/orvel") << QByteArray("\"/opt/100%%/orvel\"");
        QTest::newRow("field code look-alike") << QByteArray("/opt/%f/orvel") << QByteArray("\"/opt/%%f/orvel\"");
        QTest::newRow("line break") << QByteArray("/opt/two\nlines") << QByteArray("\"/opt/two\\nlines\"");
        QTest::newRow("tab") << QByteArray("/opt/a\tb") << QByteArray("\"/opt/a\\tb\"");
        QTest::newRow("non-ASCII") << QByteArray("/opt/Überweisung/orvel") << QByteArray("\"/opt/Überweisung/orvel\"");
    }
    void execArgument() {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, exec);
        const auto value = orvel_native::DesktopExecArgument(path.toStdString());
        QCOMPARE(QByteArray::fromStdString(value), exec);
        // Whatever launcher reads it gets the very path back, as one argument.
        QCOMPARE(launcherArguments(exec), std::optional<QStringList>(QStringList{QString::fromUtf8(path)}));
    }

    void entryPath_data() {
        QTest::addColumn<QByteArray>("configHome");
        QTest::addColumn<QString>("expected");
        const QString home = QDir::homePath();
        QTest::newRow("XDG_CONFIG_HOME") << QByteArray("/cfg") << "/cfg/autostart/co.sevrand.orvel.desktop";
        QTest::newRow("trailing slash") << QByteArray("/cfg/") << "/cfg/autostart/co.sevrand.orvel.desktop";
        QTest::newRow("relative is ignored") << QByteArray("cfg") << home + "/.config/autostart/co.sevrand.orvel.desktop";
        QTest::newRow("empty is ignored") << QByteArray() << home + "/.config/autostart/co.sevrand.orvel.desktop";
    }
    void entryPath() {
        QFETCH(QByteArray, configHome);
        QFETCH(QString, expected);
        qputenv("XDG_CONFIG_HOME", configHome);
        QCOMPARE(QString::fromStdString(orvel_native::AutostartEntryPath().value_or("")), expected);
    }

    void entryEnabled_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("ours") << QByteArray::fromStdString(orvel_native::AutostartEntry("/usr/bin/orvel")) << true;
        QTest::newRow("another program") << QByteArray("[Desktop Entry]\nType=Application\nExec=/usr/bin/other\n") << true;
        QTest::newRow("spaces around") << QByteArray("[Desktop Entry]\n Exec = x \r\n") << true;
        QTest::newRow("hidden") << QByteArray("[Desktop Entry]\nExec=x\nHidden=true\n") << false;
        QTest::newRow("hidden false") << QByteArray("[Desktop Entry]\nExec=x\nHidden=false\n") << true;
        QTest::newRow("empty Exec") << QByteArray("[Desktop Entry]\nExec=\n") << false;
        QTest::newRow("no Exec") << QByteArray("[Desktop Entry]\nType=Application\n") << false;
        QTest::newRow("Exec in another group") << QByteArray("[Desktop Action x]\nExec=x\n[Desktop Entry]\nName=O\n") << false;
        QTest::newRow("commented out") << QByteArray("[Desktop Entry]\n#Exec=x\n") << false;
        QTest::newRow("empty file") << QByteArray() << false;
    }
    void entryEnabled() {
        QFETCH(QByteArray, text);
        QFETCH(bool, enabled);
        QCOMPARE(orvel_native::AutostartEntryEnabled(text.toStdString()), enabled);
    }

    void enableWritesTheRunningExecutableAndDisableRemovesIt() {
        const QString entry = _config.path() + "/autostart/co.sevrand.orvel.desktop";
        QVERIFY(!orvel_native::IsLaunchAtLoginEnabled());
        QVERIFY(orvel_native::SetLaunchAtLogin(false)); // absent already: success

        QVERIFY(orvel_native::SetLaunchAtLogin(true));
        QVERIFY(orvel_native::IsLaunchAtLoginEnabled());
        const QByteArray text = readAll(entry);
        const QByteArray executable = QCoreApplication::applicationFilePath().toUtf8();
        QCOMPARE(text, QByteArray::fromStdString(orvel_native::AutostartEntry(executable.toStdString())));
        QVERIFY(text.contains("\nExec=\"" + executable + "\"\n"));
        QCOMPARE(QFile(entry).permissions() & (QFile::WriteGroup | QFile::WriteOther), QFile::Permissions());
        // Nothing is left beside the entry from its atomic replacement.
        QCOMPARE(QDir(_config.path() + "/autostart").entryList(QDir::Files), QStringList{"co.sevrand.orvel.desktop"});

        QVERIFY(orvel_native::SetLaunchAtLogin(true)); // again: rewritten
        QCOMPARE(readAll(entry), text);

        QVERIFY(orvel_native::SetLaunchAtLogin(false));
        QVERIFY(!QFile::exists(entry));
        QVERIFY(!orvel_native::IsLaunchAtLoginEnabled());
    }

    void enableFailsWhenTheFolderCannotBeMade() {
        // The configuration folder is a file, so nothing can be made inside it.
        const QString blocker = _config.filePath("not-a-folder");
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        qputenv("XDG_CONFIG_HOME", blocker.toUtf8());
        QVERIFY(!orvel_native::SetLaunchAtLogin(true));
        QVERIFY(!orvel_native::IsLaunchAtLoginEnabled());
    }

    void runningExecutablePathIsWhole() {
        QCOMPARE(QString::fromStdString(orvel_native::RunningExecutablePath().value_or("")),
                 QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    }

private:
    QTemporaryDir _config;
    QByteArray _savedConfigHome;
};

ORVEL_TEST(AutostartTest)
#include "autostart_test.moc"
