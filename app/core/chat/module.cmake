orvel_layer(orvel_module_chat DIRS core/chat LINKS orvel_core_account)
