# The appraisal self-review: the review form's model with its device draft and its save, and the
# rule that shows or hides the form's questions.
orvel_layer(orvel_module_employee_review DIRS core/employee_review LINKS orvel_core_account
  orvel_core_business_common orvel_core_device_drafts)
