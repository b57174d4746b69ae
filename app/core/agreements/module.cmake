# Agreements issued to the employee for signature: the list pages, one agreement with its signature,
# and the agreement body prepared off the user-interface thread (the HTML converters of core/base).
orvel_layer(orvel_module_agreements DIRS core/agreements LINKS orvel_core_account)
