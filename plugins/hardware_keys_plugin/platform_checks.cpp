/*
 * Picks the refusal text at compile time: Windows, or Linux for everything else.
 */
#include "plugins/hardware_keys_plugin/platform_checks.h"

namespace device_keys {

const char* noDeviceKeysMessage()
{
#ifdef Q_OS_WIN
    return "Windows keeps no device keys yet";
#else
    return "Linux keeps no device keys yet";
#endif
}

} // namespace device_keys
