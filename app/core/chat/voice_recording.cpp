/*
 * Creates and deletes the files for voice recordings and holds the installed recorder factory.
 * newRecordingPath() makes an empty file under a random name, and removeRecording() deletes a path
 * only if its name and folder fit that pattern. Both go through recordingFolder(), which makes the
 * folder when needed and throws if it fails the privacy check even after its permissions were
 * tightened.
 */
#include "core/chat/voice_recording.h"

#include "core/base/engine_library.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>
#include <stdexcept>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr QFileDevice::Permissions kPrivateFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser |
    QFileDevice::WriteUser | QFileDevice::ExeUser;
constexpr QFileDevice::Permissions kPrivateFile =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;

// Whether the path is a real folder (no link) that only this user can enter.
bool isPrivateFolder(const QString &path) {
#ifdef Q_OS_UNIX
    struct stat info {};
    // lstat looks at the link itself, so a link to a folder fails the S_ISDIR test below.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return false;
    // The mask covers group and others: mode 0700 leaves 0 and passes, 0750 leaves 050 and fails.
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
#else
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
#endif
}

bool isRecordingName(const QString &name) {
    if (!name.startsWith(QLatin1String(voice_recording::kFilePrefix)) ||
        !name.endsWith(QLatin1String(voice_recording::kFileSuffix))) {
        return false;
    }
    // What stands between prefix and suffix must parse as a UUID, so a file that merely shares
    // both is not taken for a recording.
    const QString id = name.mid(int(qstrlen(voice_recording::kFilePrefix)),
                                name.size() - int(qstrlen(voice_recording::kFilePrefix)) -
                                    int(qstrlen(voice_recording::kFileSuffix)));
    return !QUuid::fromString(id).isNull();
}

} // namespace

namespace voice_recording {

namespace {
EngineSlot<AudioRecorderFactory> &recorderSlot() {
    // Built on first use, so the slot is ready whichever of the three functions below is called
    // first.
    static EngineSlot<AudioRecorderFactory> slot;
    return slot;
}
} // namespace

void setRecorderFactory(AudioRecorderFactory factory) { recorderSlot().install(std::move(factory)); }
void setRecorderLoader(std::function<void()> loader) { recorderSlot().setLoader(std::move(loader)); }
const AudioRecorderFactory &recorderFactory() { return recorderSlot().get(); }

QString recordingFolder() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (base.isEmpty()) throw std::runtime_error("There is no folder for recordings on this device.");
    const QString folder = QDir(base).filePath(QStringLiteral("voice-notes"));
    if (!QFileInfo::exists(folder)) {
        // mkdir makes only the last level, so the base must exist first.
        QDir().mkpath(base);
        if (!QDir().mkdir(folder)) throw std::runtime_error("The folder for recordings could not be made.");
        QFile::setPermissions(folder, kPrivateFolder);
    }
    if (!isPrivateFolder(folder)) {
        // Made by an earlier version or another program: tighten it, and refuse anything not ours.
        QFile::setPermissions(folder, kPrivateFolder);
        if (!isPrivateFolder(folder)) throw std::runtime_error("The folder for recordings is not private.");
    }
    return folder;
}

QCoro::Task<QString> newRecordingPath() {
    const QString folder = recordingFolder();
    const QString name = QLatin1String(kFilePrefix) + QUuid::createUuid().toString(QUuid::WithoutBraces) +
                         QLatin1String(kFileSuffix);
    const QString path = QDir(folder).filePath(name);
    // NewOnly makes the open fail if the name already exists, so no existing file is overwritten.
    QFile file(path);
    // The file exists with its final permissions before a single sample is written to it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        throw std::runtime_error("The recording could not be saved.");
    }
    file.setPermissions(kPrivateFile);
    file.close();
    co_return path;
}

QCoro::Task<> removeRecording(QString path) {
    try {
        const QFileInfo info(path);
        // Tested before recordingFolder(), which would otherwise create the folder just to turn
        // down a foreign path.
        if (path.isEmpty() || !isRecordingName(info.fileName()) || info.isSymLink()) co_return;
        const QString folder = recordingFolder();
        // Compares the cleaned paths as text, so a doubled separator or a ".." does not matter; a
        // file in a subfolder is left alone.
        if (QDir::cleanPath(info.absolutePath()) != QDir::cleanPath(folder)) co_return;
        QFile::remove(info.absoluteFilePath());
    } catch (...) {
        // Nothing to delete without the folder.
    }
    co_return;
}

} // namespace voice_recording
