# The employee's request areas: the requests lists, the profile-change detail and the request
# controls, over the requests module and the employee workflow controls.
orvel_module_area(orvel_feature_requester DIRS features/requester LINKS orvel_feature_home orvel_feature_employee_workflow
  orvel_module_requester orvel_ui)
