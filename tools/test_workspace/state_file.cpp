/*
 * Reads the saved state once and writes it back whole when its bytes differ. _written holds the
 * bytes known to be in the file and links the two: load sets it after a good read, save after a
 * good commit.
 */
#include "state_file.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <cstdio>

StateFile::StateFile(const QString &folder) : _folder(folder), _path(QDir(folder).filePath(QStringLiteral("state.json"))) {}

Json StateFile::load() {
    QFile file(_path);
    if (!file.exists()) {
        std::fprintf(stderr, "No saved state at %s: starting fresh.\n", qPrintable(_path));
        return Json::object();
    }
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "Cannot read the saved state at %s (%s): starting fresh.\n", qPrintable(_path),
                     qPrintable(file.errorString()));
        return Json::object();
    }
    const QByteArray bytes = file.readAll();
    const std::optional<Json> state = json::decode(bytes);
    if (!state || !state->is_object()) {
        std::fprintf(stderr, "Cannot read the saved state at %s (not a JSON object): starting fresh.\n", qPrintable(_path));
        return Json::object();
    }
    // Set only for a usable file; after a fresh start it stays empty, so the first save writes.
    _written = bytes;
    return *state;
}

void StateFile::save(const Json &state) {
    const QByteArray bytes = json::dumpBytes(state);
    if (bytes == _written) return;
    QString error;
    if (!QDir().mkpath(_folder)) {
        error = QStringLiteral("cannot make the folder");
    } else {
        QSaveFile file(_path);
        // The permissions are narrowed before the first byte goes in, so the tokens are never in a
        // file others can read.
        if (!file.open(QIODevice::WriteOnly) ||
            !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || file.write(bytes) != bytes.size() ||
            !file.commit()) {
            error = file.errorString();
        }
    }
    if (!error.isEmpty()) {
        std::fprintf(stderr, "Cannot save the state to %s (%s); the previous state stays.\n", qPrintable(_path), qPrintable(error));
        return;
    }
    // Not reached after a failure, so the next save tries again even with the same state.
    _written = bytes;
}
