/*
 * Declares the enums and their conversions to and from raw codes; an unknown code comes back as
 * nullopt, leaving the fallback to the caller.
 */
#pragma once
// Fixed codes exchanged with the service, as raw values.
#include <QString>
#include <optional>

namespace nuvexa {

// Enumerator positions are not the raw codes: FILE is 0 as an integer but "1" as a code, so
// convert with rawValue() and never with a cast.
enum class FileTypeEnum { FILE, FOLDER };
enum class DefaultFileEnum { PHOTOS, MUSIC, HOME };
enum class SecureFileEnum { ON, OFF };
enum class DirectLinkEnum { ON, OFF };
enum class PrivateFileEnum { ON, OFF };
enum class GeoSizeEnum { LARGE, MEDIUM, SMALL };

QString rawValue(FileTypeEnum e);  // "1" / "0"
QString rawValue(DefaultFileEnum e);  // "Photos" / "Music" / "0"
int rawValue(SecureFileEnum e);  // 1 / 0
int rawValue(DirectLinkEnum e);  // 1 / 0
int rawValue(PrivateFileEnum e);  // -1 / 0
double rawValue(GeoSizeEnum e);  // 0.4 / 0.2 / 0.1

std::optional<FileTypeEnum> fileTypeFromRaw(const QString &raw);
std::optional<DefaultFileEnum> defaultFileFromRaw(const QString &raw);
std::optional<SecureFileEnum> secureFileFromRaw(int raw);
std::optional<DirectLinkEnum> directLinkFromRaw(int raw);
std::optional<PrivateFileEnum> privateFileFromRaw(int raw);
std::optional<GeoSizeEnum> geoSizeFromRaw(double raw);

}  // namespace nuvexa
