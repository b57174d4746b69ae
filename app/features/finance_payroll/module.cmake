# The screen of the payroll payment batch, over the finance controls.
orvel_layer(orvel_feature_finance_payroll DIRS features/finance_payroll LINKS orvel_core_finance_payroll orvel_core_finance_documents orvel_feature_finance_widgets orvel_ui)
