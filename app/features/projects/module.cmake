# The projects application over the projects module; project people open through the people area,
# task descriptions show through the Markdown renderer, budgets as money.
orvel_module_area(orvel_feature_projects DIRS features/projects LINKS orvel_feature_people orvel_module_projects
  orvel_ui_markdown orvel_core_business_common)
