#include "core/app/settings.h"
#include "core/app/diagnostics.h"
#include "core/app/localization.h"
#include "core/app/secretstore.h"
#include "core/app/sessionvalues.h"
#include "core/fs/ownfolder.h"
#include "core/fs/privatefile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nuvexa {

namespace {
const QStringList &secretKeys()
{
    static const QStringList k{keys::UserPass, keys::SessionId, keys::Token};
    return k;
}

bool isSessionKey(const QString &key)
{
    return key == QLatin1String(keys::SessionId) || key == QLatin1String(keys::Token);
}

// The secrets are the account's of the run's session (sessionUserEmail()): they are read from
// and written to that address's entries of the store, and to none with no address. Another
// profile of the desktop user shares the store, and reads an account's entries only when it
// holds the same address.
QString entryOf(const QString &address, const QString &key)
{
    return address.isEmpty() ? QString() : secretEntryName(address, key);
}

// The value as it may be used: a session id or token that is no session value is none.
QString usable(const QString &key, const QString &value)
{
    return isSessionKey(key) && !isSessionValue(value) ? QString() : value;
}

Q_LOGGING_CATEGORY(lcSettings, "nuvexa.settings", QtWarningMsg)

// The client writes a few KiB of settings: a file far larger is none of its own, and Qt would
// read it whole on the window's thread and write it back.
constexpr qint64 kMaxSettingsBytes = 1 << 20;

// Whether the client may both read and write its own file `st` found at `name`: judged by the
// owner's bits, also for root, whom no mode refuses (a file its owner made read-only or
// unreadable is not used behind their back), and by the system, which refuses writing into an
// immutable file or one on a read-only mount.
bool readableAndWritable(const QByteArray &name, const struct stat &st)
{
    return (st.st_mode & (S_IRUSR | S_IWUSR)) == (S_IRUSR | S_IWUSR)
        && ::faccessat(AT_FDCWD, name.constData(), R_OK | W_OK, AT_EACCESS) == 0;
}

// Makes the file owner-only before Qt writes into it (QSettings keeps the mode it finds), without
// opening anything but a regular file; returns why it cannot be used, nullopt when it can. What
// stands at its place is looked at without opening it: another user's file (a client run as root
// in their home would replace it with one they cannot read), something else than a regular file
// (a FIFO, a device, a folder, a dangling link), which Qt would wait on, read as settings or make
// a file behind, or a file too large or that the client may not both read and write, which Qt
// would parse or lose the run's changes to. A link to a regular file is used through the link,
// its target's mode untouched.
std::optional<Settings::Unopened> prepareSettingsFile(const QString &path)
{
    // Not the folder the environment names but one Qt made up beside it: nothing is read or made
    // there.
    if (!fs::misnamedBy(fs::UserPlace::Settings).isEmpty())
        return Settings::Unopened::Misnamed;
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    const bool regular = ::stat(name.constData(), &st) == 0 && S_ISREG(st.st_mode);
    if (regular && st.st_uid != ::geteuid())
        return Settings::Unopened::OtherOwner;
    // The folder is the client's own: owner-only, made so or found so; nothing is made in
    // another user's. Qt saves into a new file renamed over the old one, beside a lock file: in a
    // folder it cannot write every save fails.
    if (fs::makeOwnSettingsFolder() == fs::OwnFolder::OtherUsers)
        return Settings::Unopened::OtherOwnersFolder;
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    if (::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) != 0)
        return Settings::Unopened::NoPlace;
    if (regular) {
        if (st.st_size > kMaxSettingsBytes)
            return Settings::Unopened::TooLarge;
        if (!readableAndWritable(name, st))
            return Settings::Unopened::NoAccess;
    }
    switch (fs::makePrivateFile(path)) {
    case fs::PrivateFile::NotAFile: return Settings::Unopened::NotAFile;
    case fs::PrivateFile::Failed: return Settings::Unopened::NoPlace;
    case fs::PrivateFile::Regular:
    case fs::PrivateFile::Linked: break;
    }
    return std::nullopt;
}

// The keys the client keeps in its settings file (the secrets are never there): what is read back
// from a damaged file.
const QStringList &fileKeys()
{
    static const QStringList k{
        keys::ApiUrl,    keys::WebClientUrl,   keys::IsLogin,          keys::KeepLogin,           keys::IsRemember,
        keys::UserEmail, keys::IsAppTerminate, keys::Status,           keys::DefaultSaveLocation, keys::Language,
        keys::AppKey,    keys::TrafficUrl,     keys::TrafficVerifyCode};
    return k;
}

// One line of the settings file, read as Qt reads it, and what it is.
struct IniLine {
    enum Kind { Blank, Comment, Section, Key, Junk } kind = Junk;
    QByteArray name;  // a section's or a key's, trimmed
};

// Judges one line (without its end). Junk is anything but a blank line, a comment, a section or
// a key with its value, and also what Qt would read on into the next line (an open quotation
// mark, a backslash at the end), since the lines after it would then be read as part of it.
// Qt writes neither control characters nor anything but UTF-8, and never a line that runs on.
IniLine judgeLine(QByteArrayView line)
{
    IniLine judged;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(decoder(line));
    if (decoder.hasError())
        return judged;
    for (const char c : line)
        if ((uchar(c) < 0x20 && c != '\t') || c == 0x7f)
            return judged;
    qsizetype equals = -1;
    qsizetype end = line.size();  // where a comment begins
    bool inQuotes = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\\') {
            if (++i == line.size())
                return judged;  // it runs on into the next line
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else if (c == '=' && !inQuotes && equals < 0) {
            equals = i;
        } else if (c == ';' && !inQuotes) {
            end = i;
            break;
        }
    }
    if (inQuotes)
        return judged;
    const QByteArrayView content = line.first(end).trimmed();
    if (content.isEmpty()) {
        judged.kind = end < line.size() ? IniLine::Comment : IniLine::Blank;
        return judged;
    }
    if (content.startsWith('[')) {
        const qsizetype close = content.indexOf(']');
        if (close < 0 || content.first(close).contains('"'))
            return judged;
        judged.kind = IniLine::Section;
        judged.name = content.sliced(1, close - 1).trimmed().toByteArray();
        return judged;
    }
    if (equals < 0)
        return judged;
    const QByteArrayView key = line.first(equals).trimmed();
    if (key.isEmpty() || key.contains('"'))
        return judged;
    judged.kind = IniLine::Key;
    judged.name = key.toByteArray();
    return judged;
}

// The file's lines as Qt splits them: at every line feed and carriage return.
QList<QByteArrayView> linesOf(QByteArrayView bytes)
{
    if (bytes.startsWith("\xef\xbb\xbf"))
        bytes = bytes.sliced(3);
    QList<QByteArrayView> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n' || bytes[i] == '\r') {
            lines.append(bytes.sliced(start, i - start));
            start = i + 1;
        }
    }
    lines.append(bytes.sliced(start));
    return lines;
}

bool hasJunk(QByteArrayView bytes)
{
    for (const QByteArrayView line : linesOf(bytes))
        if (judgeLine(line).kind == IniLine::Junk)
            return true;
    return false;
}

// What can be read from a damaged file: the lines of the client's own keys among its sound lines,
// in its general section, as a file of their own. Nothing else, so that no piece of the damage is
// ever taken for a key.
QByteArray readableKeysOf(QByteArrayView bytes)
{
    QByteArray kept = "[General]\n";
    bool general = true;  // keys before any section are the general section's
    for (const QByteArrayView line : linesOf(bytes)) {
        const IniLine judged = judgeLine(line);
        if (judged.kind == IniLine::Section)
            general = judged.name.compare("General", Qt::CaseInsensitive) == 0;
        else if (judged.kind == IniLine::Key && general && fileKeys().contains(QString::fromUtf8(judged.name)))
            kept += line.trimmed().toByteArray() + '\n';
    }
    return kept;
}

// What stands at the settings file's place, and, when asked and it is a regular file no larger
// than the client's settings may be, its bytes. Nothing is opened that could hold the client (a
// FIFO).
struct FoundFile {
    bool present = false;  // anything, a dangling link too
    bool linked = false;  // a link
    bool regular = false;  // a regular file, or a link to one
    bool read = false;  // `bytes` hold it whole
    bool tooLarge = false;
    QByteArray bytes;
    fs::FileIdentity identity;  // of the file read, or found
};

FoundFile lookAt(const QString &path, bool readIt)
{
    FoundFile found;
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0)
        return found;
    found.present = true;
    found.linked = S_ISLNK(st.st_mode);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // Unreadable, or a dangling link: judged by what the link leads to, if anything.
        found.identity = fs::identityOfPath(path, &found.regular);
        return found;
    }
    found.identity = fs::identityOf(fd, &found.regular);
    found.tooLarge = found.regular && found.identity.size > kMaxSettingsBytes;
    if (readIt && found.regular && !found.tooLarge) {
        QFile file;
        if (file.open(fd, QIODevice::ReadOnly)) {
            found.bytes = file.readAll();
            found.read = file.error() == QFileDevice::NoError && found.bytes.size() == found.identity.size;
        }
    }
    ::close(fd);
    return found;
}

// Whether the file found now is another than `seen`, or changed since.
bool changedSince(const fs::FileIdentity &seen, const fs::FileIdentity &now)
{
    return seen.isNull() != now.isNull() || !seen.isSameInode(now)
        || (!now.isNull() && fs::anyChangeSince(seen, now) != fs::FileChange::None);
}

// Writes `bytes` as the settings file at `path`, where nothing stands: made owner-only first, and
// whole or not at all.
bool writeWhole(const QString &path, const QByteArray &bytes)
{
    if (fs::makePrivateFile(path) != fs::PrivateFile::Regular)
        return false;
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// Qt keeps what its own dialogs remember (the file dialog's folders and view) in the user's
// configuration folder, where the client's settings are. Where the client keeps none of its own
// because that place is another user's, or one Qt names beside the user's own, Qt's are pointed
// under a device, where no folder can be made even by root: Qt reads nothing there and writes
// nothing anywhere. The dialogs are Qt's own widgets then: a desktop's dialog run in this process
// would keep its own files there too.
void keepQtsOwnSettingsOffDisk()
{
    const QString nowhere = QStringLiteral("/dev/null/nuvexa");
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, nowhere);
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
}

const char *unopenedLog(Settings::Unopened why)
{
    switch (why) {
    case Settings::Unopened::TooLarge: return " is over 1 MiB";
    case Settings::Unopened::NoAccess: return " cannot be both read and written";
    case Settings::Unopened::OtherOwner: return " belongs to another user";
    case Settings::Unopened::OtherOwnersFolder: return " would be kept in another user's folder";
    case Settings::Unopened::NoPlace: return " cannot be made or written in its folder";
    case Settings::Unopened::Misnamed:
        return " would be kept beside the folder the environment names, whose name is not valid UTF-8";
    case Settings::Unopened::SaveFailed: return " could not be saved";
    case Settings::Unopened::Damaged: return " is damaged and could not be moved aside: it stays as it is";
    case Settings::Unopened::NotAFile: break;
    }
    return " is not a regular file";
}
}  // namespace

Settings &Settings::instance()
{
    static Settings *s = new Settings();  // lives to the end of the process
    return *s;
}

Settings::Settings() : m_secrets(std::make_shared<MemorySecretStore>()) {}
Settings::~Settings() = default;

QSettings *Settings::store() const
{
    if (!m_storeLooked) {
        m_storeLooked = true;
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        m_path = dir + QStringLiteral("/Nuvexa/nuvexa.conf");
        if (const std::optional<Unopened> why = prepareSettingsFile(m_path)) {
            m_notOpened = true;
            m_unopened = *why;
            if (why == Unopened::OtherOwner || why == Unopened::OtherOwnersFolder || why == Unopened::Misnamed)
                keepQtsOwnSettingsOffDisk();
            qCWarning(lcSettings).noquote().nospace()
                << "the settings file " << m_path << unopenedLog(*why) << ": not opened, nothing kept in this run";
        } else {
            openFile();
        }
        // The session's account is taken as the run first finds it, before another start can
        // write over it.
        if (!m_sessionEmail)
            m_sessionEmail = m_settings ? m_settings->value(QLatin1String(keys::UserEmail)).toString() : QString();
    }
    return m_settings.get();
}

void Settings::openFile() const
{
    // Read and judged before Qt reads it: Qt takes a damaged file's pieces for keys and writes them
    // back at the next save, over the only copy.
    bool recovered = false;  // the file is what could be read from a damaged one: taken as it is
    for (int look = 0;; ++look) {
        const FoundFile found = lookAt(m_path, true);
        if (!found.read)
            break;  // gone meanwhile, or unreadable: Qt makes it, or fails to save
        bool damaged = !recovered && hasJunk(found.bytes);
        if (!damaged) {
            auto s = std::make_unique<QSettings>(m_path, QSettings::IniFormat);
            (void)s->allKeys();  // every section read, so that a format error shows
            // Another start wrote it meanwhile: what Qt read is judged again.
            if (look < 3 && changedSince(found.identity, lookAt(m_path, false).identity))
                continue;
            if (recovered || s->status() != QSettings::FormatError) {
                adopt(std::move(s), found.identity);
                return;
            }
            damaged = true;  // nothing pending: Qt writes nothing as it goes
        }
        const QString aside = found.linked ? QString() : moveAside(found.identity);
        if (aside.isEmpty()) {
            m_notOpened = true;
            m_unopened = Unopened::Damaged;
            qCWarning(lcSettings).noquote().nospace()
                << "the settings file " << m_path << unopenedLog(m_unopened) << ", nothing kept in this run";
            return;
        }
        m_movedAside = aside;
        qCWarning(lcSettings).noquote().nospace() << "the settings file " << m_path << " is damaged: moved to " << aside
                                                  << ", what could be read from it kept";
        if (!writeWhole(m_path, readableKeysOf(found.bytes))) {
            m_notOpened = true;
            m_unopened = Unopened::SaveFailed;
            qCWarning(lcSettings).noquote().nospace()
                << "the settings file " << m_path << unopenedLog(m_unopened) << ": nothing kept in this run";
            return;
        }
        recovered = true;
    }
    adopt(std::make_unique<QSettings>(m_path, QSettings::IniFormat), fs::identityOfPath(m_path));
}

void Settings::adopt(std::unique_ptr<QSettings> s, const fs::FileIdentity &seen) const
{
    // Qt saves on its own once the event loop runs again, reading the file first if it changed:
    // only sync() saves, having judged it. The filter works on an object of its own thread.
    auto *self = const_cast<Settings *>(this);
    s->moveToThread(self->thread());
    s->installEventFilter(self);
    m_settings = std::move(s);
    m_seen = seen;
    if (m_settings->status() != QSettings::NoError)
        renewStore();
}

void Settings::renewStore() const
{
    // Qt keeps a settings object's first error for its life, and the next save would be judged by
    // it: a new object, sharing what Qt holds of the file, starts with none. Made while the old one
    // lives, so that Qt does not read the file again; the old one has nothing pending.
    auto fresh = std::make_unique<QSettings>(m_path, QSettings::IniFormat);
    auto *self = const_cast<Settings *>(this);
    fresh->moveToThread(self->thread());
    fresh->installEventFilter(self);
    m_settings = std::move(fresh);
}

bool Settings::eventFilter(QObject *watched, QEvent *event)
{
    // Also for one left behind unsaved (keepForRun()): it never saves.
    if (event->type() == QEvent::UpdateRequest && qobject_cast<QSettings *>(watched))
        return true;
    return QObject::eventFilter(watched, event);
}

QString Settings::moveAside(const fs::FileIdentity &found) const
{
    // Only the file that was read and judged, never a link's target or one put there since.
    const QByteArray from = QFile::encodeName(m_path);
    struct stat now {};
    if (::lstat(from.constData(), &now) != 0 || quint64(now.st_dev) != found.device
        || quint64(now.st_ino) != found.inode) {
        qCWarning(lcSettings).noquote().nospace()
            << "the damaged settings file " << m_path << " is a link, or was replaced: it stays where it is";
        return {};
    }
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 0; n < 100; ++n) {
        const QString aside =
            m_path + QStringLiteral(".damaged-") + stamp + (n ? QStringLiteral("-%1").arg(n) : QString());
        // Never over an existing name: renamed whole, byte for byte, or not at all.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, QFile::encodeName(aside).constData(), RENAME_NOREPLACE)
            == 0)
            return aside;
        if (errno != EEXIST) {
            qCWarning(lcSettings).noquote().nospace()
                << "the damaged settings file " << m_path << " cannot be moved aside: " << std::strerror(errno);
            return {};
        }
    }
    qCWarning(lcSettings).noquote().nospace()
        << "the damaged settings file " << m_path << " cannot be moved aside: no free name";
    return {};
}

QString Settings::takeMovedAside()
{
    store();
    return std::exchange(m_movedAside, QString());
}

QString Settings::sessionUserEmail() const
{
    store();
    return m_sessionEmail.value_or(QString());
}

QString Settings::fileName() const
{
    store();
    return m_path;
}

bool Settings::isOpened() const { return store() != nullptr; }

Settings::Unopened Settings::whyNotOpened() const
{
    store();
    return m_unopened;
}

bool Settings::takeNotOpened()
{
    store();
    return std::exchange(m_notOpened, false);
}

void Settings::sync()
{
    m_saveQueued = false;
    QSettings *s = store();
    if (!s)
        return;
    FoundFile found = lookAt(m_path, false);
    // A folder, a FIFO or a dangling link put at its place: Qt would fail, wait on it or write
    // behind the link. Nothing is handed to it.
    if (found.present && !found.regular) {
        keepForRun(Unopened::SaveFailed, false);
        return;
    }
    // Changed on disk since this run read or wrote it (another start, or damage): Qt reads it again
    // and keeps what it finds, so it is judged first.
    if (found.regular && changedSince(m_seen, found.identity)) {
        const FoundFile now = found.tooLarge ? found : lookAt(m_path, true);
        if (now.tooLarge || (now.read && hasJunk(now.bytes))) {
            // What the run holds is what it read before the damage, and its own changes.
            QHash<QString, QVariant> held;
            for (const QString &key : s->allKeys())
                held.insert(key, s->value(key));
            const QString aside = now.linked ? QString() : moveAside(now.identity);
            if (aside.isEmpty()) {
                keepForRun(Unopened::Damaged, false);
                return;
            }
            m_movedAside = aside;
            qCWarning(lcSettings).noquote().nospace() << "the settings file " << m_path << " was damaged: moved to "
                                                      << aside << ", the run's settings saved in its place";
            // An empty file is at its place now: the save below writes all that the run holds.
            (void)fs::makePrivateFile(m_path);
            for (auto it = held.cbegin(); it != held.cend(); ++it)
                s->setValue(it.key(), it.value());
            m_unsaved = true;
            emit movedAside();
            found = lookAt(m_path, false);
        }
    }
    if (!m_unsaved) {
        // Nothing to write: Qt reads a changed file again, judged sound above.
        s->sync();
        m_seen = found.identity;
        if (s->status() != QSettings::NoError)
            renewStore();
        return;
    }
    // Each save is judged on its own: by Qt's status, clear before it (an object that met an error
    // is renewed), and by what it left at the file's place, a regular file. Were the status not
    // clear, by the file itself: a save leaves a new one there (Qt renames it over the old one).
    const bool statusWasClear = s->status() == QSettings::NoError;
    s->sync();
    bool regular = false;
    const fs::FileIdentity now = fs::identityOfPath(m_path, &regular);
    const bool written =
        regular && (statusWasClear ? s->status() == QSettings::NoError : changedSince(found.identity, now));
    if (!written) {
        keepForRun(Unopened::SaveFailed, true);
        return;
    }
    m_seen = now;
    m_unsaved = false;
    if (s->status() != QSettings::NoError)
        renewStore();
}

void Settings::keepForRun(Unopened why, bool synced)
{
    // Qt writes a new file and renames it over the old one, so the file on disk is still the last
    // whole save (or the damaged file, as it was). The run goes on with its settings in memory, as
    // with a file left unopened: nothing more is written.
    for (const QString &key : m_settings->allKeys())
        m_forRun.insert(key, m_settings->value(key));
    if (synced) {
        m_settings.reset();
    } else {
        // Not destroyed: with changes pending Qt would save them as it goes, to whatever stands
        // at the file's place now. It lives on, unused, as this object does, to the process's end.
        (void)m_settings.release();
    }
    m_unsaved = false;
    m_notOpened = true;
    m_unopened = why;
    qCWarning(lcSettings).noquote().nospace()
        << "the settings file " << m_path << unopenedLog(m_unopened) << ": kept in memory for the rest of this run";
    emit leftUnopened();
}

void Settings::setSecretStore(std::shared_ptr<SecretStore> s)
{
    m_secrets = std::move(s);
    m_secretValues.clear();
    m_secretHeldFor.clear();
    m_writtenDuringLoad.clear();
}

bool Settings::secretsPersistent() const { return m_secrets && m_secrets->persistent(); }

bool Settings::loadSecrets(std::chrono::milliseconds limit)
{
    QEventLoop loop;
    bool ended = false;
    bool okResult = false;
    loadSecretsLater(limit, [&](bool ok) {
        ended = true;
        okResult = ok;
        loop.quit();
    });
    if (!ended)
        loop.exec();
    return okResult;
}

void Settings::loadSecretsLater(std::chrono::milliseconds limit, std::function<void(bool)> done)
{
    if (!m_secrets) {
        done(false);
        return;
    }
    struct Load {
        bool ended = false;
        std::function<void(bool)> done;
    };
    auto load = std::make_shared<Load>();
    load->done = std::move(done);
    beginLoadWindow();
    // Whichever comes first, the answer or the limit, ends the load; the other finds it ended.
    auto end = [this, load](bool ok) {
        if (load->ended)
            return;
        load->ended = true;
        m_secretsLoading = false;
        load->done(ok);
        emit secretsLoaded(ok);
    };
    QTimer::singleShot(limit, this, [end] { end(false); });
    // Only the entries of the account the settings hold. With no address they are entries no
    // one writes: the read finds nothing and still tells whether the store answers.
    const QString address = sessionUserEmail();
    QStringList entries;
    for (const QString &key : secretKeys())
        entries << secretEntryName(address, key);
    m_secrets->load(entries, [this, load, end, address](bool ok, QHash<QString, QString> v) {
        if (load->ended)
            return;
        if (m_sessionGeneration != m_loadSessionGeneration) {
            // Someone signed in while the store was read: what it holds is an older session.
            diag(QStringLiteral("secret load dropped: signed in again since it began"));
        } else if (sessionUserEmail() != address) {
            diag(QStringLiteral("secret load dropped: another account since it began"));
        } else {
            for (const QString &key : secretKeys()) {
                const auto it = v.constFind(secretEntryName(address, key));
                if (it != v.cend() && !m_writtenDuringLoad.contains(key)) {
                    m_secretValues.insert(key, it.value());
                    m_secretHeldFor.insert(key, address);
                }
            }
            dropBadSession();
        }
        end(ok);
    });
}

void Settings::beginLoadWindow()
{
    // A load marked pending has begun already: what was written since counts as newer.
    if (!m_secretsLoading) {
        m_writtenDuringLoad.clear();
        m_loadSessionGeneration = m_sessionGeneration;
    }
    m_secretsLoading = true;
}

void Settings::keepSecretsForRunOnly()
{
    // What a failed load may have read is dropped as before; only what was written meanwhile
    // (a sign-in during the load) is current.
    auto memory = std::make_shared<MemorySecretStore>();
    QHash<QString, QString> kept;
    QHash<QString, QString> heldFor;
    const QString address = sessionUserEmail();
    for (const QString &key : std::as_const(m_writtenDuringLoad)) {
        kept.insert(key, m_secretValues.value(key));
        heldFor.insert(key, address);
        if (const QString entry = entryOf(address, key); !entry.isEmpty())
            memory->write(entry, kept.value(key));
    }
    m_secretValues = std::move(kept);
    m_secretHeldFor = std::move(heldFor);
    m_secrets = std::move(memory);
}

void Settings::dropBadSession()
{
    // A damaged or foreign entry: the session has ended, and the pair is forgotten here and in
    // the store.
    bool bad = false;
    for (const char *key : {keys::SessionId, keys::Token}) {
        const QString stored = m_secretValues.value(QLatin1String(key));
        bad = bad || (!stored.isEmpty() && !isSessionValue(stored));
    }
    if (!bad)
        return;
    setValue(keys::SessionId, QString());
    setValue(keys::Token, QString());
    setValue(keys::IsLogin, false);
}

void Settings::whenSecretsLoaded(QObject *context, std::function<void()> f)
{
    if (!m_secretsLoading) {
        f();
        return;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(this, &Settings::secretsLoaded, context, [connection, f = std::move(f)] {
        QObject::disconnect(*connection);
        f();
    });
}

bool Settings::isSecretKey(const QString &key) { return secretKeys().contains(key); }

QVariant Settings::defaultValue(const QString &key)
{
    if (key == QLatin1String(keys::IsLogin) || key == QLatin1String(keys::IsAppTerminate))
        return true;
    if (key == QLatin1String(keys::KeepLogin) || key == QLatin1String(keys::IsRemember)
        || key == QLatin1String(keys::Status))
        return false;
    if (key == QLatin1String(keys::AppKey))
        return QStringLiteral(NUVEXA_DEFAULT_APP_KEY);
    if (key == QLatin1String(keys::TrafficUrl))
        return QStringLiteral(NUVEXA_DEFAULT_TRAFFIC_URL);
    if (key == QLatin1String(keys::TrafficVerifyCode))
        return QStringLiteral(NUVEXA_DEFAULT_TRAFFIC_VERIFY_CODE);
    if (key == QLatin1String(keys::Language))
        return QStringLiteral("en");
    return QString();
}

bool Settings::contains(const QString &key) const
{
    if (isSecretKey(key))
        return m_secretValues.contains(key);
    const QSettings *s = store();
    return s ? s->contains(key) : m_forRun.contains(key);
}

QVariant Settings::value(const QString &key) const
{
    if (isSecretKey(key))
        return usable(key, m_secretValues.value(key));
    const QVariant def = defaultValue(key);
    const QSettings *s = store();
    QVariant v = s ? s->value(key, def) : m_forRun.value(key, def);
    // INI stores everything as text; give flags back as booleans.
    if (def.typeId() == QMetaType::Bool && v.typeId() != QMetaType::Bool) {
        const QString s = v.toString().toLower();
        return s == QLatin1String("true") || s == QLatin1String("1");
    }
    return v;
}

void Settings::setValue(const QString &key, const QVariant &v)
{
    if (isSecretKey(key)) {
        if (m_secretsLoading)
            m_writtenDuringLoad.insert(key);
        const QString s = usable(key, v.toString());
        const QString address = sessionUserEmail();
        const bool same = m_secretValues.contains(key) && m_secretValues.value(key) == s;
        // The value held may be another address's (a sign-in with the password of the account
        // signed out before, or of the same account typed in other letters): it is still written
        // under this one.
        if (same && m_secretHeldFor.value(key) == address)
            return;
        m_secretValues.insert(key, s);
        m_secretHeldFor.insert(key, address);
        // With no address the secret is kept for the run: no entry is anyone's.
        if (const QString entry = entryOf(address, key); m_secrets && !entry.isEmpty())
            m_secrets->write(entry, s);
        if (!same)
            emit changed(key);
        return;
    }
    // The secrets written from now on are this address's: a sign-in writes it first.
    if (key == QLatin1String(keys::UserEmail))
        m_sessionEmail = v.toString();
    if (contains(key) && value(key) == v) {
        // Another start on the profile may have written this run's value into the shared file
        // already: each sign-in and sign-out of this run is still announced, as the window
        // follows them.
        if (key == QLatin1String(keys::IsLogin))
            emit changed(key);
        return;
    }
    // QSettings writes the file once the event loop runs again, so a burst of writes (a
    // sign-in stores eight keys) costs one write; quitting syncs explicitly.
    if (QSettings *s = store()) {
        // Made owner-only again should it have been removed meanwhile: Qt would make it with
        // the umask's mode.
        (void)fs::makePrivateFile(m_path);
        s->setValue(key, v);
        m_unsaved = true;
        // Saved here rather than by Qt alone, so that a save that fails is known.
        if (!std::exchange(m_saveQueued, true))
            QTimer::singleShot(0, this, &Settings::sync);
    } else {
        m_forRun.insert(key, v);
    }
    emit changed(key);
}

}  // namespace nuvexa
