# What the drafts kept on the device share: the copy of a value through its JSON text.
orvel_layer(orvel_core_social_drafts DIRS core/social_drafts LINKS orvel_core_base)
