orvel_layer(orvel_module_mail DIRS core/mail LINKS orvel_core_account)
