/*
 * Turns relay tokens into JSON and header text and keeps the wallet's list of them. add(), take()
 * and putBack() change the list and end in changed(), so onChange sees the list as it then stands.
 * A null JSON value decodes to an empty list.
 */
#include "sync/transport/relay.h"

#include "core/base64.h"

namespace tarvo::sync {

RelayToken RelayToken::fromJson(const Json& json)
{
    return RelayToken(json::getString(json, "kid"), base64::decodeUrl(json::getString(json, "m")),
                      base64::decodeUrl(json::getString(json, "s")));
}

Json RelayToken::toJson() const
{
    Json j;
    j["kid"] = m_kid;
    j["m"] = base64::encodeUrl(m_message);
    j["s"] = base64::encodeUrl(m_seal);
    return j;
}

QString RelayToken::header() const
{
    // The three-argument arg() fills the places in one pass, so a "%2" inside the kid is not taken
    // for a placeholder.
    return QStringLiteral("TarvoRelayToken %1.%2.%3").arg(m_kid, base64::encodeUrl(m_message), base64::encodeUrl(m_seal));
}

TokenWallet::TokenWallet(std::vector<RelayToken> tokens, OnChange onChange)
    : m_tokens(std::move(tokens)), m_onChange(std::move(onChange))
{
}

void TokenWallet::add(const std::vector<RelayToken>& tokens)
{
    m_tokens.insert(m_tokens.end(), tokens.begin(), tokens.end());
    changed();
}

std::optional<RelayToken> TokenWallet::take()
{
    if (m_tokens.empty())
        return std::nullopt;
    RelayToken first = m_tokens.front();
    // With tokens A and B, onChange receives just B before A is returned, so the owner can store A
    // as gone before it is used.
    m_tokens.erase(m_tokens.begin());
    changed();
    return first;
}

void TokenWallet::putBack(RelayToken token)
{
    m_tokens.insert(m_tokens.begin(), std::move(token));
    changed();
}

void TokenWallet::changed()
{
    // Calling an empty std::function would throw std::bad_function_call.
    if (m_onChange)
        m_onChange(m_tokens);
}

Json TokenWallet::encode(const std::vector<RelayToken>& tokens)
{
    Json list = Json::array();
    for (const auto& t : tokens)
        list.push_back(t.toJson());
    return list;
}

std::vector<RelayToken> TokenWallet::decode(const Json& json)
{
    std::vector<RelayToken> out;
    if (json.is_null())
        return out;
    for (const auto& element : json::asArray(json, "tokens"))
        out.push_back(RelayToken::fromJson(json::asObject(element, "token")));
    return out;
}

} // namespace tarvo::sync
