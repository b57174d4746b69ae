#pragma once
// Counts, while it lives, the warnings of a model asked about an index that is not valid (Qt Test's
// failOnWarning does not see them in this Qt: compare the count with 0 instead).

#include <QLatin1String>
#include <QString>
#include <QtGlobal>

namespace testing_support {

class InvalidIndexWarnings {
public:
    InvalidIndexWarnings() {
        _count = 0;
        _previous = qInstallMessageHandler(&InvalidIndexWarnings::handle);
    }
    ~InvalidIndexWarnings() { qInstallMessageHandler(_previous); }
    int count() const { return _count; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message) {
        if (message.contains(QLatin1String("QModelIndex(-1,-1"))) ++_count;
        if (_previous) _previous(type, context, message);
    }
    static inline int _count = 0;
    static inline QtMessageHandler _previous = nullptr;
};

} // namespace testing_support
