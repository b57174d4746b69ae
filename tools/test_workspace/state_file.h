#pragma once
// The file in which the local test workspace keeps its records across a restart (--state DIR):
// one JSON object, "state.json" in that folder, written whole through a temporary file and a
// rename, so that a workspace stopped while writing leaves the previous state intact. It holds
// device tokens: only its owner may read it.

#include "core/base/json.h"

#include <QString>

class StateFile {
public:
    explicit StateFile(const QString &folder);

    QString path() const { return _path; }

    // The saved object. A missing or unreadable file gives an empty object, with one line on
    // stderr saying so: the workspace starts fresh.
    Json load();
    // Writes the object unless it is what the file already holds; a failure is said on stderr
    // and the previous file stays.
    void save(const Json &state);

private:
    QString _folder;
    QString _path;
    QByteArray _written;
};
