/*
 * Reads a picked file's bytes from memory or from disk through one interface. On disk, read hands
 * readRange to a worker thread and awaits the result. A worker failure travels back as text and
 * becomes an exception in the awaiting coroutine.
 */
#include "core/files/named_file.h"

#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <stdexcept>

namespace {

struct ReadResult {
    QByteArray bytes;
    QString error; // empty on success
};

ReadResult readRange(const QString &path, qint64 offset, qint64 length) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {{}, file.errorString()};
    if (offset > 0 && !file.seek(offset)) return {{}, file.errorString()};
    QByteArray bytes = length < 0 ? file.readAll() : file.read(length);
    // The returned byte array cannot tell a failed read from an empty file, so the error state is
    // checked separately.
    if (file.error() != QFileDevice::NoError) return {{}, file.errorString()};
    return {std::move(bytes), {}};
}

[[noreturn]] void failRead(const QString &name, const QString &why) {
    throw std::runtime_error(QStringLiteral("%1 could not be read: %2").arg(name, why).toStdString());
}

} // namespace

NamedFile::NamedFile(QString path, QString name, QString mimeType)
    : _path(std::move(path)), _name(std::move(name)), _mimeType(std::move(mimeType)) {}

NamedFile NamedFile::fromData(QByteArray bytes, QString name) {
    NamedFile file;
    file._name = std::move(name);
    file._mimeType = QStringLiteral("image/png");
    file._data = std::move(bytes);
    file._inMemory = true;
    return file;
}

// Looks at the disk on each call, so a file changed or deleted since it was picked shows here.
qint64 NamedFile::length() const {
    if (_inMemory) return _data.size();
    const QFileInfo info(_path);
    if (!info.isFile()) failRead(_name, QStringLiteral("the file does not exist"));
    return info.size();
}

QCoro::Task<QByteArray> NamedFile::readAll() const { return read(0, -1); }

QCoro::Task<QByteArray> NamedFile::read(qint64 offset, qint64 length) const {
    if (offset < 0) offset = 0;
    if (_inMemory) {
        const QByteArray data = _data;
        // With 10 bytes held, offset 8 and length 5 give the last 2 bytes; offset 10 gives none. A
        // negative length reads to the end.
        co_return offset >= data.size() ? QByteArray() : data.mid(offset, length < 0 ? -1 : length);
    }
    // Copies, not members: the caller may drop this object while the worker reads.
    const QString path = _path;
    const QString name = _name;
    auto future = QtConcurrent::run(readRange, path, offset, length);
    const ReadResult result = co_await future;
    if (!result.error.isEmpty()) failRead(name, result.error);
    co_return result.bytes;
}
