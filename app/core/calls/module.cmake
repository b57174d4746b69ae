# Calls and meetings: one call controller per account and the room of a calendar meeting, over the
# media room; they reach the hub only through core/communications/call_seams.h, and the calendar only
# through its join call.
orvel_layer(orvel_module_calls DIRS core/calls LINKS orvel_core_communications orvel_core_media
  orvel_module_calendar)
