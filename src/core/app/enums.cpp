/*
 * Maps each enum to the raw code exchanged with the service and back. The two directions are
 * separate hand-written tables, so a changed code must be edited in both. Turning an enum into its
 * code always yields a value, while reading a code gives nullopt for anything not listed.
 */
#include "core/app/enums.h"

namespace nuvexa {

QString rawValue(FileTypeEnum e) { return e == FileTypeEnum::FILE ? QStringLiteral("1") : QStringLiteral("0"); }
QString rawValue(DefaultFileEnum e)
{
    switch (e) {
    case DefaultFileEnum::PHOTOS: return QStringLiteral("Photos");
    case DefaultFileEnum::MUSIC: return QStringLiteral("Music");
    case DefaultFileEnum::HOME: break;
    }
    // HOME leaves the switch by break and lands here. With no default label, a compiler can warn
    // when a new enumerator is not handled.
    return QStringLiteral("0");
}
int rawValue(SecureFileEnum e) { return e == SecureFileEnum::ON ? 1 : 0; }
int rawValue(DirectLinkEnum e) { return e == DirectLinkEnum::ON ? 1 : 0; }
// ON is -1 here, unlike the 1 used by the other two switches, so the three are not
// interchangeable.
int rawValue(PrivateFileEnum e) { return e == PrivateFileEnum::ON ? -1 : 0; }
double rawValue(GeoSizeEnum e)
{
    switch (e) {
    case GeoSizeEnum::LARGE: return 0.4;
    case GeoSizeEnum::MEDIUM: return 0.2;
    case GeoSizeEnum::SMALL: break;
    }
    return 0.1;
}

// The text must match exactly: "1" gives FILE, while "01" or an empty string gives nullopt.
std::optional<FileTypeEnum> fileTypeFromRaw(const QString &raw)
{
    if (raw == QLatin1String("1"))
        return FileTypeEnum::FILE;
    if (raw == QLatin1String("0"))
        return FileTypeEnum::FOLDER;
    return std::nullopt;
}
std::optional<DefaultFileEnum> defaultFileFromRaw(const QString &raw)
{
    if (raw == QLatin1String("Photos"))
        return DefaultFileEnum::PHOTOS;
    if (raw == QLatin1String("Music"))
        return DefaultFileEnum::MUSIC;
    if (raw == QLatin1String("0"))
        return DefaultFileEnum::HOME;
    return std::nullopt;
}
std::optional<SecureFileEnum> secureFileFromRaw(int raw)
{
    if (raw == 1)
        return SecureFileEnum::ON;
    if (raw == 0)
        return SecureFileEnum::OFF;
    return std::nullopt;
}
std::optional<DirectLinkEnum> directLinkFromRaw(int raw)
{
    if (raw == 1)
        return DirectLinkEnum::ON;
    if (raw == 0)
        return DirectLinkEnum::OFF;
    return std::nullopt;
}
std::optional<PrivateFileEnum> privateFileFromRaw(int raw)
{
    if (raw == -1)
        return PrivateFileEnum::ON;
    if (raw == 0)
        return PrivateFileEnum::OFF;
    return std::nullopt;
}
// Works for a value that came from the same literals as in rawValue(). A computed one may miss:
// 0.3 - 0.1 is slightly below 0.2 in binary and gives nullopt.
std::optional<GeoSizeEnum> geoSizeFromRaw(double raw)
{
    // Exact comparison on purpose: only the three measures themselves name a case.
    if (raw == 0.4)
        return GeoSizeEnum::LARGE;
    if (raw == 0.2)
        return GeoSizeEnum::MEDIUM;
    if (raw == 0.1)
        return GeoSizeEnum::SMALL;
    return std::nullopt;
}

}  // namespace nuvexa
