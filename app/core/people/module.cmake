orvel_layer(orvel_module_people DIRS core/people LINKS orvel_core_account)
