#pragma once
// QCOMPARE for JSON values (Qt Test's own cannot take them: the value converts to too many types),
// with both values printed when they differ.

#include "core/base/json.h"

#include <QString>
#include <QTest>

#define QCOMPARE_JSON(actual, expected)                                                                            \
    do {                                                                                                            \
        const Json actualJson_ = (actual);                                                                          \
        const Json expectedJson_ = (expected);                                                                      \
        QVERIFY2(actualJson_ == expectedJson_, qPrintable(QString::fromStdString(actualJson_.dump()) +              \
                                                          QStringLiteral(" != ") +                                  \
                                                          QString::fromStdString(expectedJson_.dump())));           \
    } while (false)
