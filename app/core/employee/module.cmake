# The employee's own staff records: the seven record areas, their records controller, what the
# records screen shows of a record document, and the payslip's path and PDF.
orvel_layer(orvel_module_employee DIRS core/employee LINKS orvel_core_account orvel_core_business_common)
