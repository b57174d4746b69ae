# The controls every employee self-service page shares (the decisive step's confirmation, the
# heading panel and the card of a workflow page): a library of its own below the request and staff
# areas, which both link, so neither includes the other.
orvel_layer(orvel_feature_employee_workflow DIRS features/employee_workflow LINKS orvel_ui)
