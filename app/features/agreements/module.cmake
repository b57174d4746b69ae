# Agreements to review and sign: the list and one agreement's page, over the agreements module and
# the employee workflow controls.
orvel_module_area(orvel_feature_agreements DIRS features/agreements LINKS orvel_feature_home orvel_feature_employee_workflow
  orvel_module_agreements orvel_ui)
