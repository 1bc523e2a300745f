/*
 * Moves the path into the preference store this adapter wraps.
 */
#include "app/prefs_settings.h"

namespace tamsel::app {

PrefsSettings::PrefsSettings(QString filePath) : _prefs(std::move(filePath)) {}

} // namespace tamsel::app
