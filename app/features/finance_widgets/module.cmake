# The controls of the finance forms (section card, field grid, notice, select, the text that follows
# its value, the date with its calendar, the record picker, the confirmation): a library of its own
# below the finance screens and the business registers, which both link it, so neither includes the
# other. Its grid, calendar and confirmation are the business controls' own (shared through ui/).
orvel_layer(orvel_feature_finance_widgets DIRS features/finance_widgets LINKS orvel_ui)
