# Attendance: the employee's check-in and check-out with the record read again before acting, and
# the device's position through a location provider of our own over Qt Positioning (GeoClue 2).
orvel_layer(orvel_module_attendance DIRS core/attendance LINKS orvel_core_account orvel_core_business_common
  Qt6::Positioning)
