# The payroll payment batch of the Finance application: the one batch draft of an account, its
# employee search, selection, totals, validation and the body of its one idempotent POST.
orvel_layer(orvel_core_finance_payroll DIRS core/finance_payroll LINKS orvel_core_account orvel_core_finance_draft orvel_core_business_common orvel_core_social_drafts)
