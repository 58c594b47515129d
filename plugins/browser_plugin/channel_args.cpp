/*
 * Reads typed values from a call's argument map and falls back to a default instead of reporting
 * an error, so callers can use the results unchecked.
 */
#include "plugins/browser_plugin/channel_args.h"

namespace webview2 {

using tarvo::embedding::EncodableMap;
using tarvo::embedding::EncodableValue;

QString textArg(const EncodableMap& args, const char* key)
{
    const EncodableValue* value = args.find(QLatin1String(key));
    const QString* text = value ? value->getIf<QString>() : nullptr;
    return text ? *text : QString();
}

std::int64_t intArg(const EncodableMap& args, const char* key)
{
    const EncodableValue* value = args.find(QLatin1String(key));
    // A missing key and a real 0 read alike; hasArg tells them apart.
    return value ? value->toInt64().value_or(0) : 0;
}

bool boolArg(const EncodableMap& args, const char* key)
{
    const EncodableValue* value = args.find(QLatin1String(key));
    const bool* flag = value ? value->getIf<bool>() : nullptr;
    return flag && *flag;
}

bool hasArg(const EncodableMap& args, const char* key)
{
    const EncodableValue* value = args.find(QLatin1String(key));
    return value && !value->isNull();
}

QString formatHresult(std::int32_t code)
{
    // The cast keeps the bit pattern of a negative code: kFail, which is -2147467259, gives
    // "0x80004005". Only the digits are upper-cased, not the prefix.
    return QStringLiteral("0x") + QStringLiteral("%1").arg(static_cast<std::uint32_t>(code), 8, 16, QLatin1Char('0')).toUpper();
}

} // namespace webview2
