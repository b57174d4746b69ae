# The attachment viewers read and fill the device copy of attachments through the account layer's
# seam (core/account/offline_attachments.h), never through the module that keeps it.
orvel_layer(orvel_module_files DIRS core/files LINKS orvel_core_account)
