# The approver's inbox, queue, request details and decide dialog over the approvals module; the
# attachment preview zooms with the media viewer's picture view; amounts show as money.
orvel_module_area(orvel_feature_approvals DIRS features/approvals LINKS orvel_feature_home orvel_feature_media_viewer
  orvel_module_approvals orvel_core_business_common)
