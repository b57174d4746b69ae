# Leave as the employee meets it: the balances and request history with cancelling, and the form a
# request is filed with, over the staff-records module and the business form controls.
orvel_module_area(orvel_feature_leave DIRS features/leave LINKS orvel_feature_business_widgets
  orvel_feature_employee_workflow orvel_module_employee orvel_ui)
