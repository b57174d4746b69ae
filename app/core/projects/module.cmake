# Projects check task dates with the business forms' date rule and show budgets as money
# (core/business_common).
orvel_layer(orvel_module_projects DIRS core/projects LINKS orvel_core_account orvel_core_business_common
  orvel_core_device_drafts)
