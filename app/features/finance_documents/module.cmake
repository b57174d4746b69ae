# The screens of the accounting documents: the registers with their own navigation stack, the
# document view with its actions and the document editor, over the finance controls.
orvel_layer(orvel_feature_finance_documents DIRS features/finance_documents LINKS orvel_core_finance_documents orvel_feature_finance_widgets orvel_ui)
