#include "core/richtext/safe_address.h"

namespace safe_address {
namespace {

// The address as a browser reads it: no blanks or controls around it, no tab or line break inside.
QString readable(const QString &address) {
    QString out;
    out.reserve(address.size());
    for (const QChar c : address) {
        if (c == u'\t' || c == u'\n' || c == u'\r') continue;
        out.append(c);
    }
    qsizetype start = 0;
    qsizetype end = out.size();
    while (start < end && out.at(start).unicode() <= 0x20) ++start;
    while (end > start && out.at(end - 1).unicode() <= 0x20) --end;
    return out.mid(start, end - start);
}

// The scheme in lower case; empty for an address without one (relative). Whatever comes before
// a ":" that precedes every "/", "?" and "#" counts as a scheme, valid or not.
QString scheme(const QString &address) {
    for (qsizetype i = 0; i < address.size(); ++i) {
        const QChar c = address.at(i);
        if (c == u':') return address.left(i).toLower();
        if (c == u'/' || c == u'?' || c == u'#') return {};
    }
    return {};
}

bool marked(const QString &address) { return address.startsWith(kUnsafePrefix, Qt::CaseInsensitive); }

} // namespace

QString link(const QString &address) {
    if (address.isEmpty() || marked(address)) return address;
    const QString read = readable(address);
    const QString kind = scheme(read);
    if (read.isEmpty() || kind.isEmpty() || kind == u"http" || kind == u"https" || kind == u"mailto") return address;
    return kUnsafePrefix + address;
}

QString image(const QString &address) {
    if (address.isEmpty() || marked(address)) return address;
    const QString read = readable(address);
    const QString kind = scheme(read);
    if (read.isEmpty() || kind.isEmpty() || kind == u"http" || kind == u"https" || kind == u"cid") return address;
    if (kind == u"data" && read.mid(5).startsWith(u"image/", Qt::CaseInsensitive)) return address;
    return kUnsafePrefix + address;
}

} // namespace safe_address
