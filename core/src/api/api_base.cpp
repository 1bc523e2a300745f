/*
 * Cleans up and judges the server address a user types. Every check works on one normalized form
 * of the text, and the first rule that fails supplies the sentence to show. safeApiBase runs the
 * same check and falls back to the built-in address, so its callers always get a usable base.
 */
#include "api/api_base.h"

#include <QString>
#include <QUrl>

namespace tamsel::api {

std::string normalizeApiBase(const std::string &text)
{
    QString trimmed = QString::fromStdString(text).trimmed();
    while (trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return trimmed.toStdString();
}

std::optional<std::string> apiBaseProblem(const std::string &text)
{
    const std::string normalized = normalizeApiBase(text);
    if (normalized.empty())
        return "Enter an address.";

    const QUrl url(QString::fromStdString(normalized), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::string("Use a full address, like ") + kBuiltInApiBase;

    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http")) {
        if (!url.host().toLower().endsWith(QLatin1String(".onion")))
            return "Plain http would send your address across the network in the clear. "
                   "Use https (http is allowed for .onion hosts only).";
    } else if (scheme != QLatin1String("https")) {
        return "The address has to start with https://";
    }
    if (!url.userInfo().isEmpty())
        return "Remove the user:password part of the address.";
    // Request paths are appended to the base as plain text, so after a "?" or "#" they would land
    // in the query or fragment.
    if (url.hasQuery() || url.hasFragment())
        return "Remove the ? or # part of the address.";
    return std::nullopt;
}

std::string safeApiBase(const std::string &text)
{
    // The rules judge the text as typed: normalizing a second time could pass
    // an address they refuse ("https://host/ /" would lose its blank).
    if (apiBaseProblem(text))
        return kBuiltInApiBase;
    return normalizeApiBase(text);
}

} // namespace tamsel::api
