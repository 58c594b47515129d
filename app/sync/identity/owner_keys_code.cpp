/*
 * Writes an owner's public keys as canonical JSON, so equal codes give the same text.
 */
#include "sync/identity/owner_keys_code.h"

#include "core/base64.h"
#include "sync/crypto/canonical_json.h"

namespace tarvo::sync {

Json OwnerKeysCode::toJson() const
{
    Json j = Json::object();
    j["v"] = 1;
    j["t"] = "owner-keys";
    j["device"] = m_device;
    j["key"] = base64::encodeUrl(m_key);
    // Without an approval key the member is absent, not null.
    if (m_approve)
        j["approve"] = base64::encodeUrl(*m_approve);
    return j;
}

QString OwnerKeysCode::toString() const
{
    return canonicalJson(toJson());
}

} // namespace tarvo::sync
