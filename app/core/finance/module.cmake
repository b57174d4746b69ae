# The Finance application: the workspace's finance pages (the catalog), the pins and recently
# opened pages kept on the device, the rule for a page's address inside the workspace, and the
# module's catalogue entry with the account's finance drafts (core/finance_draft).
orvel_layer(orvel_module_finance DIRS core/finance LINKS orvel_core_account orvel_core_finance_draft
  orvel_core_finance_documents orvel_core_finance_payroll)
