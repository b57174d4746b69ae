# Person cards, profiles and group dialogs; a profile shares its card as a QR code (the sign-in
# panel's) and starts conversations (the chat module).
orvel_module_area(orvel_feature_people DIRS features/people LINKS orvel_feature_home orvel_feature_qr_signin_panel
  orvel_module_chat orvel_module_files orvel_module_people)
