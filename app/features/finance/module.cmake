# The desktop Finance application: the directory of the workspace's finance pages with its search,
# areas, pins and recent pages, and the pane in which opened pages stay alive, over the finance
# module.
orvel_module_area(orvel_feature_finance DIRS features/finance LINKS orvel_feature_home orvel_module_finance orvel_ui
  orvel_feature_finance_documents orvel_feature_finance_payroll)
