# The controls of the self-service business forms (section card, field grid, typed date, status chip,
# the decisive step's confirmation): a library of its own below leave, the registers and expense
# claims, which all link it, so none includes another.
orvel_layer(orvel_feature_business_widgets DIRS features/business_widgets LINKS orvel_ui orvel_core_business_common)
