# The calendar page over the calendar module; meetings join through the main window.
orvel_module_area(orvel_feature_calendar DIRS features/calendar LINKS orvel_feature_home orvel_module_calendar)
