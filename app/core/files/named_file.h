#pragma once
// A file the user picked, dropped, pasted or recorded, carrying a display name of its own. The
// name, not the path, is what uploads send as the file name ("Pasted image.png", "Voice note.m4a").

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

class NamedFile {
public:
    // A file on disk shown under the given name. The media type is the caller's (may be empty).
    NamedFile(QString path, QString name, QString mimeType = {});

    // A file held in memory (a pasted image): media type "image/png", no path.
    static NamedFile fromData(QByteArray bytes, QString name);

    const QString &name() const { return _name; }
    // Empty for a file held in memory.
    const QString &path() const { return _path; }
    const QString &mimeType() const { return _mimeType; }

    // The length in bytes; throws std::runtime_error when the file cannot be read.
    qint64 length() const;
    // All bytes, or length bytes from offset (fewer at the end of the file). Files on disk are read
    // on a worker thread; a failure is a std::runtime_error naming the file.
    QCoro::Task<QByteArray> readAll() const;
    QCoro::Task<QByteArray> read(qint64 offset, qint64 length) const;

private:
    NamedFile() = default;

    QString _path;
    QString _name;
    QString _mimeType;
    QByteArray _data; // the bytes of a file held in memory
    bool _inMemory = false;
};
