# Chat stands on people, whose person cards, profiles and group dialogs it opens, and on the call
# dialogs; it shows files, approvals and activity it links to, and the launcher's applications.
orvel_module_area(orvel_feature_chat DIRS features/chat LINKS orvel_feature_people orvel_feature_media_viewer
  orvel_feature_calls orvel_module_chat orvel_module_activity orvel_module_approvals orvel_module_files
  orvel_module_people orvel_module_workspace)
