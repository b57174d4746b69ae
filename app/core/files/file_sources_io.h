#pragma once
// Private copies of the files queued for upload ("retained copies"), so that an upload goes on
// after the user's own file moved or the application restarted. Every copy lies directly in the
// folder "orvel-uploads" of the application-support directory and is named by its upload id alone.
//
//     NamedFile copy = co_await file_sources_io::retainFile(picked, uploadId);
//     ...                                     // upload from copy, possibly after a restart
//     co_await file_sources_io::releaseFile(copy.path());
//
// Paths and ids that come back from storage or from the server are never trusted: nothing outside
// the upload folder is ever written, read through retainedCopy or deleted here, whatever they say.

#include "core/files/named_file.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <qcoro/qcorotask.h>

namespace file_sources_io {

inline constexpr auto kUploadFolderName = "orvel-uploads";

// The path of the upload folder ("<application support>/orvel-uploads"). Creates nothing.
QCoro::Task<QString> uploadDirectory();

// Copies the file's bytes to "<upload folder>/<uploadId>" (creating the folder, replacing a copy of
// that name) on a worker thread and returns the copy under the source's display name and media
// type. An id that is not a plain file name fails with std::invalid_argument before anything is
// touched; a failed copy fails with std::runtime_error and deletes what it had written.
QCoro::Task<NamedFile> retainFile(NamedFile file, QString uploadId);

// Deletes the file at the path when it is a retained copy: directly inside the upload folder (the
// path is the folder's path, "/" and a plain name) and existing. Anything else is left alone,
// without an error.
QCoro::Task<> releaseFile(QString path);

// The names of the plain files (no links, no folders) directly in the upload folder that the test
// accepts and that were last changed before the time; empty when there is no folder. Read on a
// worker thread. Whoever deletes one of them does so through releaseFile.
QCoro::Task<QStringList> copyNames(QDateTime before, std::function<bool(const QString &)> accept);

// "<temporary directory>/<name>" for a new recording. Creates nothing. A name that is not a plain
// file name fails with std::invalid_argument.
QCoro::Task<QString> recordingPath(QString name);

// The retained copy at a stored path, to read it again (a restored upload). Fails with
// std::invalid_argument when the path is not directly inside the upload folder or names a link;
// a copy that has vanished is returned all the same and fails when it is read.
NamedFile retainedCopy(const QString &path, QString name, QString mimeType = {});

// Whether the name can stand alone in a folder: not empty, not "." or "..", no "/", "\" or NUL.
bool isPlainFileName(const QString &name);

} // namespace file_sources_io
