# What the modules not built yet already have: their catalogue entries and a few of their endpoints.
orvel_layer(orvel_module_upcoming DIRS core/upcoming LINKS orvel_core_account)
