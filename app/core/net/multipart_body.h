#pragma once
// A multipart/form-data body (RFC 7578) built whole in memory, with the place of every file's
// bytes inside it, so that progress can count file bytes only.

#include <QByteArray>
#include <QList>
#include <QString>
#include <utility>
#include <vector>

// One file of an upload: the name the server is told, and the bytes.
struct UploadFile {
    QString name;
    QByteArray bytes;
};

// Text fields of a form, sent in this order.
using FormFields = std::vector<std::pair<QString, QString>>;

class MultipartBody {
public:
    // The text fields first, then every file under the same field name. An empty boundary means a
    // fresh random one.
    MultipartBody(const QString &fieldName, const QList<UploadFile> &files, const FormFields &fields = {},
                  QByteArray boundary = {});

    const QByteArray &bytes() const { return _bytes; }
    const QByteArray &boundary() const { return _boundary; }
    // "multipart/form-data; boundary=" followed by the boundary.
    QByteArray contentType() const;

    // The length of all files together.
    qint64 fileTotal() const { return _fileTotal; }
    // How many file bytes are inside the first bodyBytesSent bytes of the body: part headers and
    // delimiters never count, so this runs from 0 to exactly fileTotal().
    qint64 fileBytesSent(qint64 bodyBytesSent) const;

    // A fixed prefix and 51 random characters from letters, digits and "+_-.".
    static QByteArray randomBoundary();

private:
    struct Span {
        qint64 start;
        qint64 length;
    };

    QByteArray _boundary;
    QByteArray _bytes;
    QList<Span> _files;
    qint64 _fileTotal = 0;
};
