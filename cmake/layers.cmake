# The layers of the program, bottom to top, and what each may link; the test "directions" checks
# every library of the tree against them (cmake/check_directions.cmake).
#
# - A library links only libraries of its own layer or of the layers below it.
# - A feature is a folder app/<feature>/ that holds a screens library (app/<feature>/screens/):
#   its domain library (app/<feature>/) and its screens belong to the features layer without
#   being named here. A feature's libraries link another feature's only where TARVO_FEATURE_USES
#   says the one builds on the other (its domain from the domain, its screens from the screens).
# - Widget-free: the libraries of the framework, engine and services layers and every feature's
#   domain library link neither Qt Widgets nor Qt Gui, directly or through what they link.
# - Libraries outside app/, embedding/, plugins/ and runner/ (test support, tests, benchmarks) and
#   the bundle of the source root are not layered. A library of app/ in no layer fails the check:
#   give its folder a layer here.
set(TARVO_LAYERS framework engine services design widgets features platform composition host)
# The framework every package uses, and the channel layer to the native plug-ins.
set(TARVO_LAYER_framework app/core embedding)
# The replication engine.
set(TARVO_LAYER_engine app/sync)
# What several features build on: device keys, the head link, terms, signed releases and updating.
set(TARVO_LAYER_services app/device_keys app/head_link app/terms app/updates app/app_updater)
# The design system: tokens, themes, the shared components, router and overlays.
set(TARVO_LAYER_design app/theme app/ui)
# Widgets several features' screens share: person mode's failure policies, the terms page, the
# browser view, the screen-lock gate.
set(TARVO_LAYER_widgets app/person_ui app/terms_ui app/webview2 app/device_keys/screen_lock)
# The desktop's services behind the person app's ports (notifications, the backup copy folder).
set(TARVO_LAYER_platform app/desktop)
# The composition of the modes, and the host program with its plug-ins.
set(TARVO_LAYER_composition app/tarvo_app)
set(TARVO_LAYER_host runner plugins/browser_plugin plugins/hardware_keys_plugin)
set(TARVO_WIDGET_FREE_LAYERS framework engine services)

# "<feature>: <features it builds on>".
set(TARVO_FEATURE_USES
  # The catalogue shows money and products as the point of sale keeps them.
  "catalog: pos"
  # The back office's signing bridge decides through the approval port.
  "back_office: approvals"
  # The till runs the point of sale and the PIN kiosk on its own store.
  "pos_till: pos attendance"
  # The head pages are pages of the person app: its configuration, controller and shell.
  "head_admin: person")
