#include "core/base/date_skeleton.h"

#include "core/base/local_time.h"

#include <QHash>
#include <QMutex>

#include <climits>
#include <map>
#include <memory>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/simpletz.h>
#include <unicode/unistr.h>

namespace date_skeleton {

namespace {

icu::UnicodeString toIcu(const QString &text) {
    return icu::UnicodeString(reinterpret_cast<const char16_t *>(text.utf16()), static_cast<int32_t>(text.size()));
}

QString fromIcu(const icu::UnicodeString &text) {
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

// ICU wants "en_US" or "sr_Latn_RS"; QLocale's bcp47Name gives "en-US", which it also reads.
icu::Locale icuLocale(const QLocale &locale) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale out = icu::Locale::forLanguageTag(locale.bcp47Name().toStdString(), status);
    return U_SUCCESS(status) ? out : icu::Locale::getRoot();
}

// One formatter per (locale, skeleton): the generator's best pattern costs far more than a format.
struct Formatters {
    QMutex lock;
    QHash<QString, std::shared_ptr<icu::SimpleDateFormat>> byKey;
    QHash<QString, QString> patterns;
};

Formatters &formatters() {
    static Formatters instance;
    return instance;
}

QString bestPattern(const QString &skeleton, const QLocale &locale) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale where = icuLocale(locale);
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(where, status));
    if (U_FAILURE(status) || !generator) return {};
    const icu::UnicodeString best = generator->getBestPattern(toIcu(skeleton), status);
    if (U_FAILURE(status)) return {};
    return fromIcu(best);
}

std::shared_ptr<icu::SimpleDateFormat> formatterFor(const QString &skeleton, const QLocale &locale) {
    Formatters &all = formatters();
    const QString key = locale.bcp47Name() + u'|' + skeleton;
    QMutexLocker locked(&all.lock);
    if (auto found = all.byKey.value(key)) return found;
    const QString pattern = bestPattern(skeleton, locale);
    all.patterns.insert(key, pattern);
    if (pattern.isEmpty()) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    auto formatter = std::make_shared<icu::SimpleDateFormat>(toIcu(pattern), icuLocale(locale), status);
    if (U_FAILURE(status)) return nullptr;
    all.byKey.insert(key, formatter);
    return formatter;
}

// The formatter works in a time zone of its own: the local offset at the moment, taken from
// local_time, follows the process's zone (which tests and the user may change while the program
// runs) and costs nothing to make. The skeletons shown never print a zone's name.
void useOffset(icu::SimpleDateFormat &formatter, int offset) {
    formatter.adoptTimeZone(new icu::SimpleTimeZone(offset * 1000, "local"));
}

// The moment (milliseconds since the epoch) as a clock at the offset (seconds) shows it.
QString formatAt(qint64 msecs, int offset, const QString &skeleton, const QLocale &locale) {
    // A list formats thousands of dates with one skeleton in one locale: the last formatter asked
    // for is found again without naming the locale and looking it up.
    struct Last {
        QLocale locale;
        QString skeleton;
        std::shared_ptr<icu::SimpleDateFormat> formatter;
    };
    thread_local Last last;
    if (!last.formatter || last.locale != locale || last.skeleton != skeleton) {
        last = {locale, skeleton, formatterFor(skeleton, locale)};
    }
    const auto shared = last.formatter;
    if (!shared) return {};
    // A formatter is not safe to share while formatting: each thread keeps its own copy, and sets
    // its zone again only when the offset changes (a list formats thousands of times in a row).
    struct Own {
        std::unique_ptr<icu::SimpleDateFormat> formatter;
        int offset = INT_MIN;
    };
    thread_local std::map<const icu::SimpleDateFormat *, Own> copies;
    Own &own = copies[shared.get()];
    if (!own.formatter) own.formatter.reset(shared->clone());
    if (offset != own.offset) {
        useOffset(*own.formatter, offset);
        own.offset = offset;
    }
    icu::UnicodeString out;
    own.formatter->format(static_cast<UDate>(msecs), out);
    return fromIcu(out);
}

} // namespace

QString pattern(const QString &skeleton, const QLocale &locale) {
    Formatters &all = formatters();
    {
        QMutexLocker locked(&all.lock);
        const QString key = locale.bcp47Name() + u'|' + skeleton;
        if (all.patterns.contains(key)) return all.patterns.value(key);
    }
    formatterFor(skeleton, locale);
    QMutexLocker locked(&all.lock);
    return all.patterns.value(locale.bcp47Name() + u'|' + skeleton);
}

QString format(const QDateTime &moment, const QString &skeleton, const QLocale &locale) {
    if (!moment.isValid()) return {};
    const qint64 msecs = moment.toMSecsSinceEpoch();
    return formatAt(msecs, local_time::offsetAt(msecs), skeleton, locale);
}

QString format(const QDate &day, const QString &skeleton, const QLocale &locale) {
    if (!day.isValid()) return {};
    // A long list shows few distinct days: the texts of the days of the last locale and skeleton
    // are kept.
    struct Days {
        QLocale locale;
        QString skeleton;
        QHash<QDate, QString> texts;
    };
    thread_local Days days;
    if (days.locale != locale || days.skeleton != skeleton || days.texts.size() > 4096) days = {locale, skeleton, {}};
    if (const auto found = days.texts.constFind(day); found != days.texts.constEnd()) return *found;
    // Its noon on a clock at UTC: the same day (and noon) whatever the local zone, without asking it.
    const QString text = formatAt(QDateTime(day, QTime(12, 0), Qt::UTC).toMSecsSinceEpoch(), 0, skeleton, locale);
    days.texts.insert(day, text);
    return text;
}

} // namespace date_skeleton
