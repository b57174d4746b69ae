# The attendance screen: today's state, the note, the location rule, the check-in or check-out
# button and the recent shifts, over the attendance module and the employee workflow controls.
orvel_module_area(orvel_feature_attendance DIRS features/attendance LINKS orvel_feature_home
  orvel_feature_employee_workflow orvel_module_attendance orvel_ui)
