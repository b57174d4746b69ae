# Mail's reader opens attachments in the media viewer (over the files module); the body's web view
# comes from the media engines through features/media_viewer/mail_body_engine.h.
orvel_module_area(orvel_feature_mail DIRS features/mail LINKS orvel_feature_home orvel_feature_media_viewer
  orvel_module_mail orvel_module_files)
