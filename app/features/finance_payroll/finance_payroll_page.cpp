#include "features/finance_payroll/finance_payroll_page.h"
