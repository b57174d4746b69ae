#include "core/finance_payroll/payroll_batch.h"

#include <QDate>

Json PayrollBatch::defaults() {
    return Json{{"payment_date", QDate::currentDate().toString(Qt::ISODate).toStdString()},
                {"exchange_rate", "1"},
                {"allocation_strategy", "fifo"},
                {"bank_charge", "0"},
                {"rows", Json::object()}};
}
