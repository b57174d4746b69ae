# The appraisal self-review page, over its module and the employee workflow controls.
orvel_module_area(orvel_feature_employee_review DIRS features/employee_review LINKS orvel_feature_home
  orvel_feature_employee_workflow orvel_module_employee_review orvel_ui)
