# The finance form draft (the values kept on the device, one pending idempotent write) and exact
# decimal sums: below the finance and register modules, which both build their forms on it.
orvel_layer(orvel_core_finance_draft DIRS core/finance_draft LINKS orvel_core_account orvel_core_device_drafts)
