# Employee requests: the four request areas, the request draft with its one pending action and the
# profile changes' reader.
orvel_layer(orvel_module_requester DIRS core/requester LINKS orvel_core_account orvel_core_business_common
  orvel_core_device_drafts)
