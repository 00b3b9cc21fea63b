#pragma once
// Storage addresses handed out by the service. They are the keys under which running
// transfers are found again, so every reader of a returned address must apply the same rule.
#include <QString>
#include <QUrl>

namespace nuvexa {

// Only a leading "http://" scheme becomes "https://"; nothing else in the text changes
// (an address already on https, or one holding "http" in its path, is kept as it is).
QString upgradeScheme(const QString &location);

// A storage address may be fetched only over https and with a host.
bool isAcceptableStorageUrl(const QUrl &url);
bool isAcceptableStorageUrl(const QString &address);

// The file name a storage address ends with: its last path component, percent-escapes
// decoded, without query or fragment. Empty when the address has none.
QString storageFileName(const QString &address);
QString storageFileName(const QUrl &address);

// The web link of an item: the web client's base, "folder/" or "file/", and the link code
// percent-encoded as one path segment (a "/", "?" or "#" in a code cannot change the link).
QString webLink(const QString &webClientUrl, bool isFolder, const QString &linkCode);

// The address with its query and fragment removed, for diagnostics (a storage address's
// query may carry access tokens).
QString redactedUrl(const QUrl &url);

}  // namespace nuvexa
