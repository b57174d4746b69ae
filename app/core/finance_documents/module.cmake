# The accounting documents of the Finance application: the four kinds with their texts, paths and
# gates, and the document form's draft (references, record, defaults, lines, rate, validation and
# the body of the save), on the finance draft.
orvel_layer(orvel_core_finance_documents DIRS core/finance_documents LINKS orvel_core_account orvel_core_finance_draft orvel_core_business_common orvel_core_social_drafts)
