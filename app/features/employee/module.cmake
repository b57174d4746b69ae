# The staff records as the employee meets them: the records screen of each area, the payslip, and
# the module's place in the main window with the agreements and the self-review it opens, over the
# staff-records module and the employee workflow controls.
orvel_module_area(orvel_feature_employee DIRS features/employee LINKS orvel_feature_home orvel_feature_employee_workflow
  orvel_feature_agreements orvel_feature_attendance orvel_feature_employee_review orvel_feature_leave orvel_module_employee
  orvel_ui)
