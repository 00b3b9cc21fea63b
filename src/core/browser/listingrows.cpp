#include "core/browser/listingrows.h"

#include "core/common/bytecount.h"
#include "core/net/jsonvalues.h"
#include "core/net/urls.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QVarLengthArray>

#include <cmath>

namespace nuvexa::listingrows {

namespace {

// A required text member. The service sends texts; an integer is taken as its decimal text so
// that a number in place of a text does not lose the value. Anything else reads as empty.
QString requiredText(const QJsonObject &o, const char *key)
{
    return jsonText(o.value(QLatin1String(key))).value_or(QString());
}

std::optional<QString> optionalText(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isString())
        return v.toString();
    return std::nullopt;
}

// A decimal signed 64-bit integer, sign and digits only.
std::optional<qint64> parseInt64(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    int i = 0;
    if (text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-'))
        i = 1;
    if (i == text.size())
        return std::nullopt;
    for (int k = i; k < text.size(); ++k)
        if (text[k] < QLatin1Char('0') || text[k] > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

// A listing text that repeats from row to row ("0", "1", the folder's path, the owner, ...);
// the rows' list keeps each such text once. An empty one is kept as a null text.
QString repeated(const QString &text) { return text.isEmpty() ? QString() : text; }

std::optional<QString> repeatedOptional(std::optional<QString> text)
{
    if (text)
        *text = repeated(*text);
    return text;
}

// The local days already met, each the seconds [start, end) that show its date, found by the
// UTC days (seconds / 86400) it overlaps.
struct DateTextCache {
    struct Day {
        qint64 start;
        qint64 end;
        QString text;
    };
    QHash<qint64, QVarLengthArray<Day, 2>> days;
    QByteArray zone;  // the time zone the texts were made in
};

qint64 utcDayOf(qint64 seconds) { return seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400); }

DateTextCache &dateTextCache()
{
    thread_local DateTextCache cache;
    return cache;
}

std::optional<double> parseDouble(const QString &text)
{
    if (text.isEmpty() || text.trimmed().size() != text.size())
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

}  // namespace

// The cached date texts belong to one time zone: forget them when the zone has changed.
void checkDateTextZone()
{
    DateTextCache &cache = dateTextCache();
    const QByteArray zone = qgetenv("TZ") + '|' + QByteArray::number(QDateTime::currentDateTime().offsetFromUtc());
    if (zone != cache.zone) {
        cache.days.clear();
        cache.zone = zone;
    }
}

std::optional<FileTable> rowFromItem(const QJsonValue &item, const QString &webClientUrl)
{
    if (!item.isObject())
        return std::nullopt;
    const QJsonObject o = item.toObject();
    FileTable row;
    row.code = requiredText(o, "linkcode");
    // A row without a link code could not be named in any request.
    if (row.code.isEmpty())
        return std::nullopt;
    row.id = requiredText(o, "id");
    row.type = repeated(requiredText(o, "type"));
    row.linkcode = webLink(webClientUrl, row.type == QLatin1String("0"), row.code);
    row.name = requiredText(o, "name");
    row.secure = repeated(requiredText(o, "secure"));
    row.is_public = repeated(requiredText(o, "is_public"));
    row.shared = repeated(requiredText(o, "shared"));
    row.directlink = repeated(requiredText(o, "directlink"));
    row.path = repeated(requiredText(o, "path"));
    row.owner_id = repeated(requiredText(o, "owner_id"));
    row.pid = repeatedOptional(optionalText(o, "pid"));
    row.size = repeated(formatByteCount(parseInt64(requiredText(o, "size")).value_or(0)));
    row.downloadcount = repeated(requiredText(o, "downloadcount"));
    row.deleted = repeated(requiredText(o, "deleted"));
    row.mimetype = repeatedOptional(optionalText(o, "mimetype"));
    row.created = optionalText(o, "created");
    row.modified2 = optionalText(o, "modified2");
    row.modified = QStringLiteral("undefined");
    if (const std::optional<QString> text = optionalText(o, "modified"))
        if (const std::optional<double> seconds = parseDouble(*text))
            row.modified = convertDate(*seconds);
    row.file_type = repeated(requiredText(o, "file_type"));
    row.pwd = repeated(optionalText(o, "pwd").value_or(QString()));
    row.crc32 = repeatedOptional(optionalText(o, "crc32"));
    row.folder_path = optionalText(o, "folder_path");
    row.storage_id = repeatedOptional(optionalText(o, "storage_id"));
    row.realname = optionalText(o, "realname");
    row.lastdownload = repeatedOptional(optionalText(o, "lastdownload"));
    // Fields that repeat another field of the row share its buffer.
    if (row.realname && *row.realname == row.name)
        row.realname = row.name;
    if (row.modified2 && row.created && *row.modified2 == *row.created)
        row.modified2 = row.created;
    const QJsonValue follow = o.value(QLatin1String("allow_follow"));
    if (follow.isBool())
        row.allow_follow = follow.toBool();
    const QJsonValue followers = o.value(QLatin1String("num_follower"));
    row.num_follower = QStringLiteral("0");
    if (const auto n = jsonInteger(followers))
        row.num_follower = repeated(QString::number(*n));
    return row;
}

QString convertDate(double secondsSince1970)
{
    // Calendar year ("yyyy"): the week-based year would show 30 December 2024 as 2025.
    if (!std::isfinite(secondsSince1970) || std::fabs(secondsSince1970) > 8.0e12)
        return QStringLiteral("undefined");
    // The date is the one Qt gives the time itself. Local time is slow to compute and a page
    // of items often shares a few days, so the text is remembered for the whole local day, from
    // its start to the next day's, where no offset change lies between them: every second of
    // it then shows that date. (Offsets need not be whole quarter hours: Monrovia's was
    // -0:44:30 until 1972.)
    DateTextCache &cache = dateTextCache();
    const qint64 seconds = qint64(std::floor(secondsSince1970));
    if (const auto it = cache.days.constFind(utcDayOf(seconds)); it != cache.days.constEnd())
        for (const DateTextCache::Day &day : *it)
            if (seconds >= day.start && seconds < day.end)
                return day.text;
    const QDateTime when = QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime);
    if (!when.isValid())
        return QStringLiteral("undefined");
    const QDate date = when.date();
    const QString text = QStringLiteral("%1/%2/%3")
                             .arg(date.day(), 2, 10, QLatin1Char('0'))
                             .arg(date.month(), 2, 10, QLatin1Char('0'))
                             .arg(date.year(), 4, 10, QLatin1Char('0'));
    const QDateTime start = date.startOfDay(Qt::LocalTime);
    const QDateTime next = date.addDays(1).startOfDay(Qt::LocalTime);
    if (!start.isValid() || !next.isValid())
        return text;
    const qint64 from = start.toSecsSinceEpoch();
    const qint64 to = next.toSecsSinceEpoch();
    const int offset = when.offsetFromUtc();
    if (seconds < from || seconds >= to || start.offsetFromUtc() != offset || next.offsetFromUtc() != offset)
        return text;
    if (cache.days.size() > 4096)
        cache.days.clear();
    for (qint64 day = utcDayOf(from); day <= utcDayOf(to - 1); ++day)
        cache.days[day].append({from, to, text});
    return text;
}

QString formatByteCount(qint64 bytes) { return formatDecimalByteCount(bytes, QString::fromLatin1(kZeroBytes)); }

}  // namespace nuvexa::listingrows
